#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace vell {

using Millis = std::chrono::milliseconds;

// A running timer; cancelled when the handle is destroyed or reset.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::function<void()> cancel, std::function<bool()> active)
        : _cancel(std::move(cancel)), _active(std::move(active)) {}
    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel();
    // A one-shot timer is inactive once it fired; a periodic one until cancelled.
    bool isActive() const { return _active && _active(); }

private:
    std::function<void()> _cancel;
    std::function<bool()> _active;
};

// The one source of time. Services take a Clock& so tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never jumps; only differences are meaningful.
    virtual qint64 monotonicMs() const = 0;

    // `callback` runs on the event loop after `delay`; never once the handle is gone or
    // `context` (when given) is destroyed.
    [[nodiscard]] virtual TimerHandle singleShot(Millis delay, QObject* context, std::function<void()> callback) = 0;
    [[nodiscard]] virtual TimerHandle periodic(Millis interval, QObject* context, std::function<void()> callback) = 0;

    // Resumes after `delay`.
    QCoro::Task<void> sleep(Millis delay);

    // The process's real clock.
    static Clock& system();
};

// Clock on QTimer and the system time.
class QtClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    TimerHandle singleShot(Millis delay, QObject* context, std::function<void()> callback) override;
    TimerHandle periodic(Millis interval, QObject* context, std::function<void()> callback) override;

private:
    TimerHandle _start(Millis interval, bool repeat, QObject* context, std::function<void()> callback);
};

}  // namespace vell
