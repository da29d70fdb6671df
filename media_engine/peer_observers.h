/*
 * Turns libwebrtc's callbacks into closures queued for the loop. Each callback first reduces its
 * arguments to values or counted references, and each closure carries its own copy of the handlers
 * or the completion, so it does not depend on the observer still existing when it runs. Connection
 * events end in the `PcEvents` handlers, while the outcome of creating or setting a description
 * ends in a `Completion`. A closed poster drops what it is given, so a completion still open by
 * then has to be failed from elsewhere, as `OpenResults::close()` does.
 */
#pragma once

// libwebrtc's observers of a peer connection and of its asynchronous calls: each hands what it
// got to the loop through the room's poster.

#include "loop_bridge.h"
#include "signal.pb.h"
#include "signal_codec.h"

#include <api/jsep.h>
#include <api/peer_connection_interface.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace vell::media::engine {

// ---- peer connection plumbing ----------------------------------------------------------

enum class Target { publisher = livekit::PUBLISHER, subscriber = livekit::SUBSCRIBER };

// `candidate` and `state` must be set, because the observer calls them unchecked and an empty
// `std::function` throws. `track` and `trackRemoved` may stay empty.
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
    // The candidate stays libwebrtc's own, so it is turned into text here and only the text
    // crosses to the loop.
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
        std::string sdp;
        candidate->ToString(&sdp);
        // A candidate filtered out here never reaches the handler.
        if (!signal::keepsCandidate(sdp, _loopbackOnly)) return;
        // The keys are those of the standard JSON form of an ICE candidate.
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
        // The captured reference keeps the transceiver alive until the closure has run or is
        // dropped.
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
        // `OnSuccess` receives ownership of the description, so it is freed here once its text has
        // been taken.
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

// Serves both local and remote descriptions, since either call reports a single error value that
// is ok on success.
class SetObserver : public webrtc::SetLocalDescriptionObserverInterface, public webrtc::SetRemoteDescriptionObserverInterface {
public:
    SetObserver(std::shared_ptr<Poster> poster, Completion<void> done) : _poster(std::move(poster)), _done(done) {}
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { _complete(error); }
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { _complete(error); }

private:
    void _complete(const webrtc::RTCError& error) {
        // The error does not outlive the callback, so its outcome and message are copied before
        // posting.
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

}  // namespace vell::media::engine
