#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;

namespace vell {

class Session;
class VellApp;

// The app flow's sign-out action: stops the hub, signs the session out, shows the sign-in stage.
using SignOutAction = std::function<QCoro::Task<void>()>;

// The one place each screen of the flow is made. Screens that are not built yet give a plain
// placeholder that says what will be there.

// The sign-in stage. `onSignedIn` runs once after a sign-in stored its tokens in `session`.
QWidget* makeAuthScreen(Session& session, std::function<void()> onSignedIn, QWidget* parent);
// The signed-in home screen; `signOut` goes to the settings dialog's sign-out button.
QWidget* makeHomeScreen(VellApp& app, SignOutAction signOut, QWidget* parent);
// The voice stage over a fixed demonstration call, in place of every stage (`--stage-demo`).
QWidget* makeStageDemo(VellApp& app, QWidget* parent);
// The update banner, the top layer over every stage but the splash. Covers the whole flow and
// lets the pointer through where it shows nothing.
QWidget* makeUpdateBanner(VellApp& app, QWidget* parent);
// Opens the settings dialog over `context` and completes when it closes. Its sign-out button
// closes the dialog and then runs `signOut`; without one (the settings demo) it only closes.
QCoro::Task<void> showSettingsDialog(QWidget* context, VellApp& app, SignOutAction signOut);

}  // namespace vell
