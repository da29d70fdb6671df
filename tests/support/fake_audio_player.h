#pragma once

#include "platform/audio_player.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace vell::test {

// A player that records what it was asked and answers as a test tells it: play, pause and
// resume report their state at once, unless `failOnPlay` makes play fail.
class FakeAudioPlayer final : public AudioPlayer {
public:
    void play(const QUrl& url) override {
        record(QStringLiteral("play ") + url.toString());
        if (failOnPlay) {
            Q_EMIT failed();
            return;
        }
        Q_EMIT positionChanged(0);
        Q_EMIT stateChanged(PlayerState::playing);
    }
    void pause() override {
        record(QStringLiteral("pause"));
        Q_EMIT stateChanged(PlayerState::paused);
    }
    void resume() override {
        record(QStringLiteral("resume"));
        Q_EMIT stateChanged(PlayerState::playing);
    }
    void seek(qint64 positionMs) override {
        record(QStringLiteral("seek %1").arg(positionMs));
        Q_EMIT positionChanged(positionMs);
    }
    void release() override {
        record(QStringLiteral("release"));
        released = true;
    }

    // Playback as the system reports it.
    void reportDuration(qint64 ms) { Q_EMIT durationChanged(ms); }
    void reportPosition(qint64 ms) { Q_EMIT positionChanged(ms); }
    void finish() {
        Q_EMIT stateChanged(PlayerState::completed);
        Q_EMIT completed();
    }

    QStringList calls;
    bool failOnPlay = false;
    bool released = false;
    // Every player's calls, in one list that outlives them.
    std::shared_ptr<QStringList> log;

private:
    void record(const QString& call) {
        calls << call;
        if (log) *log << call;
    }
};

// Makes fake players and keeps a pointer to each (they die with their bubble).
struct FakeAudioPlayers {
    AudioPlayerFactory factory() {
        return [this] {
            auto player = std::make_unique<FakeAudioPlayer>();
            player->failOnPlay = failNext;
            player->log = log;
            made.push_back(player.get());
            return player;
        };
    }
    std::vector<FakeAudioPlayer*> made;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    bool failNext = false;
};

}  // namespace vell::test
