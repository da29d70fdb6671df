#pragma once

// What the home screen's benchmarks share: the program's main for them, and the signed-in home
// screen in a shown right-to-left window over the static backdrop, on a scripted service.
#include "features/home/vell_home.h"

#include "ui/animation.h"
#include "ui/overlay_host.h"
#include "ui/static_backdrop.h"
#include "ui/text_style.h"
#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace vell::test {

// The app over `service` in a shown right-to-left window of `size`; signInAndShow() opens the
// home screen over the window's backdrop.
struct HomeWindow {
    ThemedHost host;
    std::unique_ptr<VellApp> app;
    VellHome* home = nullptr;

    explicit HomeWindow(FakePlatform& service, QSize size = {1180, 716}) {
        host.setLayoutDirection(Qt::RightToLeft);
        OverlayHost::install(&host);
        auto* backdrop = new StaticBackdrop(&host);
        backdrop->setGeometry(QRect(QPoint(), size));
        host.resize(size);
        host.show();
        app = std::make_unique<VellApp>(service.platform());
    }
    ~HomeWindow() {
        delete home;
        app->dispose();
        drainEvents();
    }
    void signIn() { runTask(app->session().setTokens(TokenPair{longLivedAccessToken(), QStringLiteral("r")})); }
    // Signs in and opens the home screen, until the first channel's detail is painted.
    void signInAndShow() {
        signIn();
        home = new VellHome(*app, []() -> QCoro::Task<void> { co_return; }, {.foreground = [] { return true; }}, &host);
        home->setGeometry(host.rect());
        home->show();
        waitUntil([&] { return home->model().detail().has_value(); });
        home->repaint();
    }
};

// The main of a home benchmark program: offscreen, on Tehran's clock, right to left, in the
// app's fonts, with animations that end at once.
inline int runBenchmarks(int argc, char** argv) {
    setenv("TZ", "Asia/Tehran", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qtApp(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    registerAppFonts();
    Animation::setInstantForTests(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vell::test
