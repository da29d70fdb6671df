#pragma once

#include "base/clock.h"
#include "base/errors.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace vell {

// A result that is set once and awaited by any number of coroutines. Copies share one state.
// The first setValue/setException wins; later ones are ignored (a late result is dropped).
// Waiters resume directly inside the call that completes it, in the order they began waiting.
template <typename T>
class Completion {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Completion() : _state(std::make_shared<State>()) {}

    bool isDone() const { return _state->value.has_value() || _state->error; }

    bool setValue(Stored value = Stored{}) {
        if (isDone()) return false;
        _state->value.emplace(std::move(value));
        _resumeAll();
        return true;
    }
    bool setException(std::exception_ptr error) {
        if (isDone()) return false;
        _state->error = std::move(error);
        _resumeAll();
        return true;
    }

    struct Awaiter {
        std::shared_ptr<typename Completion::State> state;
        bool await_ready() const noexcept { return state->value.has_value() || state->error; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        T await_resume() const {
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>) return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    void _resumeAll() {
        auto state = _state;  // keeps the state alive while waiters run
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto waiter : waiters) waiter.resume();
    }
    std::shared_ptr<State> _state;
};

namespace detail {
template <typename T>
QCoro::Task<void> feed(QCoro::Task<T> task, Completion<T> completion) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            completion.setValue();
        } else {
            completion.setValue(co_await std::move(task));
        }
    } catch (...) {
        completion.setException(std::current_exception());
    }
}

QCoro::Task<void> guarded(QCoro::Task<void> task, const char* what);
void logFailure(const char* what, std::exception_ptr error);
}  // namespace detail

// One operation awaited by many: every awaiter gets the same value or the same failure.
template <typename T>
Completion<T> shareResult(QCoro::Task<T> task) {
    Completion<T> completion;
    detail::feed(std::move(task), completion);
    return completion;
}

// Runs work nobody awaits. Every exception is caught and logged; nothing reaches the loop.
void spawn(QCoro::Task<void> task, const char* what = "background task");

template <typename T>
    requires(!std::is_void_v<T>)
void spawn(QCoro::Task<T> task, const char* what = "background task") {
    spawn([](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)), what);
}

// Awaits `task` for at most `limit` in total; past it throws DeadlineExceeded. The operation
// itself runs on and its late result is dropped.
template <typename T>
QCoro::Task<T> withDeadline(QCoro::Task<T> task, Millis limit, Clock& clock = Clock::system()) {
    Completion<T> result;
    detail::feed(std::move(task), result);
    TimerHandle timer;
    if (!result.isDone()) {
        timer = clock.singleShot(limit, nullptr, [result]() mutable {
            result.setException(std::make_exception_ptr(DeadlineExceeded()));
        });
    }
    co_return co_await result;
}

// Waits for `signal` of `sender`; true when it came, false after `limit` or when the
// sender was destroyed first.
template <typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender* sender, Signal signal, Millis limit, Clock& clock = Clock::system()) {
    Completion<bool> done;
    QObject guard;
    QObject::connect(sender, signal, &guard, [done]() mutable { done.setValue(true); });
    QObject::connect(sender, &QObject::destroyed, &guard, [done]() mutable { done.setValue(false); });
    TimerHandle timer = clock.singleShot(limit, &guard, [done]() mutable { done.setValue(false); });
    co_return co_await done;
}

// Tells a suspended coroutine whether the object that started it still exists.
// Hold a LifeToken as a member; take watch() before a co_await and test it after.
class LifeToken {
public:
    class Watch {
    public:
        explicit Watch(std::weak_ptr<char> alive) : _alive(std::move(alive)) {}
        explicit operator bool() const { return !_alive.expired(); }

    private:
        std::weak_ptr<char> _alive;
    };

    LifeToken() : _alive(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;
    Watch watch() const { return Watch(_alive); }

private:
    std::shared_ptr<char> _alive;
};

// Numbers operations that a newer one can overtake (a join, a load, a sign-out).
class Attempts {
public:
    quint64 next() { return ++_current; }
    bool isCurrent(quint64 attempt) const { return attempt == _current; }
    // Makes every attempt taken so far stale.
    void invalidate() { ++_current; }

private:
    quint64 _current = 0;
};

}  // namespace vell
