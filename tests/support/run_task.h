#pragma once

#include "base/tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vell::test {

// Waits for the next events (at most about 10 ms) and handles them, without spinning:
// processEvents with a time limit never sleeps, so a timer bounds the wait instead.
inline void pumpEventsOnce() {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until `task` finishes (or `limit` of real time passes, which fails the
// test by throwing). Returns its value and rethrows its exception.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    Completion<T> done;
    detail::feed(std::move(task), done);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done.isDone()) {
        if (elapsed.elapsed() > limit.count()) throw std::runtime_error("runTask: time limit passed");
        pumpEventsOnce();
    }
    // The completion is done, so awaiting it inside a fresh task resumes at once.
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    [](Completion<T> c, auto& out, std::exception_ptr& err) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await c;
                out = 0;
            } else {
                out = co_await c;
            }
        } catch (...) {
            err = std::current_exception();
        }
    }(done, value, error);
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Processes events until `predicate` holds or `limit` passes; returns whether it held.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!predicate()) {
        if (elapsed.elapsed() > limit.count()) return false;
        pumpEventsOnce();
    }
    return true;
}

// Delivers what is already queued (Broadcast items, deleteLater, queued slots).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Handles events until no new request has reached `http` (a scripted server) for 15 rounds in
// a row, then what is left: chained loads have all been answered.
template <typename Server>
void settleRequests(const Server& http) {
    std::size_t seen = 0;
    for (int quiet = 0; quiet < 15;) {
        pumpEventsOnce();
        if (http.requests().size() == seen) {
            ++quiet;
        } else {
            seen = http.requests().size();
            quiet = 0;
        }
    }
    drainEvents();
}

}  // namespace vell::test
