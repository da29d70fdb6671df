#pragma once

#include "core/platform_bundle.h"

#include "core/ads_controller.h"
#include "core/api.h"
#include "core/audio_devices.h"
#include "core/audio_ducking_guard.h"
#include "core/direct_controller.h"
#include "core/direct_socket.h"
#include "core/elevation.h"
#include "core/game_detector.h"
#include "core/game_overlay.h"
#include "core/hotkeys.h"
#include "core/session.h"
#include "core/updater.h"
#include "core/vell_settings.h"
#include "core/vell_socket.h"
#include "core/voice_controller.h"

#include "base/broadcast.h"
#include "base/observable.h"
#include "base/tasks.h"

#include <QDateTime>
#include <QMetaObject>

#include <memory>
#include <optional>
#include <vector>

namespace vell {

// The hub: builds, wires, starts, stops and disposes every service of the client, and owns the
// rules between them. Screens reach the services through its accessors; none is ever replaced.
class VellApp : public Observable {
    Q_OBJECT
public:
    static const QString elevatedGameNotice;
    static constexpr Millis activityInterval{60'000};
    static constexpr Millis elevatedCheckInterval{6'000};
    static constexpr qint64 elevatedNoticeGapSeconds = 900;

    explicit VellApp(Platform platform, QObject* parent = nullptr);
    ~VellApp() override;

    VellSettings& settings() { return *_settings; }
    ApiClient& api() { return *_api; }
    Session& session() { return *_session; }
    VellSocket& socket() { return *_socket; }
    VoiceController& voice() { return *_voice; }
    AdsController& ads() { return *_ads; }
    GameOverlay& overlay() { return *_overlay; }
    DirectSocket& directSocket() { return *_directSocket; }
    DirectController& direct() { return *_direct; }
    Updater& updater() { return *_updater; }
    GameDetector& detector() { return *_detector; }
    AudioDuckingGuard& ducking() { return *_ducking; }
    HotkeyService& hotkeys() { return *_hotkeys; }
    // User notices, shown as toasts by the home screen.
    Broadcast<QString>& notices() { return _notices; }

    // The displays the overlay can use, primary first, read afresh.
    std::vector<MonitorInfo> monitors();
    bool runningAsAdmin() { return isRunningAsAdmin(_platform.elevation); }
    // Restarts the client elevated after putting the ducking setting back; the error text when
    // the restart could not be started (this instance then goes on).
    QCoro::Task<std::optional<QString>> relaunchAsAdmin();

    bool started() const { return _started; }
    bool elevatedCheckRunning() const { return _elevatedTimer.isActive(); }

    // Once per sign-in; a second start before stop() does nothing.
    void start();
    // At sign-out; the caller signs the session out afterwards.
    void stop();
    // Once, with the root view.
    void dispose() override;

    // The microphone processing in effect: the stored switches, or with automatic processing
    // the stored noise switch and the recommendation for the devices in use.
    AudioProcessing processingRule() const;
    QCoro::Task<void> sendPing();
    // Reports the game played; unless forced only when it changed since the last report.
    QCoro::Task<void> syncGame(bool force = false);
    void checkElevatedGame();

private:
    void _onSettings();
    void _syncHotkeys();
    void _onHotkey(HotkeyAction action, bool down);
    QCoro::Task<void> _preJoin();
    bool _inCall() const;

    Platform _platform;
    Broadcast<QString> _notices;
    QDateTime _lastElevatedNotice;
    bool _started = false;
    std::optional<QString> _lastReportedGame;
    // The newest activity report; each waits for the one before, so none overtakes another.
    Completion<void> _lastReport;
    AudioProcessing _rememberedProcessing;
    TimerHandle _activityTimer;
    TimerHandle _elevatedTimer;
    std::vector<QMetaObject::Connection> _listening;
    Subscription _voiceNotices;
    LifeToken _life;

    // The platform's own layers, where the bundle left them out.
    std::unique_ptr<media::MediaEngine> _ownEngine;
    std::unique_ptr<OverlaySurface> _ownSurface;
    OverlaySurface* _surface = nullptr;
    std::unique_ptr<InstallerLauncher> _ownInstaller;
    std::unique_ptr<ProcessLister> _ownProcesses;
    std::unique_ptr<DuckingValueStore> _ownDucking;

    std::unique_ptr<VellSettings> _settings;
    std::unique_ptr<ApiClient> _api;
    std::unique_ptr<Session> _session;
    std::unique_ptr<VellSocket> _socket;
    std::unique_ptr<VoiceController> _voice;
    std::unique_ptr<AdsController> _ads;
    std::unique_ptr<VoiceOverlaySource> _overlayVoice;
    std::unique_ptr<GameOverlay> _overlay;
    std::unique_ptr<DirectSocket> _directSocket;
    std::unique_ptr<DirectController> _direct;
    std::unique_ptr<Updater> _updater;
    std::unique_ptr<GameDetector> _detector;
    std::unique_ptr<AudioDuckingGuard> _ducking;
    std::unique_ptr<HotkeyService> _hotkeys;
};

}  // namespace vell
