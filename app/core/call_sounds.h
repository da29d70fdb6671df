#pragma once

#include "platform/sound_player.h"

#include "base/tasks.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vell {

// The four sounds of a direct call: the ring the callee hears and the ring-back the caller
// hears (looping), and one short sound when the call connects and one when it ends.
// Nothing here ever fails towards the caller.
class CallSounds {
public:
    static constexpr const char* ringtone = "sounds/ringtone.wav";
    static constexpr const char* ringback = "sounds/ringback.wav";
    static constexpr const char* connected = "sounds/connected.wav";
    static constexpr const char* ended = "sounds/ended.wav";

    // `enabled` is asked at every start of a sound (the call-sounds setting).
    explicit CallSounds(std::function<bool()> enabled, SoundOutput& output = SoundOutput::system());
    ~CallSounds();
    CallSounds(const CallSounds&) = delete;
    CallSounds& operator=(const CallSounds&) = delete;

    QCoro::Task<void> startLoop(QString asset);
    QCoro::Task<void> playOnce(QString asset);
    // Stops the ring, also one whose asset is still loading: it will not begin afterwards.
    QCoro::Task<void> stopLoop();
    QCoro::Task<void> playRingtone() { return startLoop(QLatin1String(ringtone)); }
    QCoro::Task<void> playRingback() { return startLoop(QLatin1String(ringback)); }
    QCoro::Task<void> playConnected() { return playOnce(QLatin1String(connected)); }
    QCoro::Task<void> playEnded() { return playOnce(QLatin1String(ended)); }
    void dispose();

private:
    struct Channel {
        std::unique_ptr<SoundPlayer> player;
        // Each start takes the next number; a stop or a newer start makes older ones stale.
        Attempts starts;
    };
    QCoro::Task<void> _play(Channel& channel, QString asset, bool looping, double volume);

    std::function<bool()> _enabled;
    SoundOutput& _output;
    Channel _loop;
    Channel _once;
    bool _disposed = false;
    LifeToken _life;
};

}  // namespace vell
