#pragma once

#include "base/clock.h"

#include <QObject>

#include <functional>

class QWidget;

namespace vell {

class RunWhileShown;

// A periodic tick for a widget that only runs while the widget is on screen (RunWhileShown's
// rule: not hidden, not in a minimised window) and its owner wants it. A window hidden in the
// tray then wakes nothing; each show starts a full period again. Owned by the widget.
class TickWhileShown : public QObject {
public:
    TickWhileShown(QWidget* widget, Clock& clock, Millis period, std::function<void()> tick);

    // Off: no tick until it is wanted again (a countdown that ended). Starts wanted.
    void setWanted(bool wanted);
    // Wanted and shown: the period starts again now.
    void restart();
    bool isTicking() const { return _timer.isActive(); }

private:
    void _apply(bool running, bool restart);

    Clock& _clock;
    Millis _period;
    std::function<void()> _tick;
    RunWhileShown* _shown = nullptr;
    TimerHandle _timer;
};

}  // namespace vell
