#include "ui/motion.h"
#include "ui/outset_effect.h"

#include "ui/kit_fixture.h"

#include "support/manual_clock.h"
#include "support/themed_host.h"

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
    auto* reveal = new Reveal(new QLabel(QStringLiteral("سلام"), window.get()),
                              {.delay = milliseconds(300), .duration = milliseconds(650), .offset = QPointF(0, 24)}, clock);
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
    auto* goneLabel = new QLabel(window.get());
    new Reveal(goneLabel, {.delay = milliseconds(300)}, clock);
    goneLabel->show();
    delete goneLabel;
    clock.advance(milliseconds(400));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(MotionTest, ShakeSwingsThreeTimesWithShrinkingAmplitudeAndEndsAtRest) {
    auto* shake = new Shake(new QLabel(QStringLiteral("فرم"), window.get()), 0);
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
    auto* pulse = new Pulse(new QLabel(QStringLiteral("…"), window.get()), 0.4);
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
    part->setParent(window.get());
    auto* reveal = new Reveal(part, {.offset = QPointF(0, 24)});
    part->move(0, 0);
    showWindow();
    reveal->animation().setValue(1.0);

    for (bool moving : {false, true}) {
        reveal->animation().setValue(moving ? 0.5 : 1.0);
        const double dy = reveal->currentOffset().y();
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPoint centre = part->mapTo(window.get(), QPoint(80, 60 + int(dy)));
        const QPoint doubled = part->mapTo(window.get(), QPoint(140 + 10, 100 + 10 + int(dy)));
        EXPECT_EQ(image.pixelColor(centre).green(), 255) << moving;
        EXPECT_NE(image.pixelColor(centre).red(), 255) << moving;
        EXPECT_EQ(image.pixelColor(doubled), QColor(Qt::white)) << moving;
    }
}

// The coloured title is kept between repaints until its gradient has moved visibly (a repaint
// from a moving backdrop is a copy), and made again for a new place of the gradient, a new text,
// palette or width: each kept picture equals a fresh title's.
TEST_F(MotionTest, GradientTitleKeepsItsPictureUntilTheGradientMovesVisibly) {
    const TextStyle style = appTextStyle(46, {.height = 1.3, .weight = 900});
    const QString first = QStringLiteral("صدای تیمت،");
    auto render = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto fresh = [&](const QString& text, double value, QSize size) {
        AnimatedGradientText title(text, style, window.get());
        title.resize(size);
        title.animation().setValue(value);
        return render(title);
    };
    AnimatedGradientText title(first, style, window.get());
    title.resize(title.sizeHint());
    title.animation().setValue(0.5);
    const QImage shown = render(title);
    ASSERT_EQ(shown, fresh(first, 0.5, title.size()));

    // Three pixels along: the picture stays, though a title painted now would differ.
    const double start = title.gradientStart();
    double value = 0.5;
    while (title.gradientStart() - start < 3) title.animation().setValue(value += 0.0005);
    ASSERT_LT(title.gradientStart() - start, 4);
    EXPECT_EQ(render(title), shown);
    EXPECT_NE(fresh(first, value, title.size()), shown);

    title.animation().setValue(0.8);
    EXPECT_EQ(render(title), fresh(first, 0.8, title.size()));

    const QString second = QStringLiteral("در کوروانتین وِل");
    title.setText(second);
    title.resize(title.sizeHint());
    EXPECT_EQ(render(title), fresh(second, 0.8, title.size()));

    title.resize(title.width() + 40, title.height());
    const QImage wider = render(title);
    EXPECT_EQ(wider, fresh(second, 0.8, title.size()));

    controller->select(ThemeId::greenWhite);
    QApplication::processEvents();
    const QImage recoloured = render(title);
    EXPECT_EQ(recoloured, fresh(second, 0.8, title.size()));
    EXPECT_NE(recoloured, wider);
}

}  // namespace
}  // namespace vell

#include "ui/buttons.h"

namespace vell {
namespace {

// A button's glow reaches below it; revealing the button must not cut it off at the button's
// edges (a wrapper its size once clipped it, leaving tinted square corners).
TEST_F(MotionTest, RevealKeepsTheGlowOutsideTheButton) {
    auto* button = new PrimaryButton(QStringLiteral("ادامه"), window.get());
    button->setClickedCallback([] {});
    button->setFixedWidth(320);
    button->move(200, 200);
    auto* reveal = new Reveal(button, {.offset = QPointF(0, 24)});
    window->setAutoFillBackground(true);
    QPalette black = window->palette();
    black.setColor(QPalette::Window, Qt::black);
    window->setPalette(black);
    showWindow();
    for (double v : {0.6, 1.0}) {
        reveal->animation().setValue(v);
        const QImage image = window->grab().toImage();
        const QRect box = button->geometry().translated(reveal->currentOffset().toPoint());
        // Below the button's bottom edge and beside its bottom corners the glow shows.
        for (const QPoint at : {QPoint(box.center().x(), box.bottom() + 8), QPoint(box.left() + 2, box.bottom() + 4)}) {
            const QColor pixel = image.pixelColor(at);
            EXPECT_GT(pixel.red() + pixel.green() + pixel.blue(), 12) << v << " at " << at.x() << "," << at.y();
        }
        test::saveRender(image, QStringLiteral("motion_reveal_glow_%1").arg(qRound(v * 10)));
    }
}

}  // namespace
}  // namespace vell
