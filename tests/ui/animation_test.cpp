/*
 * Checks the easing curves against a Bezier solver written here, and the Animation helper's
 * timing, end values, status and signals. Durations are read from the running Qt animation, while
 * the end of a run is awaited with generous limits. The last test flips a process-wide switch and
 * has to restore it.
 */
#include "ui/animation.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariantAnimation>

namespace vell {
namespace {

using namespace std::chrono_literals;

// The length of the step under way, from the Qt animation that runs it: exact however loaded
// the machine is, where a stopwatch is not.
int runningDuration(const Animation& anim) {
    // Relies on Animation keeping its runner as a QObject child; without a running one the result
    // is -1, which matches no expected duration.
    for (const QVariantAnimation* runner : anim.findChildren<QVariantAnimation*>()) {
        if (runner->state() == QAbstractAnimation::Running) return runner->duration();
    }
    return -1;
}

// Solves the cubic Bezier for x and returns y, the reference the curves must match.
double bezier(double x1, double y1, double x2, double y2, double x) {
    // One coordinate of a cubic from 0 to 1 with control values a and b. For ease-in at s = 0.5, x
    // is 0.375 * 0.42 + 0.375 + 0.125 = 0.6575 and y is 0.375 + 0.125 = 0.5.
    auto at = [](double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; };
    double lo = 0, hi = 1;
    // With both control x values in 0..1, x never falls as s grows, so halving the interval closes
    // in on the s that gives x.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (at(x1, x2, mid) < x ? lo : hi) = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
}

TEST(Curves, MatchTheirBezierDefinitions) {
    struct Case {
        const QEasingCurve& curve;
        double x1, y1, x2, y2;
    };
    const Case cases[] = {
        {curves::easeIn(), 0.42, 0, 1, 1},
        {curves::easeOut(), 0, 0, 0.58, 1},
        {curves::easeInOut(), 0.42, 0, 0.58, 1},
        {curves::easeOutCubic(), 0.215, 0.61, 0.355, 1},
        {curves::easeInOutCubic(), 0.645, 0.045, 0.355, 1},
        {curves::easeOutBack(), 0.175, 0.885, 0.32, 1.275},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.curve.valueForProgress(0), 0.0);
        EXPECT_NEAR(c.curve.valueForProgress(1), 1.0, 1e-9);
        for (double x : {0.1, 0.25, 0.5, 0.7, 0.9}) {
            EXPECT_NEAR(c.curve.valueForProgress(x), bezier(c.x1, c.y1, c.x2, c.y2, x), 2e-3) << c.x1 << " at " << x;
        }
    }
    // The back curve overshoots before it settles; Qt's own OutBack is a different curve.
    double peak = 0;
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, curves::easeOutBack().valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.05);
    EXPECT_GT(std::abs(curves::easeOutBack().valueForProgress(0.3) - QEasingCurve(QEasingCurve::OutBack).valueForProgress(0.3)), 0.01);
}

TEST(AnimationHelper, ForwardAndReverseUseTheirOwnDurations) {
    Animation anim(120ms, 40ms);
    QSignalSpy finished(&anim, &Animation::finished);
    anim.forward();
    EXPECT_EQ(anim.status(), Animation::Status::forward);
    EXPECT_EQ(runningDuration(anim), 120);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }, 10s));
    EXPECT_EQ(anim.value(), 1.0);
    EXPECT_EQ(anim.status(), Animation::Status::completed);

    anim.reverse();
    EXPECT_EQ(runningDuration(anim), 40);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 2; }, 10s));
    EXPECT_EQ(anim.value(), 0.0);
    EXPECT_EQ(anim.status(), Animation::Status::dismissed);
}

TEST(AnimationHelper, ForwardFromHalfwayTakesTheRemainingShare) {
    Animation anim(400ms, 200ms);
    anim.setValue(0.75);
    QSignalSpy finished(&anim, &Animation::finished);
    anim.forward();
    // A quarter of the way is left: 0.25 * 400 ms = 100 ms.
    EXPECT_EQ(runningDuration(anim), 100);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }, 10s));
    EXPECT_EQ(anim.value(), 1.0);
    // Back from three quarters of the way: three quarters of the reverse duration.
    anim.setValue(0.75);
    anim.reverse();
    EXPECT_EQ(runningDuration(anim), 150);
    anim.stop();
}

TEST(AnimationHelper, RepeatKeepsRunningAndPingPongComesBack) {
    Animation anim(60ms, 60ms);
    double lowAfterHigh = 1.0;
    bool sawHigh = false;
    // Low values count only once the value has passed 0.9, so the start at 0 cannot satisfy the
    // wait.
    QObject::connect(&anim, &Animation::valueChanged, [&](double v) {
        if (v > 0.9) sawHigh = true;
        if (sawHigh) lowAfterHigh = std::min(lowAfterHigh, v);
    });
    anim.repeat(true);
    ASSERT_TRUE(test::waitUntil([&] { return sawHigh && lowAfterHigh < 0.2; }, 2s));
    EXPECT_TRUE(anim.isRunning());
    anim.stop();
    EXPECT_FALSE(anim.isRunning());
}

TEST(AnimationHelper, InstantSwitchFinishesBeforeReturning) {
    // The switch is static, so it would also apply to later tests in the process if it were not
    // turned off at the end.
    Animation::setInstantForTests(true);
    Animation anim(10s);
    QSignalSpy finished(&anim, &Animation::finished);
    anim.forward();
    // No event loop turn lies in between: finished has to be emitted inside forward().
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(anim.value(), 1.0);
    anim.reverse();
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(anim.value(), 0.0);
    // A repeat has no end of its own, so in this mode it is expected to stop at 1.0 instead of
    // looping.
    anim.repeat();
    EXPECT_FALSE(anim.isRunning());
    EXPECT_EQ(anim.value(), 1.0);
    Animation::setInstantForTests(false);
}

}  // namespace
}  // namespace vell
