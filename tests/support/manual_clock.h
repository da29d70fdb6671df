#pragma once

#include "base/clock.h"

#include <map>
#include <memory>
#include <optional>

namespace vell::test {

// A clock that moves only when told. advance() fires every timer that falls due, in order of
// due time (ties in the order they were started), re-arming periodic ones.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 monotonicMs() const override { return _elapsedMs; }
    TimerHandle singleShot(Millis delay, QObject* context, std::function<void()> callback) override;
    TimerHandle periodic(Millis interval, QObject* context, std::function<void()> callback) override;

    void advance(Millis by);
    void setNow(const QDateTime& wallTime);
    // Timers still waiting to fire.
    std::size_t pendingTimers() const;
    // How long until the latest-due timer fires (none without timers): shows that a wait
    // was re-armed.
    std::optional<Millis> lastDueIn() const;

private:
    struct Timer {
        qint64 dueMs;
        qint64 intervalMs;  // 0 for a one-shot
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> callback;
    };
    TimerHandle _add(Millis delay, bool repeat, QObject* context, std::function<void()> callback);

    QDateTime _start;
    qint64 _elapsedMs = 0;
    quint64 _nextId = 0;
    std::shared_ptr<std::map<quint64, Timer>> _timers = std::make_shared<std::map<quint64, Timer>>();
};

}  // namespace vell::test
