#include "webrtc_room.h"

#include <QRandomGenerator>

#include <cmath>

namespace vell::media::engine {

using namespace std::chrono_literals;

void WebRtcRoom::_onLeave(const livekit::LeaveRequest& leave) {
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
void WebRtcRoom::_onLost(livekit::ReconnectReason why, bool rejoin) {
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
Millis WebRtcRoom::retryDelay(int attempt) {
    if (attempt <= 0) return 0ms;
    const double base = std::min(300.0 * std::pow(2.0, attempt - 1), 7000.0);
    return Millis(qint64(base * (0.5 + 0.5 * QRandomGenerator::global()->generateDouble())));
}

QCoro::Task<void> WebRtcRoom::_recover() {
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
QCoro::Task<void> WebRtcRoom::_resume(Millis limit) {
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

void WebRtcRoom::_sendSyncState() {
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
QCoro::Task<void> WebRtcRoom::_restart(Microphone mic) {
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

}  // namespace vell::media::engine
