#include "ui/motion.h"
#include "ui/outset_effect.h"

#include "ui/kit_fixture.h"

#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>

namespace vell {
namespace {

using std::chrono::milliseconds;

class MotionTest : public test::KitTest {};

TEST_F(MotionTest, RevealWaitsForItsDelayAndThenArrivesInPlace) {
    Animation::setInstantForTests(false);
    test::ManualClock clock;
    auto* reveal = new Reveal(new QLabel(QStringLiteral("سلام")),
                              {.delay = milliseconds(300), .duration = milliseconds(650), .offset = QPointF(0, 24)},
                              window.get(), clock);
    showWindow();
    EXPECT_EQ(reveal->amount(), 0.0);
    EXPECT_EQ(reveal->currentOffset(), QPointF(0, 24));
    clock.advance(milliseconds(299));
    EXPECT_FALSE(reveal->started());
    EXPECT_EQ(reveal->amount(), 0.0);
    clock.advance(milliseconds(1));
    EXPECT_TRUE(reveal->started());
    EXPECT_TRUE(reveal->animation().isRunning());
    reveal->animation().setValue(1.0);
    EXPECT_EQ(reveal->amount(), 1.0);
    EXPECT_EQ(reveal->currentOffset(), QPointF(0, 0));

    // One removed before its delay never starts.
    auto* gone = new Reveal(new QLabel, {.delay = milliseconds(300)}, window.get(), clock);
    gone->show();
    delete gone;
    clock.advance(milliseconds(400));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(MotionTest, ShakeSwingsThreeTimesWithShrinkingAmplitudeAndEndsAtRest) {
    auto* shake = new Shake(new QLabel(QStringLiteral("فرم")), 0, window.get());
    showWindow();
    EXPECT_EQ(shake->displacement(), 0.0);
    shake->setTrigger(0);
    EXPECT_FALSE(shake->animation().isRunning());

    // Three full swings: the six extremes of sin(6 pi v) at v = (2k + 1) / 12, each smaller.
    double previousPeak = 10.0;
    for (int k = 0; k < 6; ++k) {
        const double peak = std::abs(Shake::displacementAt((2 * k + 1) / 12.0));
        EXPECT_LT(peak, previousPeak) << k;
        previousPeak = peak;
    }
    EXPECT_NEAR(Shake::displacementAt(1.0), 0.0, 1e-9);

    Animation::setInstantForTests(false);
    shake->setTrigger(1);
    EXPECT_TRUE(shake->animation().isRunning());
    shake->animation().setValue(1.0);
    EXPECT_NEAR(shake->displacement(), 0.0, 1e-9);
}

TEST_F(MotionTest, PulseStaysAboveItsMinimumOpacity) {
    Animation::setInstantForTests(false);
    auto* pulse = new Pulse(new QLabel(QStringLiteral("…")), 0.4, window.get());
    showWindow();
    EXPECT_TRUE(pulse->animation().isRepeating());
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        pulse->animation().setValue(v);
        EXPECT_GE(pulse->opacity(), 0.4 - 1e-9) << v;
        EXPECT_LE(pulse->opacity(), 1.0) << v;
    }
    pulse->animation().setValue(0.0);
    EXPECT_NEAR(pulse->opacity(), 0.4, 1e-9);
    pulse->animation().setValue(1.0);
    EXPECT_NEAR(pulse->opacity(), 1.0, 1e-9);
}

}  // namespace
}  // namespace vell

namespace vell {
namespace {

// A child that paints through an outset effect keeps its place when its parent is rendered
// (QWidget::render, as an effect's pixmap does), also inside a moving Reveal.
TEST_F(MotionTest, ViewsWithEffectsKeepTheirPlaceInsideOtherEffects) {
    auto* part = new QWidget;
    part->setFixedSize(200, 120);
    auto* inner = new QWidget(part);
    inner->setGeometry(60, 40, 40, 40);
    inner->setAutoFillBackground(true);
    QPalette pal = inner->palette();
    pal.setColor(QPalette::Window, Qt::green);
    inner->setPalette(pal);
    auto* effect = new OutsetEffect;
    effect->setOutset(QMarginsF(4, 4, 4, 4));
    inner->setGraphicsEffect(effect);
    auto* reveal = new Reveal(part, {.offset = QPointF(0, 24)}, window.get());
    reveal->move(0, 0);
    showWindow();
    reveal->animation().setValue(1.0);

    for (bool moving : {false, true}) {
        reveal->animation().setValue(moving ? 0.5 : 1.0);
        const double dy = reveal->currentOffset().y();
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPoint centre = reveal->mapTo(window.get(), QPoint(80, 60 + int(dy)));
        const QPoint doubled = reveal->mapTo(window.get(), QPoint(140 + 10, 100 + 10 + int(dy)));
        EXPECT_EQ(image.pixelColor(centre).green(), 255) << moving;
        EXPECT_NE(image.pixelColor(centre).red(), 255) << moving;
        EXPECT_EQ(image.pixelColor(doubled), QColor(Qt::white)) << moving;
    }
}

}  // namespace
}  // namespace vell
