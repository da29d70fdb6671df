/*
 * Maps the service's enums to the program's own and edits an SDP text to switch on Opus DTX. Each
 * function depends on its argument alone, and values without a counterpart become `unknown`.
 */
#include "signal_terms.h"

#include <QRegularExpression>

namespace vell::media::engine {

// Finds the payload type of the first Opus rtpmap line, then extends the fmtp line of that type.
// Without either line the description comes back unchanged.
std::string withDtx(std::string sdp) {
    QString text = QString::fromStdString(sdp);
    static const QRegularExpression opus(QStringLiteral("a=rtpmap:(\\d+) opus/48000/2"));
    const auto match = opus.match(text);
    if (!match.hasMatch()) return sdp;
    const QString pt = match.captured(1);
    // The space after the number matters: type 11 must not match the line of type 111.
    const QRegularExpression fmtp(QStringLiteral("a=fmtp:%1 ([^\\r\\n]*)").arg(pt));
    const auto line = fmtp.match(text);
    // Skipping a line that already has the setting makes a second pass harmless. Otherwise
    // "minptime=10;useinbandfec=1" becomes "minptime=10;useinbandfec=1;usedtx=1".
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
    // Protobuf enums can carry numbers this build has no name for; they land here too.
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


// Several reasons fold into one: a deleted and a closed room both read as roomDeleted, a closed
// signal and a connection timeout as signalClosed.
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

}  // namespace vell::media::engine
