/*
 * Declares an engine, the rooms it creates and the one participant each room can own. The
 * participant exists only from connect() until disconnect() or dispose(), and everything about the
 * microphone is kept in it. Remote queries answer with nothing in every state, so callers need no
 * special case for this engine.
 */
#pragma once

// The engine that stands in while no real one is registered: a room connects at once, holds
// only the local participant, publishes a silent microphone and never sees anyone else.
// There are no devices and nothing to capture.

#include "platform/media/media_room.h"

namespace vell::media {

class NullLocalParticipant final : public LocalParticipant {
public:
    explicit NullLocalParticipant(QString identity) : _identity(std::move(identity)) {}
    QString identity() const override { return _identity; }
    QString name() const override { return {}; }
    QString metadata() const override { return {}; }
    std::vector<TrackPublication> trackPublications() const override;
    bool isMicrophoneEnabled() const override { return _micEnabled; }
    QCoro::Task<void> setMicrophoneEnabled(bool enabled, AudioCaptureOptions options) override;
    QCoro::Task<void> unpublishTrack(QString sid) override;
    QCoro::Task<std::optional<double>> microphoneLevel() override;
    QCoro::Task<void> publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options) override;
    QCoro::Task<void> stopScreenShare() override;

private:
    QString _identity;
    // Stays true while muted. _micEnabled is never true unless this is true as well: enabling sets
    // both, and unpublishing clears both.
    bool _micPublished = false;
    bool _micEnabled = false;
};

class NullMediaRoom final : public MediaRoom {
public:
    QCoro::Task<void> connect(QString url, QString token, FastConnectOptions options) override;
    // Null before the first connect() and after disconnect() or dispose(). The room keeps
    // ownership, and a repeated connect() replaces the participant, so a pointer obtained earlier
    // must not be used past any of these calls.
    LocalParticipant* localParticipant() override { return _local.get(); }
    std::vector<RemoteParticipant*> remoteParticipants() override { return {}; }
    RemoteParticipant* remoteParticipant(const QString&) override { return nullptr; }
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> dispose() override;

private:
    std::unique_ptr<NullLocalParticipant> _local;
    // Goes from false to true once and is never reset, which makes disposal final.
    bool _disposed = false;
};

class NullMediaEngine final : public MediaEngine {
public:
    std::shared_ptr<MediaRoom> createRoom(RoomOptions options) override;
    QCoro::Task<std::vector<MediaDevice>> enumerateDevices() override;
    QCoro::Task<void> selectAudioInput(MediaDevice device) override;
    QCoro::Task<void> selectAudioOutput(MediaDevice device) override;
    QCoro::Task<std::shared_ptr<LocalVideoTrack>> createScreenShareTrack(ScreenCaptureOptions options) override;
};

}  // namespace vell::media
