#pragma once

// The protocol's terms in ours: qualities, sources, disconnect reasons; the errors of a join or
// resume attempt; the answer edit that turns DTX on.

#include "platform/media/media_room.h"
#include "signal.pb.h"

#include <string>

namespace vell::media::engine {

// Asks the receiver of an answer to use DTX on the Opus stream it sends back to us... and the
// sender side: libwebrtc's Opus encoder follows "usedtx=1" in the remote description.
std::string withDtx(std::string sdp);
ConnectionQuality qualityOf(livekit::ConnectionQuality quality);
TrackSource sourceOf(livekit::TrackSource source);
DisconnectReason reasonOf(livekit::DisconnectReason reason);
inline QString str(const std::string& text) { return QString::fromStdString(text); }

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

}  // namespace vell::media::engine
