/*
 * Opens, joins and closes a call. connect() begins a session, and _join opens signalling, takes
 * the join answer, builds both peers, negotiates the publisher and waits for its media. Signalling
 * messages arrive in _onResponse, which settles the completion a coroutine is waiting on or starts
 * the matching handler. Closing fails the pending completions, so suspended coroutines wake with
 * an error instead of sitting out their deadlines. _session tells one call from the next, while
 * _generation tells one pair of connections from the next within a call.
 */
#include "webrtc_room.h"

namespace vell::media::engine {

using namespace std::chrono_literals;

QCoro::Task<void> WebRtcRoom::connect(QString url, QString token, FastConnectOptions fast) {
    if (_disposed) throw MediaError(QStringLiteral("room disposed"));
    if (_joined) throw MediaError(QStringLiteral("room already connected"));
    _beginSession();
    _url = url;
    _token = token;
    auto alive = _life.watch();
    co_await _join();
    if (!alive) co_return;
    // A microphone that cannot be published is only logged; the call goes on without it.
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
    _connectedOnce = true;  // later losses reconnect instead of failing
}

// The pointers remain owned by _remotes, which a rejoin clears, so a caller must not keep them
// across a wait.
std::vector<RemoteParticipant*> WebRtcRoom::remoteParticipants() {
    std::vector<RemoteParticipant*> out;
    for (auto& remote : _remotes) out.push_back(remote.get());
    return out;
}

RemoteParticipant* WebRtcRoom::remoteParticipant(const QString& identity) {
    for (auto& remote : _remotes)
        if (remote->identity() == identity) return remote.get();
    return nullptr;
}

// The leave is sent first, while signalling is still open. Raising the session and setting
// _leaving make a running _recover stop at its next check. Unlike _endCall, this delivers no
// RoomDisconnected.
QCoro::Task<void> WebRtcRoom::disconnect() {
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

QCoro::Task<void> WebRtcRoom::dispose() {
    _teardown();
    co_return;
}

// Opens signalling: a join, or with the participant's sid a resume. The result is the
// service's first answer (a join or a reconnect response); a leave or a close refuses it.
Completion<livekit::SignalResponse> WebRtcRoom::_openSignal(const QString& resumeSid, livekit::ReconnectReason why) {
    _opening.setException(std::make_exception_ptr(MediaError(QStringLiteral("signalling reopened"))));
    _opening = Completion<livekit::SignalResponse>();
    Completion<livekit::SignalResponse> opening = _opening;
    // The handlers of the previous opening go first; otherwise each resume or rejoin would add
    // another pair and one message would be handled several times. The new ones are connected
    // before open(), so no early signal is missed.
    QObject::disconnect(&_signal, nullptr, &_context, nullptr);
    QObject::connect(&_signal, &SignalClient::response, &_context, [this](const livekit::SignalResponse& r) { _onResponse(r); });
    QObject::connect(&_signal, &SignalClient::closed, &_context, [this, opening](const QString& reason) mutable {
        const auto error = std::make_exception_ptr(RecoveryError(DisconnectReason::signalClosed, QStringLiteral("signalling closed: ") + reason));
        // The captured handle belongs to this opening. The waits fail before _onLost runs, so an
        // attempt already under way ends with this reason, while _onLost itself does nothing
        // during such an attempt.
        opening.setException(error);
        _failSignalWaits(error);
        _onLost(livekit::RR_SIGNAL_DISCONNECTED);
    });
    _signal.open(_url, _token, resumeSid, int(why));
    return opening;
}

// A request whose answer the caller then waits for; without signalling none would come.
void WebRtcRoom::_sendAwaitingAnswer(const livekit::SignalRequest& request) {
    if (!_signal.isOpen()) throw RecoveryError(DisconnectReason::signalClosed, QStringLiteral("signalling closed"));
    _signal.send(request);
}

// Nothing that needs the service comes once signalling is gone: a join or resume waiting for
// an answer, a track or its media connection fails now with the real reason.
void WebRtcRoom::_failSignalWaits(const std::exception_ptr& error) {
    _publisherAnswer.setException(error);
    // The map is emptied before its entries fail, so code woken by a failure cannot change the
    // container being walked.
    for (auto& [cid, pending] : std::exchange(_pendingTracks, {})) pending.setException(error);
    for (Peer* peer : {&_publisher, &_subscriber}) {
        // Media that is already up is left alone: it can outlast the signalling connection, and a
        // resume builds on it.
        if (peer->connected.isDone()) continue;
        peer->connected.setException(error);
        peer->connected = Completion<void>();
    }
}

void WebRtcRoom::addIceServers(webrtc::PeerConnectionInterface::RTCConfiguration& config,
                          const google::protobuf::RepeatedPtrField<livekit::ICEServer>& servers) {
    // The list is replaced, not extended, because _resume passes the stored configuration in
    // again.
    config.servers.clear();
    for (const auto& server : servers) {
        webrtc::PeerConnectionInterface::IceServer ice;
        ice.urls.assign(server.urls().begin(), server.urls().end());
        ice.username = server.username();
        ice.password = server.credential();
        config.servers.push_back(ice);
    }
}

// Serves both the first connect and a rejoin. A timeout or error while waiting closes the call
// before it is thrown, so the next attempt starts from nothing.
QCoro::Task<void> WebRtcRoom::_join() {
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
    // The wait may have outlived the room, so this check comes before any member is written.
    if (!alive || _disposed) throw MediaError(QStringLiteral("room disposed"));
    _local.info = join.participant();
    _remotes.clear();
    for (const auto& other : join.other_participants()) _addRemote(other, false);
    _pingInterval = join.ping_interval();
    _pingTimeout = join.ping_timeout();
    // Only an explicit DISABLED rules out resuming; an unset field allows it. When it is ruled
    // out, _recover goes straight to a rejoin.
    _resumable = join.client_configuration().resume_connection() != livekit::DISABLED;
    _signal.startPings(_pingInterval, _pingTimeout);
    _runtime->gatherFor(signal::isLoopback(_url));
    webrtc::PeerConnectionInterface::RTCConfiguration config;
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    config.bundle_policy = webrtc::PeerConnectionInterface::kBundlePolicyMaxBundle;
    config.rtcp_mux_policy = webrtc::PeerConnectionInterface::kRtcpMuxPolicyRequire;
    config.continual_gathering_policy = webrtc::PeerConnectionInterface::GATHER_CONTINUALLY;
    addIceServers(config, join.ice_servers());
    // Kept for _resume, which swaps in new ICE servers and applies the result to the live
    // connections.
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
        // Only the publisher is waited for. The subscriber is negotiated separately, when the
        // service sends its own offer.
        co_await withDeadline(awaitDone(_publisher.connected), kIceLimit);
    } catch (const DeadlineExceeded&) {
        if (alive) _closeCall();
        throw RecoveryError(DisconnectReason::mediaFailure, QStringLiteral("media connection not established"));
    } catch (...) {
        if (alive) _closeCall();
        throw;
    }
}

void WebRtcRoom::_onResponse(const livekit::SignalResponse& response) {
    switch (response.message_case()) {
    case livekit::SignalResponse::kJoin:
    case livekit::SignalResponse::kReconnect: _opening.setValue(response); break;
    // This settles the completion of the latest offer, as _offerOnce installs a new one each time.
    case livekit::SignalResponse::kAnswer: _publisherAnswer.setValue(response.answer().sdp()); break;
    case livekit::SignalResponse::kOffer: spawn(_answerSubscriber(response.offer().sdp()), "media: subscriber answer"); break;
    case livekit::SignalResponse::kTrickle: _onTrickle(response.trickle()); break;
    case livekit::SignalResponse::kUpdate:
        for (const auto& info : response.update().participants()) _onParticipant(info);
        break;
    case livekit::SignalResponse::kTrackPublished: {
        auto it = _pendingTracks.find(response.track_published().cid());
        // An answer for an unknown cid, such as one whose wait was already given up, is ignored.
        if (it == _pendingTracks.end()) break;
        Completion<livekit::TrackInfo> done = it->second;
        _pendingTracks.erase(it);
        done.setValue(response.track_published().track());
        break;
    }
    case livekit::SignalResponse::kSpeakersChanged: _onSpeakers(response.speakers_changed()); break;
    case livekit::SignalResponse::kConnectionQuality:
        for (const auto& update : response.connection_quality().updates()) _onQuality(update);
        break;
    // Later resumes and rejoins open signalling with this newer token instead of the one given to
    // connect().
    case livekit::SignalResponse::kRefreshToken: _token = str(response.refresh_token()); break;
    case livekit::SignalResponse::kLeave: _onLeave(response.leave()); break;
    // Only a request to mute is followed; an unmute request changes nothing.
    case livekit::SignalResponse::kMute:
        // The service asks to mute our own track.
        if (_mic.track && response.mute().sid() == _mic.sid && response.mute().muted()) spawn(enableMicrophone(false, _mic.options));
        break;
    default: break;
    }
}

// A room may connect again after a disconnect: nothing of the last call's state carries over,
// and what still runs for it sees the session change and stops.
void WebRtcRoom::_beginSession() {
    ++_session;
    _leaving = false;
    _connectedOnce = false;
    _reconnecting = false;
    _restartNext = false;
    _resumable = true;
    _lostWhy = livekit::RR_UNKNOWN;
    _speakers.clear();
    // Without this, a first speaker list equal to the last call's final one would be held back by
    // _deliverSpeakers.
    _lastSpeakers.clear();
}

void WebRtcRoom::_endCall(DisconnectReason reason) {
    if (_disposed || _leaving) return;
    // Set before closing, so that failures caused by the close cannot start a recovery, and a
    // second call returns without another event.
    _leaving = true;
    _closeCall();
    deliver(RoomDisconnected{reason});
}

void WebRtcRoom::_closePeers() {
    // Raised before anything is closed, so callbacks set off by Close() already count as stale.
    ++_generation;
    // _recover took its own copy of the microphone beforehand, from which _restart publishes it
    // again.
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
        // The connection is closed and released before its observer is destroyed, since it refers
        // to the observer by raw pointer.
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

void WebRtcRoom::_closeCall() {
    _signal.close();  // says nothing: a join or resume still opening learns it here
    _opening.setException(std::make_exception_ptr(MediaError(QStringLiteral("signalling closed"))));
    _closePeers();
    // From here connect() is accepted again, unless the room is disposed.
    _joined = false;
}

void WebRtcRoom::_teardown() {
    if (_disposed) return;
    // Set first, so that _onLost and _endCall return early while the rest is taken down. It is not
    // reset here, which makes a second call harmless and lets connect() refuse the room.
    _disposed = true;
    closeEvents();
    _poster->close();
    _closeCall();
    _remotes.clear();
    // Ends waits on results made through _results, such as the retry pause in _recover, which
    // takes the error as the room having closed.
    _results.close(QStringLiteral("room closed"));
}

}  // namespace vell::media::engine
