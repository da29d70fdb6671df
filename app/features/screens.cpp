// Until their own screens are built, each factory gives a plain placeholder.
#include "features/screens.h"

#include "features/auth/auth_screen.h"
#include "features/banners/update_banner.h"
#include "features/home/vell_home.h"
#include "features/placeholder_screen.h"
#include "features/settings/settings_dialog.h"
#include "features/stage/stage_demo.h"
#include "core/launch_options.h"
#include "core/vell_app.h"
#include "base/tasks.h"

namespace vell {

QWidget* makeAuthScreen(Session& session, std::function<void()> onSignedIn, QWidget* parent) {
    return new AuthScreen(session, std::move(onSignedIn), {}, Clock::system(), parent);
}

QWidget* makeHomeScreen(VellApp& app, SignOutAction signOut, QWidget* parent) {
    return new VellHome(app, std::move(signOut), {}, parent);
}

QWidget* makeStageDemo(VellApp& app, QWidget* parent) { return new StageDemo(app, parent); }

QWidget* makeUpdateBanner(VellApp& app, QWidget* parent) { return new UpdateBanner(app.updater(), parent); }

QCoro::Task<void> showSettingsDialog(QWidget* context, VellApp& app, SignOutAction signOut) {
    // With the demo flag every opening starts at its section.
    return openSettingsDialog(context, app, std::move(signOut), settingsDemoSection().value_or(0));
}

}  // namespace vell
