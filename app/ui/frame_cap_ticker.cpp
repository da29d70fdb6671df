#include "ui/frame_cap_ticker.h"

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
    if (!_timer.isActive()) _timer = _clock.periodic(_frame, _context, [this] { _onFrame(); });
}

void FrameCapTicker::_onFrame() {
    const qint64 elapsed = _clock.monotonicMs() - _startMs;
    if (elapsed - _lastAcceptedMs < _cap.count()) return;
    _lastAcceptedMs = elapsed;
    _onTick(Millis(elapsed));
}

}  // namespace vell
