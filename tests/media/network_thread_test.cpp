#include "network_thread.h"

#include <rtc_base/event.h>
#include <rtc_base/time_utils.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace vell::media::engine;
using webrtc::TimeDelta;

TEST(NetworkThread, ALowPrecisionDelayEndsOnTheNextGridPointAtOrAfterItsDueTime) {
    static_assert(NetworkThread::kTimerGrid == 16);
    struct Case {
        int64_t now;
        TimeDelta delay;
        int64_t expected;  // ms
    };
    const Case cases[] = {
        {160, TimeDelta::Zero(), 0},  // due on a grid point: at once
        {161, TimeDelta::Zero(), 15},  // due now, off the grid
        {160, TimeDelta::Millis(16), 16},  // lands on a grid point exactly
        {160, TimeDelta::Millis(1), 16},   // due off the grid: the next point
        {163, TimeDelta::Millis(25), 29},  // due at 188, runs at 192
        {160, TimeDelta::Micros(1), 16},  // a part of a millisecond rounds up, never early
        {161, TimeDelta::Millis(-5), 15},  // already late: the next grid point, not later
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkThread::onGrid(c.now, c.delay).ms(), c.expected)
            << "now " << c.now << " delay " << c.delay.us() << " us";
}

namespace {
// Runs `body` on `thread` just after the millisecond clock passed a grid point.
template <class Body>
void justAfterAGridPoint(rtc::Thread& thread, Body body) {
    thread.BlockingCall([&] {
        while (rtc::TimeMillis() % NetworkThread::kTimerGrid != 1) {}
        body();
    });
}
}  // namespace

TEST(NetworkThread, LowPrecisionTimersDueApartInOneSlotRunTogetherAndNoneEarly) {
    NetworkThread thread;
    thread.Start();
    std::mutex lock;
    std::map<int, int64_t> ranAt;  // delay asked -> when it ran
    rtc::Event done;
    int64_t posted = 0;
    const int delays[] = {3, 7, 11, 2 * int(NetworkThread::kTimerGrid) + 5};
    justAfterAGridPoint(thread, [&] {
        posted = rtc::TimeMillis();
        for (int delay : delays)
            thread.PostDelayedTask(
                [&, delay] {
                    std::lock_guard guard(lock);
                    ranAt[delay] = rtc::TimeMillis();
                    if (ranAt.size() == std::size(delays)) done.Set();
                },
                TimeDelta::Millis(delay));
    });
    ASSERT_TRUE(done.Wait(TimeDelta::Seconds(5)));
    thread.Stop();
    for (const auto& [delay, when] : ranAt) {
        EXPECT_GE(when - posted, delay) << "ran early";
        EXPECT_LT(when - posted, delay + NetworkThread::kTimerGrid + 100) << "held too long";
    }
    // 3, 7 and 11 ms after a point one past the grid all fall before the next grid point.
    EXPECT_LE(ranAt[11] - ranAt[3], 1);
    EXPECT_LE(ranAt[7] - ranAt[3], 1);
    EXPECT_GE(ranAt[3] - posted, NetworkThread::kTimerGrid - 1);
}

TEST(NetworkThread, HighPrecisionTasksKeepTheirTime) {
    NetworkThread thread;
    thread.Start();
    rtc::Event done;
    int64_t posted = 0, ran = 0;
    // Posted just after a grid point, where the grid would move it by many milliseconds.
    justAfterAGridPoint(thread, [&] {
        posted = rtc::TimeMillis();
        thread.PostDelayedHighPrecisionTask(
            [&] {
                ran = rtc::TimeMillis();
                done.Set();
            },
            TimeDelta::Millis(2));
    });
    ASSERT_TRUE(done.Wait(TimeDelta::Seconds(5)));
    thread.Stop();
    EXPECT_GE(ran - posted, 2);
    EXPECT_LT(ran - posted, NetworkThread::kTimerGrid - 2);
}
