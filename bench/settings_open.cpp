// Opening the settings dialog on its account section, from the call to its first painted frame:
// the frame, the section list and the profile block built and laid out over the hub's services,
// the barrier placed and the whole window painted once.
#include "features/settings/settings_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include "core/theme_controller.h"
#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonObject>
#include <QWidget>

#include <memory>

namespace vell {
namespace {

struct Window : test::FakePlatform {
    explicit Window(ThemeId theme) : controller(themePreferences) {
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "arash"}, {"displayName", "آرش"}}));
        app = std::make_unique<VellApp>(platform());
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}));
        controller.select(theme);
        widget.setLayoutDirection(Qt::RightToLeft);
        PaletteScope::install(&widget, controller);
        PaletteScope::scopeOf(&widget).animation().setValue(1.0);
        QPalette pal = widget.palette();
        pal.setColor(QPalette::Window, PaletteScope::of(&widget).background);
        widget.setPalette(pal);
        widget.setAutoFillBackground(true);
        OverlayHost::install(&widget);
        widget.resize(1180, 760);
        widget.show();
        QCoreApplication::processEvents();
    }
    ~Window() {
        app->dispose();
        test::drainEvents();
    }
    test::MemoryPreferenceStore themePreferences;
    ThemeController controller;
    std::unique_ptr<VellApp> app;
    QWidget widget;
};

void openOnAccount(benchmark::State& state, ThemeId theme) {
    Window window(theme);
    for (auto _ : state) {
        auto* frame = new DialogFrame(QStringLiteral("تنظیمات"), st::largeDialog);
        frame->setBody(new SettingsDialog(*window.app, {}, 0));
        ModalHost* modal = DialogFrame::open(&window.widget, frame);
        window.widget.repaint();
        benchmark::DoNotOptimize(modal);
        state.PauseTiming();
        modal->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace
}  // namespace vell

using namespace vell;

#define VELL_BENCH(...) BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
VELL_BENCH(openOnAccount, dark, ThemeId::official);
VELL_BENCH(openOnAccount, light, ThemeId::greenWhite);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
