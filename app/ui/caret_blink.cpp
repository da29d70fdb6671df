#include "ui/caret_blink.h"

#include "ui/run_while_shown.h"

namespace vell {

CaretBlink::CaretBlink(QWidget* widget, Animation::Millis each) : _blink(each) {
    _onScreen = new RunWhileShown(widget, [this](bool) { _sync(false); });
}

CaretBlink::~CaretBlink() {
    // The helper is the widget's child and outlives this member; it must not call back.
    delete _onScreen.data();
}

void CaretBlink::setWanted(bool wanted) {
    _wanted = wanted;
    _sync(false);
}

void CaretBlink::restart() { _sync(true); }

void CaretBlink::_sync(bool fromStart) {
    const bool blinking = _wanted && _onScreen && _onScreen->isRunning();
    if (!blinking) {
        if (_blink.isRepeating()) _blink.stop();
        return;
    }
    if (fromStart || !_blink.isRepeating()) _blink.repeat(true);
}

}  // namespace vell
