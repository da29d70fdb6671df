/*
 * Joins the desktop shell to the call and the theme. Tray clicks, the window's close request and
 * quitting meet in RootController, which reaches the call only through the functions in
 * CallControls; VellRoot builds the services and wires their signals. A change in the voice
 * controller runs refreshTray(), and a click on the resulting menu comes back as a key in
 * onTrayItem(). Closing without a tray and the quit item both end in quit(), whose finished()
 * VellRoot passes on. RootController reacts to nothing until start() has connected it, and
 * teardown runs from the views back to the services.
 */
#include "features/vell_root.h"

#include "features/app_flow.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "platform/window_manager.h"
#include "core/palette.h"
#include "core/theme_controller.h"
#include "core/vell_app.h"

#include <QDebug>
#include <QResizeEvent>

namespace vell {

// ---- TrayMenu ---------------------------------------------------------------------------------

const QString TrayMenu::openLabel = QStringLiteral("باز کردن Corvantine Vell");
const QString TrayMenu::muteLabel = QStringLiteral("بستن میکروفون");
const QString TrayMenu::unmuteLabel = QStringLiteral("باز کردن میکروفون");
const QString TrayMenu::leaveLabel = QStringLiteral("ترک تماس");
const QString TrayMenu::quitLabel = QStringLiteral("خروج کامل");

// The keys set here are the ones onTrayItem() compares, so a key must change in both places. In a
// muted call the menu reads open, unmute, leave, separator, quit; outside a call it is open,
// separator, quit and `muted` has no effect.
std::vector<TrayMenuItem> TrayMenu::itemsFor(bool inCall, bool muted) {
    std::vector<TrayMenuItem> items{TrayMenuItem::item(QStringLiteral("open"), openLabel)};
    if (inCall) {
        items.push_back(TrayMenuItem::item(QStringLiteral("mute"), muted ? unmuteLabel : muteLabel));
        items.push_back(TrayMenuItem::item(QStringLiteral("leave"), leaveLabel));
    }
    items.push_back(TrayMenuItem::separatorLine());
    items.push_back(TrayMenuItem::item(QStringLiteral("quit"), quitLabel));
    return items;
}

// The functions hold a bare pointer and ask for the state at each call, so the voice controller
// must outlive them. VellRoot keeps to this by destroying its RootController before the app.
CallControls CallControls::of(VoiceController& voice) {
    VoiceController* v = &voice;
    return CallControls{
        .inCall = [v] { return v->status() != VoiceStatus::idle; },
        .muted = [v] { return v->muted(); },
        .toggleMute = [v] { spawn(v->toggleMute(), "tray mute"); },
        .leave = [v] { return v->leave(true); },
    };
}

// ---- RootController ---------------------------------------------------------------------------

const QString RootController::trayIconPath = QStringLiteral(":/brand/vell.ico");
const QString RootController::trayToolTip = QStringLiteral("Corvantine Vell");

RootController::RootController(WindowManager& windowManager, TrayIcon& tray, CallControls call,
                               std::function<bool()> closeToTray, QObject* parent)
    : QObject(parent), _windowManager(windowManager), _tray(tray), _call(std::move(call)),
      _closeToTray(std::move(closeToTray)) {}

RootController::~RootController() = default;

void RootController::start() {
    connect(&_windowManager, &WindowManager::closeRequested, this, &RootController::onWindowClose);
    connect(&_tray, &TrayIcon::leftClicked, this, &RootController::showWindow);
    connect(&_tray, &TrayIcon::rightClicked, this, [this] { _tray.popUpMenu(); });
    connect(&_tray, &TrayIcon::itemClicked, this, &RootController::onTrayItem);
    // A window hidden in a notification area that went away could never come back.
    connect(&_tray, &TrayIcon::availabilityChanged, this, [this] {
        // The _quitting test keeps a tray that disappears during quit() from bringing the window
        // back.
        if (!_quitting && !_tray.isAvailable() && !_windowManager.isVisible()) showWindow();
    });
    // Without a usable tray the client still runs; only the icon is missing.
    try {
        // A false result is only logged, so the tooltip and menu are still set; an exception skips
        // the rest of the block.
        if (!_tray.setIcon(trayIconPath)) qWarning().noquote() << "tray: the icon cannot be read";
        _tray.setToolTip(trayToolTip);
        refreshTray();
    } catch (const std::exception& error) {
        qWarning().noquote() << "tray: set-up failed:" << error.what();
    }
}

bool RootController::refreshTray() {
    // An empty function counts as false, so a controller given no call functions shows the menu
    // for no call.
    const bool muted = _call.muted && _call.muted();
    const bool inCall = _call.inCall && _call.inCall();
    // Both remembered values start as nullopt, which equals neither true nor false, so the first
    // call builds the menu even when the state is false and false.
    if (_lastMuted == muted && _lastInCall == inCall) return false;
    _lastMuted = muted;
    _lastInCall = inCall;
    _tray.setMenu(TrayMenu::itemsFor(inCall, muted));
    return true;
}

void RootController::showWindow() {
    // Show comes before focus because a hidden window cannot take the keyboard focus.
    _windowManager.show();
    _windowManager.restore();
    _windowManager.focus();
}

void RootController::showAtStart(bool startMinimized) {
    if (startMinimized && _tray.isAvailable()) return;
    _windowManager.show();
    _windowManager.focus();
}

void RootController::onWindowClose() {
    // Without a notification area a hidden window could neither come back nor be quit.
    if (_tray.isAvailable() && (!_closeToTray || _closeToTray())) {
        _windowManager.hide();
        return;
    }
    // Not inside the close request itself: Qt ignores a close made while one is handled.
    QMetaObject::invokeMethod(this, [this] { spawn(quit(), "quit"); }, Qt::QueuedConnection);
}

void RootController::onTrayItem(const QString& key) {
    if (key == QLatin1String("open")) {
        showWindow();
    } else if (key == QLatin1String("mute")) {
        if (_call.toggleMute) _call.toggleMute();
    } else if (key == QLatin1String("leave")) {
        if (_call.leave) spawn(_call.leave(), "leave call");
    } else if (key == QLatin1String("quit")) {
        // The task runs on after this handler returns, since leaving the call may take a while.
        spawn(quit(), "quit");
    }
}

// Works once per controller: the flag is set before the first suspension, so a second quit that
// arrives while the call is still being left returns at once.
QCoro::Task<void> RootController::quit() {
    if (_quitting) co_return;
    _quitting = true;
    // The controller can be destroyed while leave() is awaited. This local lives in the coroutine,
    // so it can be tested afterwards without touching a member.
    const auto alive = _life.watch();
    if (_call.leave) {
        // A call that cannot be left properly must not keep the program open, so the error is
        // logged and the quit goes on.
        try {
            co_await _call.leave();
        } catch (const std::exception& error) {
            qWarning().noquote() << "quit: leaving the call failed:" << error.what();
        }
    }
    if (!alive) co_return;
    _tray.remove();
    _windowManager.destroy();
    Q_EMIT finished();
}

// ---- VellRoot ---------------------------------------------------------------------------------

VellRoot::VellRoot(Platform platform, WindowManager& windowManager, const LaunchOptions& options,
                   std::unique_ptr<TrayIcon> tray, QWidget* parent)
    : QWidget(parent), _tray(std::move(tray)) {
    // Taken before the bundle is moved into VellApp two lines below.
    PreferenceStore& preferences = platform.preferences;
    _theme = std::make_unique<ThemeController>(preferences);
    _app = std::make_unique<VellApp>(std::move(platform));
    PaletteScope::install(this, *_theme);
    OverlayHost::install(this);

    // The in-game overlay is drawn in the user's theme and redrawn when it changes.
    ThemeController* theme = _theme.get();
    GameOverlay& overlay = _app->overlay();
    // The palette is looked up at each call, so a refresh after a theme change draws with the new
    // theme.
    overlay.palette = [theme] { return paletteFor(theme->effectiveId()); };
    _listening.push_back(connect(theme, &Observable::changed, this, [&overlay] { overlay.refresh(); }));

    if (!_tray) _tray = TrayIcon::create();
    VellSettings& settings = _app->settings();
    // The controller holds a reference to the tray, so the tray must exist by now and be destroyed
    // later. The closing preference is read at each close request, so a changed setting counts at
    // once.
    _controller = std::make_unique<RootController>(windowManager, *_tray, CallControls::of(_app->voice()),
                                                   [&settings] { return settings.closeToTray(); });
    connect(_controller.get(), &RootController::finished, this, &VellRoot::finished);
    RootController* controller = _controller.get();
    _app->direct().raiseWindow = [controller] { controller->showWindow(); };

    _flow = new AppFlow(*_app, *_theme, windowManager, options.stageDemo, options.settingsDemo, this);
    // Builds the first menu; the connection below then keeps it in step with the call.
    _controller->start();
    _listening.push_back(
        connect(&_app->voice(), &Observable::changed, controller, [controller] { controller->refreshTray(); }));
    if (options.overlayDemo) overlay.preview(overlayDemoDuration);
}

VellRoot::~VellRoot() {
    // The views and the root's own listeners go before the services they watch; the hub is
    // disposed last.
    for (const QMetaObject::Connection& connection : _listening) disconnect(connection);
    // This function holds a bare pointer to the controller, so it is cleared before the controller
    // goes.
    _app->direct().raiseWindow = nullptr;
    // Deleted by hand: as a child widget it would otherwise live until the QWidget base is
    // destroyed, after the app and theme it refers to.
    delete _flow;
    _controller.reset();
    _tray.reset();
    _app->dispose();
}

void VellRoot::resizeEvent(QResizeEvent* event) {
    // The flow is not in a layout, so it is stretched over the root by hand at each resize.
    _flow->setGeometry(QRect(QPoint(0, 0), event->size()));
}

}  // namespace vell
