#pragma once

// libwebrtc's network and worker thread, with its low-precision timers gathered onto a grid.

#include <rtc_base/thread.h>

#include <cstdint>

namespace vell::media::engine {

// A low-precision delayed task (libwebrtc's default, allowed up to 17 ms of leeway) runs at the
// next multiple of `kTimerGrid` on the millisecond clock at or after its due time, so the
// repeating controller, congestion and connectivity timers of both peer connections share wakes
// instead of each waking the thread on its own. High-precision tasks (the pacer's) keep their time.
class NetworkThread : public rtc::Thread {
public:
    static constexpr int64_t kTimerGrid = 16;  // ms
    NetworkThread();
    ~NetworkThread() override;
    void PostDelayedTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) override;
    // The delay that makes a task due `delay` after `nowMs` run on the grid.
    static webrtc::TimeDelta onGrid(int64_t nowMs, webrtc::TimeDelta delay);
};

}  // namespace vell::media::engine
