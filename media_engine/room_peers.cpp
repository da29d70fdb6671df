/*
 * Builds the publisher and subscriber peer connections, follows their state and runs the offer and
 * answer exchange for the publisher. _negotiatePublisher keeps offers in single file and
 * _offerOnce carries one of them through to the applied answer. Candidates from the service are
 * held until the remote description is set, then flushed. Waits and callbacks can outlive a
 * connection, so they compare a saved generation or connection with the current one before they
 * touch shared state.
 */
#include "webrtc_room.h"

namespace vell::media::engine {

using namespace std::chrono_literals;

void WebRtcRoom::_makePeer(Peer& peer, Target target, const webrtc::PeerConnectionInterface::RTCConfiguration& config) {
    peer = Peer();
    PcEvents events;
    // _closePeers raises the member, so a callback made under generation 4 does nothing once the
    // room is at 5.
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
    // The connection gets only a raw pointer to the observer, so the peer owns it and must keep it
    // for as long as the connection can call back.
    peer.observer = std::make_unique<PcObserver>(_poster, std::move(events), _runtime->loopbackOnly);
    auto result = _runtime->factory->CreatePeerConnectionOrError(config, webrtc::PeerConnectionDependencies(peer.observer.get()));
    // On failure pc stays null and nothing is thrown; the caller has to check it, as _join does.
    if (result.ok()) peer.pc = result.MoveValue();
}

void WebRtcRoom::_onPeerState(Target target, webrtc::PeerConnectionInterface::PeerConnectionState state) {
    using State = webrtc::PeerConnectionInterface::PeerConnectionState;
    Peer& peer = _peer(target);
    peer.state = state;
    if (state == State::kConnected) {
        peer.connected.setValue();
        peer.lostTimer.cancel();
        return;
    }
    // A settled completion would let the next waiter through at once, so it is replaced when the
    // path goes down. One still pending is kept, and its waiters are released by the next
    // kConnected.
    if (peer.connected.isDone()) peer.connected = Completion<void>();
    const auto why = target == Target::publisher ? livekit::RR_PUBLISHER_FAILED : livekit::RR_SUBSCRIBER_FAILED;
    // Before connect() has finished, a failure is not a loss to recover from; the wait in _join
    // runs into its deadline instead.
    if (!_connectedOnce) return;
    if (state == State::kFailed) return _onLost(why);
    // A disconnected path often comes back by itself; one that stays down is lost.
    if (state == State::kDisconnected && !peer.lostTimer.isActive()) {
        // The grace period runs from the first disconnect, since an active timer is not restarted.
        // When it fires, the state is read again, because the path may have moved on or been
        // replaced.
        const quint64 generation = _generation;
        peer.lostTimer = Clock::system().singleShot(_runtime->limits.mediaGrace, &_context, [this, target, generation, why] {
            if (generation == _generation && _peer(target).state != State::kConnected) _onLost(why);
        });
    }
}

// Waits until a peer connection is up again.
QCoro::Task<void> WebRtcRoom::_awaitMedia(Peer& peer, Millis limit) {
    if (peer.state == webrtc::PeerConnectionInterface::PeerConnectionState::kConnected) co_return;
    // The local handle keeps this wait on the completion that was current when it began, even if
    // the member is replaced meanwhile.
    Completion<void> connected = peer.connected;
    try {
        co_await withDeadline(awaitDone(connected), limit);
    } catch (const DeadlineExceeded&) {
        throw RecoveryError(DisconnectReason::mediaFailure, QStringLiteral("media connection not restored"));
    }
}

// One offer at a time; a request that comes meanwhile runs once more after it, and its
// caller waits for that round. Only the last round's failure counts: an offer that an ICE
// restart overtook may fail on its own.
QCoro::Task<void> WebRtcRoom::_negotiatePublisher(bool iceRestart) {
    // The wish is stored in a member so that a call which only queues still gets its ICE restart:
    // the next offer takes the flag and clears it.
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
        // Requests made during one offer share a single further round: three of them set the same
        // flag, and one more offer serves them all.
        _negotiateAgain = false;
        failure = nullptr;
        try {
            co_await _offerOnce(std::exchange(_iceRestart, false));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive || generation != _generation) break;
    } while (_negotiateAgain && _publisher.pc);
    // After a close these members belong to newer connections, so a stale round leaves them alone.
    // Otherwise they are reset before the round is settled, so that a caller woken by it can start
    // a new one.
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

QCoro::Task<void> WebRtcRoom::_offerOnce(bool iceRestart) {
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
    // The new completion is in place before the offer goes out, so the answer finds it however
    // soon it arrives.
    _publisherAnswer = Completion<std::string>();
    Completion<std::string> answered = _publisherAnswer;
    livekit::SignalRequest request;
    request.mutable_offer()->set_type("offer");
    request.mutable_offer()->set_sdp(offer);
    _sendAwaitingAnswer(request);
    std::string answer = co_await withDeadline(awaitCompletion(answered), kRequestLimit);
    // The connection may have been closed or replaced during the wait, and this answer fits only
    // the one that made the offer.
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

void WebRtcRoom::_onTrickle(const livekit::TrickleRequest& trickle) {
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
    const QString candidate = json.value(u"candidate").toString();
    // Malformed JSON ends here too: it parses to an empty object, which gives an empty candidate.
    if (candidate.isEmpty() || !signal::keepsCandidate(candidate.toStdString(), _runtime->loopbackOnly)) return;
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::IceCandidateInterface> ice(webrtc::CreateIceCandidate(
        json.value(u"sdpMid").toString().toStdString(), json.value(u"sdpMLineIndex").toInt(), candidate.toStdString(), &error));
    if (!ice) return;
    Peer& peer = trickle.target() == livekit::SUBSCRIBER ? _subscriber : _publisher;
    if (!peer.pc) return;
    // WebRTC rejects candidates while there is no remote description, so early ones wait for
    // _flushCandidates.
    if (!peer.remoteSet) {
        peer.pendingCandidates.push_back(std::move(ice));
        return;
    }
    peer.pc->AddIceCandidate(std::move(ice), [](webrtc::RTCError) {});
}

// Needs a non-null pc; both callers set remoteSet just before, so later candidates bypass the
// queue.
void WebRtcRoom::_flushCandidates(Peer& peer) {
    for (auto& candidate : peer.pendingCandidates) peer.pc->AddIceCandidate(std::move(candidate), [](webrtc::RTCError) {});
    peer.pendingCandidates.clear();
}

}  // namespace vell::media::engine
