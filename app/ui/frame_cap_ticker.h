#pragma once

#include "base/clock.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vell {

// Calls back at most once per `cap` of the clock's monotonic time, on display frames that come
// every `frame`, with the time since start() at the frame (the frame's own time: one delivered
// late still counts when it was due). Muted, it requests no frames and calls nothing; the
// elapsed time keeps counting from start(), so unmuting continues at the current time.
class FrameCapTicker {
public:
    static constexpr Millis displayFrame{16};
    static constexpr Millis defaultCap{32};

    FrameCapTicker(Clock& clock, QObject* context, std::function<void(Millis elapsed)> onTick,
                   Millis frame = displayFrame, Millis cap = defaultCap);

    void start();
    void setMuted(bool muted);
    bool isMuted() const { return _muted; }
    bool isTicking() const { return _timer.isActive(); }

private:
    void _arm();
    void _onFrame();

    Clock& _clock;
    QPointer<QObject> _context;
    std::function<void(Millis)> _onTick;
    Millis _frame;
    Millis _cap;
    bool _started = false;
    bool _muted = false;
    qint64 _startMs = 0;
    qint64 _lastAcceptedMs = 0;
    qint64 _firstFrameMs = 0;  // when the display frames were last requested: their times count from here
    TimerHandle _timer;
};

}  // namespace vell
