/*
 * Exercises timers on two clocks: a manual one, whose time moves when a test calls advance, and
 * the system one, which needs a running event loop. The manual cases start timers, step the time
 * and compare what the callbacks recorded; the system cases really wait, through runTask. A timer
 * stops when its handle goes, so the tests keep the handles in named variables.
 */
#include "support/manual_clock.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, DueTimersFireInDueOrderWithTiesInStartOrder) {
    test::ManualClock clock;
    QStringList fired;
    auto late = clock.singleShot(300ms, nullptr, [&] { fired << QStringLiteral("late"); });
    auto tieA = clock.singleShot(100ms, nullptr, [&] { fired << QStringLiteral("tieA"); });
    auto tieB = clock.singleShot(100ms, nullptr, [&] { fired << QStringLiteral("tieB"); });
    auto tick = clock.periodic(120ms, nullptr, [&] { fired << QStringLiteral("tick@%1").arg(clock.monotonicMs()); });
    // One millisecond short of the 300 ms timer. The ties fire at 100, the periodic timer at 120
    // and 240, and its next turn at 360 lies beyond both steps of this test.
    clock.advance(299ms);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("tieA"), QStringLiteral("tieB"), QStringLiteral("tick@120"),
                                 QStringLiteral("tick@240")}));
    EXPECT_TRUE(late.isActive());
    clock.advance(1ms);
    EXPECT_EQ(fired.back(), QStringLiteral("late"));
    EXPECT_FALSE(late.isActive());
    EXPECT_TRUE(tick.isActive());
}

TEST(ManualClock, CancelledOrContextlessTimersDoNotFire) {
    test::ManualClock clock;
    int fired = 0;
    auto cancelled = clock.singleShot(10ms, nullptr, [&] { ++fired; });
    cancelled.cancel();
    auto context = std::make_unique<QObject>();
    auto orphan = clock.periodic(10ms, context.get(), [&] { ++fired; });
    context.reset();
    { auto dropped = clock.singleShot(10ms, nullptr, [&] { ++fired; }); }
    // A hundred periods of 10 ms, so a timer that outlived its cancel, its context or its handle
    // would show in the count.
    clock.advance(1s);
    EXPECT_EQ(fired, 0);
}

TEST(ManualClock, ATimerStartedByACallbackFiresWithinTheSameAdvance) {
    test::ManualClock clock;
    TimerHandle second;
    int fired = 0;
    auto first = clock.singleShot(10ms, nullptr, [&] {
        second = clock.singleShot(10ms, nullptr, [&] { ++fired; });
    });
    // The callback runs with the clock at 10, so the second timer is due at 20. Had the clock
    // jumped straight to 20 first, it would be due at 30 and stay silent.
    clock.advance(20ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC).addMSecs(20));
}

TEST(QtClock, SleepResumesOnTheEventLoop) {
    const qint64 start = Clock::system().monotonicMs();
    test::runTask(Clock::system().sleep(20ms));
    EXPECT_GE(Clock::system().monotonicMs() - start, 19);
}

TEST(QtClock, CancelledTimerDoesNotFire) {
    int fired = 0;
    auto timer = Clock::system().singleShot(5ms, nullptr, [&] { ++fired; });
    timer.cancel();
    // Outlasts the 5 ms timer and keeps the event loop running, without which even a live timer
    // could not fire.
    test::runTask(Clock::system().sleep(30ms));
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace vell
