/*
 * Exercises the coroutine helpers that share a result, set a deadline, wait for a signal, detach
 * work and tell whether an owner still lives. A typical case starts a task, which runs at once up
 * to its first suspension, moves the manual clock, and then uses runTask to collect the value or
 * exception. The order of these steps matters, since much of what is tested happens before anyone
 * collects.
 */
#include "base/tasks.h"

#include "support/manual_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace vell {
namespace {

using namespace std::chrono_literals;

// Takes its own copy, which lives in the coroutine frame; copies share one result, so setting the
// original resumes all waiters.
QCoro::Task<int> awaitValue(Completion<int> c) { co_return co_await c; }

TEST(Completion, FirstResultWinsAndEveryWaiterGetsIt) {
    Completion<int> c;
    auto a = awaitValue(c);
    auto b = awaitValue(c);
    EXPECT_TRUE(c.setValue(7));
    EXPECT_FALSE(c.setValue(8));
    EXPECT_FALSE(c.setException(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_EQ(test::runTask(std::move(a)), 7);
    EXPECT_EQ(test::runTask(std::move(b)), 7);
}

QCoro::Task<int> failAfter(test::ManualClock& clock, int* runs) {
    // Counted before the first suspension, so a second start would show at once.
    ++*runs;
    co_await clock.sleep(100ms);
    throw std::runtime_error("refresh failed");
}

TEST(SharedResult, FailureReachesEveryAwaiterAndTheOperationRunsOnce) {
    test::ManualClock clock;
    int runs = 0;
    Completion<int> shared = shareResult(failAfter(clock, &runs));
    std::vector<QCoro::Task<int>> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(awaitValue(shared));
    clock.advance(100ms);
    EXPECT_EQ(runs, 1);
    for (auto& waiter : waiters) EXPECT_THROW(test::runTask(std::move(waiter)), std::runtime_error);
}

QCoro::Task<int> slowValue(test::ManualClock& clock, Millis delay, bool* finished) {
    co_await clock.sleep(delay);
    *finished = true;
    co_return 42;
}

TEST(Deadline, FiresWhileTheOperationRunsOnAndDropsTheLateResult) {
    test::ManualClock clock;
    bool finished = false;
    // The limit passes at 1 s and the guarded task fails. Another 4 s bring the clock to 5 s,
    // where the operation itself ends and sets the flag, while its 42 goes nowhere.
    auto guarded = withDeadline(slowValue(clock, 5s, &finished), 1s, clock);
    clock.advance(1s);
    EXPECT_THROW(test::runTask(std::move(guarded)), DeadlineExceeded);
    EXPECT_FALSE(finished);
    clock.advance(4s);
    EXPECT_TRUE(finished) << "the operation itself is not cancelled";
}

TEST(Deadline, PassesTheValueWhenInTime) {
    test::ManualClock clock;
    bool finished = false;
    auto guarded = withDeadline(slowValue(clock, 500ms, &finished), 1s, clock);
    clock.advance(500ms);
    EXPECT_EQ(test::runTask(std::move(guarded)), 42);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the deadline timer is cancelled once the value came";
}

// A Q_OBJECT class inside a .cpp needs its generated code included, hence the .moc line at the
// end.
class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

TEST(WaitForSignal, TrueOnSignalFalseOnTimeoutOrDestroyedSender) {
    test::ManualClock clock;
    Emitter emitter;
    // The wait must connect right here, not when it is awaited: the signal is emitted on the next
    // line, before runTask.
    auto arrives = waitForSignal(&emitter, &Emitter::fired, 1s, clock);
    Q_EMIT emitter.fired();
    EXPECT_TRUE(test::runTask(std::move(arrives)));

    auto times_out = waitForSignal(&emitter, &Emitter::fired, 1s, clock);
    clock.advance(1s);
    Q_EMIT emitter.fired();  // too late
    EXPECT_FALSE(test::runTask(std::move(times_out)));

    auto doomed = std::make_unique<Emitter>();
    auto destroyed = waitForSignal(doomed.get(), &Emitter::fired, 1s, clock);
    // Destroying the sender ends the wait at once; the clock does not move.
    doomed.reset();
    EXPECT_FALSE(test::runTask(std::move(destroyed)));
}

QCoro::Task<void> throwsLater(test::ManualClock& clock) {
    co_await clock.sleep(10ms);
    throw std::logic_error("nobody awaits this");
}

TEST(Spawn, SwallowsExceptionsOfUnawaitedWork) {
    test::ManualClock clock;
    spawn(throwsLater(clock), "test work");
    EXPECT_NO_THROW(clock.advance(10ms));
    // Throws before any suspension. The co_return after it is not reached, but it makes the lambda
    // a coroutine, so the exception lands in the task.
    spawn([]() -> QCoro::Task<int> { throw std::runtime_error("at once"); co_return 1; }());
}

QCoro::Task<void> touchAfterSleep(test::ManualClock& clock, const LifeToken& token, bool* touched) {
    // The watch is taken before the suspension, because the token may be gone afterwards. After
    // the sleep only the watch is read, not the reference.
    auto alive = token.watch();
    co_await clock.sleep(10ms);
    if (alive) *touched = true;
}

TEST(LifeToken, TellsASuspendedCoroutineItsOwnerIsGone) {
    test::ManualClock clock;
    bool touched = false;
    auto owner = std::make_unique<LifeToken>();
    spawn(touchAfterSleep(clock, *owner, &touched));
    owner.reset();
    clock.advance(10ms);
    EXPECT_FALSE(touched);
}

TEST(Attempts, OnlyTheNewestAttemptIsCurrent) {
    Attempts attempts;
    const auto first = attempts.next();
    const auto second = attempts.next();
    EXPECT_FALSE(attempts.isCurrent(first));
    EXPECT_TRUE(attempts.isCurrent(second));
    // Leaves no attempt current without starting a new one.
    attempts.invalidate();
    EXPECT_FALSE(attempts.isCurrent(second));
}

}  // namespace
}  // namespace vell

#include "tasks_test.moc"
