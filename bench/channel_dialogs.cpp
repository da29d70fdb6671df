// The channel dialogs: opening each to its first painted frame, and the discovery list with 500
// public channels: a keystroke in its search field (the field's edit and repaint; the search
// itself waits for the text to rest) and a frame of scrolling the list.
#include "features/channel/discovery_dialog.h"
#include "features/channel/join_by_code_dialog.h"
#include "features/channel/private_access_dialog.h"
#include "features/channel/room_editor_dialog.h"
#include "ui/fields.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include "core/theme_controller.h"
#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

#include "dialog_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>

namespace vell {
namespace {

using Window = test::DialogWindow;
using test::openToFirstFrame;

// A signed-in hub over a scripted service: 500 public channels, a private room's access list.
struct Service {
    Service() {
        platform.http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "me"}}));
        QJsonArray channels;
        for (int i = 0; i < 500; ++i) {
            QJsonObject c{{"id", QStringLiteral("c%1").arg(i)},
                          {"name", QStringLiteral("کانال عمومی شمارهٔ %1").arg(i)},
                          {"memberCount", 10 + i * 7},
                          {"joined", i % 9 == 0}};
            if (i % 2 == 0) c["description"] = QStringLiteral("دورهمی و بازی‌های شبانه با دوستان؛ هر شب از ساعت نه تا دیروقت");
            channels.append(c);
        }
        platform.http.on("GET", "/channels/discover", test::ScriptedReply::json(200, channels));
        QJsonArray users;
        for (int i = 0; i < 8; ++i) users.append(QJsonObject{{"id", QStringLiteral("u%1").arg(i)}, {"username", QStringLiteral("user%1").arg(i)}});
        platform.http.on("GET", "/channels/rooms/r1/access", test::ScriptedReply::json(200, users));
        app = std::make_unique<VellApp>(platform.platform());
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}));
    }
    ~Service() {
        app->dispose();
        test::drainEvents();
    }
    test::FakePlatform platform;
    std::unique_ptr<VellApp> app;
};

Service& service() {
    static Service s;
    return s;
}

ChannelRoom sampleRoom() {
    ChannelRoom room;
    room.id = QStringLiteral("r1");
    room.name = QStringLiteral("رنکد");
    room.emoji = QStringLiteral("🔥");
    room.kind = RoomKind::voice;
    room.isPrivate = true;
    return room;
}

DialogFrame* roomEditor() { return new RoomEditorDialog(sampleRoom()); }
DialogFrame* joinByCode() {
    return new JoinByCodeDialog([](QString) -> QCoro::Task<VoiceChannel> { co_return VoiceChannel{}; });
}
DialogFrame* roomAccess() { return new RoomAccessDialog(*service().app, sampleRoom()); }
DialogFrame* discover() {
    return new DiscoverDialog(*service().app, [](VoiceChannel) -> QCoro::Task<void> { co_return; });
}

// The discovery dialog open with its 500 channels shown.
struct OpenDiscovery {
    OpenDiscovery() : window(ThemeId::official) {
        dialog = new DiscoverDialog(*service().app, [](VoiceChannel) -> QCoro::Task<void> { co_return; }, &clock);
        DialogFrame::open(&window.widget, dialog);
        test::waitUntil([&] { return dialog->rows().rows().size() == 500; });
        window.widget.repaint();
    }
    Window window;
    test::ManualClock clock;  // the debounced search never fires while measuring
    DiscoverDialog* dialog = nullptr;
};

void discoveryKeystroke(benchmark::State& state) {
    OpenDiscovery open;
    QLineEdit* input = open.dialog->searchField()->input();
    for (auto _ : state) {
        input->insert(QStringLiteral("ک"));
        // What the keystroke asked to repaint, painted now.
        QCoreApplication::processEvents();
        state.PauseTiming();
        input->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (open.dialog->searchesSent() != 1) state.SkipWithError("a search ran while typing");
}

void discoveryScrollFrame(benchmark::State& state) {
    OpenDiscovery open;
    PaintedList* list = open.dialog->list();
    int step = 0;
    for (auto _ : state) {
        // One frame of a steady scroll: move by a wheel step and paint what that dirtied.
        const int top = (step++ * 48) % std::max(1, list->scrollMax());
        list->scrollTo(top);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = double(open.dialog->rows().rows().size());
}

}  // namespace
}  // namespace vell

using namespace vell;

#define VELL_BENCH(...) BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
VELL_BENCH(openToFirstFrame, room_editor_dark, ThemeId::official, roomEditor);
VELL_BENCH(openToFirstFrame, room_editor_light, ThemeId::greenWhite, roomEditor);
VELL_BENCH(openToFirstFrame, join_by_code, ThemeId::official, joinByCode);
VELL_BENCH(openToFirstFrame, room_access, ThemeId::official, roomAccess);
VELL_BENCH(openToFirstFrame, discovery, ThemeId::official, discover);
BENCHMARK(discoveryKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(discoveryScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return test::runDialogBenchmarks(argc, argv); }
