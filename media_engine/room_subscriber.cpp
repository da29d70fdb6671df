/*
 * Takes in the service's media: answers its offers on the subscriber connection and ties each
 * arriving receiver to a known participant's track. A receiver can arrive before the participant
 * or track it belongs to is known, so _onRemoteTrack parks it in _pendingReceivers and
 * _attachPending binds it once both are found.
 */
#include "webrtc_room.h"

namespace vell::media::engine {

using namespace std::chrono_literals;

QCoro::Task<void> WebRtcRoom::_answerSubscriber(std::string offer) {
    auto alive = _life.watch();
    // A wait that outlives the room ends here later: the threads must outlive `pc`.
    const std::shared_ptr<Runtime> runtime = _runtime;
    auto pc = _subscriber.pc;
    if (!pc) co_return;
    webrtc::SdpParseError error;
    auto remote = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, offer, &error);
    // An offer that cannot be parsed is dropped, and the service gets no answer to it.
    if (!remote) co_return;
    auto setRemote = _results.make<void>();
    pc->SetRemoteDescription(std::move(remote), rtc::make_ref_counted<SetObserver>(_poster, setRemote));
    co_await withDeadline(awaitDone(setRemote), kRequestLimit);
    // A rejoin may have put a new connection in _subscriber during the wait. Marking that one as
    // having a remote description would let candidates through too early.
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

void WebRtcRoom::_onRemoteTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) {
    const auto streams = receiver->stream_ids();
    if (streams.empty()) return;
    const QString stream = str(streams.front());
    // The first stream id holds both sids: "PA_1|TR_2" gives participant PA_1 and track TR_2. With
    // plain "PA_1" the second part is empty and the receiver's own track id is used.
    const QString participantSid = stream.section(u'|', 0, 0);
    QString trackSid = stream.section(u'|', 1, 1);
    if (trackSid.isEmpty() && receiver->track()) trackSid = str(receiver->track()->id());
    _pendingReceivers[trackSid.toStdString()] = {participantSid.toStdString(), receiver};
    _attachPending();
}

void WebRtcRoom::_attachPending() {
    for (auto it = _pendingReceivers.begin(); it != _pendingReceivers.end();) {
        RemoteParticipantImpl* owner = _remoteBySid(it->second.first);
        auto track = owner ? owner->tracks.find(it->first) : decltype(owner->tracks.end()){};
        if (!owner || track == owner->tracks.end()) {
            // The entry stays for a later call, when its participant or track may have become
            // known.
            ++it;
            continue;
        }
        track->second.receiver = it->second.second;
        track->second.signaling = _runtime->signaling.get();
        auto media = it->second.second->track();
        // Only video gets a wrapper object here; audio needs just the receiver and the volume
        // applied below.
        if (media && media->kind() == webrtc::MediaStreamTrackInterface::kVideoKind) {
            track->second.video = AttachedVideo(std::make_shared<RemoteVideoTrack>(
                str(it->first), rtc::scoped_refptr<webrtc::VideoTrackInterface>(static_cast<webrtc::VideoTrackInterface*>(media.get()))));
        }
        RemoteParticipantImpl::applyVolume(track->second);
        // Identity and sid are copied out before the erase, which invalidates the entry they are
        // read from.
        const QString identity = owner->identity();
        const QString sid = str(it->first);
        it = _pendingReceivers.erase(it);
        deliver(TrackSubscribed{identity, sid});
    }
}

// The track stays listed under its participant with no receiver, so _sendSyncState leaves it out
// of the subscribed sids and a new receiver can be attached to it later.
void WebRtcRoom::_onRemoteTrackRemoved(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) {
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

}  // namespace vell::media::engine
