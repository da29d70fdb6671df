#pragma once

#include "ui/animation.h"

#include <QPointer>

class QWidget;

namespace vell {

class RunWhileShown;

// A text caret's blink: 0 to 1 and back, repeating while its widget wants a caret (it has the
// focus, a cell is waiting for a digit) and is on screen, stopped otherwise, so no caret ticks
// in a hidden or minimised window. A value member of the widget it belongs to.
class CaretBlink {
public:
    CaretBlink(QWidget* widget, Animation::Millis each);
    ~CaretBlink();
    CaretBlink(const CaretBlink&) = delete;
    CaretBlink& operator=(const CaretBlink&) = delete;

    void setWanted(bool wanted);
    // Back to the start of a blink (after an edit or a caret move), then on.
    void restart();

    // 0 at the start of a blink.
    double value() const { return _blink.value(); }
    bool isBlinking() const { return _blink.isRepeating(); }
    Animation& animation() { return _blink; }

private:
    void _apply(bool running, bool fromStart);

    Animation _blink;
    QPointer<RunWhileShown> _onScreen;
};

}  // namespace vell
