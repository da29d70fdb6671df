/*
 * Keeps test time as a start moment plus elapsed milliseconds, with pending timers in a map by id.
 * Starting a timer only stores it; callbacks run inside advance(), which steps from one due time
 * to the next. The handles given out look their timer up by id, so cancelling is just erasing the
 * entry.
 */
#include "support/manual_clock.h"

namespace vell::test {

ManualClock::ManualClock(QDateTime start) : _start(std::move(start)) {}

QDateTime ManualClock::now() const { return _start.addMSecs(_elapsedMs); }

// Moves the start, not the elapsed time, so timers keep their remaining wait. With 5000 ms
// elapsed, setting 12:00:00 stores 11:59:55 as the start.
void ManualClock::setNow(const QDateTime& wallTime) { _start = wallTime.addMSecs(-_elapsedMs); }

TimerHandle ManualClock::singleShot(Millis delay, QObject* context, std::function<void()> callback) {
    return _add(delay, false, context, std::move(callback));
}

TimerHandle ManualClock::periodic(Millis interval, QObject* context, std::function<void()> callback) {
    return _add(interval, true, context, std::move(callback));
}

TimerHandle ManualClock::_add(Millis delay, bool repeat, QObject* context, std::function<void()> callback) {
    const quint64 id = ++_nextId;
    // Negative delays count as 0. A periodic interval is at least 1 ms: with 0 the timer would
    // stay due and advance() would never end.
    const qint64 ms = std::max<qint64>(0, delay.count());
    (*_timers)[id] = Timer{_elapsedMs + ms, repeat ? std::max<qint64>(1, ms) : 0, QPointer<QObject>(context),
                           context != nullptr, std::move(callback)};
    // Weak, so a handle that outlives the clock finds nothing to erase.
    std::weak_ptr<std::map<quint64, Timer>> weak = _timers;
    return TimerHandle([weak, id] { if (auto timers = weak.lock()) timers->erase(id); },
                       [weak, id] {
                           auto timers = weak.lock();
                           return timers && timers->count(id) > 0;
                       });
}

void ManualClock::advance(Millis by) {
    const qint64 target = _elapsedMs + std::max<qint64>(0, by.count());
    for (;;) {
        // The earliest due timer; ids break ties so start order is kept.
        auto next = _timers->end();
        for (auto it = _timers->begin(); it != _timers->end(); ++it) {
            if (it->second.hasContext && !it->second.context) continue;
            if (next == _timers->end() || it->second.dueMs < next->second.dueMs) next = it;
        }
        if (next == _timers->end() || next->second.dueMs > target) break;
        _elapsedMs = std::max(_elapsedMs, next->second.dueMs);
        // The callback is copied and the map updated before the call, because the callback may
        // cancel its own timer or start others, and `next` may then be invalid. A 40 ms periodic
        // timer under advance(100) fires at 40 and 80 and stays due at 120.
        std::function<void()> callback = next->second.callback;
        if (next->second.intervalMs > 0) {
            next->second.dueMs += next->second.intervalMs;
        } else {
            _timers->erase(next);
        }
        callback();
    }
    // Timers whose context died never fire; forget them.
    std::erase_if(*_timers, [](const auto& entry) { return entry.second.hasContext && !entry.second.context; });
    _elapsedMs = target;
}

std::size_t ManualClock::pendingTimers() const { return _timers->size(); }

std::optional<Millis> ManualClock::lastDueIn() const {
    std::optional<qint64> last;
    for (const auto& [id, timer] : *_timers) {
        if (!last || timer.dueMs > *last) last = timer.dueMs;
    }
    if (!last) return std::nullopt;
    return Millis(*last - _elapsedMs);
}

}  // namespace vell::test
