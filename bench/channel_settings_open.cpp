// Opening channel settings, from the call to its first painted frame: the dialog with its image
// block, fields, invite box, a channel's rooms and the bans section is built and laid out, the
// barrier placed over a 1180 x 760 window over a backdrop, and the whole window painted once.
#include "features/channel/channel_settings_dialog.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/static_backdrop.h"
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
#include <QJsonObject>
#include <QWidget>

#include <memory>

namespace vell {
namespace {

// Makes a channel with a varied, repeatable list of rooms. For 8 rooms the remainders give three
// VOICE, three TEXT and two BOTH; rooms 0 and 4 are private, and the odd ones carry an emoji. The
// owner's id equals the id in the profile reply that Fixture scripts.
ChannelDetail detailWith(int rooms) {
    QJsonArray list;
    for (int i = 0; i < rooms; ++i) {
        list.append(QJsonObject{{"id", QStringLiteral("r%1").arg(i)},
                                {"name", QStringLiteral("روم شمارهٔ %1").arg(i)},
                                {"kind", i % 3 == 0 ? "VOICE" : (i % 3 == 1 ? "TEXT" : "BOTH")},
                                {"isPrivate", i % 4 == 0},
                                {"emoji", i % 2 ? "🎮" : ""}});
    }
    return ChannelDetail::fromJson(QJsonObject{{"id", "c1"},
                                               {"name", "تیم شبانه"},
                                               {"ownerId", "me"},
                                               {"inviteCode", "AB12CD34"},
                                               {"description", "کانال بازی‌های شبانه"},
                                               {"rooms", list},
                                               {"members", QJsonArray{}}});
}

// The window and signed-in app that a benchmark run opens its dialogs in. As a base class, the
// fake platform is constructed before the members that use it and destroyed after them.
struct Fixture : test::FakePlatform {
    explicit Fixture(ThemeId theme) : controller(preferences) {
        // The replies are scripted before the app exists and receives its tokens, so a request
        // made during sign-in already finds its answer.
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "me"}}));
        http.on("GET", "/channels/c1/bans", test::ScriptedReply::json(200, QJsonArray{}));
        app = std::make_unique<VellApp>(platform());
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}));
        controller.select(theme);
        widget.setLayoutDirection(Qt::RightToLeft);
        PaletteScope::install(&widget, controller);
        PaletteScope::scopeOf(&widget).animation().setValue(1.0);
        auto* backdrop = new StaticBackdrop(&widget);
        widget.resize(1180, 760);
        // Nothing lays the backdrop out, so it takes the window's rectangle by hand, after the
        // resize that sets it.
        backdrop->setGeometry(widget.rect());
        OverlayHost::install(&widget);
        widget.show();
        // Handles the events of showing the window here, before any timing begins.
        QCoreApplication::processEvents();
    }
    ~Fixture() {
        // Runs while the members still exist: the app is disposed and the events left over are
        // drained before the widget, the app and the controller are destroyed, in that order.
        app->dispose();
        test::drainEvents();
    }
    ThemeController controller;
    std::unique_ptr<VellApp> app;
    QWidget widget;
};

// Times building the dialog, opening it and one paint of the window. The fixture and the channel's
// data are made once, outside the loop, so their cost is not counted.
void openToFirstFrame(benchmark::State& state, ThemeId theme) {
    Fixture fixture(theme);
    const ChannelDetail detail = detailWith(int(state.range(0)));
    for (auto _ : state) {
        auto* dialog = new ChannelSettingsDialog(*fixture.app, detail, {}, {});
        ModalHost* modal = DialogFrame::open(&fixture.widget, dialog);
        // repaint() paints before it returns, which puts the frame inside the measured time;
        // update() would only schedule it.
        fixture.widget.repaint();
        benchmark::DoNotOptimize(modal);
        // Closing is left out of the measurement, yet must finish before the next round so that
        // each one opens over a window without the previous dialog.
        state.PauseTiming();
        modal->dismiss();
        // processEvents() alone does not carry out deletions posted by deleteLater() here, so they
        // are sent explicitly; widgets waiting for one would otherwise pile up from round to
        // round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace
}  // namespace vell

using namespace vell;

// The argument is the room count read by state.range(0); comparing 8 with 40 shows what 32 more
// rooms add to the opening.
BENCHMARK_CAPTURE(openToFirstFrame, dark, ThemeId::official)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(openToFirstFrame, light, ThemeId::greenWhite)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return test::runDialogBenchmarks(argc, argv); }
