#include "ui/caret_blink.h"

#include "ui/backdrop.h"
#include "ui/run_while_shown.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimerEvent>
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
        // Over a moving backdrop the step shows with its next frame.
        if (_onStep) Backdrop::repaintWithNextFrame(_widget, _onStep);
    });
}

namespace {

// Tells the blink by its interval, half the flash time, among the control's timers. When the
// double click interval is the same, the two cannot be told apart and the blink is left to run.
class QtBlinkFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Timer) return false;
        const int blink = QGuiApplication::styleHints()->cursorFlashTime() / 2;
        if (blink <= 0 || blink == QGuiApplication::styleHints()->mouseDoubleClickInterval()) return false;
        const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(watched->thread());
        if (!dispatcher) return false;
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(watched)) {
            if (timer.timerId == id) return timer.interval == blink;
        }
        return false;
    }
};

}  // namespace

void dropQtCaretBlink(QWidget* editor) {
    for (QObject* child : editor->children()) {
        if (child->inherits("QWidgetLineControl") || child->inherits("QWidgetTextControl")) {
            child->installEventFilter(new QtBlinkFilter(editor));
        }
    }
}

}  // namespace vell
