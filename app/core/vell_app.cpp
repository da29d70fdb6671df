/*
 * Constructs the client's services in dependency order, handing earlier ones to later ones, and
 * joins them with change signals and callbacks. A settings change flows to game detection,
 * push-to-talk, hotkeys, the overlay and, if the processing rule moved, the microphone; a voice
 * change re-evaluates the hotkeys. The ping and the activity report run as coroutines that check a
 * life token after waiting, since the hub may be gone by then. start() and stop() bracket a
 * signed-in session and may alternate, while dispose() is final.
 */
#include "core/vell_app.h"

#include "core/kept_voices.h"

#include "core/call_sounds.h"
#include "core/elevation.h"

#include "platform/ducking_store.h"
#include "platform/installer_launcher.h"
#include "platform/media/media_registry.h"
#include "platform/overlay_surface.h"
#include "platform/process_lister.h"

#include "build_config.h"

#include <QScopeGuard>

namespace vell {

const QString VellApp::elevatedGameNotice = QStringLiteral(
    "این بازی با دسترسی مدیر (Administrator) اجرا شده و ویندوز اجازه نمی‌دهد کلیدهای میانبر روی آن کار کنند. "
    "از تنظیمات ← کلیدهای میانبر، «اجرای دوباره با دسترسی مدیر» را بزن.");

namespace {
// A layer passed in the bundle stays owned by whoever supplied it. Otherwise make() fills the
// given slot of the hub, and the returned reference lives as long as that slot keeps its object.
template <typename T>
T& ownOr(T* given, std::unique_ptr<T>& own, std::unique_ptr<T> (*make)()) {
    if (given) return *given;
    own = make();
    return *own;
}
}  // namespace

// With the epoch as the last notice time, the gap to a present-day clock is far above 900 seconds,
// so the first elevated game found is announced without delay.
VellApp::VellApp(Platform platform, QObject* parent)
    : Observable(parent), _platform(std::move(platform)),
      _lastElevatedNotice(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) {
    // syncGame() awaits this completion, so one left unset would keep the first report waiting
    // forever.
    _lastReport.setValue();  // no report before the first
    Clock& clock = _platform.clock;
    const QString apiBase = _platform.apiBase.isEmpty() ? QString::fromUtf8(build::apiBase) : _platform.apiBase;
    // Derived from the address chosen above, so overriding only the service address moves both
    // sockets along with it.
    const QUrl realtime = _platform.realtimeAddress.value_or(realtimeAddress(apiBase));

    _settings = std::make_unique<VellSettings>(_platform.preferences, _platform.autostart);
    _api = std::make_unique<ApiClient>(apiBase, clock);
    _session = std::make_unique<Session>(_platform.preferences, *_api,
                                         _platform.tokenProtection ? _platform.tokenProtection() : nullptr, clock);
    _socket = std::make_unique<VellSocket>(*_session, realtime);
    media::MediaEngine& engine = ownOr(_platform.mediaEngine, _ownEngine, &media::createMediaEngine);
    _voice = std::make_unique<VoiceController>(*_api, *_session, *_socket, engine, clock);
    _ads = std::make_unique<AdsController>(*_api, _platform.browser, clock);

    _overlayVoice = std::make_unique<VoiceOverlaySource>(*_voice);
    _surface = &ownOr(_platform.overlaySurface, _ownSurface, &createOverlaySurface);
    // Raw pointers are enough for the callbacks below: _settings and _api are declared before the
    // services that capture them, so they are destroyed after those services.
    VellSettings* settings = _settings.get();
    ApiClient* api = _api.get();
    _overlay = std::make_unique<GameOverlay>(
        *_overlayVoice, [settings] { return settings->overlayConfig(); },
        *_surface,
        [api](const std::optional<QString>& path) { return api->resolveMediaUrl(path); }, clock);
    _overlay->attach();

    _directSocket = std::make_unique<DirectSocket>(*_session, realtime);
    auto sounds = std::make_unique<CallSounds>([settings] { return settings->callSounds(); }, _platform.sounds);
    _direct = std::make_unique<DirectController>(*_api, *_session, *_directSocket, std::move(sounds), *_voice, clock);

    _updater = std::make_unique<Updater>(clock, ownOr(_platform.installer, _ownInstaller, &createInstallerLauncher),
                                         _platform.updater);
    _updater->start();

    _detector = std::make_unique<GameDetector>(clock, ownOr(_platform.processes, _ownProcesses, &createProcessLister));
    _listening.push_back(
        connect(_detector.get(), &Observable::changed, this, [this] { spawn(syncGame(false), "activity report"); }));

    _ducking = std::make_unique<AudioDuckingGuard>(_platform.preferences,
                                                   ownOr(_platform.ducking, _ownDucking, &createDuckingValueStore));
    // A value saved by a run that ended during a call is put back now.
    _ducking->restore();

    _hotkeys = std::make_unique<HotkeyService>(_platform.keys, clock);
    _hotkeys->callback = [this](HotkeyAction action, bool down) { _onHotkey(action, down); };

    // Wiring.
    _voice->preJoin = [this] { return _preJoin(); };
    // The restore is requested without looking at the setting, so switching it off in the middle
    // of a call still puts the value back.
    _voice->onLeave = [this] { _ducking->restore(); };
    _listening.push_back(connect(_voice.get(), &Observable::changed, this, [this] { _syncHotkeys(); }));
    _rememberedProcessing = _voice->processing();
    _listening.push_back(connect(_settings.get(), &Observable::changed, this, [this] { _onSettings(); }));
    spawn(_voice->setPushToTalkMode(_settings->pttMode()), "push-to-talk mode");
    _voice->preferredInputId = [settings] { return settings->inputDevice(); };
    _voice->preferredInputLabel = [settings] { return settings->inputDeviceLabel(); };
    _voice->preferredOutputId = [settings] { return settings->outputDevice(); };
    _voice->preferredOutputLabel = [settings] { return settings->outputDeviceLabel(); };
    _voiceNotices = _voice->notices.listen(this, [this](const QString& text) {
        if (!_notices.isClosed()) _notices.send(text);
    });
    _voice->processing = [this] { return processingRule(); };
}

// Harmless after an explicit dispose(), which returns early the second time.
VellApp::~VellApp() { dispose(); }

// Defined by exclusion: a new VoiceStatus value counts as being in a call unless this test is
// changed.
bool VellApp::_inCall() const { return _voice->status() != VoiceStatus::idle; }

// Computed afresh on each call, because automatic processing depends on the labels of the devices
// in use. The stored echo and gain switches are ignored in that mode.
AudioProcessing VellApp::processingRule() const {
    if (_settings->audioAuto()) {
        const AudioRecommendation advice = recommendAudioProcessing(_voice->inputLabel(), _voice->outputLabel());
        return AudioProcessing{_settings->noiseSuppression(), advice.echoCancellation, advice.autoGain};
    }
    return AudioProcessing{_settings->noiseSuppression(), _settings->echoCancellation(), _settings->autoGain()};
}

QCoro::Task<void> VellApp::_preJoin() {
    if (_settings->preventDucking()) co_await _ducking->apply();
}

void VellApp::_onSettings() {
    if (isDisposed()) return;
    _detector->setEnabled(_settings->showGame());
    spawn(_voice->setPushToTalkMode(_settings->pttMode()), "push-to-talk mode");
    _syncHotkeys();
    _overlay->refresh();
    const AudioProcessing processing = processingRule();
    // The signal does not tell which setting changed. Without this comparison, an overlay change
    // during a call would restart the microphone.
    if (processing == _rememberedProcessing) return;
    // Remembered outside a call too; otherwise a change made while idle would cause a restart at
    // the next unrelated settings change in a call.
    _rememberedProcessing = processing;
    if (_inCall()) spawn(_voice->restartMicrophone(), "microphone restart");
}

void VellApp::_syncHotkeys() {
    if (isDisposed()) return;
    // Bindings are rebuilt from nothing, so a hotkey the user removed or replaced does not linger.
    _hotkeys->clearBindings();
    const bool ptt = _settings->pttMode();
    for (HotkeyAction action : allHotkeyActions) {
        // Outside push-to-talk mode its key is left out, so if it is the only one configured the
        // list stays empty and polling stops below.
        if (action == HotkeyAction::pushToTalk && !ptt) continue;
        if (const auto hotkey = _settings->hotkeyFor(action)) _hotkeys->bind(action, *hotkey);
    }
    if (_inCall() && !_hotkeys->bindings().empty()) {
        _hotkeys->startPolling();
        // This method runs on each voice or settings change; replacing a running timer would
        // postpone the six-second check every time.
        if (!_elevatedTimer.isActive()) {
            _elevatedTimer = _platform.clock.periodic(elevatedCheckInterval, this, [this] { checkElevatedGame(); });
        }
        return;
    }
    _hotkeys->stop();
    _elevatedTimer.cancel();
}

// Push-to-talk needs both the press and the release. The other actions respond to the press alone,
// or letting go of the key would toggle them straight back.
void VellApp::_onHotkey(HotkeyAction action, bool down) {
    if (isDisposed() || !_inCall()) return;
    switch (action) {
    case HotkeyAction::pushToTalk:
        _voice->pushToTalk(down);
        return;
    case HotkeyAction::toggleMute:
        if (down) spawn(_voice->toggleMute(), "mute hotkey");
        return;
    case HotkeyAction::toggleDeafen:
        if (down) spawn(_voice->toggleDeafen(), "deafen hotkey");
        return;
    case HotkeyAction::leaveCall:
        if (down) spawn(_voice->leave(true), "leave hotkey");
        return;
    }
}

std::vector<MonitorInfo> VellApp::monitors() { return _surface->monitors(); }

QCoro::Task<std::optional<QString>> VellApp::relaunchAsAdmin() {
    AudioDuckingGuard* ducking = _ducking.get();
    BeforeExitHook beforeExit = [ducking]() -> QCoro::Task<void> {
        ducking->restore();
        co_return;
    };
    QCoro::Task<std::optional<QString>> relaunch = vell::relaunchAsAdmin(std::move(beforeExit), _platform.elevation);
    // Only the local result is used after this wait, so no life check is needed here.
    std::optional<QString> error = co_await std::move(relaunch);
    co_return error;
}

void VellApp::checkElevatedGame() {
    const QDateTime now = _platform.clock.now();
    // Tested before the foreground window is queried. After a notice at 12:00:00, checks up to
    // 12:14:59 end here and the one at 12:15:00 looks again.
    if (_lastElevatedNotice.secsTo(now) < elevatedNoticeGapSeconds) return;
    if (!isForegroundElevated(_platform.elevation)) return;
    _lastElevatedNotice = now;
    if (!_notices.isClosed()) _notices.send(elevatedGameNotice);
}

void VellApp::start() {
    if (_started || isDisposed()) return;
    _started = true;
    _socket->connect();
    _voice->watchDevices();
    _direct->start();
    _ads->start();
    _detector->setEnabled(_settings->showGame());
    _detector->start();
    spawn(sendPing(), "ping");
    _activityTimer.cancel();
    _activityTimer = _platform.clock.periodic(activityInterval, this, [this] { spawn(syncGame(true), "activity report"); });
    spawn(syncGame(true), "activity report");
}

void VellApp::stop() {
    if (isDisposed()) return;
    _started = false;
    _activityTimer.cancel();
    _detector->stop();
    // Started but not awaited, so stop() can return before the leave has finished.
    spawn(_voice->leave(true), "leave at sign-out");
    _direct->stop();
    _ads->reset();
    _socket->disconnect();
    // Forgotten so that the next user's first game is not skipped as already reported when it
    // equals the last user's.
    _lastReportedGame.reset();
    // The next user must never be offered the last one's unsent voice messages.
    KeptVoices::shared().clear();
}

QCoro::Task<void> VellApp::sendPing() {
    const auto alive = _life.watch();
    const QString deviceId = _settings->deviceId();
    const std::optional<QString> osVersion =
        _platform.osVersion ? std::optional<QString>(_platform.osVersion()) : std::nullopt;
    try {
        // A missing token is passed on to the ping as it is, whereas syncGame() gives up without
        // one.
        const std::optional<QString> token = co_await _session->validAccessToken();
        if (!alive || isDisposed()) co_return;
        co_await _api->ping(token, deviceId, osVersion);
    } catch (...) {
        // The ping is best effort.
    }
}

QCoro::Task<void> VellApp::syncGame(bool force) {
    const auto alive = _life.watch();
    // Token reads run off the loop, so two reports started together could reach the service in
    // either order and leave the older game there until the next minute's report.
    const Completion<void> previous = _lastReport;
    // Copying the newest completion and putting this one in its place both happen before the first
    // wait, so two calls cannot pick the same predecessor. With reports A, B and C, B waits for A
    // and C for B.
    Completion<void> mine;
    _lastReport = mine;
    // Releases the next report on every way out, early returns included; one missed exit would
    // block all later reports.
    const auto finished = qScopeGuard([mine]() mutable { mine.setValue(); });
    co_await previous;
    if (!alive || isDisposed()) co_return;
    // Read after the wait, so a queued report carries the game of the moment its turn comes.
    const std::optional<QString> game = _settings->showGame() ? _detector->game() : std::nullopt;
    if (!force && game == _lastReportedGame) co_return;
    try {
        const std::optional<QString> token = co_await _session->validAccessToken();
        if (!alive || isDisposed() || !token) co_return;
        co_await _api->setActivity(*token, game);
        if (!alive || isDisposed()) co_return;
        _lastReportedGame = game;
    } catch (...) {
        // Left unchanged, so the next unforced report tries again.
    }
}

void VellApp::dispose() {
    if (isDisposed()) return;
    _activityTimer.cancel();
    _elevatedTimer.cancel();
    // Nothing the services send from here on reaches the hub's rules.
    for (const QMetaObject::Connection& connection : _listening) disconnect(connection);
    _listening.clear();
    _voiceNotices.reset();
    _notices.close();
    _hotkeys->callback = nullptr;
    _hotkeys->stop();
    // Covers closing the client during a call, when onLeave may not have run.
    _ducking->restore();
    _detector->dispose();
    // Dependents go before what they refer to: the overlay and the direct controller both use the
    // voice controller, and each controller uses its socket.
    _overlay->dispose();
    _ads->dispose();
    _direct->dispose();
    _directSocket->dispose();
    _voice->dispose();
    _socket->dispose();
    _updater->dispose();
    Observable::dispose();
}

}  // namespace vell
