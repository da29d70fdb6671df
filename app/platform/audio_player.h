#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace vell {

// Where a player stands.
enum class PlayerState { stopped, playing, paused, completed };

// Plays one audio file from an address. Every call returns at once; what follows arrives as
// signals on the thread that made the player. A file that cannot be played (an unreachable
// address, an unknown format, no output device) ends in failed().
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Plays `url` from its start.
    virtual void play(const QUrl& url) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Moves to `positionMs`; a paused player stays paused there.
    virtual void seek(qint64 positionMs) = 0;
    // Stops and lets go of the file and the output; the player is not used again.
    virtual void release() = 0;

Q_SIGNALS:
    void stateChanged(vell::PlayerState state);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // Played to the end (the state then reads completed).
    void completed();
    void failed();
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

// Qt Multimedia's player on the default output.
std::unique_ptr<AudioPlayer> makeSystemAudioPlayer();

}  // namespace vell
