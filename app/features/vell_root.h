#pragma once

#include "platform/tray_icon.h"
#include "core/launch_options.h"
#include "core/platform_bundle.h"
#include "base/tasks.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vell {

class AppFlow;
class ThemeController;
class VellApp;
class VoiceController;
class WindowManager;

// What the tray and the quit path need of the call.
struct CallControls {
    std::function<bool()> inCall;              // the voice status is not idle
    std::function<bool()> muted;               // the microphone is muted
    std::function<void()> toggleMute;
    std::function<QCoro::Task<void>()> leave;  // leaves the call, telling the server

    // The voice controller's call.
    static CallControls of(VoiceController& voice);
};

// The tray menu for a call state.
struct TrayMenu {
    static const QString openLabel;    // "باز کردن Corvantine Vell"
    static const QString muteLabel;    // "بستن میکروفون"
    static const QString unmuteLabel;  // "باز کردن میکروفون"
    static const QString leaveLabel;   // "ترک تماس"
    static const QString quitLabel;    // "خروج کامل"

    static std::vector<TrayMenuItem> itemsFor(bool inCall, bool muted);
};

// The desktop side of the root view: the window's close request, the tray icon and its menu,
// and the full quit. The tray menu is rebuilt only when muted or in-call changed.
class RootController : public QObject {
    Q_OBJECT
public:
    static const QString trayIconPath;  // the bundled icon
    static const QString trayToolTip;   // "Corvantine Vell"

    RootController(WindowManager& windowManager, TrayIcon& tray, CallControls call,
                   std::function<bool()> closeToTray, QObject* parent = nullptr);
    ~RootController() override;

    // Listens to the window and the tray and sets the tray up (its failures are swallowed).
    void start();
    // Rebuilds the menu when the call state changed since the last build; true when it did.
    bool refreshTray();
    void onWindowClose();
    // Leaves the call, removes the tray icon, destroys the window, then emits finished().
    QCoro::Task<void> quit();
    void onTrayItem(const QString& key);
    void showWindow();
    // The first show: a start minimised stays hidden only where the tray can bring it back.
    void showAtStart(bool startMinimized);
    bool isQuitting() const { return _quitting; }

Q_SIGNALS:
    // The program is to end: the window is gone and the event loop should return.
    void finished();

private:
    WindowManager& _windowManager;
    TrayIcon& _tray;
    CallControls _call;
    std::function<bool()> _closeToTray;
    std::optional<bool> _lastMuted;
    std::optional<bool> _lastInCall;
    bool _quitting = false;
    LifeToken _life;
};

// The root view: owns the theme controller and the hub, installs the palette scope and the
// overlay host, holds the app flow and the root controller, and binds the tray and the in-game
// overlay to the call and the theme.
class VellRoot : public QWidget {
    Q_OBJECT
public:
    // How long --overlay-demo shows the overlay's sample rows.
    static constexpr Millis overlayDemoDuration{25'000};

    // `tray` null: the system's notification-area icon.
    VellRoot(Platform platform, WindowManager& windowManager, const LaunchOptions& options,
             std::unique_ptr<TrayIcon> tray = nullptr, QWidget* parent = nullptr);
    ~VellRoot() override;

    ThemeController& theme() { return *_theme; }
    VellApp& app() { return *_app; }
    RootController& controller() { return *_controller; }
    AppFlow* flow() const { return _flow; }

Q_SIGNALS:
    void finished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<ThemeController> _theme;
    std::unique_ptr<VellApp> _app;
    std::unique_ptr<TrayIcon> _tray;
    std::unique_ptr<RootController> _controller;
    std::vector<QMetaObject::Connection> _listening;
    AppFlow* _flow = nullptr;
};

}  // namespace vell
