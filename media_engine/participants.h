#pragma once

// The room's participants as the app sees them: the remote ones with their tracks, and the local
// one, whose calls the room carries out.

#include "signal.pb.h"
#include "video_frames.h"

#include "platform/media/media_room.h"

#include <api/rtp_receiver_interface.h>
#include <rtc_base/thread.h>

#include <map>
#include <string>
#include <vector>

namespace vell::media::engine {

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

    QString identity() const override;
    QString name() const override;
    QString metadata() const override;
    std::vector<TrackPublication> trackPublications() const override;
    void setVolume(const QString& publicationSid, double volume) override;
    static void applyVolume(RemoteTrack& track);
};

class WebRtcRoom;

class LocalParticipantImpl : public LocalParticipant {
public:
    explicit LocalParticipantImpl(WebRtcRoom& room) : _room(room) {}
    livekit::ParticipantInfo info;

    QString identity() const override;
    QString name() const override;
    QString metadata() const override;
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

}  // namespace vell::media::engine
