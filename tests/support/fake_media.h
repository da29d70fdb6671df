#pragma once

// A media engine for tests: every awaited operation passes a named gate that the test can
// hold open, release or make fail; every call is recorded in order; events are fired by the
// test. Operation names are the method names ("connect", "setMicrophoneEnabled", ...).

#include "platform/media/media_room.h"

#include "base/tasks.h"

#include <QHash>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace vell::test {

class MediaGates {
public:
    // Later calls of `op` wait until it is released.
    void hold(const QString& op) { _gate(op).held = true; }
    // Lets every waiting call of `op` go on, in the order they came; later calls pass.
    void release(const QString& op);
    // The next call of `op` throws MediaError (after waiting, when held).
    void failNext(const QString& op, int times = 1);
    int waiting(const QString& op) const;
    QCoro::Task<void> pass(QString op);

private:
    struct Gate {
        bool held = false;
        int failures = 0;
        std::deque<Completion<void>> waiters;
    };
    Gate& _gate(const QString& op) { return _gates[op]; }
    std::map<QString, Gate> _gates;
};

class FakeMediaEngine;

class FakeVideoTrack final : public media::LocalVideoTrack {
    Q_OBJECT
public:
    explicit FakeVideoTrack(QString sid) : _sid(std::move(sid)) {}
    QString sid() const override { return _sid; }
    QImage lastFrame() const override { return _last; }
    void stop() override { ++stops; }
    void push(const QImage& image) {
        _last = image;
        Q_EMIT frame(image);
    }
    int stops = 0;

private:
    QString _sid;
    QImage _last;
};

class FakeLocalParticipant final : public media::LocalParticipant {
public:
    FakeLocalParticipant(FakeMediaEngine& engine, QString identity) : _engine(engine), _identity(std::move(identity)) {}
    QString identity() const override { return _identity; }
    QString name() const override { return displayName; }
    QString metadata() const override { return metadataText; }
    std::vector<media::TrackPublication> trackPublications() const override { return publications; }
    bool isMicrophoneEnabled() const override { return micEnabled; }
    QCoro::Task<void> setMicrophoneEnabled(bool enabled, media::AudioCaptureOptions options) override;
    QCoro::Task<void> unpublishTrack(QString sid) override;
    QCoro::Task<std::optional<double>> microphoneLevel() override;
    QCoro::Task<void> publishVideoTrack(std::shared_ptr<media::LocalVideoTrack> track,
                                        media::VideoPublishOptions options) override;
    QCoro::Task<void> stopScreenShare() override;

    bool hasMicPublication() const;

    QString displayName;
    QString metadataText;
    std::vector<media::TrackPublication> publications;
    bool micEnabled = false;
    // Enabling the microphone publishes its track (when there is none yet).
    bool enablePublishes = true;
    std::optional<double> level;
    std::vector<media::AudioCaptureOptions> captureOptions;  // of every enable or disable
    std::vector<media::VideoPublishOptions> videoPublishOptions;

private:
    FakeMediaEngine& _engine;
    QString _identity;
    int _nextSid = 0;
};

class FakeRemoteParticipant final : public media::RemoteParticipant {
public:
    FakeRemoteParticipant(QString identity, QString name, QString metadata)
        : _identity(std::move(identity)), displayName(std::move(name)), metadataText(std::move(metadata)) {}
    QString identity() const override { return _identity; }
    QString name() const override { return displayName; }
    QString metadata() const override { return metadataText; }
    std::vector<media::TrackPublication> trackPublications() const override { return publications; }
    void setVolume(const QString& sid, double volume) override { volumes[sid] = volume; }

    // An audio publication with its track.
    void addAudio(const QString& sid);
    // A screen share; with a track only when subscribed and allowed.
    std::shared_ptr<FakeVideoTrack> addScreenShare(const QString& sid, bool subscribed = true, bool allowed = true);

private:
    QString _identity;

public:
    QString displayName;
    QString metadataText;
    std::vector<media::TrackPublication> publications;
    QHash<QString, double> volumes;  // by publication sid
};

class FakeMediaRoom final : public media::MediaRoom {
public:
    FakeMediaRoom(FakeMediaEngine& engine, media::RoomOptions options) : options(std::move(options)), _engine(engine) {}

    QCoro::Task<void> connect(QString url, QString token, media::FastConnectOptions fastConnect) override;
    media::LocalParticipant* localParticipant() override { return local.get(); }
    std::vector<media::RemoteParticipant*> remoteParticipants() override;
    media::RemoteParticipant* remoteParticipant(const QString& identity) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> dispose() override;

    FakeRemoteParticipant* addRemote(const QString& identity, const QString& name = {}, const QString& metadata = {});
    void removeRemote(const QString& identity);
    FakeRemoteParticipant* remote(const QString& identity);
    // Delivers an event as the engine would.
    void fire(const media::RoomEvent& event) { deliver(event); }

    media::RoomOptions options;
    std::optional<media::FastConnectOptions> fastConnect;
    // Identity of the local participant created by connect.
    QString localIdentity = QStringLiteral("me");
    bool micOnConnect = true;
    std::unique_ptr<FakeLocalParticipant> local;
    std::vector<std::unique_ptr<FakeRemoteParticipant>> remotes;
    bool connected = false;
    bool disposed = false;

private:
    FakeMediaEngine& _engine;
};

class FakeMediaEngine final : public media::MediaEngine {
public:
    std::shared_ptr<media::MediaRoom> createRoom(media::RoomOptions options) override;
    QCoro::Task<std::vector<media::MediaDevice>> enumerateDevices() override;
    QCoro::Task<void> selectAudioInput(media::MediaDevice device) override;
    QCoro::Task<void> selectAudioOutput(media::MediaDevice device) override;
    QCoro::Task<std::shared_ptr<media::LocalVideoTrack>> createScreenShareTrack(media::ScreenCaptureOptions options) override;

    // Replaces the device list and tells the listeners.
    void changeDevices(std::vector<media::MediaDevice> list) {
        devices = std::move(list);
        deliverDeviceChange();
    }
    // The newest room; null before the first.
    FakeMediaRoom* room() const { return rooms.empty() ? nullptr : rooms.back().get(); }
    int callCount(const QString& prefix) const;

    MediaGates gates;
    QStringList calls;
    std::vector<std::shared_ptr<FakeMediaRoom>> rooms;
    std::vector<media::MediaDevice> devices;
    std::optional<media::MediaDevice> selectedInput, selectedOutput;
    std::vector<media::ScreenCaptureOptions> screenCaptures;
    std::vector<std::shared_ptr<FakeVideoTrack>> screenTracks;
    bool failCreateRoom = false;
    // Rooms made from now on publish the microphone as they connect.
    bool micOnConnect = true;
};

}  // namespace vell::test
