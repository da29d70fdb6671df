#include "ui/tick_while_shown.h"

#include "ui/run_while_shown.h"

#include <QWidget>

namespace vell {

TickWhileShown::TickWhileShown(QWidget* widget, Clock& clock, Millis period, std::function<void()> tick)
    : QObject(widget), _clock(clock), _period(period), _tick(std::move(tick)) {
    _shown = new RunWhileShown(widget, [this](bool) { _update(false); });
    _update(false);
}

void TickWhileShown::setWanted(bool wanted) {
    if (wanted == _wanted) return;
    _wanted = wanted;
    _update(false);
}

void TickWhileShown::restart() { _update(true); }

void TickWhileShown::_update(bool restart) {
    // The helper reports its first state from its constructor, before it is stored here.
    const bool run = _wanted && _shown && _shown->isRunning();
    if (!run || restart) _timer.cancel();
    if (run && !_timer.isActive()) _timer = _clock.periodic(_period, this, [this] { _tick(); });
}

}  // namespace vell
