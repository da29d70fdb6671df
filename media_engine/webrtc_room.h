#pragma once

// A media room over libwebrtc: one signalling session with the service, a publisher and a
// subscriber peer connection, the local tracks and the remote participants. Its parts live in
// their own files: room_session.cpp (connect, the signalling and its answers, closing),
// room_peers.cpp (the peer connections and the publisher's offers), room_subscriber.cpp (the
// service's offers and the remote tracks they bring), local_tracks.cpp (microphone and screen),
// remote_participants.cpp, room_levels.cpp (levels, speakers, connection quality) and
// room_recovery.cpp (a lost call resumed, rejoined or ended). Loop thread only.

#include "engine_runtime.h"
#include "loop_bridge.h"
#include "participants.h"
#include "peer_observers.h"
#include "screen_capture.h"
#include "signal_client.h"
#include "signal_terms.h"

#include "base/clock.h"
#include "base/tasks.h"

#include <api/peer_connection_interface.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vell::media::engine {

inline constexpr Millis kSignalLimit{10000};   // opening signalling and the join answer
inline constexpr Millis kIceLimit{15000};      // a peer connection reaching connected
inline constexpr Millis kRequestLimit{10000};  // a published track, an answer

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

    QCoro::Task<void> connect(QString url, QString token, FastConnectOptions fast) override;
    LocalParticipant* localParticipant() override { return _joined ? &_local : nullptr; }
    std::vector<RemoteParticipant*> remoteParticipants() override;
    RemoteParticipant* remoteParticipant(const QString& identity) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> dispose() override;

    // ---- used by the local participant ----
    QCoro::Task<void> enableMicrophone(bool enabled, AudioCaptureOptions options);
    QCoro::Task<void> unpublish(QString sid);
    QCoro::Task<std::optional<double>> micLevel();
    const Microphone& microphone() const { return _mic; }
    const Screen& screen() const { return _screen; }
    QCoro::Task<void> publishScreen(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options);
    QCoro::Task<void> stopScreen();

private:
    // ---- the signalling session (room_session.cpp) ----
    Completion<livekit::SignalResponse> _openSignal(const QString& resumeSid, livekit::ReconnectReason why);
    void _sendAwaitingAnswer(const livekit::SignalRequest& request);
    void _failSignalWaits(const std::exception_ptr& error);
    static void addIceServers(webrtc::PeerConnectionInterface::RTCConfiguration& config,
                              const google::protobuf::RepeatedPtrField<livekit::ICEServer>& servers);
    QCoro::Task<void> _join();
    void _onResponse(const livekit::SignalResponse& response);
    void _beginSession();
    void _endCall(DisconnectReason reason);
    void _closePeers();
    void _closeCall();
    void _teardown();

    // ---- the peer connections (room_peers.cpp) ----
    void _makePeer(Peer& peer, Target target, const webrtc::PeerConnectionInterface::RTCConfiguration& config);
    Peer& _peer(Target target) { return target == Target::publisher ? _publisher : _subscriber; }
    void _onPeerState(Target target, webrtc::PeerConnectionInterface::PeerConnectionState state);
    QCoro::Task<void> _awaitMedia(Peer& peer, Millis limit);
    QCoro::Task<void> _negotiatePublisher(bool iceRestart);
    QCoro::Task<void> _offerOnce(bool iceRestart);
    void _onTrickle(const livekit::TrickleRequest& trickle);
    void _flushCandidates(Peer& peer);

    // ---- local tracks (local_tracks.cpp) ----
    QCoro::Task<void> _publishMicrophone(AudioCaptureOptions options);
    QCoro::Task<livekit::TrackInfo> _requestTrack(livekit::SignalRequest request, QString what);
    void _dropPendingTrack(const std::string& cid);
    void _preferVideoCodec(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver, const QString& name);
    void _preferRed(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver);

    // ---- the subscriber (room_subscriber.cpp) ----
    QCoro::Task<void> _answerSubscriber(std::string offer);
    void _onRemoteTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver);
    void _attachPending();
    void _onRemoteTrackRemoved(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver);

    // ---- remote participants (remote_participants.cpp) ----
    RemoteParticipantImpl* _remoteBySid(const std::string& sid);
    QString _identityOf(const std::string& sid);
    void _addRemote(const livekit::ParticipantInfo& info, bool announce);
    void _onParticipant(const livekit::ParticipantInfo& info);

    // ---- levels, speakers and quality (room_levels.cpp) ----
    void _onSpeakers(const livekit::SpeakersChanged& changed);
    void _deliverSpeakers();
    void _onQuality(const livekit::ConnectionQualityInfo& update);

    // ---- losing and ending (room_recovery.cpp) ----
    void _onLeave(const livekit::LeaveRequest& leave);
    void _onLost(livekit::ReconnectReason why, bool rejoin = false);
    static Millis retryDelay(int attempt);
    QCoro::Task<void> _recover();
    QCoro::Task<void> _resume(Millis limit);
    void _sendSyncState();
    QCoro::Task<void> _restart(Microphone mic);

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
};

}  // namespace vell::media::engine
