// Opening the settings dialog on its account section, from the call to its first painted frame:
// the frame, the section list and the profile block built and laid out over the hub's services,
// the barrier placed and the whole window painted once.
#include "dialog_bench.h"
#include "features/settings/settings_dialog.h"
#include "ui/text_style.h"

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

// The hub signed in as arash; the window the dialog opens in is the shared dialog window.
struct SignedIn : test::FakePlatform {
    SignedIn() {
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "arash"}, {"displayName", "آرش"}}));
        app = std::make_unique<VellApp>(platform());
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}));
    }
    ~SignedIn() {
        app->dispose();
        test::drainEvents();
    }
    std::unique_ptr<VellApp> app;
};

void openOnAccount(benchmark::State& state, ThemeId theme) {
    SignedIn hub;
    test::openToFirstFrame(state, theme, [&hub] {
        auto* frame = new DialogFrame(QStringLiteral("تنظیمات"), st::largeDialog);
        frame->setBody(new SettingsDialog(*hub.app, {}, 0));
        return frame;
    });
}

}  // namespace
}  // namespace vell

using namespace vell;

#define VELL_BENCH(...) BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
VELL_BENCH(openOnAccount, dark, ThemeId::official);
VELL_BENCH(openOnAccount, light, ThemeId::greenWhite);

int main(int argc, char** argv) { return test::runDialogBenchmarks(argc, argv); }
