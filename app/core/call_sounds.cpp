/*
 * Plays call sounds on two independent channels, one looping and one for single sounds, so a
 * connect sound does not cut the ring. Each start stops its channel's previous sound, loads the
 * asset asynchronously and plays only if still current.
 */
#include "core/call_sounds.h"

namespace vell {

CallSounds::CallSounds(std::function<bool()> enabled, SoundOutput& output)
    : _enabled(std::move(enabled)), _output(output) {}

CallSounds::~CallSounds() { dispose(); }

QCoro::Task<void> CallSounds::_play(Channel& channel, QString asset, bool looping, double volume) {
    if (_disposed || (_enabled && !_enabled())) co_return;
    if (!channel.player) channel.player = _output.createPlayer();
    const quint64 start = channel.starts.next();
    channel.player->stop();
    channel.player->setLooping(looping);
    channel.player->setVolume(volume);
    // Taken before the wait, since the object may be destroyed while the asset loads; `alive` is
    // then tested first, before any member or the channel is touched.
    const auto alive = _life.watch();
    const bool ready = co_await channel.player->load(asset);
    // A stop or a newer sound came while the asset loaded: this one must not begin now.
    if (!alive || _disposed || !ready || !channel.starts.isCurrent(start) || !channel.player) co_return;
    channel.player->play();
}

QCoro::Task<void> CallSounds::startLoop(QString asset) { return _play(_loop, std::move(asset), true, 0.9); }

QCoro::Task<void> CallSounds::playOnce(QString asset) { return _play(_once, std::move(asset), false, 0.8); }

QCoro::Task<void> CallSounds::stopLoop() {
    _loop.starts.invalidate();
    if (_loop.player) _loop.player->stop();
    co_return;
}

void CallSounds::dispose() {
    if (_disposed) return;
    _disposed = true;
    _loop.starts.invalidate();
    _once.starts.invalidate();
    _loop.player.reset();
    _once.player.reset();
}

}  // namespace vell
