#include "ui/frame_cap_ticker.h"

#include <algorithm>

namespace vell {

FrameCapTicker::FrameCapTicker(Clock& clock, QObject* context, std::function<void(Millis)> onTick, Millis frame,
                               Millis cap)
    : _clock(clock), _context(context), _onTick(std::move(onTick)), _frame(frame), _cap(cap) {}

void FrameCapTicker::start() {
    if (_started) return;
    _started = true;
    _startMs = _clock.monotonicMs();
    _lastAcceptedMs = 0;
    _arm();
}

void FrameCapTicker::setMuted(bool muted) {
    if (_muted == muted) return;
    _muted = muted;
    _arm();
}

void FrameCapTicker::_arm() {
    if (!_started || _muted) {
        _timer.cancel();
        return;
    }
    if (_timer.isActive()) return;
    _timer = _clock.periodic(_frame, _context, [this] { _onFrame(); });
    _firstFrameMs = _clock.monotonicMs();
}

void FrameCapTicker::_onFrame() {
    // A display frame counts at its own time, not at the moment it is delivered: counted late
    // (held up by a paint), the next frame would fall short of the cap and the animation would
    // wait a whole display frame more, now and then, at random.
    const qint64 frame = std::max<qint64>(1, _frame.count());
    const qint64 now = _clock.monotonicMs();
    const qint64 elapsed = _firstFrameMs + (now - _firstFrameMs) / frame * frame - _startMs;
    if (elapsed - _lastAcceptedMs < _cap.count()) return;
    _lastAcceptedMs = elapsed;
    _onTick(Millis(elapsed));
}

}  // namespace vell
