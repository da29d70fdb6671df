#include "webrtc_engine.h"

#include "base/tasks.h"
#include "idle_audio_device.h"
#include "platform/media/media_registry.h"
#include "screen_capture.h"
#include "signal_client.h"
#include "system_audio.h"
#include "video_frames.h"

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/create_peerconnection_factory.h>
#include <api/jsep.h>
#include <api/peer_connection_interface.h>
#include <api/stats/rtcstats_objects.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <modules/audio_device/include/test_audio_device.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>
#include <rtc_base/thread.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace vell::media {

namespace {

using namespace std::chrono_literals;

constexpr Millis kSignalLimit = 10s;      // opening signalling and the join answer
constexpr Millis kIceLimit = 15s;         // a peer connection reaching connected
constexpr Millis kRequestLimit = 10s;     // a published track, an answer

// Hands work from the engine's threads to the Qt loop, in order, until closed.
class Poster {
public:
    explicit Poster(QObject* target) : _target(target) {}
    void post(std::function<void()> work) {
        std::lock_guard lock(_mutex);
        if (_target) QMetaObject::invokeMethod(_target, std::move(work), Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(_mutex);
        _target = nullptr;
    }

private:
    std::mutex _mutex;
    QObject* _target;
};

// What a room waits for from libwebrtc's threads (through the poster) or from its own timers.
// Once the room closes none of it comes: the poster drops it, the timers die with the room. A
// coroutine left waiting would hold what it holds (a peer connection, the runtime and its
// threads) for good, so close() fails every result still open. Loop thread only.
class OpenResults {
public:
    template <typename T>
    Completion<T> make() {
        std::erase_if(_open, [](const Open& open) { return open.done(); });
        Completion<T> result;
        _open.push_back({[result] { return result.isDone(); },
                         [result](std::exception_ptr error) mutable { result.setException(std::move(error)); }});
        return result;
    }
    void close(const QString& why) {
        const auto error = std::make_exception_ptr(MediaError(why));
        for (auto& open : std::exchange(_open, {})) open.fail(error);
    }

private:
    struct Open {
        std::function<bool()> done;
        std::function<void(std::exception_ptr)> fail;
    };
    std::vector<Open> _open;
};

template <typename T>
QCoro::Task<T> awaitCompletion(Completion<T> completion) {
    co_return co_await completion;
}
inline QCoro::Task<void> awaitDone(Completion<void> completion) { co_await completion; }

// ---- audio device over PCM -----------------------------------------------------------------

class CapturerAdapter : public webrtc::TestAudioDeviceModule::Capturer {
public:
    explicit CapturerAdapter(std::shared_ptr<PcmSource> source) : _source(std::move(source)) {}
    int SamplingFrequency() const override { return kPcmRate; }
    int NumChannels() const override { return 1; }
    bool Capture(rtc::BufferT<int16_t>* buffer) override {
        buffer->SetData(kPcmBlock, [&](rtc::ArrayView<int16_t> data) {
            _source->read(data.data(), data.size());
            return data.size();
        });
        return true;
    }

private:
    std::shared_ptr<PcmSource> _source;
};

class RendererAdapter : public webrtc::TestAudioDeviceModule::Renderer {
public:
    explicit RendererAdapter(std::shared_ptr<PcmSink> sink) : _sink(std::move(sink)) {}
    int SamplingFrequency() const override { return kPcmRate; }
    int NumChannels() const override { return 1; }
    bool Render(rtc::ArrayView<const int16_t> data) override {
        _sink->write(data.data(), data.size());
        return true;
    }

private:
    std::shared_ptr<PcmSink> _sink;
};

class SilentSource : public PcmSource {
public:
    void read(int16_t* samples, std::size_t count) override { std::fill(samples, samples + count, int16_t(0)); }
};
class DiscardSink : public PcmSink {
public:
    void write(const int16_t*, std::size_t) override {}
};

// ---- the process-wide runtime ----------------------------------------------------------

struct Runtime {
    std::unique_ptr<webrtc::TaskQueueFactory> taskQueues = webrtc::CreateDefaultTaskQueueFactory();
    std::unique_ptr<rtc::Thread> network = rtc::Thread::CreateWithSocketServer();
    std::unique_ptr<rtc::Thread> worker = rtc::Thread::Create();
    std::unique_ptr<rtc::Thread> signaling = rtc::Thread::Create();
    rtc::scoped_refptr<webrtc::AudioDeviceModule> adm;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
    bool loopbackOnly = false;
    ReconnectLimits limits;

    explicit Runtime(const WebRtcEngineConfig& config) : limits(config.reconnect) {
        rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
        network->SetName("vell-media-net", nullptr);
        worker->SetName("vell-media-work", nullptr);
        signaling->SetName("vell-media-signal", nullptr);
        network->Start();
        worker->Start();
        signaling->Start();
        std::shared_ptr<PcmSource> capture = config.capture ? config.capture : std::make_shared<SilentSource>();
        std::shared_ptr<PcmSink> playout = config.playout ? config.playout : std::make_shared<DiscardSink>();
        webrtc::TaskQueueFactory* queues = taskQueues.get();
        adm = worker->BlockingCall([&] {
            return rtc::scoped_refptr<webrtc::AudioDeviceModule>(rtc::make_ref_counted<IdleAudioDevice>([queues, capture, playout] {
                return rtc::scoped_refptr<webrtc::AudioDeviceModule>(webrtc::TestAudioDeviceModule::Create(
                    queues, std::make_unique<CapturerAdapter>(capture), std::make_unique<RendererAdapter>(playout)));
            }));
        });
        factory = webrtc::CreatePeerConnectionFactory(
            network.get(), worker.get(), signaling.get(), adm, webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>(),
            webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>(), webrtc::CreateBuiltinVideoEncoderFactory(),
            webrtc::CreateBuiltinVideoDecoderFactory(), nullptr, webrtc::AudioProcessingBuilder().Create());
    }
    ~Runtime() {
        factory = nullptr;
        worker->BlockingCall([&] { adm = nullptr; });
        signaling->Stop();
        worker->Stop();
        network->Stop();
    }
    // Loopback servers get loopback candidates only, so no media is addressed elsewhere.
    void gatherFor(bool loopback) {
        if (loopback == loopbackOnly) return;
        loopbackOnly = loopback;
        webrtc::PeerConnectionFactoryInterface::Options options;
        options.network_ignore_mask = loopback ? (0xffff & ~rtc::ADAPTER_TYPE_LOOPBACK) : rtc::kDefaultNetworkIgnoreMask;
        factory->SetOptions(options);
    }
};

// ---- peer connection plumbing ----------------------------------------------------------

enum class Target { publisher = livekit::PUBLISHER, subscriber = livekit::SUBSCRIBER };

struct PcEvents {
    std::function<void(QByteArray candidateJson)> candidate;
    std::function<void(webrtc::PeerConnectionInterface::PeerConnectionState)> state;
    std::function<void(rtc::scoped_refptr<webrtc::RtpTransceiverInterface>)> track;
    std::function<void(rtc::scoped_refptr<webrtc::RtpReceiverInterface>)> trackRemoved;
};

class PcObserver : public webrtc::PeerConnectionObserver {
public:
    PcObserver(std::shared_ptr<Poster> poster, PcEvents events, bool loopbackOnly)
        : _poster(std::move(poster)), _events(std::move(events)), _loopbackOnly(loopbackOnly) {}
    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
    void OnRenegotiationNeeded() override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
        std::string sdp;
        candidate->ToString(&sdp);
        if (!signal::keepsCandidate(sdp, _loopbackOnly)) return;
        QJsonObject json{{"candidate", QString::fromStdString(sdp)},
                         {"sdpMid", QString::fromStdString(candidate->sdp_mid())},
                         {"sdpMLineIndex", candidate->sdp_mline_index()}};
        QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        _poster->post([events = _events, text] { events.candidate(text); });
    }
    void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override {
        _poster->post([events = _events, state] { events.state(state); });
    }
    void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
        _poster->post([events = _events, transceiver] {
            if (events.track) events.track(transceiver);
        });
    }
    void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override {
        _poster->post([events = _events, receiver] {
            if (events.trackRemoved) events.trackRemoved(receiver);
        });
    }

private:
    std::shared_ptr<Poster> _poster;
    PcEvents _events;
    bool _loopbackOnly;
};

class CreateObserver : public webrtc::CreateSessionDescriptionObserver {
public:
    CreateObserver(std::shared_ptr<Poster> poster, Completion<std::string> done) : _poster(std::move(poster)), _done(done) {}
    void OnSuccess(webrtc::SessionDescriptionInterface* desc) override {
        std::string sdp;
        desc->ToString(&sdp);
        delete desc;
        _poster->post([done = _done, sdp]() mutable { done.setValue(sdp); });
    }
    void OnFailure(webrtc::RTCError error) override {
        QString message = QString::fromUtf8(error.message());
        _poster->post([done = _done, message]() mutable { done.setException(std::make_exception_ptr(MediaError(message))); });
    }

private:
    std::shared_ptr<Poster> _poster;
    Completion<std::string> _done;
};

class SetObserver : public webrtc::SetLocalDescriptionObserverInterface, public webrtc::SetRemoteDescriptionObserverInterface {
public:
    SetObserver(std::shared_ptr<Poster> poster, Completion<void> done) : _poster(std::move(poster)), _done(done) {}
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { _complete(error); }
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { _complete(error); }

private:
    void _complete(const webrtc::RTCError& error) {
        const bool ok = error.ok();
        QString message = QString::fromUtf8(error.message());
        _poster->post([done = _done, ok, message]() mutable {
            if (ok) done.setValue();
            else done.setException(std::make_exception_ptr(MediaError(message)));
        });
    }
    std::shared_ptr<Poster> _poster;
    Completion<void> _done;
};

class StatsObserver : public webrtc::RTCStatsCollectorCallback {
public:
    StatsObserver(std::shared_ptr<Poster> poster, Completion<std::optional<double>> done) : _poster(std::move(poster)), _done(done) {}
    void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override {
        std::optional<double> level;
        for (const auto* source : report->GetStatsOfType<webrtc::RTCAudioSourceStats>()) {
            if (source->audio_level.is_defined()) level = *source->audio_level;
        }
        _poster->post([done = _done, level]() mutable { done.setValue(level); });
    }

private:
    std::shared_ptr<Poster> _poster;
    Completion<std::optional<double>> _done;
};

// Asks the receiver of an answer to use DTX on the Opus stream it sends back to us... and the
// sender side: libwebrtc's Opus encoder follows "usedtx=1" in the remote description.
std::string withDtx(std::string sdp) {
    QString text = QString::fromStdString(sdp);
    static const QRegularExpression opus(QStringLiteral("a=rtpmap:(\\d+) opus/48000/2"));
    const auto match = opus.match(text);
    if (!match.hasMatch()) return sdp;
    const QString pt = match.captured(1);
    const QRegularExpression fmtp(QStringLiteral("a=fmtp:%1 ([^\\r\\n]*)").arg(pt));
    const auto line = fmtp.match(text);
    if (line.hasMatch() && !line.captured(1).contains(u"usedtx=1")) {
        text.replace(line.capturedStart(1), line.capturedLength(1), line.captured(1) + QStringLiteral(";usedtx=1"));
    }
    return text.toStdString();
}

ConnectionQuality qualityOf(livekit::ConnectionQuality quality) {
    switch (quality) {
    case livekit::EXCELLENT: return ConnectionQuality::excellent;
    case livekit::GOOD: return ConnectionQuality::good;
    case livekit::POOR: return ConnectionQuality::poor;
    case livekit::LOST: return ConnectionQuality::lost;
    default: return ConnectionQuality::unknown;
    }
}

TrackSource sourceOf(livekit::TrackSource source) {
    switch (source) {
    case livekit::MICROPHONE: return TrackSource::microphone;
    case livekit::CAMERA: return TrackSource::camera;
    case livekit::SCREEN_SHARE: return TrackSource::screenShare;
    case livekit::SCREEN_SHARE_AUDIO: return TrackSource::screenShareAudio;
    default: return TrackSource::unknown;
    }
}

QString str(const std::string& text) { return QString::fromStdString(text); }

// A join or resume attempt that failed, with what the call's end would be reported as.
class RecoveryError : public MediaError {
public:
    RecoveryError(DisconnectReason why, const QString& what) : MediaError(what), reason(why) {}
    DisconnectReason reason;
};

// The service answered a resume or join with a leave; `again`: it asks for a fresh join.
class ResumeRefused : public MediaError {
public:
    explicit ResumeRefused(bool rejoin) : MediaError(QStringLiteral("refused by the media service")), again(rejoin) {}
    bool again;
};

DisconnectReason reasonOf(livekit::DisconnectReason reason) {
    switch (reason) {
    case livekit::DUPLICATE_IDENTITY: return DisconnectReason::duplicateIdentity;
    case livekit::SERVER_SHUTDOWN: return DisconnectReason::serverShutdown;
    case livekit::PARTICIPANT_REMOVED: return DisconnectReason::participantRemoved;
    case livekit::ROOM_DELETED:
    case livekit::ROOM_CLOSED: return DisconnectReason::roomDeleted;
    case livekit::STATE_MISMATCH: return DisconnectReason::stateMismatch;
    case livekit::JOIN_FAILURE: return DisconnectReason::joinFailure;
    case livekit::SIGNAL_CLOSE:
    case livekit::CONNECTION_TIMEOUT: return DisconnectReason::signalClosed;
    case livekit::MEDIA_FAILURE: return DisconnectReason::mediaFailure;
    default: return DisconnectReason::unknown;
    }
}

// ---- participants --------------------------------------------------------------------------

struct RemoteTrack {
    livekit::TrackInfo info;
    rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver;
    double volume = 1.0;
    rtc::Thread* signaling = nullptr;  // where the receiver's source may be touched
    AttachedVideo video;               // video only, while subscribed
};

class RemoteParticipantImpl : public RemoteParticipant {
public:
    livekit::ParticipantInfo info;
    std::map<std::string, RemoteTrack> tracks;  // by track sid
    std::vector<std::string> order;             // publication order

    QString identity() const override { return str(info.identity()); }
    QString name() const override { return str(info.name()); }
    QString metadata() const override { return str(info.metadata()); }
    std::vector<TrackPublication> trackPublications() const override {
        std::vector<TrackPublication> out;
        for (const auto& sid : order) {
            const auto it = tracks.find(sid);
            if (it == tracks.end()) continue;
            const auto& track = it->second;
            TrackPublication publication;
            publication.sid = str(sid);
            publication.kind = track.info.type() == livekit::VIDEO ? TrackKind::video : TrackKind::audio;
            publication.source = sourceOf(track.info.source());
            publication.name = str(track.info.name());
            publication.subscribed = track.receiver != nullptr;
            publication.hasTrack = track.receiver != nullptr;
            publication.muted = track.info.muted();
            publication.videoTrack = track.video.track();
            out.push_back(std::move(publication));
        }
        return out;
    }
    void setVolume(const QString& publicationSid, double volume) override {
        auto it = tracks.find(publicationSid.toStdString());
        if (it == tracks.end()) return;
        it->second.volume = volume;
        applyVolume(it->second);
    }
    static void applyVolume(RemoteTrack& track) {
        if (!track.receiver || !track.signaling) return;
        const double volume = std::clamp(track.volume, 0.0, 2.0);
        track.signaling->PostTask([receiver = track.receiver, volume] {
            auto media = receiver->track();
            if (!media || media->kind() != webrtc::MediaStreamTrackInterface::kAudioKind) return;
            auto* audio = static_cast<webrtc::AudioTrackInterface*>(media.get());
            if (auto* source = audio->GetSource()) source->SetVolume(volume);
        });
    }
};

class WebRtcRoom;

class LocalParticipantImpl : public LocalParticipant {
public:
    explicit LocalParticipantImpl(WebRtcRoom& room) : _room(room) {}
    livekit::ParticipantInfo info;

    QString identity() const override { return str(info.identity()); }
    QString name() const override { return str(info.name()); }
    QString metadata() const override { return str(info.metadata()); }
    std::vector<TrackPublication> trackPublications() const override;
    bool isMicrophoneEnabled() const override;
    QCoro::Task<void> setMicrophoneEnabled(bool enabled, AudioCaptureOptions options) override;
    QCoro::Task<void> unpublishTrack(QString sid) override;
    QCoro::Task<std::optional<double>> microphoneLevel() override;
    QCoro::Task<void> publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options) override;
    QCoro::Task<void> stopScreenShare() override;

private:
    WebRtcRoom& _room;
};

// ---- the room ------------------------------------------------------------------------------

struct Microphone {
    std::string sid;
    std::string cid;
    AudioCaptureOptions options;
    bool muted = false;
    rtc::scoped_refptr<webrtc::AudioTrackInterface> track;
    rtc::scoped_refptr<webrtc::RtpSenderInterface> sender;
};

struct Screen {
    std::string sid;
    std::shared_ptr<ScreenShareTrack> track;
    rtc::scoped_refptr<webrtc::RtpSenderInterface> sender;
};

struct Peer {
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
    std::unique_ptr<PcObserver> observer;
    webrtc::PeerConnectionInterface::PeerConnectionState state = webrtc::PeerConnectionInterface::PeerConnectionState::kNew;
    std::vector<std::unique_ptr<webrtc::IceCandidateInterface>> pendingCandidates;
    bool remoteSet = false;
    Completion<void> connected;  // a fresh one whenever the connection is not up
    TimerHandle lostTimer;       // runs while the connection is disconnected
};

class WebRtcRoom : public MediaRoom {
public:
    WebRtcRoom(std::shared_ptr<Runtime> runtime, RoomOptions options)
        : _runtime(std::move(runtime)), _options(options), _poster(std::make_shared<Poster>(&_context)) {}
    ~WebRtcRoom() override { _teardown(); }

    QCoro::Task<void> connect(QString url, QString token, FastConnectOptions fast) override {
        if (_disposed) throw MediaError(QStringLiteral("room disposed"));
        if (_joined) throw MediaError(QStringLiteral("room already connected"));
        _beginSession();
        _url = url;
        _token = token;
        auto alive = _life.watch();
        co_await _join();
        if (!alive) co_return;
        if (fast.microphone) {
            try {
                co_await _local.setMicrophoneEnabled(true, _options.audioCapture);
            } catch (const std::exception& error) {
                qWarning("media: microphone not published at connect: %s", error.what());
            }
            if (!alive) co_return;
        }
        // Losses count from here on; one that came while connecting ends the connect instead.
        if (!_signal.isOpen()) {
            _closeCall();
            throw RecoveryError(DisconnectReason::signalClosed, QStringLiteral("signalling closed while connecting"));
        }
    }
    LocalParticipant* localParticipant() override { return _joined ? &_local : nullptr; }
    std::vector<RemoteParticipant*> remoteParticipants() override {
        std::vector<RemoteParticipant*> out;
        for (auto& remote : _remotes) out.push_back(remote.get());
        return out;
    }
    RemoteParticipant* remoteParticipant(const QString& identity) override {
        for (auto& remote : _remotes)
            if (remote->identity() == identity) return remote.get();
        return nullptr;
    }
    QCoro::Task<void> disconnect() override {
        if (_signal.isOpen()) {
            livekit::SignalRequest request;
            request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
            _signal.send(request);
        }
        _leaving = true;
        ++_session;
        _closeCall();
        co_return;
    }
    QCoro::Task<void> dispose() override {
        _teardown();
        co_return;
    }

    // ---- used by the local participant ----

    QCoro::Task<void> enableMicrophone(bool enabled, AudioCaptureOptions options) {
        if (!_joined) throw MediaError(QStringLiteral("not connected"));
        if (_mic.track) {
            _mic.track->set_enabled(enabled);
            if (_mic.muted == !enabled) co_return;
            _mic.muted = !enabled;
            livekit::SignalRequest request;
            request.mutable_mute()->set_sid(_mic.sid);
            request.mutable_mute()->set_muted(_mic.muted);
            _signal.send(request);
            co_return;
        }
        if (!enabled) co_return;
        co_await _publishMicrophone(options);
    }
    QCoro::Task<void> unpublish(QString sid) {
        if (_screen.track && str(_screen.sid) == sid) {
            co_await stopScreen();
            co_return;
        }
        if (!_mic.track || str(_mic.sid) != sid) co_return;
        Microphone mic = std::exchange(_mic, {});
        if (_publisher.pc && mic.sender) _publisher.pc->RemoveTrackOrError(mic.sender);
        deliver(LocalTrackUnpublished{sid});
        auto alive = _life.watch();
        try {
            co_await _negotiatePublisher(false);
        } catch (const std::exception&) {
        }
        if (!alive) co_return;
    }
    QCoro::Task<std::optional<double>> micLevel() {
        if (!_mic.sender || !_publisher.pc) co_return std::nullopt;
        auto done = _results.make<std::optional<double>>();
        _publisher.pc->GetStats(_mic.sender, rtc::make_ref_counted<StatsObserver>(_poster, done));
        co_return co_await withDeadline(awaitCompletion(done), 2s);
    }
    const Microphone& microphone() const { return _mic; }
    const Screen& screen() const { return _screen; }

    QCoro::Task<void> publishScreen(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options) {
        auto screen = std::dynamic_pointer_cast<ScreenShareTrack>(track);
        if (!screen || screen->stopped()) throw MediaError(QStringLiteral("not a live screen track of this engine"));
        if (!_joined || !_publisher.pc) throw MediaError(QStringLiteral("not connected"));
        auto alive = _life.watch();
        if (_screen.track) {
            co_await stopScreen();  // one share at a time
            if (!alive || !_joined || !_publisher.pc) throw MediaError(QStringLiteral("room closed"));
        }
        auto rtcTrack = screen->rtcTrack();
        const ScreenCaptureOptions& capture = screen->options();
        livekit::SignalRequest request;
        auto* add = request.mutable_add_track();
        add->set_cid(rtcTrack->id());
        add->set_name(options.name.isEmpty() ? "screen" : options.name.toStdString());
        add->set_type(livekit::VIDEO);
        add->set_source(livekit::SCREEN_SHARE);
        add->set_width(uint32_t(std::max(0, capture.width)));
        add->set_height(uint32_t(std::max(0, capture.height)));
        auto* layer = add->add_layers();
        layer->set_quality(livekit::HIGH);
        layer->set_width(add->width());
        layer->set_height(add->height());
        if (options.encoding) layer->set_bitrate(uint32_t(std::max(0, options.encoding->maxBitrate)));
        const livekit::TrackInfo info = co_await _requestTrack(request, QStringLiteral("the screen"));
        if (!alive || !_publisher.pc || screen->stopped()) throw MediaError(QStringLiteral("room closed"));
        webrtc::RtpTransceiverInit init;
        init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
        init.stream_ids = {_local.info.sid() + "|" + info.sid()};
        // One layer: a screen is read, not scaled down for small tiles.
        webrtc::RtpEncodingParameters encoding;
        if (options.encoding && options.encoding->maxBitrate > 0) encoding.max_bitrate_bps = options.encoding->maxBitrate;
        if (options.encoding && options.encoding->maxFramerate > 0) encoding.max_framerate = options.encoding->maxFramerate;
        init.send_encodings = {encoding};
        auto transceiver = _publisher.pc->AddTransceiver(rtcTrack, init);
        if (!transceiver.ok()) throw MediaError(QStringLiteral("screen track not added"));
        _preferVideoCodec(transceiver.value(), options.videoCodec);
        _screen = {info.sid(), screen, transceiver.value()->sender()};
        screen->setSid(str(info.sid()));
        co_await _negotiatePublisher(false);
        if (!alive) co_return;
        deliver(LocalTrackPublished{str(info.sid())});
    }

    QCoro::Task<void> stopScreen() {
        Screen screen = std::exchange(_screen, {});
        if (!screen.track) co_return;
        screen.track->stop();
        if (_publisher.pc && screen.sender) _publisher.pc->RemoveTrackOrError(screen.sender);
        deliver(LocalTrackUnpublished{str(screen.sid)});
        auto alive = _life.watch();
        try {
            co_await _negotiatePublisher(false);
        } catch (const std::exception&) {
        }
        if (!alive) co_return;
    }

private:
    // ---- joining -------------------------------------------------------------------------

    // Opens signalling: a join, or with the participant's sid a resume. The result is the
    // service's first answer (a join or a reconnect response); a leave or a close refuses it.
    Completion<livekit::SignalResponse> _openSignal(const QString& resumeSid, livekit::ReconnectReason why) {
        _opening.setException(std::make_exception_ptr(MediaError(QStringLiteral("signalling reopened"))));
        _opening = Completion<livekit::SignalResponse>();
        Completion<livekit::SignalResponse> opening = _opening;
        QObject::disconnect(&_signal, nullptr, &_context, nullptr);
        QObject::connect(&_signal, &SignalClient::response, &_context, [this](const livekit::SignalResponse& r) { _onResponse(r); });
        QObject::connect(&_signal, &SignalClient::closed, &_context, [this, opening](const QString& reason) mutable {
            const auto error = std::make_exception_ptr(RecoveryError(DisconnectReason::signalClosed, QStringLiteral("signalling closed: ") + reason));
            opening.setException(error);
            _failSignalWaits(error);
            _onLost(livekit::RR_SIGNAL_DISCONNECTED);
        });
        _signal.open(_url, _token, resumeSid, int(why));
        return opening;
    }

    // A request whose answer the caller then waits for; without signalling none would come.
    void _sendAwaitingAnswer(const livekit::SignalRequest& request) {
        if (!_signal.isOpen()) throw RecoveryError(DisconnectReason::signalClosed, QStringLiteral("signalling closed"));
        _signal.send(request);
    }

    // Nothing that needs the service comes once signalling is gone: a join or resume waiting for
    // an answer, a track or its media connection fails now with the real reason.
    void _failSignalWaits(const std::exception_ptr& error) {
        _publisherAnswer.setException(error);
        for (auto& [cid, pending] : std::exchange(_pendingTracks, {})) pending.setException(error);
        for (Peer* peer : {&_publisher, &_subscriber}) {
            if (peer->connected.isDone()) continue;
            peer->connected.setException(error);
            peer->connected = Completion<void>();
        }
    }

    static void addIceServers(webrtc::PeerConnectionInterface::RTCConfiguration& config,
                              const google::protobuf::RepeatedPtrField<livekit::ICEServer>& servers) {
        config.servers.clear();
        for (const auto& server : servers) {
            webrtc::PeerConnectionInterface::IceServer ice;
            ice.urls.assign(server.urls().begin(), server.urls().end());
            ice.username = server.username();
            ice.password = server.credential();
            config.servers.push_back(ice);
        }
    }

    QCoro::Task<void> _join() {
        auto alive = _life.watch();
        Completion<livekit::SignalResponse> joined = _openSignal({}, livekit::RR_UNKNOWN);
        livekit::JoinResponse join;
        try {
            auto first = co_await withDeadline(awaitCompletion(joined), kSignalLimit);
            if (first.message_case() != livekit::SignalResponse::kJoin) throw MediaError(QStringLiteral("the media service did not answer the join"));
            join = first.join();
        } catch (const DeadlineExceeded&) {
            if (alive) _closeCall();
            throw RecoveryError(DisconnectReason::joinFailure, QStringLiteral("no answer from the media service"));
        } catch (...) {
            if (alive) _closeCall();
            throw;
        }
        if (!alive || _disposed) throw MediaError(QStringLiteral("room disposed"));
        _local.info = join.participant();
        _remotes.clear();
        for (const auto& other : join.other_participants()) _addRemote(other, false);
        _pingInterval = join.ping_interval();
        _pingTimeout = join.ping_timeout();
        _resumable = join.client_configuration().resume_connection() != livekit::DISABLED;
        _signal.startPings(_pingInterval, _pingTimeout);
        _runtime->gatherFor(signal::isLoopback(_url));
        webrtc::PeerConnectionInterface::RTCConfiguration config;
        config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
        config.bundle_policy = webrtc::PeerConnectionInterface::kBundlePolicyMaxBundle;
        config.rtcp_mux_policy = webrtc::PeerConnectionInterface::kRtcpMuxPolicyRequire;
        config.continual_gathering_policy = webrtc::PeerConnectionInterface::GATHER_CONTINUALLY;
        addIceServers(config, join.ice_servers());
        _rtcConfig = config;
        _makePeer(_publisher, Target::publisher, config);
        _makePeer(_subscriber, Target::subscriber, config);
        if (!_publisher.pc || !_subscriber.pc) {
            _closeCall();
            throw MediaError(QStringLiteral("peer connection not created"));
        }
        // A data channel gives the publisher something to negotiate before any track.
        webrtc::DataChannelInit reliable;
        reliable.ordered = true;
        _publisher.pc->CreateDataChannelOrError("_reliable", &reliable);
        _joined = true;
        try {
            co_await _negotiatePublisher(false);
            if (!alive) co_return;
            co_await withDeadline(awaitDone(_publisher.connected), kIceLimit);
        } catch (const DeadlineExceeded&) {
            if (alive) _closeCall();
            throw RecoveryError(DisconnectReason::mediaFailure, QStringLiteral("media connection not established"));
        } catch (...) {
            if (alive) _closeCall();
            throw;
        }
    }

    void _makePeer(Peer& peer, Target target, const webrtc::PeerConnectionInterface::RTCConfiguration& config) {
        peer = Peer();
        PcEvents events;
        const quint64 generation = _generation;
        events.candidate = [this, target, generation](const QByteArray& json) {
            if (generation != _generation) return;
            livekit::SignalRequest request;
            request.mutable_trickle()->set_candidateinit(json.toStdString());
            request.mutable_trickle()->set_target(livekit::SignalTarget(int(target)));
            _signal.send(request);
        };
        events.state = [this, target, generation](webrtc::PeerConnectionInterface::PeerConnectionState state) {
            if (generation != _generation) return;
            _onPeerState(target, state);
        };
        if (target == Target::subscriber) {
            events.track = [this, generation](rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) {
                if (generation == _generation) _onRemoteTrack(transceiver->receiver());
            };
            events.trackRemoved = [this, generation](rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) {
                if (generation == _generation) _onRemoteTrackRemoved(receiver);
            };
        }
        peer.observer = std::make_unique<PcObserver>(_poster, std::move(events), _runtime->loopbackOnly);
        auto result = _runtime->factory->CreatePeerConnectionOrError(config, webrtc::PeerConnectionDependencies(peer.observer.get()));
        if (result.ok()) peer.pc = result.MoveValue();
    }

    Peer& _peer(Target target) { return target == Target::publisher ? _publisher : _subscriber; }

    void _onPeerState(Target target, webrtc::PeerConnectionInterface::PeerConnectionState state) {
        using State = webrtc::PeerConnectionInterface::PeerConnectionState;
        Peer& peer = _peer(target);
        peer.state = state;
        if (state == State::kConnected) {
            peer.connected.setValue();
            peer.lostTimer.cancel();
            return;
        }
        if (peer.connected.isDone()) peer.connected = Completion<void>();
        const auto why = target == Target::publisher ? livekit::RR_PUBLISHER_FAILED : livekit::RR_SUBSCRIBER_FAILED;
        if (!_connectedOnce) return;
        if (state == State::kFailed) return _onLost(why);
        // A disconnected path often comes back by itself; one that stays down is lost.
        if (state == State::kDisconnected && !peer.lostTimer.isActive()) {
            const quint64 generation = _generation;
            peer.lostTimer = Clock::system().singleShot(_runtime->limits.mediaGrace, &_context, [this, target, generation, why] {
                if (generation == _generation && _peer(target).state != State::kConnected) _onLost(why);
            });
        }
    }

    // Waits until a peer connection is up again.
    QCoro::Task<void> _awaitMedia(Peer& peer, Millis limit) {
        if (peer.state == webrtc::PeerConnectionInterface::PeerConnectionState::kConnected) co_return;
        Completion<void> connected = peer.connected;
        try {
            co_await withDeadline(awaitDone(connected), limit);
        } catch (const DeadlineExceeded&) {
            throw RecoveryError(DisconnectReason::mediaFailure, QStringLiteral("media connection not restored"));
        }
    }

    // ---- publishing ----------------------------------------------------------------------

    QCoro::Task<void> _publishMicrophone(AudioCaptureOptions options) {
        auto alive = _life.watch();
        cricket::AudioOptions audio;
        audio.echo_cancellation = options.echoCancellation;
        audio.noise_suppression = options.noiseSuppression;
        audio.auto_gain_control = options.autoGainControl;
        audio.highpass_filter = options.highPassFilter;
        // This libwebrtc has no typing-noise detection; the switch has nothing to drive.
        const std::string cid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        auto source = _runtime->factory->CreateAudioSource(audio);
        auto track = _runtime->factory->CreateAudioTrack(cid, source.get());
        livekit::SignalRequest request;
        auto* add = request.mutable_add_track();
        add->set_cid(cid);
        add->set_name("microphone");
        add->set_type(livekit::AUDIO);
        add->set_source(livekit::MICROPHONE);
        add->set_disable_dtx(!_options.audioPublish.dtx);
        add->set_disable_red(!_options.audioPublish.red);
        if (options.echoCancellation) add->add_audio_features(livekit::TF_ECHO_CANCELLATION);
        if (options.noiseSuppression) add->add_audio_features(livekit::TF_NOISE_SUPPRESSION);
        if (options.autoGainControl) add->add_audio_features(livekit::TF_AUTO_GAIN_CONTROL);
        if (!_options.audioPublish.dtx) add->add_audio_features(livekit::TF_NO_DTX);
        _sendAwaitingAnswer(request);
        Completion<livekit::TrackInfo> published;
        _pendingTracks[cid] = published;
        livekit::TrackInfo info;
        try {
            info = co_await withDeadline(awaitCompletion(published), kRequestLimit);
        } catch (const DeadlineExceeded&) {
            if (alive) _dropPendingTrack(cid);
            throw MediaError(QStringLiteral("the media service did not accept the microphone"));
        }
        if (!alive || !_publisher.pc) throw MediaError(QStringLiteral("room closed"));
        webrtc::RtpTransceiverInit init;
        init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
        init.stream_ids = {_local.info.sid() + "|" + info.sid()};
        auto transceiver = _publisher.pc->AddTransceiver(track, init);
        if (!transceiver.ok()) throw MediaError(QStringLiteral("microphone track not added"));
        _preferRed(transceiver.value());
        _mic.sid = info.sid();
        _mic.cid = cid;
        _mic.options = options;
        _mic.muted = false;
        _mic.track = track;
        _mic.sender = transceiver.value()->sender();
        co_await _negotiatePublisher(false);
        if (!alive) co_return;
        deliver(LocalTrackPublished{str(info.sid())});
    }

    // Announces a track and waits until the service gave it a sid.
    QCoro::Task<livekit::TrackInfo> _requestTrack(livekit::SignalRequest request, QString what) {
        auto alive = _life.watch();
        const std::string cid = request.add_track().cid();
        _sendAwaitingAnswer(request);
        Completion<livekit::TrackInfo> published;
        _pendingTracks[cid] = published;
        try {
            co_return co_await withDeadline(awaitCompletion(published), kRequestLimit);
        } catch (const DeadlineExceeded&) {
            if (alive) _dropPendingTrack(cid);
            throw MediaError(QStringLiteral("the media service did not accept ") + what);
        }
    }

    // A track the service never confirmed; the wait that the deadline left behind ends too.
    void _dropPendingTrack(const std::string& cid) {
        auto it = _pendingTracks.find(cid);
        if (it == _pendingTracks.end()) return;
        Completion<livekit::TrackInfo> pending = it->second;
        _pendingTracks.erase(it);
        pending.setException(std::make_exception_ptr(MediaError(QStringLiteral("track not confirmed"))));
    }

    void _preferVideoCodec(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver, const QString& name) {
        auto capabilities = _runtime->factory->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_VIDEO);
        std::vector<webrtc::RtpCodecCapability> first, rest;
        for (const auto& codec : capabilities.codecs) {
            (QString::fromStdString(codec.name).compare(name, Qt::CaseInsensitive) == 0 ? first : rest).push_back(codec);
        }
        if (first.empty()) return;
        first.insert(first.end(), rest.begin(), rest.end());
        transceiver->SetCodecPreferences(first);
    }

    void _preferRed(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) {
        auto capabilities = _runtime->factory->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_AUDIO);
        std::vector<webrtc::RtpCodecCapability> red, opus, rest;
        for (const auto& codec : capabilities.codecs) {
            if (codec.name == "red") red.push_back(codec);
            else if (codec.name == "opus") opus.push_back(codec);
            else rest.push_back(codec);
        }
        std::vector<webrtc::RtpCodecCapability> order;
        if (_options.audioPublish.red) order.insert(order.end(), red.begin(), red.end());
        order.insert(order.end(), opus.begin(), opus.end());
        order.insert(order.end(), rest.begin(), rest.end());
        transceiver->SetCodecPreferences(order);
    }

    // One offer at a time; a request that comes meanwhile runs once more after it, and its
    // caller waits for that round. Only the last round's failure counts: an offer that an ICE
    // restart overtook may fail on its own.
    QCoro::Task<void> _negotiatePublisher(bool iceRestart) {
        if (iceRestart) _iceRestart = true;
        if (_negotiating) {
            _negotiateAgain = true;
            Completion<void> round = _negotiated;
            co_await round;
            co_return;
        }
        auto alive = _life.watch();
        const quint64 generation = _generation;  // closed connections end the round
        Completion<void> round = _negotiated;
        _negotiating = true;
        std::exception_ptr failure;
        do {
            _negotiateAgain = false;
            failure = nullptr;
            try {
                co_await _offerOnce(std::exchange(_iceRestart, false));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!alive || generation != _generation) break;
        } while (_negotiateAgain && _publisher.pc);
        if (alive && generation == _generation) {
            _negotiating = false;
            _negotiated = Completion<void>();
        }
        if (failure) {
            round.setException(failure);
            std::rethrow_exception(failure);
        }
        round.setValue();
    }

    QCoro::Task<void> _offerOnce(bool iceRestart) {
        auto alive = _life.watch();
        // A wait that outlives the room ends here later: the threads must outlive `pc`.
        const std::shared_ptr<Runtime> runtime = _runtime;
        auto pc = _publisher.pc;
        if (!pc) throw MediaError(QStringLiteral("room closed"));
        auto created = _results.make<std::string>();
        webrtc::PeerConnectionInterface::RTCOfferAnswerOptions offerOptions;
        offerOptions.ice_restart = iceRestart;
        pc->CreateOffer(rtc::make_ref_counted<CreateObserver>(_poster, created).get(), offerOptions);
        std::string offer = co_await withDeadline(awaitCompletion(created), kRequestLimit);
        if (!alive) co_return;
        webrtc::SdpParseError error;
        auto local = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, offer, &error);
        if (!local) throw MediaError(QStringLiteral("bad local offer"));
        auto setLocal = _results.make<void>();
        pc->SetLocalDescription(std::move(local), rtc::make_ref_counted<SetObserver>(_poster, setLocal));
        co_await withDeadline(awaitDone(setLocal), kRequestLimit);
        if (!alive) co_return;
        // An answer that never came for an earlier offer is given up, so nothing waits on it.
        _publisherAnswer.setException(std::make_exception_ptr(MediaError(QStringLiteral("offer overtaken"))));
        _publisherAnswer = Completion<std::string>();
        Completion<std::string> answered = _publisherAnswer;
        livekit::SignalRequest request;
        request.mutable_offer()->set_type("offer");
        request.mutable_offer()->set_sdp(offer);
        _sendAwaitingAnswer(request);
        std::string answer = co_await withDeadline(awaitCompletion(answered), kRequestLimit);
        if (!alive || pc != _publisher.pc) co_return;
        if (_options.audioPublish.dtx) answer = withDtx(answer);
        auto remote = webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, answer, &error);
        if (!remote) throw MediaError(QStringLiteral("bad answer"));
        auto setRemote = _results.make<void>();
        pc->SetRemoteDescription(std::move(remote), rtc::make_ref_counted<SetObserver>(_poster, setRemote));
        co_await withDeadline(awaitDone(setRemote), kRequestLimit);
        if (!alive) co_return;
        _publisher.remoteSet = true;
        _flushCandidates(_publisher);
    }

    // ---- the subscriber ------------------------------------------------------------------

    QCoro::Task<void> _answerSubscriber(std::string offer) {
        auto alive = _life.watch();
        // A wait that outlives the room ends here later: the threads must outlive `pc`.
        const std::shared_ptr<Runtime> runtime = _runtime;
        auto pc = _subscriber.pc;
        if (!pc) co_return;
        webrtc::SdpParseError error;
        auto remote = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, offer, &error);
        if (!remote) co_return;
        auto setRemote = _results.make<void>();
        pc->SetRemoteDescription(std::move(remote), rtc::make_ref_counted<SetObserver>(_poster, setRemote));
        co_await withDeadline(awaitDone(setRemote), kRequestLimit);
        if (!alive || pc != _subscriber.pc) co_return;
        _subscriber.remoteSet = true;
        _flushCandidates(_subscriber);
        auto created = _results.make<std::string>();
        pc->CreateAnswer(rtc::make_ref_counted<CreateObserver>(_poster, created).get(), {});
        std::string answer = co_await withDeadline(awaitCompletion(created), kRequestLimit);
        if (!alive || pc != _subscriber.pc) co_return;
        auto local = webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, answer, &error);
        auto setLocal = _results.make<void>();
        pc->SetLocalDescription(std::move(local), rtc::make_ref_counted<SetObserver>(_poster, setLocal));
        co_await withDeadline(awaitDone(setLocal), kRequestLimit);
        if (!alive || pc != _subscriber.pc) co_return;
        livekit::SignalRequest request;
        request.mutable_answer()->set_type("answer");
        request.mutable_answer()->set_sdp(answer);
        _signal.send(request);
    }

    void _onRemoteTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) {
        const auto streams = receiver->stream_ids();
        if (streams.empty()) return;
        const QString stream = str(streams.front());
        const QString participantSid = stream.section(u'|', 0, 0);
        QString trackSid = stream.section(u'|', 1, 1);
        if (trackSid.isEmpty() && receiver->track()) trackSid = str(receiver->track()->id());
        _pendingReceivers[trackSid.toStdString()] = {participantSid.toStdString(), receiver};
        _attachPending();
    }

    void _attachPending() {
        for (auto it = _pendingReceivers.begin(); it != _pendingReceivers.end();) {
            RemoteParticipantImpl* owner = _remoteBySid(it->second.first);
            auto track = owner ? owner->tracks.find(it->first) : decltype(owner->tracks.end()){};
            if (!owner || track == owner->tracks.end()) {
                ++it;
                continue;
            }
            track->second.receiver = it->second.second;
            track->second.signaling = _runtime->signaling.get();
            auto media = it->second.second->track();
            if (media && media->kind() == webrtc::MediaStreamTrackInterface::kVideoKind) {
                track->second.video = AttachedVideo(std::make_shared<RemoteVideoTrack>(
                    str(it->first), rtc::scoped_refptr<webrtc::VideoTrackInterface>(static_cast<webrtc::VideoTrackInterface*>(media.get()))));
            }
            RemoteParticipantImpl::applyVolume(track->second);
            const QString identity = owner->identity();
            const QString sid = str(it->first);
            it = _pendingReceivers.erase(it);
            deliver(TrackSubscribed{identity, sid});
        }
    }

    void _onRemoteTrackRemoved(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) {
        for (auto& remote : _remotes) {
            for (auto& [sid, track] : remote->tracks) {
                if (track.receiver != receiver) continue;
                track.receiver = nullptr;
                track.video.reset();
                deliver(TrackUnsubscribed{remote->identity(), str(sid)});
                return;
            }
        }
    }

    // ---- signalling ----------------------------------------------------------------------

    void _onResponse(const livekit::SignalResponse& response) {
        switch (response.message_case()) {
        case livekit::SignalResponse::kJoin:
        case livekit::SignalResponse::kReconnect: _opening.setValue(response); break;
        case livekit::SignalResponse::kAnswer: _publisherAnswer.setValue(response.answer().sdp()); break;
        case livekit::SignalResponse::kOffer: spawn(_answerSubscriber(response.offer().sdp()), "media: subscriber answer"); break;
        case livekit::SignalResponse::kTrickle: _onTrickle(response.trickle()); break;
        case livekit::SignalResponse::kUpdate:
            for (const auto& info : response.update().participants()) _onParticipant(info);
            break;
        case livekit::SignalResponse::kTrackPublished: {
            auto it = _pendingTracks.find(response.track_published().cid());
            if (it == _pendingTracks.end()) break;
            Completion<livekit::TrackInfo> done = it->second;
            _pendingTracks.erase(it);
            done.setValue(response.track_published().track());
            break;
        }
        case livekit::SignalResponse::kSpeakersChanged: _onSpeakers(response.speakers_changed()); break;
        case livekit::SignalResponse::kConnectionQuality:
            for (const auto& update : response.connection_quality().updates()) {
                const QString identity = _identityOf(update.participant_sid());
                if (!identity.isEmpty()) deliver(ConnectionQualityChanged{identity, qualityOf(update.quality())});
            }
            break;
        case livekit::SignalResponse::kRefreshToken: _token = str(response.refresh_token()); break;
        case livekit::SignalResponse::kLeave: _onLeave(response.leave()); break;
        case livekit::SignalResponse::kMute:
            // The service asks to mute our own track.
            if (_mic.track && response.mute().sid() == _mic.sid && response.mute().muted()) spawn(enableMicrophone(false, _mic.options));
            break;
        default: break;
        }
    }

    void _onTrickle(const livekit::TrickleRequest& trickle) {
        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
        const QString candidate = json.value(u"candidate").toString();
        if (candidate.isEmpty() || !signal::keepsCandidate(candidate.toStdString(), _runtime->loopbackOnly)) return;
        webrtc::SdpParseError error;
        std::unique_ptr<webrtc::IceCandidateInterface> ice(webrtc::CreateIceCandidate(
            json.value(u"sdpMid").toString().toStdString(), json.value(u"sdpMLineIndex").toInt(), candidate.toStdString(), &error));
        if (!ice) return;
        Peer& peer = trickle.target() == livekit::SUBSCRIBER ? _subscriber : _publisher;
        if (!peer.pc) return;
        if (!peer.remoteSet) {
            peer.pendingCandidates.push_back(std::move(ice));
            return;
        }
        peer.pc->AddIceCandidate(std::move(ice), [](webrtc::RTCError) {});
    }

    void _flushCandidates(Peer& peer) {
        for (auto& candidate : peer.pendingCandidates) peer.pc->AddIceCandidate(std::move(candidate), [](webrtc::RTCError) {});
        peer.pendingCandidates.clear();
    }

    RemoteParticipantImpl* _remoteBySid(const std::string& sid) {
        for (auto& remote : _remotes)
            if (remote->info.sid() == sid) return remote.get();
        return nullptr;
    }

    QString _identityOf(const std::string& sid) {
        if (sid == _local.info.sid()) return str(_local.info.identity());
        if (auto* remote = _remoteBySid(sid)) return remote->identity();
        return {};
    }

    void _addRemote(const livekit::ParticipantInfo& info, bool announce) {
        auto remote = std::make_unique<RemoteParticipantImpl>();
        remote->info = info;
        for (const auto& track : info.tracks()) {
            remote->tracks[track.sid()] = RemoteTrack{track, nullptr, 1.0};
            remote->order.push_back(track.sid());
        }
        const QString identity = remote->identity();
        std::vector<QString> sids;
        for (const auto& sid : remote->order) sids.push_back(str(sid));
        _remotes.push_back(std::move(remote));
        if (announce) {
            deliver(ParticipantConnected{identity});
            for (const auto& sid : sids) deliver(TrackPublished{identity, sid});
        }
        _attachPending();
    }

    void _onParticipant(const livekit::ParticipantInfo& info) {
        if (info.sid() == _local.info.sid() || info.identity() == _local.info.identity()) {
            _local.info.set_name(info.name());
            _local.info.set_metadata(info.metadata());
            return;
        }
        auto it = std::find_if(_remotes.begin(), _remotes.end(), [&](const auto& r) { return r->info.sid() == info.sid(); });
        if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
            if (it == _remotes.end()) return;
            std::unique_ptr<RemoteParticipantImpl> gone = std::move(*it);
            _remotes.erase(it);
            _speakers.erase(gone->info.sid());
            deliver(ParticipantDisconnected{gone->identity()});
            _deliverSpeakers();
            return;
        }
        if (it == _remotes.end()) return _addRemote(info, true);
        RemoteParticipantImpl& remote = **it;
        if (info.version() != 0 && info.version() < remote.info.version()) return;  // stale
        const bool renamed = info.name() != remote.info.name();
        const bool newMetadata = info.metadata() != remote.info.metadata();
        const QString identity = remote.identity();
        std::set<std::string> present;
        std::vector<QString> added;
        for (const auto& track : info.tracks()) {
            present.insert(track.sid());
            auto existing = remote.tracks.find(track.sid());
            if (existing == remote.tracks.end()) {
                remote.tracks[track.sid()] = RemoteTrack{track, nullptr, 1.0};
                remote.order.push_back(track.sid());
                added.push_back(str(track.sid()));
            } else {
                existing->second.info = track;
            }
        }
        std::vector<std::pair<QString, bool>> removed;
        for (auto t = remote.tracks.begin(); t != remote.tracks.end();) {
            if (present.count(t->first)) {
                ++t;
                continue;
            }
            removed.emplace_back(str(t->first), t->second.receiver != nullptr);
            std::erase(remote.order, t->first);
            t = remote.tracks.erase(t);
        }
        remote.info = info;
        if (renamed) deliver(ParticipantNameChanged{identity});
        if (newMetadata) deliver(ParticipantMetadataChanged{identity});
        for (const auto& [sid, hadTrack] : removed) {
            if (hadTrack) deliver(TrackUnsubscribed{identity, sid});
            deliver(TrackUnpublished{identity, sid});
        }
        for (const auto& sid : added) deliver(TrackPublished{identity, sid});
        _attachPending();
    }

    void _onSpeakers(const livekit::SpeakersChanged& changed) {
        for (const auto& speaker : changed.speakers()) {
            if (speaker.active()) _speakers[speaker.sid()] = speaker.level();
            else _speakers.erase(speaker.sid());
        }
        _deliverSpeakers();
    }

    void _deliverSpeakers() {
        std::vector<std::pair<float, QString>> sorted;
        for (const auto& [sid, level] : _speakers) {
            const QString identity = _identityOf(sid);
            if (!identity.isEmpty()) sorted.emplace_back(level, identity);
        }
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList identities;
        for (const auto& entry : sorted) identities << entry.second;
        if (identities == _lastSpeakers) return;
        _lastSpeakers = identities;
        deliver(ActiveSpeakersChanged{identities});
    }

    // ---- losing and ending ----------------------------------------------------------------

    void _onLeave(const livekit::LeaveRequest& leave) {
        const bool resume = leave.action() == livekit::LeaveRequest::RESUME;
        const bool rejoin = leave.action() == livekit::LeaveRequest::RECONNECT || leave.can_reconnect();
        // A leave while signalling opens refuses that join or resume.
        _opening.setException(std::make_exception_ptr(ResumeRefused(rejoin || resume)));
        if (resume) _onLost(livekit::RR_UNKNOWN);
        else if (rejoin) _onLost(livekit::RR_UNKNOWN, true);
        else if (_connectedOnce) _endCall(reasonOf(leave.reason()));
    }

    // A lost signalling connection or media path. The call resumes, rejoins when the service
    // refuses that or it takes too long, and ends once the budget is spent.
    void _onLost(livekit::ReconnectReason why, bool rejoin = false) {
        if (_disposed || _leaving || !_connectedOnce) return;
        if (rejoin) _restartNext = true;
        if (_reconnecting) return;  // the running attempt fails on its own, within its bound
        if (!_joined) return;
        _reconnecting = true;
        _lostWhy = why;
        deliver(RoomReconnecting{});
        spawn(_recover(), "media: reconnect");
    }

    // The first try goes at once; later ones back off exponentially with jitter, so a service
    // that refuses every attempt is asked ever less often, and many clients do not come back
    // in step.
    static Millis retryDelay(int attempt) {
        if (attempt <= 0) return 0ms;
        const double base = std::min(300.0 * std::pow(2.0, attempt - 1), 7000.0);
        return Millis(qint64(base * (0.5 + 0.5 * QRandomGenerator::global()->generateDouble())));
    }

    QCoro::Task<void> _recover() {
        auto alive = _life.watch();
        const ReconnectLimits limits = _runtime->limits;
        const Microphone mic = _mic;
        const qint64 started = Clock::system().monotonicMs();
        const auto elapsed = [started] { return Millis(Clock::system().monotonicMs() - started); };
        const quint64 session = _session;
        const auto over = [&] { return !alive || _leaving || _disposed || session != _session; };
        DisconnectReason reason = DisconnectReason::signalClosed;
        for (int attempt = 0; !over(); ++attempt) {
            const Millis delay = retryDelay(attempt);
            if (elapsed() + delay >= limits.total) break;
            if (delay > 0ms) {
                auto paused = _results.make<void>();
                _retryTimer = Clock::system().singleShot(delay, &_context, [paused]() mutable { paused.setValue(); });
                try {
                    co_await awaitDone(paused);
                } catch (const MediaError&) {
                    co_return;  // the room closed
                }
                if (over()) co_return;
            }
            const bool resume = _resumable && !_restartNext && _joined && elapsed() < limits.resume;
            // No attempt runs past the call's total time.
            const Millis left = limits.total - elapsed();
            if (left <= 0ms) break;
            try {
                QCoro::Task<void> step = resume ? _resume(std::min(limits.attempt, left)) : _restart(mic);
                co_await withDeadline(std::move(step), left);
                if (over()) co_return;
                _reconnecting = false;
                _restartNext = false;
                deliver(RoomReconnected{});
                co_return;
            } catch (const ResumeRefused&) {
                // A leave that ends the call has ended it already; any other refusal rejoins at once.
                if (!alive) co_return;
                qWarning("media: %s refused", resume ? "resume" : "join");
                _restartNext = true;
            } catch (const RecoveryError& error) {
                if (!alive) co_return;
                qWarning("media: %s attempt failed: %s", resume ? "resume" : "rejoin", error.what());
                reason = error.reason;
            } catch (const std::exception& error) {
                if (!alive) co_return;
                qWarning("media: %s attempt failed: %s", resume ? "resume" : "rejoin", error.what());
            }
        }
        if (over()) co_return;
        _reconnecting = false;
        _endCall(reason);
    }

    // The same participant over a new signalling connection: its tracks and subscriptions stay,
    // the publisher restarts ICE, the service offers the subscriber afresh.
    QCoro::Task<void> _resume(Millis limit) {
        auto alive = _life.watch();
        Completion<livekit::SignalResponse> opened = _openSignal(str(_local.info.sid()), _lostWhy);
        livekit::SignalResponse first;
        try {
            first = co_await withDeadline(awaitCompletion(opened), limit);
        } catch (const DeadlineExceeded&) {
            throw RecoveryError(DisconnectReason::signalClosed, QStringLiteral("no answer to the resume"));
        }
        if (!alive || _disposed || _leaving) throw MediaError(QStringLiteral("room closed"));
        if (first.message_case() != livekit::SignalResponse::kReconnect) throw ResumeRefused(true);
        if (first.reconnect().ice_servers_size() > 0) {
            addIceServers(_rtcConfig, first.reconnect().ice_servers());
            for (Peer* peer : {&_publisher, &_subscriber})
                if (peer->pc) peer->pc->SetConfiguration(_rtcConfig);
        }
        _signal.startPings(_pingInterval, _pingTimeout);
        // An offer sent on the lost connection gets no answer: give it up for the restart.
        if (_negotiating) {
            _iceRestart = _negotiateAgain = true;
            _publisherAnswer.setException(std::make_exception_ptr(MediaError(QStringLiteral("signalling resumed"))));
        }
        co_await _negotiatePublisher(true);
        if (!alive) throw MediaError(QStringLiteral("room closed"));
        co_await _awaitMedia(_publisher, limit);
        if (!alive) throw MediaError(QStringLiteral("room closed"));
        if (_subscriber.remoteSet) co_await _awaitMedia(_subscriber, limit);
        if (!alive) throw MediaError(QStringLiteral("room closed"));
        _sendSyncState();
    }

    void _sendSyncState() {
        livekit::SignalRequest request;
        auto* sync = request.mutable_sync_state();
        if (_subscriber.pc) {
            std::string sdp;
            if (const auto* answer = _subscriber.pc->local_description(); answer && answer->ToString(&sdp)) {
                sync->mutable_answer()->set_type("answer");
                sync->mutable_answer()->set_sdp(sdp);
            }
            if (const auto* offer = _subscriber.pc->remote_description(); offer && offer->ToString(&sdp)) {
                sync->mutable_offer()->set_type("offer");
                sync->mutable_offer()->set_sdp(sdp);
            }
        }
        auto* subscription = sync->mutable_subscription();
        subscription->set_subscribe(true);
        for (const auto& remote : _remotes) {
            livekit::ParticipantTracks tracks;
            tracks.set_participant_sid(remote->info.sid());
            for (const auto& [sid, track] : remote->tracks)
                if (track.receiver) tracks.add_track_sids(sid);
            if (tracks.track_sids_size() > 0) *subscription->add_participant_tracks() = tracks;
        }
        const auto addPublished = [&](const std::string& cid, const std::string& sid, livekit::TrackType type,
                                      livekit::TrackSource source, const char* name, bool muted) {
            auto* published = sync->add_publish_tracks();
            published->set_cid(cid);
            auto* info = published->mutable_track();
            info->set_sid(sid);
            info->set_type(type);
            info->set_source(source);
            info->set_name(name);
            info->set_muted(muted);
        };
        if (_mic.track) addPublished(_mic.cid, _mic.sid, livekit::AUDIO, livekit::MICROPHONE, "microphone", _mic.muted);
        if (_screen.track) {
            addPublished(_screen.track->rtcTrack()->id(), _screen.sid, livekit::VIDEO, livekit::SCREEN_SHARE, "screen", false);
        }
        _signal.send(request);
    }

    // Joins from scratch: new connections, a new participant, the microphone published again.
    QCoro::Task<void> _restart(Microphone mic) {
        auto alive = _life.watch();
        _closePeers();
        for (auto& remote : _remotes) deliver(ParticipantDisconnected{remote->identity()});
        _remotes.clear();
        _speakers.clear();
        _deliverSpeakers();
        co_await _join();
        if (!alive) co_return;
        if (mic.track) {
            co_await _publishMicrophone(mic.options);
            if (!alive) co_return;
            if (mic.muted) co_await enableMicrophone(false, mic.options);
        }
    }

    // A room may connect again after a disconnect: nothing of the last call's state carries over,
    // and what still runs for it sees the session change and stops.
    void _beginSession() {
        ++_session;
        _leaving = false;
        _connectedOnce = false;
        _reconnecting = false;
        _restartNext = false;
        _resumable = true;
        _lostWhy = livekit::RR_UNKNOWN;
        _speakers.clear();
        _lastSpeakers.clear();
    }

    void _endCall(DisconnectReason reason) {
        if (_disposed || _leaving) return;
        _leaving = true;
        _closeCall();
        deliver(RoomDisconnected{reason});
    }

    void _closePeers() {
        ++_generation;
        _mic = {};
        // A share does not outlive its connection: the screen is offered again by the user.
        if (Screen screen = std::exchange(_screen, {}); screen.track) {
            screen.track->stop();
            deliver(LocalTrackUnpublished{str(screen.sid)});
        }
        _negotiating = false;
        _negotiated.setException(std::make_exception_ptr(MediaError(QStringLiteral("connection closed"))));
        _negotiated = Completion<void>();
        _pendingReceivers.clear();
        for (Peer* peer : {&_publisher, &_subscriber}) {
            if (peer->pc) peer->pc->Close();
            peer->pc = nullptr;
            peer->observer.reset();
            peer->remoteSet = false;
            peer->pendingCandidates.clear();
            peer->lostTimer.cancel();
            peer->connected.setException(std::make_exception_ptr(MediaError(QStringLiteral("connection closed"))));
            peer->connected = Completion<void>();
        }
        _publisherAnswer.setException(std::make_exception_ptr(MediaError(QStringLiteral("connection closed"))));
        for (auto& [cid, pending] : _pendingTracks) pending.setException(std::make_exception_ptr(MediaError(QStringLiteral("connection closed"))));
        _pendingTracks.clear();
    }

    void _closeCall() {
        _signal.close();  // says nothing: a join or resume still opening learns it here
        _opening.setException(std::make_exception_ptr(MediaError(QStringLiteral("signalling closed"))));
        _closePeers();
        _joined = false;
    }

    void _teardown() {
        if (_disposed) return;
        _disposed = true;
        closeEvents();
        _poster->close();
        _closeCall();
        _remotes.clear();
        _results.close(QStringLiteral("room closed"));
    }

    friend class LocalParticipantImpl;

    std::shared_ptr<Runtime> _runtime;
    RoomOptions _options;
    QObject _context;
    std::shared_ptr<Poster> _poster;
    OpenResults _results;
    SignalClient _signal;
    QString _url;
    QString _token;
    LocalParticipantImpl _local{*this};
    std::vector<std::unique_ptr<RemoteParticipantImpl>> _remotes;
    std::map<std::string, std::pair<std::string, rtc::scoped_refptr<webrtc::RtpReceiverInterface>>> _pendingReceivers;
    std::map<std::string, Completion<livekit::TrackInfo>> _pendingTracks;
    std::map<std::string, float> _speakers;
    QStringList _lastSpeakers;
    Completion<livekit::SignalResponse> _opening;
    Completion<void> _negotiated;
    TimerHandle _retryTimer;
    webrtc::PeerConnectionInterface::RTCConfiguration _rtcConfig;
    int _pingInterval = 0;
    int _pingTimeout = 0;
    bool _resumable = true;
    bool _restartNext = false;
    livekit::ReconnectReason _lostWhy = livekit::RR_UNKNOWN;
    Completion<std::string> _publisherAnswer;
    Peer _publisher;
    Peer _subscriber;
    Microphone _mic;
    Screen _screen;
    quint64 _generation = 0;
    quint64 _session = 0;  // one connect to its disconnect
    bool _joined = false;
    bool _connectedOnce = false;
    bool _reconnecting = false;
    bool _leaving = false;
    bool _disposed = false;
    bool _negotiating = false;
    bool _negotiateAgain = false;
    bool _iceRestart = false;
    LifeToken _life;

public:
    void markConnected() { _connectedOnce = true; }
};

std::vector<TrackPublication> LocalParticipantImpl::trackPublications() const {
    std::vector<TrackPublication> out;
    const Microphone& mic = _room.microphone();
    if (mic.track) {
        TrackPublication publication;
        publication.sid = str(mic.sid);
        publication.kind = TrackKind::audio;
        publication.source = TrackSource::microphone;
        publication.name = QStringLiteral("microphone");
        publication.hasTrack = true;
        publication.muted = mic.muted;
        out.push_back(publication);
    }
    if (const Screen& screen = _room.screen(); screen.track) {
        out.push_back({.sid = str(screen.sid), .kind = TrackKind::video, .source = TrackSource::screenShare,
                       .name = QStringLiteral("screen"), .hasTrack = true, .videoTrack = screen.track});
    }
    return out;
}
bool LocalParticipantImpl::isMicrophoneEnabled() const { return _room.microphone().track && !_room.microphone().muted; }
QCoro::Task<void> LocalParticipantImpl::setMicrophoneEnabled(bool enabled, AudioCaptureOptions options) {
    co_await _room.enableMicrophone(enabled, options);
}
QCoro::Task<void> LocalParticipantImpl::unpublishTrack(QString sid) { co_await _room.unpublish(sid); }
QCoro::Task<std::optional<double>> LocalParticipantImpl::microphoneLevel() { co_return co_await _room.micLevel(); }
QCoro::Task<void> LocalParticipantImpl::publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options) {
    co_await _room.publishScreen(std::move(track), std::move(options));
}
QCoro::Task<void> LocalParticipantImpl::stopScreenShare() { co_await _room.stopScreen(); }

// A room whose connect marks it connected, so later losses reconnect instead of failing.
class ConnectedMark : public WebRtcRoom {
public:
    using WebRtcRoom::WebRtcRoom;
    QCoro::Task<void> connect(QString url, QString token, FastConnectOptions fast) override {
        co_await WebRtcRoom::connect(url, token, fast);
        markConnected();
    }
};

// ---- the engine ----------------------------------------------------------------------------

class WebRtcEngine : public MediaEngine {
public:
    explicit WebRtcEngine(WebRtcEngineConfig config) {
        if (!config.capture || !config.playout) {
            _system = std::make_shared<SystemAudio>();
            QObject::connect(_system.get(), &SystemAudio::devicesChanged, &_context, [this] { deliverDeviceChange(); });
            if (!config.capture) config.capture = _system;
            if (!config.playout) config.playout = _system;
        }
        _runtime = std::make_shared<Runtime>(config);
        if (_system) _lister = std::make_unique<EngineDeviceLister>(_runtime->worker.get(), _runtime->taskQueues.get());
    }
    ~WebRtcEngine() override {
        _lister.reset();
        _runtime.reset();  // the audio thread stops before the devices go
    }

    std::shared_ptr<MediaRoom> createRoom(RoomOptions options) override { return std::make_shared<ConnectedMark>(_runtime, options); }

    QCoro::Task<std::vector<MediaDevice>> enumerateDevices() override {
        if (_system) {
            std::vector<MediaDevice> devices;
            for (const auto& entry : _catalog()) devices.push_back(entry.device);
            co_return devices;
        }
        co_return std::vector<MediaDevice>{
            {QStringLiteral("default"), QStringLiteral("Test microphone"), QStringLiteral("audioinput")},
            {QStringLiteral("default"), QStringLiteral("Test output"), QStringLiteral("audiooutput")},
        };
    }
    QCoro::Task<void> selectAudioInput(MediaDevice device) override {
        _select(device, QStringLiteral("audioinput"));
        co_return;
    }
    QCoro::Task<void> selectAudioOutput(MediaDevice device) override {
        _select(device, QStringLiteral("audiooutput"));
        co_return;
    }
    QCoro::Task<std::shared_ptr<LocalVideoTrack>> createScreenShareTrack(ScreenCaptureOptions options) override {
        std::shared_ptr<LocalVideoTrack> track = ScreenShareTrack::create(*_runtime->factory, options, _runtime);
        co_return track;
    }

private:
    std::vector<CatalogEntry> _catalog() {
        const EngineDevices noDevices;
        auto catalog = buildCatalog(QStringLiteral("audioinput"), _system->inputs(), _lister ? _lister->inputs() : noDevices);
        auto outputs = buildCatalog(QStringLiteral("audiooutput"), _system->outputs(), _lister ? _lister->outputs() : noDevices);
        catalog.insert(catalog.end(), outputs.begin(), outputs.end());
        return catalog;
    }
    // By the id the app listed; a device that is gone leaves the current one in use.
    void _select(const MediaDevice& device, const QString& kind) {
        if (!_system) return;
        const auto catalog = _catalog();
        const CatalogEntry* entry = findInCatalog(catalog, kind, device.deviceId);
        const bool input = kind == u"audioinput";
        if (!entry || !(input ? _system->selectInput(entry->systemId) : _system->selectOutput(entry->systemId))) {
            throw MediaError(QStringLiteral("audio device not connected: ") + device.deviceId);
        }
    }

    QObject _context;
    std::shared_ptr<SystemAudio> _system;
    std::shared_ptr<Runtime> _runtime;
    std::unique_ptr<EngineDeviceLister> _lister;
};

}  // namespace

std::unique_ptr<MediaEngine> createWebRtcMediaEngine(WebRtcEngineConfig config) {
    return std::make_unique<WebRtcEngine>(std::move(config));
}

void registerWebRtcMediaEngine() {
    registerMediaEngine([] { return createWebRtcMediaEngine(); });
}

}  // namespace vell::media
