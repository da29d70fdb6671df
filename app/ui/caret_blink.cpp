#include "ui/caret_blink.h"

#include "ui/run_while_shown.h"

namespace vell {

CaretBlink::CaretBlink(QWidget* widget, Animation::Millis each) : _blink(each) {
    _onScreen = new RunWhileShown(widget, [this](bool running) { _apply(running, false); }, {.wanted = false});
}

CaretBlink::~CaretBlink() {
    // The helper is the widget's child and outlives this member; it must not call back.
    delete _onScreen.data();
}

void CaretBlink::setWanted(bool wanted) {
    if (_onScreen) _onScreen->setWanted(wanted);
}

void CaretBlink::restart() { _apply(_onScreen && _onScreen->isRunning(), true); }

void CaretBlink::_apply(bool running, bool fromStart) {
    if (!running) {
        if (_blink.isRepeating()) _blink.stop();
        return;
    }
    if (fromStart || !_blink.isRepeating()) _blink.repeat(true);
}

}  // namespace vell
