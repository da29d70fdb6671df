/*
 * Models a call with no media engine behind it. Connecting a room builds a local participant from
 * the token alone, and the microphone is just two flags from which the track list and the level
 * are derived. Those flags live in the participant, so leaving the room discards them and a later
 * connect starts with nothing published.
 */
#include "platform/media/null_media.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vell::media {

namespace {

const QString micSid = QStringLiteral("null-microphone");

// The identity a media token grants: its payload's subject; a fixed name when unreadable.
QString identityOf(const QString& token) {
    const QStringList parts = token.split(u'.');
    // A token of three dot-separated parts has its payload in the middle one. "a.b" splits into
    // two parts and falls through to "local", as does a payload that is not JSON, since it parses
    // to an empty object with an empty subject.
    if (parts.size() == 3) {
        const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
        const QJsonObject claims = QJsonDocument::fromJson(payload).object();
        const QString subject = claims.value(QLatin1String("sub")).toString();
        if (!subject.isEmpty()) return subject;
    }
    return QStringLiteral("local");
}

}  // namespace

std::vector<TrackPublication> NullLocalParticipant::trackPublications() const {
    if (!_micPublished) return {};
    TrackPublication mic;
    mic.sid = micSid;
    mic.kind = TrackKind::audio;
    mic.source = TrackSource::microphone;
    mic.hasTrack = true;
    return {mic};
}

QCoro::Task<void> NullLocalParticipant::setMicrophoneEnabled(bool enabled, AudioCaptureOptions) {
    if (enabled) _micPublished = true;
    // Disabling only mutes. After true then false the track is still listed by
    // trackPublications(), and only unpublishTrack() withdraws it.
    _micEnabled = enabled && _micPublished;
    co_return;
}

QCoro::Task<void> NullLocalParticipant::unpublishTrack(QString sid) {
    if (sid == micSid) {
        _micPublished = false;
        _micEnabled = false;
    }
    co_return;
}

QCoro::Task<std::optional<double>> NullLocalParticipant::microphoneLevel() {
    // No value means the microphone is off or unpublished, while 0.0 is the level of an enabled
    // but silent one.
    if (!_micEnabled) co_return std::nullopt;
    co_return 0.0;
}

QCoro::Task<void> NullLocalParticipant::publishVideoTrack(std::shared_ptr<LocalVideoTrack>, VideoPublishOptions) {
    throw MediaError(QStringLiteral("no media engine: nothing can be published"));
    // Never reached, but its presence makes this a coroutine, so the exception is kept in the task
    // and rethrown to whoever awaits it, not thrown at the call itself.
    co_return;
}

QCoro::Task<void> NullLocalParticipant::stopScreenShare() { co_return; }

QCoro::Task<void> NullMediaRoom::connect(QString, QString token, FastConnectOptions options) {
    // Only dispose() sets this flag, so a room that was merely disconnected can connect again.
    if (_disposed) throw MediaError(QStringLiteral("room disposed"));
    _local = std::make_unique<NullLocalParticipant>(identityOf(token));
    if (options.microphone) co_await _local->setMicrophoneEnabled(true, {});
}

QCoro::Task<void> NullMediaRoom::disconnect() {
    _local.reset();
    co_return;
}

QCoro::Task<void> NullMediaRoom::dispose() {
    _disposed = true;
    closeEvents();
    _local.reset();
    co_return;
}

std::shared_ptr<MediaRoom> NullMediaEngine::createRoom(RoomOptions) { return std::make_shared<NullMediaRoom>(); }

QCoro::Task<std::vector<MediaDevice>> NullMediaEngine::enumerateDevices() { co_return std::vector<MediaDevice>{}; }

QCoro::Task<void> NullMediaEngine::selectAudioInput(MediaDevice) { co_return; }

QCoro::Task<void> NullMediaEngine::selectAudioOutput(MediaDevice) { co_return; }

QCoro::Task<std::shared_ptr<LocalVideoTrack>> NullMediaEngine::createScreenShareTrack(ScreenCaptureOptions) {
    throw MediaError(QStringLiteral("no media engine: screens cannot be captured"));
    co_return std::shared_ptr<LocalVideoTrack>();
}

}  // namespace vell::media
