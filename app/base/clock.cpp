/*
 * Runs callbacks and coroutines on QTimer. Both timer kinds go through one helper, which returns a
 * handle holding a cancel and an is-active function. The handle owns the timer's life: dropping it
 * stops the timer, also inside a sleeping coroutine.
 */
#include "base/clock.h"

#include "base/tasks.h"

#include <QElapsedTimer>
#include <QTimer>

namespace vell {

TimerHandle::TimerHandle(TimerHandle&& other) noexcept
    : _cancel(std::exchange(other._cancel, {})), _active(std::exchange(other._active, {})) {}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        _cancel = std::exchange(other._cancel, {});
        _active = std::exchange(other._active, {});
    }
    return *this;
}

void TimerHandle::cancel() {
    _active = {};
    // Emptied before the call, so a second cancel, or the destructor after it, does nothing.
    if (auto cancel = std::exchange(_cancel, {})) cancel();
}

QCoro::Task<void> Clock::sleep(Millis delay) {
    Completion<void> done;
    // The handle lives in the coroutine frame, so destroying a suspended sleep also cancels its
    // timer.
    TimerHandle timer = singleShot(delay, nullptr, [done]() mutable { done.setValue(); });
    co_await done;
}

Clock& Clock::system() {
    static QtClock clock;
    return clock;
}

QDateTime QtClock::now() const { return QDateTime::currentDateTime(); }

qint64 QtClock::monotonicMs() const {
    // Started by the first call, which therefore returns about 0; all QtClock objects share it.
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

TimerHandle QtClock::singleShot(Millis delay, QObject* context, std::function<void()> callback) {
    return _start(delay, false, context, std::move(callback));
}

TimerHandle QtClock::periodic(Millis interval, QObject* context, std::function<void()> callback) {
    return _start(interval, true, context, std::move(callback));
}

TimerHandle QtClock::_start(Millis interval, bool repeat, QObject* context, std::function<void()> callback) {
    // The timer is parented to the context so it dies with it; without one it lives until cancelled.
    auto* timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, repeat, callback = std::move(callback)] {
        // Deferred deletion: the callback is stored in the timer's own connection and must outlive
        // this call.
        if (!repeat) timer->deleteLater();
        callback();
    });
    timer->start();
    // Turns null when the context deletes the timer, so a late cancel touches nothing.
    QPointer<QTimer> guard(timer);
    return TimerHandle([guard] {
                           if (!guard) return;
                           guard->stop();
                           guard->deleteLater();
                       },
                       [guard] { return guard && guard->isActive(); });
}

}  // namespace vell
