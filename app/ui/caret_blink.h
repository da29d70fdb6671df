#pragma once

#include "base/clock.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace vell {

class RunWhileShown;

// A text caret's blink: 0 to 1 and back, repeating while its widget wants a caret (it has the
// focus, a cell is waiting for a digit) and is on screen, stopped otherwise, so no caret ticks
// in a hidden or minimised window. The fade goes in `steps` steps each way and the clock wakes
// once per step, not on every display frame: a thin bar shows no difference between finer
// steps, and each step repaints what lies under the caret, over a moving backdrop with its next
// frame (Backdrop::repaintWithNextFrame). A value member of its widget.
class CaretBlink {
public:
    static constexpr int defaultSteps = 5;

    CaretBlink(QWidget* widget, Millis each, Clock& clock = Clock::system(), int steps = defaultSteps);
    ~CaretBlink();
    CaretBlink(const CaretBlink&) = delete;
    CaretBlink& operator=(const CaretBlink&) = delete;

    // Called on each step of the fade (not on restart(): the owner repaints after an edit).
    void setOnStep(std::function<void()> onStep) { _onStep = std::move(onStep); }
    void setWanted(bool wanted);
    // Back to the start of a blink (after an edit or a caret move), then on.
    void restart();

    // 0 at the start of a blink, then 1 / steps further on each step, to 1 and back.
    double value() const;
    bool isBlinking() const { return _timer.isActive(); }
    Millis stepInterval() const { return _stepInterval; }

private:
    void _apply(bool running, bool fromStart);

    Clock& _clock;
    QPointer<QWidget> _widget;
    Millis _stepInterval;
    int _steps;
    int _step = 0;  // 0 .. 2 * steps - 1 along one blink
    std::function<void()> _onStep;
    TimerHandle _timer;
    QPointer<RunWhileShown> _onScreen;
};

// Qt's own text controls (a QLineEdit's, a QPlainTextEdit's) blink their caret even when it is
// drawn 0 px wide, and each blink repaints what lies under the caret: everything beneath a
// transparent editor. This drops the blink's timer events on `editor`'s control, and only those:
// the control's other timers (the one that ends a triple click) still run.
void dropQtCaretBlink(QWidget* editor);

}  // namespace vell
