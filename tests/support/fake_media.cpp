/*
 * Implements the fake engine, its rooms and participants on top of named gates. A typical
 * operation records its call, passes the gate of its own name, where it may wait or throw, and
 * only then changes the visible state, so a failed one leaves that state as it was. Rooms and
 * local participants share the engine's call list and gates by reference, so the engine must
 * outlive them. The local participant does not exist until connect has passed its gate.
 */
#include "support/fake_media.h"

namespace vell::test {

using namespace media;

namespace {
QString flag(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }
}  // namespace

void MediaGates::release(const QString& op) {
    Gate& gate = _gate(op);
    gate.held = false;
    // Moved out first, because a resumed coroutine may call the same operation again and add to
    // gate.waiters while the loop runs.
    std::deque<Completion<void>> waiters = std::move(gate.waiters);
    gate.waiters.clear();
    for (Completion<void>& waiter : waiters) waiter.setValue();
}

// Failures add up: failNext with 1 and then 2 makes three calls throw.
void MediaGates::failNext(const QString& op, int times) { _gate(op).failures += times; }

// Uses find because _gate would create a missing entry, which a const method cannot do.
int MediaGates::waiting(const QString& op) const {
    auto it = _gates.find(op);
    return it == _gates.end() ? 0 : static_cast<int>(it->second.waiters.size());
}

// The name is taken by value so that the coroutine has its own copy after the wait.
QCoro::Task<void> MediaGates::pass(QString op) {
    if (_gate(op).held) {
        Completion<void> wait;
        // The queue gets a copy; setting its value in release resumes the wait on this one.
        _gate(op).waiters.push_back(wait);
        co_await wait;
    }
    // Failures are read after the wait, so failNext also hits a call that is already held. A
    // released call is not held a second time, even if hold was called again meanwhile.
    Gate& gate = _gate(op);
    if (gate.failures > 0) {
        --gate.failures;
        throw MediaError(QStringLiteral("%1 failed").arg(op));
    }
}

// ---- Local participant -------------------------------------------------------------------

bool FakeLocalParticipant::hasMicPublication() const {
    return std::any_of(publications.begin(), publications.end(), [](const TrackPublication& p) {
        return p.kind == TrackKind::audio && p.source == TrackSource::microphone;
    });
}

QCoro::Task<void> FakeLocalParticipant::setMicrophoneEnabled(bool enabled, AudioCaptureOptions options) {
    _engine.calls << QStringLiteral("setMicrophoneEnabled %1").arg(flag(enabled));
    captureOptions.push_back(options);
    co_await _engine.gates.pass(QStringLiteral("setMicrophoneEnabled"));
    // Disabling keeps the publication, so a later enable reuses it instead of adding a second one.
    if (enabled && !hasMicPublication() && enablePublishes) {
        TrackPublication mic;
        // Raised before use, so sids start at mic-1 and stay apart from the mic-0 that connect
        // publishes.
        mic.sid = QStringLiteral("mic-%1").arg(++_nextSid);
        mic.kind = TrackKind::audio;
        mic.source = TrackSource::microphone;
        mic.hasTrack = true;
        publications.push_back(mic);
    }
    // With enablePublishes off and no publication, enabling finishes without an exception but the
    // microphone stays off.
    micEnabled = enabled && hasMicPublication();
}

QCoro::Task<void> FakeLocalParticipant::unpublishTrack(QString sid) {
    _engine.calls << QStringLiteral("unpublishTrack %1").arg(sid);
    co_await _engine.gates.pass(QStringLiteral("unpublishTrack"));
    std::erase_if(publications, [&](const TrackPublication& p) { return p.sid == sid; });
    // Removing a screen share or an unknown sid leaves the microphone state alone.
    if (!hasMicPublication()) micEnabled = false;
}

QCoro::Task<std::optional<double>> FakeLocalParticipant::microphoneLevel() {
    co_await _engine.gates.pass(QStringLiteral("microphoneLevel"));
    co_return std::optional<double>(level);
}

QCoro::Task<void> FakeLocalParticipant::publishVideoTrack(std::shared_ptr<LocalVideoTrack> track,
                                                          VideoPublishOptions options) {
    _engine.calls << QStringLiteral("publishVideoTrack %1").arg(track ? track->sid() : QString());
    videoPublishOptions.push_back(options);
    co_await _engine.gates.pass(QStringLiteral("publishVideoTrack"));
    TrackPublication screen;
    // The publication has a sid of its own: track screen-1 becomes pub-screen-1, and that is the
    // sid unpublishTrack needs.
    screen.sid = QStringLiteral("pub-%1").arg(track->sid());
    screen.kind = TrackKind::video;
    screen.source = TrackSource::screenShare;
    screen.name = options.name;
    screen.hasTrack = true;
    screen.videoTrack = track;
    publications.push_back(screen);
}

QCoro::Task<void> FakeLocalParticipant::stopScreenShare() {
    _engine.calls << QStringLiteral("stopScreenShare");
    co_await _engine.gates.pass(QStringLiteral("stopScreenShare"));
    std::erase_if(publications, [](const TrackPublication& p) {
        if (p.source != TrackSource::screenShare) return false;
        // The cast gives null for a missing or non-local track; the publication is then removed
        // without a stop.
        if (auto track = std::dynamic_pointer_cast<LocalVideoTrack>(p.videoTrack)) track->stop();
        return true;
    });
}

// ---- Remote participant ------------------------------------------------------------------

void FakeRemoteParticipant::addAudio(const QString& sid) {
    TrackPublication audio;
    audio.sid = sid;
    audio.kind = TrackKind::audio;
    audio.source = TrackSource::microphone;
    audio.hasTrack = true;
    publications.push_back(audio);
}

std::shared_ptr<FakeVideoTrack> FakeRemoteParticipant::addScreenShare(const QString& sid, bool subscribed, bool allowed) {
    TrackPublication screen;
    screen.sid = sid;
    screen.kind = TrackKind::video;
    screen.source = TrackSource::screenShare;
    screen.subscribed = subscribed;
    screen.subscriptionAllowed = allowed;
    std::shared_ptr<FakeVideoTrack> track;
    // Otherwise the share is still listed, but the caller gets null back.
    if (subscribed && allowed) {
        track = std::make_shared<FakeVideoTrack>(sid);
        screen.hasTrack = true;
        screen.videoTrack = track;
    }
    publications.push_back(screen);
    return track;
}

// ---- Room --------------------------------------------------------------------------------

QCoro::Task<void> FakeMediaRoom::connect(QString url, QString token, FastConnectOptions options) {
    _engine.calls << QStringLiteral("connect %1 %2").arg(url, token);
    fastConnect = options;
    co_await _engine.gates.pass(QStringLiteral("connect"));
    // Checked after the wait, since dispose may run while connect is held; no local participant is
    // created then.
    if (disposed) throw MediaError(QStringLiteral("room disposed"));
    // A repeated connect replaces the participant, so earlier pointers from localParticipant()
    // become invalid and its publications are gone.
    local = std::make_unique<FakeLocalParticipant>(_engine, localIdentity);
    connected = true;
    if (options.microphone && micOnConnect) {
        TrackPublication mic;
        mic.sid = QStringLiteral("mic-0");
        mic.kind = TrackKind::audio;
        mic.source = TrackSource::microphone;
        mic.hasTrack = true;
        if (local->enablePublishes) {
            local->publications.push_back(mic);
            local->micEnabled = true;
        }
    }
}

std::vector<RemoteParticipant*> FakeMediaRoom::remoteParticipants() {
    std::vector<RemoteParticipant*> out;
    for (const auto& remote : remotes) out.push_back(remote.get());
    return out;
}

RemoteParticipant* FakeMediaRoom::remoteParticipant(const QString& identity) { return remote(identity); }

FakeRemoteParticipant* FakeMediaRoom::remote(const QString& identity) {
    for (const auto& remote : remotes) {
        if (remote->identity() == identity) return remote.get();
    }
    return nullptr;
}

// Fires no event; the test does that with fire(). Identities are not checked for duplicates: after
// adding one twice, remote() finds the first and removeRemote() drops both. The pointer stays
// valid while others are added, because the list holds unique_ptrs.
FakeRemoteParticipant* FakeMediaRoom::addRemote(const QString& identity, const QString& name, const QString& metadata) {
    remotes.push_back(std::make_unique<FakeRemoteParticipant>(identity, name, metadata));
    return remotes.back().get();
}

void FakeMediaRoom::removeRemote(const QString& identity) {
    std::erase_if(remotes, [&](const auto& remote) { return remote->identity() == identity; });
}

QCoro::Task<void> FakeMediaRoom::disconnect() {
    _engine.calls << QStringLiteral("disconnect");
    co_await _engine.gates.pass(QStringLiteral("disconnect"));
    // The participants stay in place, so a test can still inspect them after the disconnect.
    connected = false;
}

QCoro::Task<void> FakeMediaRoom::dispose() {
    _engine.calls << QStringLiteral("dispose");
    // Set before the gate, unlike the state of other operations, so a held connect sees it even
    // while dispose itself waits.
    disposed = true;
    closeEvents();
    co_await _engine.gates.pass(QStringLiteral("dispose"));
}

// ---- Engine ------------------------------------------------------------------------------

std::shared_ptr<MediaRoom> FakeMediaEngine::createRoom(RoomOptions options) {
    calls << QStringLiteral("createRoom");
    if (failCreateRoom) throw MediaError(QStringLiteral("createRoom failed"));
    auto room = std::make_shared<FakeMediaRoom>(*this, std::move(options));
    room->micOnConnect = micOnConnect;
    // The engine keeps a share, so a test can look at a room after its user has let go of it.
    rooms.push_back(room);
    return room;
}

QCoro::Task<std::vector<MediaDevice>> FakeMediaEngine::enumerateDevices() {
    calls << QStringLiteral("enumerateDevices");
    co_await gates.pass(QStringLiteral("enumerateDevices"));
    // Copied after the gate, so a list changed during the wait is the one returned.
    co_return std::vector<MediaDevice>(devices);
}

QCoro::Task<void> FakeMediaEngine::selectAudioInput(MediaDevice device) {
    calls << QStringLiteral("selectAudioInput %1").arg(device.deviceId);
    co_await gates.pass(QStringLiteral("selectAudioInput"));
    selectedInput = device;
}

QCoro::Task<void> FakeMediaEngine::selectAudioOutput(MediaDevice device) {
    calls << QStringLiteral("selectAudioOutput %1").arg(device.deviceId);
    co_await gates.pass(QStringLiteral("selectAudioOutput"));
    selectedOutput = device;
}

QCoro::Task<std::shared_ptr<LocalVideoTrack>> FakeMediaEngine::createScreenShareTrack(ScreenCaptureOptions options) {
    calls << QStringLiteral("createScreenShareTrack %1").arg(options.sourceId);
    screenCaptures.push_back(options);
    co_await gates.pass(QStringLiteral("createScreenShareTrack"));
    // Numbered by finished tracks: if the first attempt fails, the next one still makes screen-1.
    auto track = std::make_shared<FakeVideoTrack>(QStringLiteral("screen-%1").arg(screenTracks.size() + 1));
    screenTracks.push_back(track);
    co_return std::shared_ptr<LocalVideoTrack>(track);
}

// Matches by prefix, so "setMicrophoneEnabled" counts both on and off, while "connect" leaves out
// "disconnect".
int FakeMediaEngine::callCount(const QString& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const QString& c) { return c.startsWith(prefix); }));
}

}  // namespace vell::test
