/*
 * Runs one voice call at a time, for a channel room or a direct conversation: joining, leaving,
 * microphone state, participants, screen shares and audio devices. Joining fetches a token,
 * connects a media room and ends in the connected state; room events, socket messages and timers
 * then update members and notify listeners. Every join takes a number from _attempts, and leave
 * invalidates it, so work resuming after an await compares its number and its room with the
 * current ones before it changes call state. leave is the common way out for failures, kicks,
 * moves, dropped connections and disposal.
 */
#include "core/voice_controller.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vell {

using namespace std::chrono_literals;

// Texts for the user. Most reach the views through _error; notInCallText and shareFailedText are
// returned by startScreenShare instead. joinFailedText also serves when a running call loses its
// connection.
const QString VoiceController::joinFailedText = QStringLiteral("اتصال به تماس برقرار نشد");
const QString VoiceController::micFailedText = QStringLiteral(
    "میکروفون راه\u200Cاندازی نشد؛ در تنظیمات ← صدا دستگاه میکروفون را انتخاب کن یا دسترسی ویندوز را بررسی کن");
const QString VoiceController::micRetryFailedText =
    QStringLiteral("میکروفون هنوز راه\u200Cاندازی نشد؛ دستگاه دیگری را از تنظیمات امتحان کن");
const QString VoiceController::kickedText = QStringLiteral("لیدر شما را از تماس بیرون کرد");
const QString VoiceController::notInCallText = QStringLiteral("اول وارد تماس شو");
const QString VoiceController::shareFailedText =
    QStringLiteral("اشتراک صفحه شروع نشد؛ پنجره یا مانیتور دیگری را امتحان کن");

namespace {

// The service went away or the connection could not be kept or restored.
bool connectionLost(media::DisconnectReason reason) {
    using R = media::DisconnectReason;
    // Only these reasons make a RoomDisconnected event set an error text. With any other reason
    // the call still ends, but _error stays as it was.
    return reason == R::serverShutdown || reason == R::signalClosed || reason == R::mediaFailure ||
           reason == R::joinFailure || reason == R::stateMismatch;
}

const QString ownShareLabel = QStringLiteral("صفحهٔ تو");
const QString unnamedUser = QStringLiteral("کاربر");
const QString defaultDeviceName = QStringLiteral("پیش\u200Cفرض");
// A reading must be above this level to count as voice; exactly 0.02 does not.
constexpr double voiceThreshold = 0.02;
// Keeps the speaking mark through short pauses between words. With the last voice at 1000 ms,
// polls at 1150 and 1300 still count as speaking, and the one at 1450 does not, because 450 is not
// below 350.
constexpr qint64 speakingHoldMs = 350;

// Joins several lambdas into one visitor for std::visit. An event type that none of the lambdas
// accepts is a compile error, so a new alternative in the variant has to be handled in
// _onRoomEvent.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Looks for a published audio track, muted or not, and gives false for a null participant.
// _ensureMicPublished uses it as proof that the microphone really reached the room.
bool hasAudioPublication(media::LocalParticipant* local) {
    if (!local) return false;
    const auto publications = local->trackPublications();
    return std::any_of(publications.begin(), publications.end(),
                       [](const media::TrackPublication& p) { return p.kind == media::TrackKind::audio; });
}

// Resumes on a later turn of the event loop.
QCoro::Task<void> nextTurn() {
    Completion<void> turn;
    QTimer::singleShot(0, [turn]() mutable { turn.setValue(); });
    co_await turn;
}

// Lists the real devices of one kind. The entries with the ids "default" and "communications" are
// left out, but the label of "default" is read first: a real device whose cleaned label equals it
// is marked as the default. Without a "default" entry no device is marked.
std::vector<AudioDevice> devicesOfKind(const std::vector<media::MediaDevice>& all, const QString& kind) {
    std::optional<QString> defaultName;
    for (const media::MediaDevice& device : all) {
        if (device.kind == kind && device.deviceId == u"default") {
            defaultName = cleanDeviceLabel(device.label);
            break;
        }
    }
    std::vector<AudioDevice> list;
    for (const media::MediaDevice& device : all) {
        if (device.kind != kind || device.deviceId == u"default" || device.deviceId == u"communications") continue;
        const QString name = cleanDeviceLabel(device.label);
        list.push_back(AudioDevice{device.deviceId, device.label, name, defaultName && *defaultName == name});
    }
    return list;
}

// Reads a preference at the moment of the call; an unset supplier counts as no preference.
std::optional<QString> supplied(const VoiceController::TextSupplier& supplier) {
    if (!supplier) return std::nullopt;
    return supplier();
}

}  // namespace

// Listeners hear only of real changes, so repeated zeros from a closed microphone cause no
// updates.
void MicLevel::set(double value) {
    if (value == _value) return;
    _value = value;
    notifyListeners();
}

// Picks bitrate and frame rate by height, then lowers the rate to the limit. Height 1080 with a
// limit of 60 gives 7,500,000 bit/s at 60; with a limit of 15 it gives 5,000,000 bit/s at 15.
// Height 480 stays at 30 even when 60 is allowed. The rate never falls below 1, so a limit of 0
// still yields a usable value.
media::VideoEncoding screenShareEncoding(int height, int maxFps) {
    media::VideoEncoding encoding;
    if (height < 720) {
        encoding = {1'200'000, 30};
    } else if (height < 1080) {
        encoding = {3'000'000, 30};
    } else if (maxFps < 60) {
        encoding = {5'000'000, 30};
    } else {
        encoding = {7'500'000, 60};
    }
    // The server's limit holds over the table's rate.
    encoding.maxFramerate = std::max(1, std::min(encoding.maxFramerate, maxFps));
    return encoding;
}

// Takes the largest allowed height that does not exceed the request, or the smallest allowed one
// when all are larger. With 480, 720 and 1080 allowed, a request for 900 gives 720 and a request
// for 360 gives 480. The list need not be sorted, and an empty one counts as 480 alone.
int chooseShareHeight(const ScreenShareLimits& limits, int requested) {
    const std::vector<int> heights = limits.heights.empty() ? std::vector<int>{480} : limits.heights;
    std::optional<int> best;
    for (int height : heights) {
        if (height <= requested && (!best || height > *best)) best = height;
    }
    if (best) return *best;
    return *std::min_element(heights.begin(), heights.end());
}

// ---- Construction ------------------------------------------------------------------------

VoiceController::VoiceController(ApiClient& api, Session& session, VellSocket& socket, media::MediaEngine& engine,
                                 Clock& clock, QObject* parent)
    : Observable(parent), _api(api), _session(session), _socket(socket), _engine(engine), _clock(clock) {
    // The stage list depends on the socket's call presence.
    QObject::connect(&_socket, &Observable::changed, this, [this] { notifyListeners(); });
    // The handle keeps the subscription; dispose resets it so that no kick or move arrives during
    // teardown.
    _kicked = _socket.kicked.listen(this, [this](const std::monostate&) { _onKicked(); });
    _moved = _socket.moved.listen(this, [this](const RoomMoved& moved) { spawn(_onMoved(moved), "voice: moved"); });
}

// An owner may have called dispose already, so the teardown runs here only if it has not.
VoiceController::~VoiceController() {
    if (!isDisposed()) dispose();
}

void VoiceController::dispose() {
    if (isDisposed()) return;
    // Incoming signals and timers are cut first, so nothing can start new work on the controller
    // while it is being taken down.
    QObject::disconnect(&_socket, nullptr, this, nullptr);
    _kicked.reset();
    _moved.reset();
    _releaseTimer.cancel();
    _levelTimer.cancel();
    _deviceChanges.reset();
    notices.close();
    _micLevel.dispose();
    // QCoro tasks start at once and run to their first suspension, so the call state is reset and
    // listeners get their last notification before Observable::dispose. Closing the room goes on
    // afterwards and no longer needs this object.
    spawn(leave(false), "voice: leave on dispose");
    Observable::dispose();
}

// ---- Read by the views -------------------------------------------------------------------

std::vector<VellUser> VoiceController::stageParticipants() const {
    // A direct call has no presence on the socket, so the people in the media room are the whole
    // list. In a channel room the server's list comes first, followed by anyone who is in the
    // media room but not yet in that list; the id decides, so nobody appears twice.
    if (_isDirect) return _participants;
    std::vector<VellUser> list = _socket.callPresence().participants;
    QSet<QString> listed;
    for (const VellUser& user : list) listed.insert(user.id);
    for (const VellUser& user : _participants) {
        if (!listed.contains(user.id)) list.push_back(user);
    }
    return list;
}

// Prefers the profile id and falls back to the identity in the room, so the own user can be
// recognised before a profile is loaded. Empty when neither is known.
std::optional<QString> VoiceController::selfId() const {
    if (const auto& profile = _session.profile(); profile && !profile->id.isEmpty()) return profile->id;
    if (_room) {
        if (media::LocalParticipant* local = _room->localParticipant()) return local->identity();
    }
    return std::nullopt;
}

std::optional<QString> VoiceController::leaderId() const {
    if (_isDirect) return std::nullopt;
    return _socket.callPresence().leaderId;
}

void VoiceController::_notifySpeakers() {
    // The flag is up only while this notification runs, which marks it as a change of speakers and
    // not of the call.
    _notifyingSpeakers = true;
    notifyListeners();
    _notifyingSpeakers = false;
}

// Takes the room's speakers, drops the own id and puts it back only if _speaking is set. If the
// room reports A and the own user while the local level has been quiet past the hold time, the
// result is A alone.
QSet<QString> VoiceController::speakingIds() const {
    QSet<QString> ids = _activeSpeakers;
    // The own state comes from the level measurement, not from the room's report.
    const std::optional<QString> self = selfId();
    if (self) {
        ids.remove(*self);
        if (_speaking) ids.insert(*self);
    }
    return ids;
}

// ---- Join --------------------------------------------------------------------------------

QCoro::Task<void> VoiceController::joinRoom(QString channelId, QString roomId, QString roomTitle) {
    // The request is wrapped and not sent yet, because connectCall first needs an access token to
    // pass in. roomId is captured by value since the wrapper runs after several awaits.
    TokenFetch fetch = [this, roomId](QString access) { return _api.roomCallToken(std::move(access), roomId); };
    co_await connectCall(channelId, false, std::move(fetch), roomId, roomTitle);
}

QCoro::Task<void> VoiceController::joinDirectCall(QString conversationId, QString title) {
    // Direct calls have neither channel nor room id. With _roomId empty, no joinCall or leaveCall
    // goes to the socket and the leader actions do nothing.
    TokenFetch fetch = [this, conversationId](QString access) {
        return _api.directCallToken(std::move(access), conversationId);
    };
    co_await connectCall(std::nullopt, true, std::move(fetch), std::nullopt, title);
}

bool VoiceController::_current(quint64 attempt, const std::shared_ptr<media::MediaRoom>& room) const {
    // Both parts are needed: the number goes stale as soon as leave runs or a new join starts, and
    // the pointer ties the caller to the very room it was working on.
    return _attempts.isCurrent(attempt) && _room == room;
}

QCoro::Task<void> VoiceController::_guardedPreJoin() {
    if (!preJoin) co_return;
    // Lets the caller's current work finish before the hook runs. A hook that throws is logged and
    // does not stop the join.
    co_await nextTurn();
    try {
        co_await preJoin();
    } catch (...) {
        detail::logFailure("voice: pre-join hook", std::current_exception());
    }
}

QCoro::Task<void> VoiceController::_failJoin(quint64 attempt, std::optional<QString> error) {
    // An attempt that was replaced must neither overwrite the error of the newer one nor end its
    // call.
    if (!_attempts.isCurrent(attempt)) co_return;
    // Set before leave, which notifies listeners; _resetCall does not touch _error, so the text
    // outlives the reset.
    _error = std::move(error);
    co_await leave(false);
}

// The join in its steps: leave a call still on, take a new attempt, sign in to the service,
// fetch the call token beside the device lists, connect the room, and once the microphone is
// published, be connected. Each step that awaits ends the join if a newer one took over.
QCoro::Task<void> VoiceController::connectCall(std::optional<QString> channelId, bool isDirect, TokenFetch fetch,
                                               std::optional<QString> roomId, std::optional<QString> roomTitle) {
    // A second join while one is connecting is ignored, not queued. In a connected or reconnecting
    // call the old call is left first, and the server is told.
    if (isDisposed() || _status == VoiceStatus::connecting) co_return;
    // Turns false once the controller is gone. After each await it has to be tested before any
    // member is read, isDisposed included, which is why it stands first in the conditions.
    const auto alive = _life.watch();
    if (_status != VoiceStatus::idle) {
        co_await leave(true);
        // Another join may have started while the old room was closing; the status is then no
        // longer idle and this one gives way.
        if (!alive || isDisposed() || _status != VoiceStatus::idle) co_return;
    }
    const quint64 attempt = _startConnecting(std::move(channelId), isDirect, std::move(roomId), std::move(roomTitle));

    QCoro::Task<std::optional<QString>> accessing = _accessForJoin();
    const std::optional<QString> access = co_await std::move(accessing);
    if (!alive || !_attempts.isCurrent(attempt)) co_return;
    // Covers both a session without a token and a token request that threw, as _accessForJoin
    // turns the second into the first.
    if (!access) {
        co_await _failJoin(attempt, joinFailedText);
        co_return;
    }

    QCoro::Task<FetchedToken> fetching = _fetchBesideDevices(std::move(fetch), *access);
    const FetchedToken fetched = co_await std::move(fetching);
    if (!alive || !_attempts.isCurrent(attempt)) co_return;
    if (!fetched.token) {
        co_await _failJoin(attempt, fetched.error.value_or(joinFailedText));
        co_return;
    }

    // Written only after the check for a newer attempt, so the limits belong to the call that is
    // being joined. leave puts the defaults back.
    _shareLimits = fetched.token->screenShare;
    QCoro::Task<OpenedRoom> connecting = _connectRoom(*fetched.token);
    const OpenedRoom opened = co_await std::move(connecting);
    if (!alive) co_return;
    if (opened.failed) {
        // A room that failed but is no longer the current one is just disposed; running leave here
        // would end the call that replaced it. A room that is still current is closed by leave,
        // inside _failJoin.
        if (opened.room && !_current(attempt, opened.room)) {
            spawn(opened.room->dispose(), "voice: stale room");
            co_return;
        }
        co_await _failJoin(attempt, joinFailedText);
        co_return;
    }
    co_await _enterCall(opened.room, attempt);
}

quint64 VoiceController::_startConnecting(std::optional<QString> channelId, bool isDirect, std::optional<QString> roomId,
                                          std::optional<QString> roomTitle) {
    const quint64 attempt = _attempts.next();
    // Kept for later work in the same call, such as level polls, microphone retries and screen
    // shares. leave does not clear it, but invalidating _attempts is enough to make it stale.
    _attempt = attempt;
    _status = VoiceStatus::connecting;
    _roomId = std::move(roomId);
    _roomTitle = std::move(roomTitle);
    _channelId = std::move(channelId);
    _isDirect = isDirect;
    _error.reset();
    // Each call starts unmuted and undeafened. _pttMode is a setting and stays, so in push-to-talk
    // mode the microphone is closed until the key is pressed.
    _muted = _deafened = _pttHeld = _micFailed = false;
    notifyListeners();
    return attempt;
}

QCoro::Task<std::optional<QString>> VoiceController::_accessForJoin() {
    try {
        co_return co_await _session.validAccessToken();
    } catch (...) {
        detail::logFailure("voice: access token", std::current_exception());
    }
    co_return std::nullopt;
}

// The token, the device lists and the pre-join hook run side by side; all three end before the
// join goes on.
QCoro::Task<VoiceController::FetchedToken> VoiceController::_fetchBesideDevices(TokenFetch fetch, QString access) {
    FetchedToken fetched;
    // The lambda captures nothing and takes its inputs as parameters, because a coroutine keeps
    // its parameters but not the lambda object, which is gone after this statement. fetched may be
    // passed by reference since this function awaits the task before it returns.
    auto fetching = [](TokenFetch f, QString a, FetchedToken& out) -> QCoro::Task<void> {
        try {
            out.token = co_await f(std::move(a));
        } catch (const ApiException& e) {
            // The service's own message goes to the user through _failJoin; any other failure is
            // logged and gets the general text.
            out.error = e.message;
        } catch (...) {
            detail::logFailure("voice: call token", std::current_exception());
            out.error = joinFailedText;
        }
    }(std::move(fetch), std::move(access), fetched);
    QCoro::Task<void> devices = refreshDevices();
    QCoro::Task<void> hook = _guardedPreJoin();
    // All three tasks are already running at this point, so the total wait is about that of the
    // slowest and not the sum.
    co_await std::move(fetching);
    co_await std::move(devices);
    co_await std::move(hook);
    co_return fetched;
}

// The room of this call, connected with the microphone on.
QCoro::Task<VoiceController::OpenedRoom> VoiceController::_connectRoom(CallToken token) {
    std::shared_ptr<media::MediaRoom> room;
    try {
        room = _engine.createRoom(_roomOptions());
        // Caught just below, so a missing room takes the same path as a failed connection. The
        // result then carries a null room and failed set.
        if (!room) throw media::MediaError(QStringLiteral("no room"));
        // Stored before connecting, so that a leave during the connection finds the room and
        // closes it, and so that events from this phase pass the room check in _onRoomEvent.
        _room = room;
        // The room holds this handler; a strong pointer inside it would make the room keep itself
        // alive.
        std::weak_ptr<media::MediaRoom> weakRoom = room;
        _roomEvents = room->listen([this, weakRoom](const media::RoomEvent& event) {
            if (auto source = weakRoom.lock()) _onRoomEvent(source, event);
        });
        const media::FastConnectOptions fastConnect{true, false, false};
        co_await room->connect(token.url, token.token, fastConnect);
    } catch (...) {
        detail::logFailure("voice: room connection", std::current_exception());
        co_return OpenedRoom{room, true};
    }
    co_return OpenedRoom{room, false};
}

QCoro::Task<void> VoiceController::_enterCall(std::shared_ptr<media::MediaRoom> room, quint64 attempt) {
    const auto alive = _life.watch();
    // A leave or another join took the room meanwhile; leave disposed it (dispose is safe twice).
    auto dropStale = [&] {
        if (alive && _room != room) spawn(room->dispose(), "voice: stale room");
    };
    if (!_current(attempt, room)) {
        dropStale();
        co_return;
    }
    // The status stays connecting during this wait, which can last several seconds if the track
    // does not appear.
    const bool published = co_await _ensureMicPublished(room, attempt);
    if (!alive || !_current(attempt, room)) {
        dropStale();
        co_return;
    }
    // Publishing turns the microphone on. In push-to-talk mode with the key up, or if the user
    // muted meanwhile, this switches it off again before the call is shown as connected.
    co_await syncMicrophone();
    if (!alive || !_current(attempt, room)) {
        dropStale();
        co_return;
    }

    // A missing microphone does not end the call: the user is connected, can listen, and sees an
    // error that retryMic can clear.
    _micFailed = !published;
    if (!published) _error = micFailedText;
    _status = VoiceStatus::connected;
    rebuildParticipants();
    // The server hears of the join only now, after the last check for a newer attempt, so an
    // abandoned join is never announced. A direct call has no room id and skips this.
    if (_roomId) _socket.joinCall(*_roomId);
    _startLevelTimer();
    notifyListeners();
}

// The processing settings are read on each call, so a change takes effect the next time the
// microphone is switched on or published again.
media::AudioCaptureOptions VoiceController::_captureOptions() const {
    const AudioProcessing current = processing ? processing() : defaultProcessing();
    media::AudioCaptureOptions options;
    options.noiseSuppression = current.noise;
    options.echoCancellation = current.echo;
    options.autoGainControl = current.gain;
    options.highPassFilter = false;
    options.typingNoiseDetection = true;
    return options;
}

media::RoomOptions VoiceController::_roomOptions() const {
    media::RoomOptions options;
    options.cameraCapture = {1280, 720, 30};
    options.cameraEncoding = {1'700'000, 30};
    options.frontCamera = true;
    // Defaults of the room only; startScreenShare passes its own size, rate and encoding for each
    // share.
    options.screenShareCapture = {1920, 1080, 15};
    options.screenShareEncoding = {2'500'000, 15};
    options.screenShareAudio = false;
    options.audioCapture = _captureOptions();
    options.videoPublish = media::VideoPublishOptions{};
    options.audioPublish = media::AudioPublishOptions{std::nullopt, true, true, false};
    options.adaptiveStream = false;
    options.dynacast = false;
    return options;
}

QCoro::Task<bool> VoiceController::_ensureMicPublished(std::shared_ptr<media::MediaRoom> room, quint64 attempt) {
    const auto alive = _life.watch();
    if (!room->localParticipant()) co_return false;
    // Gives the publication started by the connection up to 30 checks 100 ms apart, about 3
    // seconds, before publishing by hand. Stepping in earlier could publish a second track beside
    // the first.
    for (int check = 0; check < 30; ++check) {
        if (hasAudioPublication(room->localParticipant())) co_return true;
        if (!_current(attempt, room)) co_return false;
        co_await _clock.sleep(100ms);
        if (!alive) co_return false;
    }
    // Up to three tries of its own, with growing pauses of 300, 600 and 900 ms after each failure.
    // An exception counts as a failed try and does not leave the loop.
    for (int attemptNo = 1; attemptNo <= 3; ++attemptNo) {
        if (!_current(attempt, room)) co_return false;
        bool ok = false;
        try {
            if (media::LocalParticipant* local = room->localParticipant()) {
                co_await local->setMicrophoneEnabled(true, _captureOptions());
                if (!alive) co_return false;
                // The participant is fetched again after the await, and success is judged by the
                // publication itself, not by the call having returned.
                ok = hasAudioPublication(room->localParticipant());
            }
        } catch (...) {
            detail::logFailure("voice: microphone publication", std::current_exception());
        }
        if (!alive) co_return false;
        if (ok) co_return true;
        co_await _clock.sleep(Millis(300 * attemptNo));
        if (!alive) co_return false;
    }
    co_return false;
}

// ---- Leave -------------------------------------------------------------------------------

void VoiceController::_resetCall() {
    // Back to the state before a call. _error, _pttMode and _volumes are left alone on purpose of
    // use: the reason for the end must stay visible, and the settings of the user apply to the
    // next call too.
    _status = VoiceStatus::idle;
    _roomId.reset();
    _roomTitle.reset();
    _channelId.reset();
    _isDirect = _muted = _deafened = _pttHeld = false;
    _releaseTimer.cancel();
    _activeSpeakers.clear();
    _speaking = false;
    _micFailed = false;
    _levelTimer.cancel();
    // A poll may still be waiting on the old room and will not clear the flag itself; left set, it
    // would block all level polls of the next call.
    _polling = false;
    _micLevel.set(0.0);
    _participants.clear();
    _read.clear();
    _qualities.clear();
    _connectionQuality = ConnectionQuality::unknown;
    _shares.clear();
    _sharing = false;
    _shareHeight = 0;
    _focusedShareId.reset();
    _shareLimits = ScreenShareLimits{};
}

// Ends the call in two parts. Everything up to the first await runs at once, so callers see an
// idle controller with no room as soon as they have called it. After that only the local room
// pointer is used and no member, which lets the closing finish even if the controller is destroyed
// meanwhile.
QCoro::Task<void> VoiceController::leave(bool notifyServer) {
    // Any join or retry still waiting is stale from here on.
    _attempts.invalidate();
    std::shared_ptr<media::MediaRoom> room = std::move(_room);
    _room.reset();
    // Events are cut before disconnecting, so the disconnect made here does not come back as a
    // dropped call.
    _roomEvents.reset();
    // Has to come before _resetCall, which clears _roomId.
    if (notifyServer && _roomId) _socket.leaveCall();
    _resetCall();
    notifyListeners();
    // Runs on every leave, also when no room was open, as after a failed token request. An
    // exception from it must not keep the room from being closed.
    if (onLeave) {
        try {
            onLeave();
        } catch (...) {
            detail::logFailure("voice: leave hook", std::current_exception());
        }
    }
    if (!room) co_return;
    try {
        co_await room->disconnect();
    } catch (...) {
        detail::logFailure("voice: room disconnect", std::current_exception());
    }
    // In a block of its own, so that a failed disconnect does not skip the disposal.
    try {
        co_await room->dispose();
    } catch (...) {
        detail::logFailure("voice: room dispose", std::current_exception());
    }
}

void VoiceController::_onKicked() {
    _error = kickedText;
    spawn(leave(false), "voice: kicked");
}

QCoro::Task<void> VoiceController::_onMoved(RoomMoved moved) {
    const auto alive = _life.watch();
    // Copied first because leave clears _channelId, and the new room is joined under the same
    // channel.
    const std::optional<QString> channel = _channelId;
    co_await leave(false);
    if (!alive || isDisposed() || !channel) co_return;
    co_await joinRoom(*channel, moved.roomId, moved.roomName);
}

// ---- Room events -------------------------------------------------------------------------

void VoiceController::_onRoomEvent(const std::shared_ptr<media::MediaRoom>& room, const media::RoomEvent& event) {
    if (room != _room) return;  // a room already left
    std::visit(Overloaded{
                   [this](const media::ActiveSpeakersChanged& e) {
                       // Each event carries the full set of speakers, so the old set is replaced
                       // and not merged.
                       _activeSpeakers = QSet<QString>(e.identities.begin(), e.identities.end());
                       _notifySpeakers();
                   },
                   [this](const media::ConnectionQualityChanged& e) {
                       _qualities.insert(e.identity, e.quality);
                       media::LocalParticipant* local = _room->localParticipant();
                       if (local && local->identity() == e.identity) _connectionQuality = e.quality;
                       notifyListeners();
                   },
                   [this](const media::ParticipantConnected&) { rebuildParticipants(); },
                   [this](const media::ParticipantDisconnected&) {
                       // The shares are rebuilt as well, as someone who leaves takes a running
                       // screen share along.
                       rebuildParticipants();
                       rebuildShares();
                   },
                   [this](const media::TrackPublished&) { rebuildShares(); },
                   [this](const media::TrackUnpublished&) { rebuildShares(); },
                   [this](const media::TrackUnsubscribed&) { rebuildShares(); },
                   [this](const media::LocalTrackPublished&) { rebuildShares(); },
                   [this](const media::LocalTrackUnpublished&) { rebuildShares(); },
                   [this](const media::ParticipantMetadataChanged&) { rebuildParticipants(); },
                   [this](const media::ParticipantNameChanged&) { rebuildParticipants(); },
                   [this](const media::TrackSubscribed& e) {
                       // A track that arrives late knows nothing of earlier settings. Without
                       // this, someone who joins while the user is deafened would be heard, and a
                       // stored volume would be ignored.
                       applyVolume(e.identity);
                       rebuildShares();
                   },
                   [this](const media::RoomReconnecting&) {
                       // The room and the attempt stay the same while reconnecting, so waiting
                       // work remains valid. Only the status changes, which for instance keeps a
                       // new screen share from starting.
                       _status = VoiceStatus::reconnecting;
                       notifyListeners();
                   },
                   [this](const media::RoomReconnected&) {
                       _status = VoiceStatus::connected;
                       notifyListeners();
                   },
                   [this](const media::RoomDisconnected& e) {
                       // A call that drops by itself says so; one the service ended on purpose
                       // (access taken away, the room removed, joined elsewhere) does not.
                       if (connectionLost(e.reason)) _error = joinFailedText;
                       // leave detaches the room events before it closes a room, so this handles
                       // an end that came from elsewhere. The error above is set first and
                       // survives the reset.
                       spawn(leave(true), "voice: room disconnected");
                   },
               },
               event);
}

// ---- Microphone --------------------------------------------------------------------------

bool VoiceController::microphoneWanted() const { return !_muted && !_deafened && (!_pttMode || _pttHeld); }

// Brings the real microphone in line with the wanted state; the callers change their flags first
// and then await this. The microphone is wanted when neither muted nor deafened and, in
// push-to-talk mode, while the key counts as held. Without a room it does nothing.
QCoro::Task<void> VoiceController::syncMicrophone() {
    std::shared_ptr<media::MediaRoom> room = _room;
    if (!room || !room->localParticipant()) co_return;
    const auto alive = _life.watch();
    const bool wanted = microphoneWanted();
    if (!wanted) {
        // The level and the speaking mark drop at once, without waiting for the switch or the next
        // poll.
        _speaking = false;
        _micLevel.set(0.0);
    }
    media::LocalParticipant* local = room->localParticipant();
    if (wanted != local->isMicrophoneEnabled()) {
        try {
            co_await local->setMicrophoneEnabled(wanted, _captureOptions());
        } catch (...) {
            detail::logFailure("voice: microphone switch", std::current_exception());
        }
        if (!alive) co_return;
    }
    // Sent even if nothing was switched or the switch failed, because callers such as toggleMute
    // rely on it to announce their own flag.
    notifyListeners();
}

void VoiceController::_startLevelTimer() {
    // A repeated start replaces the running timer, so two never poll side by side.
    _levelTimer.cancel();
    _levelTimer = _clock.periodic(150ms, this, [this] { spawn(_pollLevel(), "voice: level poll"); });
}

QCoro::Task<void> VoiceController::_pollLevel() {
    std::shared_ptr<media::MediaRoom> room = _room;
    // If a measurement takes longer than the 150 ms period, the ticks in between are skipped
    // instead of piling up.
    if (_polling || !room || !room->localParticipant()) co_return;
    const auto alive = _life.watch();
    const quint64 attempt = _attempt;
    _polling = true;
    double level = 0.0;
    try {
        if (microphoneWanted()) {
            const std::optional<double> measured = co_await room->localParticipant()->microphoneLevel();
            if (!alive) co_return;
            level = std::clamp(measured.value_or(0.0), 0.0, 1.0);
            // std::clamp lets a NaN through, since every comparison with it is false; it is turned
            // into silence here.
            if (std::isnan(level)) level = 0.0;
        }
    } catch (...) {
        if (!alive) co_return;
    }
    // A leave meanwhile reset the level; this reading belongs to the old call.
    if (!_current(attempt, room)) co_return;
    // Lowered only by a poll of the current call. An outdated one returns above without touching
    // the flag, which by then may belong to a poll of the next call.
    _polling = false;
    _micLevel.set(level);
    const qint64 now = _clock.monotonicMs();
    if (level > voiceThreshold) _lastVoiceAt = now;
    // Wanted is asked again because the user may have muted during the measurement; the hold time
    // must not keep a closed microphone marked as speaking.
    const bool speaking = microphoneWanted() && now - _lastVoiceAt < speakingHoldMs;
    if (speaking != _speaking) {
        _speaking = speaking;
        _notifySpeakers();
    }
}

void VoiceController::pushToTalk(bool pressed) {
    if (!_pttMode || _status == VoiceStatus::idle) return;
    _releaseTimer.cancel();
    if (!pressed) {
        // The microphone stays open 250 ms after the release so that the end of a word is not cut.
        // A new press in that time cancels the timer, and since _pttHeld is still true the
        // microphone is not switched at all.
        _releaseTimer = _clock.singleShot(250ms, this, [this] {
            _pttHeld = false;
            spawn(syncMicrophone(), "voice: push-to-talk release");
        });
        return;
    }
    if (!_pttHeld) {
        _pttHeld = true;
        spawn(syncMicrophone(), "voice: push-to-talk press");
    }
}

QCoro::Task<void> VoiceController::setPushToTalkMode(bool on) {
    _pttMode = on;
    // The held state and a pending release belong to the old mode. Turning the mode on therefore
    // closes the microphone until the next press.
    _pttHeld = false;
    _releaseTimer.cancel();
    co_await syncMicrophone();
}

QCoro::Task<void> VoiceController::toggleMute() {
    if (!_room) co_return;
    _muted = !_muted;
    // Someone who unmutes wants to speak, which being deafened would prevent, so both end
    // together. Muting leaves the deafened state alone.
    if (!_muted && _deafened) setDeafened(false);
    co_await syncMicrophone();
}

QCoro::Task<void> VoiceController::toggleDeafen() {
    if (!_room) co_return;
    // _muted is not changed, so a user who was muted before being deafened is still muted
    // afterwards.
    setDeafened(!_deafened);
    co_await syncMicrophone();
}

// Tries to publish the microphone again inside the running call. The old error is cleared at once,
// and the outcome is written only if the same call is still on when the tries end.
QCoro::Task<void> VoiceController::retryMic() {
    std::shared_ptr<media::MediaRoom> room = _room;
    if (!room) co_return;
    const auto alive = _life.watch();
    const quint64 attempt = _attempt;
    _micFailed = false;
    _error.reset();
    notifyListeners();
    const bool published = co_await _ensureMicPublished(room, attempt);
    if (!alive || !_current(attempt, room)) co_return;
    co_await syncMicrophone();
    if (!alive || !_current(attempt, room)) co_return;
    _micFailed = !published;
    if (!published) _error = micRetryFailedText;
    notifyListeners();
}

QCoro::Task<void> VoiceController::restartMicrophone() {
    std::shared_ptr<media::MediaRoom> room = _room;
    if (!room || !room->localParticipant()) co_return;
    const auto alive = _life.watch();
    // The ids are collected before anything is unpublished, because each removal changes the
    // publications of the participant.
    std::vector<QString> audio;
    for (const media::TrackPublication& publication : room->localParticipant()->trackPublications()) {
        if (publication.kind == media::TrackKind::audio) audio.push_back(publication.sid);
    }
    try {
        for (const QString& sid : audio) {
            media::LocalParticipant* local = room->localParticipant();
            if (!local) break;
            co_await local->unpublishTrack(sid);
            if (!alive) co_return;
        }
        if (media::LocalParticipant* local = room->localParticipant()) {
            // Publishes a fresh track with the current device and settings, even for a muted user.
            // The syncMicrophone call below closes it again where it is not wanted.
            co_await local->setMicrophoneEnabled(true, _captureOptions());
        }
    } catch (...) {
        detail::logFailure("voice: microphone restart", std::current_exception());
    }
    if (!alive) co_return;
    co_await syncMicrophone();
}

// ---- Participants ------------------------------------------------------------------------

void VoiceController::rebuildParticipants() {
    if (!_room) return;
    const std::vector<media::RemoteParticipant*> remotes = _room->remoteParticipants();
    media::LocalParticipant* local = _room->localParticipant();
    std::vector<VellUser> list;
    list.reserve(remotes.size() + 1);
    // Metadata is JSON: a call of a hundred people would parse it a hundred times per join.
    const auto add = [&](const QString& identity, const QString& name, const QString& metadata) {
        auto known = _read.find(identity);
        // The stored user is reused only if both name and metadata are unchanged. A change in
        // either parses that one person again and leaves the others alone.
        if (known == _read.end() || known->name != name || known->metadata != metadata) {
            known = _read.insert(identity, {name, metadata, VellUser::fromParticipant(identity, name, metadata)});
        }
        list.push_back(known->user);
    };
    // The own user comes first, followed by the others in the room's order.
    if (local) add(local->identity(), local->name(), local->metadata());
    for (media::RemoteParticipant* remote : remotes) add(remote->identity(), remote->name(), remote->metadata());
    // Someone left: forget what was read of those no longer in the room.
    if (_read.size() > qsizetype(list.size())) {
        QSet<QString> here;
        here.reserve(qsizetype(list.size()));
        for (const VellUser& user : list) here.insert(user.id);
        _read.removeIf([&](const auto& entry) { return !here.contains(entry.key()); });
    }
    _participants = std::move(list);
    notifyListeners();
}

void VoiceController::applyVolume(const QString& identity) {
    if (!_room) return;
    media::RemoteParticipant* remote = _room->remoteParticipant(identity);
    if (!remote) return;
    // Being deafened overrides the stored volume without erasing it: a person set to 0.5 is played
    // at 0 while deafened and at 0.5 again afterwards. People without a setting get 1.0.
    const double volume = _deafened ? 0.0 : _volumes.value(identity, 1.0);
    for (const media::TrackPublication& publication : remote->trackPublications()) {
        if (publication.kind == media::TrackKind::audio && publication.hasTrack) remote->setVolume(publication.sid, volume);
    }
}

void VoiceController::setParticipantVolume(const QString& identity, double volume) {
    // Stored by identity and kept across calls; if the person is not in the room now, applyVolume
    // does nothing and the value is used when their track arrives.
    _volumes.insert(identity, volume);
    applyVolume(identity);
    notifyListeners();
}

void VoiceController::setDeafened(bool value) {
    // Set before the loop, because applyVolume reads it. Listeners are told later, by the
    // syncMicrophone call that follows in both toggles.
    _deafened = value;
    if (!_room) return;
    for (media::RemoteParticipant* remote : _room->remoteParticipants()) applyVolume(remote->identity());
}

void VoiceController::moveParticipant(const QString& targetUserId, const QString& toRoomId) {
    // This and the two methods below only send a request. No local list is changed here; outside a
    // channel room they do nothing.
    if (_roomId) _socket.moveParticipant(*_roomId, toRoomId, targetUserId);
}

void VoiceController::transferLeader(const QString& targetUserId) {
    if (_roomId) _socket.transferLeader(*_roomId, targetUserId);
}

void VoiceController::kick(const QString& targetUserId) {
    if (_roomId) _socket.kick(*_roomId, targetUserId);
}

// ---- Screen share ------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> VoiceController::startScreenShare(int height, QString sourceId) {
    // Returns a text for the user if the share could not be started. An empty result means that it
    // started or that the call ended meanwhile, in which case there is nothing to report.
    std::shared_ptr<media::MediaRoom> room = _room;
    if (!room || !room->localParticipant() || _status != VoiceStatus::connected) {
        co_return std::optional<QString>(notInCallText);
    }
    const auto alive = _life.watch();
    const quint64 attempt = _attempt;
    if (_sharing) {
        // One own share at a time: the old one is stopped before the new one is captured. Stopping
        // awaits, so the call is checked again.
        co_await stopScreenShare();
        if (!alive || !_current(attempt, room)) co_return std::nullopt;
    }

    const int h = chooseShareHeight(height);
    const media::VideoEncoding encoding = screenShareEncoding(h, _shareLimits.maxFps);
    media::ScreenCaptureOptions capture;
    capture.sourceId = sourceId;
    capture.height = h;
    // Width for a 16:9 picture, rounded to the nearest whole pixel: 720 gives 1280, and 480 gives
    // 853.
    capture.width = static_cast<int>(std::lround(h * 16.0 / 9.0));
    capture.maxFrameRate = encoding.maxFramerate;
    capture.encoding = encoding;
    capture.captureAudio = false;

    std::shared_ptr<media::LocalVideoTrack> track;
    try {
        track = co_await _engine.createScreenShareTrack(capture);
        if (!alive) {
            if (track) track->stop();
            co_return std::nullopt;
        }
        // Handled by the catch below, so a missing track produces the same text as a failed
        // publication.
        if (!track) throw media::MediaError(QStringLiteral("no capture track"));
        if (!_current(attempt, room) || !room->localParticipant()) {
            // No room holds the track yet, so it has to be stopped here or the screen would go on
            // being captured.
            track->stop();
            co_return std::nullopt;
        }
        media::VideoPublishOptions publish;
        publish.name = QStringLiteral("screen");
        publish.videoCodec = QStringLiteral("vp8");
        publish.encoding = encoding;
        publish.simulcast = false;
        publish.backupCodec = QStringLiteral("vp8");
        publish.backupCodecSimulcast = true;
        co_await room->localParticipant()->publishVideoTrack(track, publish);
        if (!alive) co_return std::nullopt;
        // A leave (and maybe a new join) came during the publish: the share ended with that room.
        if (!_current(attempt, room)) {
            track->stop();
            co_return std::nullopt;
        }
    } catch (...) {
        detail::logFailure("voice: screen share", std::current_exception());
        if (track) track->stop();
        // When the call has already ended, a failure to share in it is of no interest and is not
        // shown.
        if (!alive || !_current(attempt, room)) co_return std::nullopt;
        co_return std::optional<QString>(shareFailedText);
    }
    _shareHeight = h;
    rebuildShares();
    _sharing = true;
    notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<void> VoiceController::stopScreenShare() {
    std::shared_ptr<media::MediaRoom> room = _room;
    const auto alive = _life.watch();
    const quint64 attempt = _attempt;
    if (room && room->localParticipant()) {
        try {
            co_await room->localParticipant()->stopScreenShare();
        } catch (...) {
            detail::logFailure("voice: stop screen share", std::current_exception());
        }
        // If the call changed during the stop, the share state now belongs to another call and
        // must not be cleared.
        if (!alive || !_current(attempt, room)) co_return;
    }
    // Cleared even after a failed stop. rebuildShares then works out _sharing from the tracks that
    // are really published, so a share that is still there shows up again.
    _sharing = false;
    _shareHeight = 0;
    rebuildShares();
    notifyListeners();
}

// Builds the list anew from the publications, own shares first, instead of following single
// events. This makes it right for any order of track events, and harmless to call too often.
void VoiceController::rebuildShares() {
    std::vector<ScreenShare> list;
    if (_room) {
        if (media::LocalParticipant* local = _room->localParticipant()) {
            for (const media::TrackPublication& publication : local->trackPublications()) {
                if (publication.source == media::TrackSource::screenShare && publication.videoTrack) {
                    list.push_back(ScreenShare{local->identity(), ownShareLabel, publication.videoTrack, true});
                }
            }
        }
        for (media::RemoteParticipant* remote : _room->remoteParticipants()) {
            for (const media::TrackPublication& publication : remote->trackPublications()) {
                if (publication.kind != media::TrackKind::video || publication.source != media::TrackSource::screenShare)
                    continue;
                // A remote share counts only once its track has arrived, so an announced but
                // unsubscribed one is not listed.
                if (!publication.subscriptionAllowed || !publication.subscribed || !publication.videoTrack) continue;
                const QString name = remote->name();
                list.push_back(ScreenShare{remote->identity(), name.isEmpty() ? unnamedUser : name,
                                           publication.videoTrack, false});
            }
        }
    }
    _sharing = std::any_of(list.begin(), list.end(), [](const ScreenShare& s) { return s.isLocal; });
    if (!_sharing) _shareHeight = 0;
    const bool same = list.size() == _shares.size() &&
                      std::equal(list.begin(), list.end(), _shares.begin(), [](const ScreenShare& a, const ScreenShare& b) {
                          return a.track == b.track && a.participantId == b.participantId;
                      });
    // Many events do not touch the shares at all. Returning here keeps the views from being
    // rebuilt for them, and callers that changed something else notify on their own.
    if (same) return;
    _shares = std::move(list);
    // The focus is dropped when its owner no longer shares, so it does not jump back if that
    // person starts a new share later.
    if (_focusedShareId && std::none_of(_shares.begin(), _shares.end(), [this](const ScreenShare& s) {
            return s.participantId == *_focusedShareId;
        })) {
        _focusedShareId.reset();
    }
    notifyListeners();
}

// The focused share if it is still in the list, otherwise the first one. As own shares are listed
// first, the user's own is the fallback while they are sharing.
std::optional<ScreenShare> VoiceController::spotlightShare() const {
    if (_focusedShareId) {
        for (const ScreenShare& share : _shares) {
            if (share.participantId == *_focusedShareId) return share;
        }
    }
    if (!_shares.empty()) return _shares.front();
    return std::nullopt;
}

void VoiceController::focusShare(const QString& participantId) {
    _focusedShareId = participantId;
    notifyListeners();
}

// ---- Devices -----------------------------------------------------------------------------

QCoro::Task<void> VoiceController::refreshDevices() {
    if (_refreshing) co_return;
    const auto alive = _life.watch();
    _refreshing = true;
    try {
        const std::vector<media::MediaDevice> all = co_await _engine.enumerateDevices();
        // Everything below writes to members. The flag is not lowered on this path because the
        // object that holds it is gone.
        if (!alive) co_return;
        std::map<QString, media::MediaDevice> byKey;
        // The kind is part of the key because ids are unique only within a kind: "default" can
        // exist as "audioinput:default" and as "audiooutput:default".
        for (const media::MediaDevice& device : all) byKey[device.kind + u':' + device.deviceId] = device;
        _devicesByKey = std::move(byKey);
        _inputs = devicesOfKind(all, QStringLiteral("audioinput"));
        _outputs = devicesOfKind(all, QStringLiteral("audiooutput"));
        const std::optional<QString> input =
            co_await _applyChoice(QStringLiteral("audioinput"), _inputs, supplied(preferredInputId),
                                  supplied(preferredInputLabel), QStringLiteral("میکروفون"));
        if (!alive) co_return;
        // The label of the device in use, which _onDeviceChange compares before and after a
        // refresh to see whether it changed.
        _inputLabel = input;
        const std::optional<QString> output =
            co_await _applyChoice(QStringLiteral("audiooutput"), _outputs, supplied(preferredOutputId),
                                  supplied(preferredOutputLabel), QStringLiteral("خروجی صدا"));
        if (!alive) co_return;
        _outputLabel = output;
    } catch (...) {
        if (!alive) co_return;
        detail::logFailure("voice: device refresh", std::current_exception());
    }
    _refreshing = false;
    notifyListeners();
}

QCoro::Task<std::optional<QString>> VoiceController::_applyChoice(QString kind, std::vector<AudioDevice> list,
                                                                  std::optional<QString> preferredId,
                                                                  std::optional<QString> preferredLabel,
                                                                  QString kindLabel) {
    std::optional<AudioDevice> chosen;
    if (preferredId) {
        for (const AudioDevice& device : list) {
            if (device.deviceId == *preferredId) {
                chosen = device;
                break;
            }
        }
        // Falls back to the cleaned name, so a device that comes back under another id is still
        // recognised.
        if (!chosen && preferredLabel) {
            const QString wanted = cleanDeviceLabel(*preferredLabel);
            for (const AudioDevice& device : list) {
                if (device.name == wanted) {
                    chosen = device;
                    break;
                }
            }
        }
    }
    // True only if a preference exists and its device was not found by id or by name; having no
    // preference is not worth a warning.
    const bool missing = preferredId && !chosen;
    // target is the device reported to the user, while handed is what the engine gets. Without a
    // chosen device these can differ: the engine gets the "default" entry, and the label is that
    // of the real device marked as default.
    std::optional<AudioDevice> target = chosen;
    if (!target) {
        for (const AudioDevice& device : list) {
            if (device.isDefault) {
                target = device;
                break;
            }
        }
    }
    if (!target && !list.empty()) target = list.front();

    std::optional<media::MediaDevice> handed;
    auto lookup = [this, &kind](const QString& id) -> std::optional<media::MediaDevice> {
        auto it = _devicesByKey.find(kind + u':' + id);
        if (it == _devicesByKey.end()) return std::nullopt;
        return it->second;
    };
    if (chosen) {
        handed = lookup(chosen->deviceId);
    } else {
        // The pseudo-device follows the system default when it changes.
        handed = lookup(QStringLiteral("default"));
        if (!handed && target) handed = lookup(target->deviceId);
    }
    // With nothing to hand over, as when no device exists, the engine is left alone. A failed
    // selection is logged and the label is still returned.
    if (handed) {
        const auto alive = _life.watch();
        try {
            if (kind == u"audioinput") {
                co_await _engine.selectAudioInput(*handed);
            } else {
                co_await _engine.selectAudioOutput(*handed);
            }
        } catch (...) {
            detail::logFailure("voice: device selection", std::current_exception());
        }
        if (!alive) co_return std::nullopt;
    }

    const QString warningKey = kind + u':' + preferredId.value_or(QString());
    // Each refresh finds the same device missing again; remembering the key keeps the notice from
    // being repeated for it. With the preferred id "abc" the key for a microphone is
    // "audioinput:abc".
    if (missing && _lastWarningKey != warningKey && !notices.isClosed()) {
        _lastWarningKey = warningKey;
        const QString stored = preferredLabel ? cleanDeviceLabel(*preferredLabel) : QString();
        notices.send(kindLabel + QStringLiteral(" قبلی\u200Cات (") + stored +
                     QStringLiteral(") الان وصل نیست؛ پیش\u200Cفرض سیستم استفاده شد."));
    }
    if (target) co_return std::optional<QString>(target->label);
    co_return std::nullopt;
}

void VoiceController::watchDevices() {
    if (isDisposed()) return;
    // Subscribes once, however often this is called; each call still refreshes the lists.
    if (!_deviceChanges.active()) {
        _deviceChanges = _engine.onDeviceChange([this] { spawn(_onDeviceChange(), "voice: device change"); });
    }
    spawn(refreshDevices(), "voice: device refresh");
}

QCoro::Task<void> VoiceController::_onDeviceChange() {
    const auto alive = _life.watch();
    // Copied before the refresh overwrites them. If the input label goes from one headset to
    // another, the two differ and the user is told.
    const std::optional<QString> oldInput = _inputLabel;
    const std::optional<QString> oldOutput = _outputLabel;
    co_await refreshDevices();
    // Outside a call the lists are refreshed quietly, without notices and without a microphone to
    // restart.
    if (!alive || isDisposed() || _status == VoiceStatus::idle) co_return;
    if (_inputLabel != oldInput) {
        notices.send(QStringLiteral("میکروفون روی «") + (_inputLabel ? cleanDeviceLabel(*_inputLabel) : defaultDeviceName) +
                     QStringLiteral("» رفت."));
        // The published track was captured from the old device, so it is replaced by one from the
        // new device.
        co_await restartMicrophone();
        if (!alive || isDisposed()) co_return;
    }
    if (_outputLabel != oldOutput) {
        notices.send(QStringLiteral("خروجی صدا روی «") +
                     (_outputLabel ? cleanDeviceLabel(*_outputLabel) : defaultDeviceName) + QStringLiteral("» رفت."));
    }
}

QCoro::Task<void> VoiceController::selectInputDevice(std::optional<AudioDevice> device, DeviceStore store) {
    const auto alive = _life.watch();
    // Saved before the refresh, because refreshDevices asks the suppliers for the preferred device
    // and applies what they return; device itself is not handed to the engine here.
    if (store) store(device);
    co_await refreshDevices();
    if (!alive || isDisposed() || _status == VoiceStatus::idle) co_return;
    co_await restartMicrophone();
}

QCoro::Task<void> VoiceController::selectOutputDevice(std::optional<AudioDevice> device, DeviceStore store) {
    // The same order as for the input, but nothing has to be published again, as the output only
    // plays what others send.
    if (store) store(device);
    co_await refreshDevices();
}

}  // namespace vell
