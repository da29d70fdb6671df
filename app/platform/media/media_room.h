#pragma once

// The media-room layer: what the voice controller needs of a real-time media client (rooms,
// participants, tracks, devices). The app library holds only this interface and the null
// engine; a real engine lives in its own library and is registered by the program at start
// (media_registry.h).
//
// Threads. Every call below is made on the Qt event loop's thread, and every event, every
// awaited result and every frame reaches the app on that thread too. An engine that works on
// threads of its own posts to the loop (QMetaObject::invokeMethod with a queued connection)
// and keeps a loop-side copy of what the reads below return, updated just before it delivers
// the event that reports the change. Reads never block.
//
// Ownership. The app owns rooms (shared_ptr, so a wait can keep one alive) and tracks it
// created. Participants belong to their room: a pointer stays valid until control returns to
// the event loop; look participants up again after every wait. A room that was disposed
// delivers nothing more.
//
// Failures. Awaited operations throw MediaError (or any std::exception); none of them may
// leave the loop's state half-changed.

#include "base/broadcast.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace vell::media {

class MediaError : public std::runtime_error {
public:
    explicit MediaError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

enum class ConnectionQuality { unknown, excellent, good, poor, lost };
enum class TrackKind { audio, video };
enum class TrackSource { unknown, microphone, camera, screenShare, screenShareAudio };

// ---- Options -----------------------------------------------------------------------------

struct AudioCaptureOptions {
    bool noiseSuppression = true;
    bool echoCancellation = true;
    bool autoGainControl = true;
    bool highPassFilter = false;
    bool typingNoiseDetection = true;
    // The engine picks its own processing modes ("automatic").
    bool operator==(const AudioCaptureOptions&) const = default;
};

struct VideoEncoding {
    int maxBitrate = 0;    // bit/s
    int maxFramerate = 0;  // frames per second
    bool operator==(const VideoEncoding&) const = default;
};

struct VideoCaptureOptions {
    int width = 0;
    int height = 0;
    int maxFrameRate = 0;
    bool operator==(const VideoCaptureOptions&) const = default;
};

struct VideoPublishOptions {
    QString name;                   // track name; empty for the engine's default
    QString videoCodec = QStringLiteral("vp8");
    std::optional<VideoEncoding> encoding;  // none: the engine chooses
    bool simulcast = true;
    QString backupCodec = QStringLiteral("vp8");  // empty: no backup codec
    bool backupCodecSimulcast = true;
    bool operator==(const VideoPublishOptions&) const = default;
};

struct AudioPublishOptions {
    std::optional<int> maxBitrate;  // none: no fixed encoding
    bool dtx = true;
    bool red = true;
    bool preConnectBuffer = false;
    bool operator==(const AudioPublishOptions&) const = default;
};

struct RoomOptions {
    VideoCaptureOptions cameraCapture{1280, 720, 30};
    VideoEncoding cameraEncoding{1'700'000, 30};
    bool frontCamera = true;
    VideoCaptureOptions screenShareCapture{1920, 1080, 15};
    VideoEncoding screenShareEncoding{2'500'000, 15};
    bool screenShareAudio = false;
    AudioCaptureOptions audioCapture;
    VideoPublishOptions videoPublish;
    AudioPublishOptions audioPublish;
    bool adaptiveStream = false;
    bool dynacast = false;
    bool operator==(const RoomOptions&) const = default;
};

// What the room publishes as soon as it has connected.
struct FastConnectOptions {
    bool microphone = true;
    bool camera = false;
    bool screenShare = false;
    bool operator==(const FastConnectOptions&) const = default;
};

// A screen or window capture: the source id comes from the desktop-capture source lister.
struct ScreenCaptureOptions {
    QString sourceId;
    int width = 0;
    int height = 0;
    int maxFrameRate = 0;
    VideoEncoding encoding;
    bool captureAudio = false;
    bool operator==(const ScreenCaptureOptions&) const = default;
};

// ---- Tracks ------------------------------------------------------------------------------

// A video track the app can show. Its identity is stable: the same track is the same object
// for as long as it exists, so views compare pointers.
class VideoTrack : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoTrack() override = default;

    virtual QString sid() const = 0;
    // The newest decoded frame; null before the first.
    virtual QImage lastFrame() const = 0;

Q_SIGNALS:
    // Each decoded frame, delivered on the loop. Engines may skip frames the loop cannot take.
    void frame(const QImage& image);
};

// A track this client captures (a screen share). Stopping ends the capture; it is safe to
// call more than once and on a track that was never published.
class LocalVideoTrack : public VideoTrack {
    Q_OBJECT
public:
    using VideoTrack::VideoTrack;
    virtual void stop() = 0;
};

// A snapshot of one publication, as the loop last saw it.
struct TrackPublication {
    QString sid;
    TrackKind kind = TrackKind::audio;
    TrackSource source = TrackSource::unknown;
    QString name;
    bool subscribed = true;           // remote: this client receives it; local: always true
    bool subscriptionAllowed = true;  // remote: the server lets this client subscribe
    bool hasTrack = false;            // a media track is attached
    bool muted = false;               // the publisher muted it
    // Video with a track only: a remote track, or for a local screen share the very
    // LocalVideoTrack that was published.
    std::shared_ptr<VideoTrack> videoTrack;
};

// ---- Participants ------------------------------------------------------------------------

class Participant {
public:
    virtual ~Participant() = default;
    // The service's user id.
    virtual QString identity() const = 0;
    virtual QString name() const = 0;
    // The service's JSON text about the user; may be empty.
    virtual QString metadata() const = 0;
    virtual std::vector<TrackPublication> trackPublications() const = 0;
};

class LocalParticipant : public Participant {
public:
    virtual bool isMicrophoneEnabled() const = 0;
    // Publishes the microphone on first enabling; later calls mute or unmute it.
    virtual QCoro::Task<void> setMicrophoneEnabled(bool enabled, AudioCaptureOptions options) = 0;
    virtual QCoro::Task<void> unpublishTrack(QString sid) = 0;
    // The audio level 0..1 of the published microphone's media source, from the sender
    // statistics; none without a microphone track or when the engine has no figure yet.
    virtual QCoro::Task<std::optional<double>> microphoneLevel() = 0;
    virtual QCoro::Task<void> publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options) = 0;
    // Unpublishes and stops every screen-share track of this participant.
    virtual QCoro::Task<void> stopScreenShare() = 0;
};

class RemoteParticipant : public Participant {
public:
    // Listening volume of one audio publication: 0 silent, 1 as received, up to 2.
    virtual void setVolume(const QString& publicationSid, double volume) = 0;
};

// ---- Events, in the order the voice controller subscribes to them -------------------------

struct ActiveSpeakersChanged {
    QStringList identities;
};
struct ConnectionQualityChanged {
    QString identity;
    ConnectionQuality quality = ConnectionQuality::unknown;
};
struct ParticipantConnected {
    QString identity;
};
struct ParticipantDisconnected {
    QString identity;
};
struct TrackPublished {
    QString identity;
    QString sid;
};
struct TrackUnpublished {
    QString identity;
    QString sid;
};
struct TrackUnsubscribed {
    QString identity;
    QString sid;
};
struct LocalTrackPublished {
    QString sid;
};
struct LocalTrackUnpublished {
    QString sid;
};
struct ParticipantMetadataChanged {
    QString identity;
};
struct ParticipantNameChanged {
    QString identity;
};
struct TrackSubscribed {
    QString identity;
    QString sid;
};
// A lost connection: the room is restoring it (resuming, or joining again)...
struct RoomReconnecting {};
// ...and it is back: the same participants and tracks when it resumed, fresh ones after a rejoin.
struct RoomReconnected {};
// Why a room ended without the app asking: the service's reasons, or the engine's own when the
// connection could not be restored within its bound.
enum class DisconnectReason {
    unknown,
    duplicateIdentity,   // the same user joined elsewhere
    serverShutdown,
    participantRemoved,
    roomDeleted,
    stateMismatch,
    joinFailure,         // the service could not be reached or refused the join
    signalClosed,        // the signalling connection could not be restored
    mediaFailure,        // the media connection could not be restored
};
struct RoomDisconnected {
    DisconnectReason reason = DisconnectReason::unknown;
};

using RoomEvent = std::variant<ActiveSpeakersChanged, ConnectionQualityChanged, ParticipantConnected,
                               ParticipantDisconnected, TrackPublished, TrackUnpublished, TrackUnsubscribed,
                               LocalTrackPublished, LocalTrackUnpublished, ParticipantMetadataChanged,
                               ParticipantNameChanged, TrackSubscribed, RoomReconnecting, RoomReconnected,
                               RoomDisconnected>;

// Synchronous fan-out on the loop for engine implementations: a listener may cancel itself,
// others, or destroy the source while an item is being delivered.
template <typename T>
class Listeners {
public:
    using Listener = std::function<void(const T&)>;
    Listeners() : _state(std::make_shared<State>()) {}
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    [[nodiscard]] Subscription listen(Listener listener) {
        const quint64 id = ++_state->nextId;
        _state->entries.emplace_back(id, std::move(listener));
        std::weak_ptr<State> weak = _state;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) std::erase_if(state->entries, [id](const auto& e) { return e.first == id; });
        });
    }
    void deliver(const T& item) {
        std::weak_ptr<State> weak = _state;
        std::vector<quint64> ids;
        for (const auto& entry : _state->entries) ids.push_back(entry.first);
        for (quint64 id : ids) {
            auto state = weak.lock();
            if (!state || state->closed) return;
            auto it = std::find_if(state->entries.begin(), state->entries.end(), [id](const auto& e) { return e.first == id; });
            if (it == state->entries.end()) continue;
            Listener listener = it->second;  // survives self-cancel
            state.reset();
            listener(item);
        }
    }
    void close() {
        _state->closed = true;
        _state->entries.clear();
    }
    std::size_t count() const { return _state->entries.size(); }

private:
    struct State {
        std::vector<std::pair<quint64, Listener>> entries;
        quint64 nextId = 0;
        bool closed = false;
    };
    std::shared_ptr<State> _state;
};

// ---- Room --------------------------------------------------------------------------------

class MediaRoom {
public:
    virtual ~MediaRoom() = default;

    // Events of this room, delivered on the loop in the order they happened. Dropping the
    // subscription is disposing the listener.
    [[nodiscard]] Subscription listen(std::function<void(const RoomEvent&)> listener) {
        return _events.listen(std::move(listener));
    }

    // Completes once connected (the local participant exists and the fast-connect tracks were
    // started); throws when the connection cannot be made.
    virtual QCoro::Task<void> connect(QString url, QString token, FastConnectOptions options) = 0;
    // Null before connecting and after disconnecting.
    virtual LocalParticipant* localParticipant() = 0;
    // In the order the room received them.
    virtual std::vector<RemoteParticipant*> remoteParticipants() = 0;
    virtual RemoteParticipant* remoteParticipant(const QString& identity) = 0;
    // Leaves the room; delivers no RoomDisconnected for a leave the app asked for.
    virtual QCoro::Task<void> disconnect() = 0;
    // Frees everything; no event is delivered afterwards. Safe to call more than once.
    virtual QCoro::Task<void> dispose() = 0;

protected:
    // For implementations: deliver one event on the loop.
    void deliver(const RoomEvent& event) { _events.deliver(event); }
    void closeEvents() { _events.close(); }

private:
    Listeners<RoomEvent> _events;
};

// ---- Devices -----------------------------------------------------------------------------

struct MediaDevice {
    QString deviceId;  // "default" and "communications" are the system's pseudo-devices
    QString label;
    QString kind;      // "audioinput", "audiooutput" or "videoinput"
    bool operator==(const MediaDevice&) const = default;
};

// ---- Engine ------------------------------------------------------------------------------

// One per process: rooms, devices and screen capture.
class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    virtual std::shared_ptr<MediaRoom> createRoom(RoomOptions options) = 0;

    // Every device of every kind, in the system's order, pseudo-devices included.
    virtual QCoro::Task<std::vector<MediaDevice>> enumerateDevices() = 0;
    virtual QCoro::Task<void> selectAudioInput(MediaDevice device) = 0;
    virtual QCoro::Task<void> selectAudioOutput(MediaDevice device) = 0;
    // Fires when devices come or go or the system default changes.
    [[nodiscard]] Subscription onDeviceChange(std::function<void()> listener) {
        return _deviceChanges.listen([listener = std::move(listener)](const std::monostate&) { listener(); });
    }

    // Starts capturing a screen or window; the track is not published yet.
    virtual QCoro::Task<std::shared_ptr<LocalVideoTrack>> createScreenShareTrack(ScreenCaptureOptions options) = 0;

protected:
    void deliverDeviceChange() { _deviceChanges.deliver(std::monostate{}); }

private:
    Listeners<std::monostate> _deviceChanges;
};

}  // namespace vell::media
