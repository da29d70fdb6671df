// One tick of the global-hotkey poll with the four bindings, as it runs every 30 ms in a
// call, over a key state that answers at once: the service's own cost. The share of one core
// is the time of a tick divided by 30 ms.
#include "core/hotkeys.h"

#include "support/fake_key_state.h"
#include "support/manual_clock.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vell;

void bindFour(HotkeyService& service) {
    service.bind(HotkeyAction::pushToTalk, Hotkey{112, Hotkey::ctrl});
    service.bind(HotkeyAction::toggleMute, Hotkey{77, Hotkey::ctrl | Hotkey::shift});
    service.bind(HotkeyAction::toggleDeafen, Hotkey{68, Hotkey::alt | Hotkey::win});
    service.bind(HotkeyAction::leaveCall, Hotkey{4, 0});
}

void BM_HotkeyTick(benchmark::State& state) {
    test::FakeKeyState keys;
    test::ManualClock clock;
    HotkeyService service(keys, clock);
    bindFour(service);
    int edges = 0;
    service.callback = [&](HotkeyAction, bool) { ++edges; };
    // Every modifier held, so each binding asks all of its keys.
    keys.press({17, 16, 18, 91});
    bool down = false;
    for (auto _ : state) {
        // Half the ticks see push-to-talk change: the callback path is measured too.
        if ((down = !down)) keys.press({112});
        else keys.release({112});
        service.tick();
    }
    benchmark::DoNotOptimize(edges);
}
BENCHMARK(BM_HotkeyTick);

}  // namespace

BENCHMARK_MAIN();
