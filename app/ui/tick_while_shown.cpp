/*
 * Runs a periodic timer only while RunWhileShown reports running, with each start, stop and
 * restart going through _apply.
 */
#include "ui/tick_while_shown.h"

#include "ui/run_while_shown.h"

#include <QWidget>

namespace vell {

TickWhileShown::TickWhileShown(QWidget* widget, Clock& clock, Millis period, std::function<void()> tick)
    : QObject(widget), _clock(clock), _period(period), _tick(std::move(tick)) {
    _shown = new RunWhileShown(widget, [this](bool running) { _apply(running, false); });
}

void TickWhileShown::setWanted(bool wanted) { _shown->setWanted(wanted); }

void TickWhileShown::restart() { _apply(_shown->isRunning(), true); }

void TickWhileShown::_apply(bool running, bool restart) {
    if (!running || restart) _timer.cancel();
    // An active timer is kept, so a repeated running report does not shift its period.
    if (running && !_timer.isActive()) _timer = _clock.periodic(_period, this, [this] { _tick(); });
}

}  // namespace vell
