#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>

namespace vell {

// One player of short sound assets (QSoundEffect here). Never throws: an asset that cannot be
// loaded, or a machine without an audio output, plays nothing.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Loads `asset` (a path under the asset folder, "sounds/ringtone.wav"); completes with
    // whether it can be played. Loading the asset already loaded completes at once.
    virtual QCoro::Task<bool> load(QString asset) = 0;
    // Repeat until stopped, or play once and release.
    virtual void setLooping(bool looping) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual std::unique_ptr<SoundPlayer> createPlayer() = 0;

    // QSoundEffect over the bundled assets.
    static SoundOutput& system();
};

}  // namespace vell
