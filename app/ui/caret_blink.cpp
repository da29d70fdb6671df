#include "ui/caret_blink.h"

#include "ui/run_while_shown.h"

#include <QWidget>

#include <algorithm>

namespace vell {

CaretBlink::CaretBlink(QWidget* widget, Millis each, Clock& clock, int steps)
    : _clock(clock), _widget(widget), _stepInterval(std::max<Millis::rep>(1, each.count() / std::max(1, steps))),
      _steps(std::max(1, steps)) {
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

double CaretBlink::value() const {
    const int fromEnd = _step <= _steps ? _step : 2 * _steps - _step;
    return double(fromEnd) / double(_steps);
}

void CaretBlink::_apply(bool running, bool fromStart) {
    if (!running) {
        _timer.cancel();
        return;
    }
    if (!fromStart && _timer.isActive()) return;
    _step = 0;
    _timer = _clock.periodic(_stepInterval, _widget, [this] {
        _step = (_step + 1) % (2 * _steps);
        if (_onStep) _onStep();
    });
}

}  // namespace vell
