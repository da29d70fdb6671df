#include "ui/motion.h"
#include "ui/animated_backdrop.h"
#include "ui/glass.h"
#include "ui/outset_effect.h"
#include "ui/pixel_cache.h"
#include "ui/text_block.h"

#include "ui/kit_fixture.h"

#include "support/manual_clock.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>
#include <functional>
#include <set>

namespace vell {
namespace {

using std::chrono::milliseconds;

class MotionTest : public test::KitTest {
protected:
    // An animated backdrop over the whole window, in auroraVivra, its frames on `clock`.
    AnimatedBackdrop* movingBackdrop(test::ManualClock& clock) {
        showTheme(ThemeId::auroraVivra);
        auto* backdrop = new AnimatedBackdrop(window.get(), clock);
        backdrop->setGeometry(window->rect());
        return backdrop;
    }
};

// Calls back on each paint of the widgets it filters.
class PaintLog final : public QObject {
public:
    explicit PaintLog(std::function<void()> onPaint) : _onPaint(std::move(onPaint)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) _onPaint();
        return false;
    }

private:
    std::function<void()> _onPaint;
};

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

// The title's gradient moves in steps and the clock wakes once per step: over one cycle each
// title paints once per step and never between them, with one timer waiting. The headline's two
// lines, of different widths, take the same count of steps and paint in the same frames.
TEST_F(MotionTest, GradientTitleWakesOncePerStepAndTheHeadlineLinesStepTogether) {
    Animation::setInstantForTests(false);
    test::ManualClock clock;
    const TextStyle style = appTextStyle(46, {.height = 1.3, .weight = 900});
    struct Line {
        AnimatedGradientText* title;
        std::vector<qint64> paintedAt;
    };
    std::vector<Line> lines;
    for (const QString& text : {QStringLiteral("صدای تیمت،"), QStringLiteral("در کوروانتین وِل")}) {
        auto* title = new AnimatedGradientText(text, style, window.get(), clock);
        title->resize(title->sizeHint());
        lines.push_back({title, {}});
    }
    ASSERT_NE(lines[0].title->width(), lines[1].title->width());
    showWindow();
    QCoreApplication::processEvents();
    std::vector<std::unique_ptr<PaintLog>> logs;
    for (Line& line : lines) {
        logs.push_back(std::make_unique<PaintLog>([&clock, &log = line.paintedAt] { log.push_back(clock.monotonicMs()); }));
        line.title->installEventFilter(logs.back().get());
        EXPECT_TRUE(line.title->isTicking());
        EXPECT_EQ(line.title->shownStep(), 0);
    }
    const int steps = lines[0].title->stepsEachWay();
    EXPECT_EQ(lines[1].title->stepsEachWay(), steps);
    EXPECT_GE(steps, 16);

    std::vector<double> starts{lines[1].title->gradientStart()};
    int peak = 0;
    const qint64 cycle = 2 * AnimatedGradientText::eachWay.count();
    for (qint64 t = 0; t < cycle; t += AnimatedGradientText::frame.count()) {
        clock.advance(AnimatedGradientText::frame);
        QCoreApplication::processEvents();
        EXPECT_EQ(clock.pendingTimers(), 2u);
        peak = std::max(peak, lines[1].title->shownStep());
        if (lines[1].title->gradientStart() != starts.back()) starts.push_back(lines[1].title->gradientStart());
    }
    EXPECT_EQ(peak, steps);
    EXPECT_EQ(lines[1].title->shownStep(), 0);
    for (const Line& line : lines) EXPECT_EQ(int(line.paintedAt.size()), 2 * steps);
    EXPECT_EQ(lines[0].paintedAt, lines[1].paintedAt);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_LE(std::abs(starts[i] - starts[i - 1]), AnimatedGradientText::maxStep + 1e-9) << i;
        EXPECT_GT(std::abs(starts[i] - starts[i - 1]), AnimatedGradientText::maxStep / 2 - 1e-9) << i;
    }

    // Hidden, it waits for nothing.
    window->hide();
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Over a moving backdrop a title shows each step with the backdrop's next frame instead of
// painting on its own; on settled glass, which the frames leave out, and over a still backdrop,
// it paints its steps itself.
TEST_F(MotionTest, OverAMovingBackdropATitleStepsWithTheNextFrame) {
    Animation::setInstantForTests(false);
    test::ManualClock clock;
    auto* backdrop = movingBackdrop(clock);
    const TextStyle style = appTextStyle(46, {.height = 1.3, .weight = 900});
    auto* free = new AnimatedGradientText(QStringLiteral("صدای تیمت،"), style, window.get(), clock);
    free->setGeometry(QRect(QPoint(40, 40), free->sizeHint()));
    auto* onGlass = new AnimatedGradientText(QStringLiteral("صدای تیمت،"), style, nullptr, clock);
    auto* glass = new GlassPanel(onGlass, {}, window.get());
    glass->setGeometry(40, 300, 520, 160);
    std::set<qint64> frames, freePaints, glassPaints;
    QObject::connect(backdrop, &Backdrop::frameChanged, window.get(), [&] { frames.insert(clock.monotonicMs()); });
    PaintLog freeLog([&] { freePaints.insert(clock.monotonicMs()); });
    PaintLog glassLog([&] { glassPaints.insert(clock.monotonicMs()); });
    free->installEventFilter(&freeLog);
    onGlass->installEventFilter(&glassLog);
    showWindow();
    const auto run = [&](qint64 until, const std::function<void(qint64 at, int step)>& onStep) {
        while (clock.monotonicMs() < until) {
            const int step = free->shownStep();
            clock.advance(std::chrono::milliseconds(1));
            QCoreApplication::processEvents();
            if (free->shownStep() != step) onStep(clock.monotonicMs(), free->shownStep());
        }
    };
    backdrop->setApplicationState(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    // A second and a half, a few steps of each title.
    std::vector<qint64> stepsAt;
    run(clock.monotonicMs() + 1500, [&](qint64 at, int) { stepsAt.push_back(at); });
    ASSERT_GE(stepsAt.size(), 3u);
    for (const qint64 at : freePaints) EXPECT_TRUE(frames.count(at)) << "the title painted on its own at " << at;
    // Each step painted by the next frame (the last one's may come after the run).
    for (const qint64 at : stepsAt) {
        const auto next = freePaints.lower_bound(at);
        if (next == freePaints.end()) {
            EXPECT_GT(at, *frames.rbegin() - 1) << at;
            continue;
        }
        EXPECT_LE(*next - at, 40) << at;
    }
    EXPECT_TRUE(std::any_of(glassPaints.begin(), glassPaints.end(), [&](qint64 at) { return !frames.count(at); }))
        << "the title on glass waits for frames that leave it out";

    // A paused backdrop brings no next frame: the title paints its steps itself.
    backdrop->setApplicationState(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    freePaints.clear();
    stepsAt.clear();
    run(clock.monotonicMs() + 1500, [&](qint64 at, int) { stepsAt.push_back(at); });
    ASSERT_GE(stepsAt.size(), 3u);
    for (const qint64 at : stepsAt) EXPECT_TRUE(freePaints.count(at)) << at;
}

// Over a moving backdrop a block of text is painted again with every frame (here in a panel
// without blur, as home's are), from a kept picture of its ink made once; on glass, which renews
// more seldom, or over a paused backdrop it paints its glyphs directly.
TEST_F(MotionTest, OverAMovingBackdropTextRepaintsFromAKeptPicture) {
    Animation::setInstantForTests(false);
    test::ManualClock clock;
    auto* backdrop = movingBackdrop(clock);
    const auto style = [](const LumvanePalette& p) { return appTextStyle(17, {.color = p.text}); };
    auto* free = new TextBlock(QStringLiteral("به یک روم وصل شو"), style);
    auto* solid = new GlassPanel(free, {.noBlur = true}, window.get());
    solid->setGeometry(40, 40, 320, 120);
    auto* onGlass = new TextBlock(QStringLiteral("اعضا"), style);
    auto* glass = new GlassPanel(onGlass, {}, window.get());
    glass->setGeometry(40, 300, 320, 120);
    int freePaints = 0, glassPaints = 0;
    PaintLog freeLog([&] { ++freePaints; });
    PaintLog glassLog([&] { ++glassPaints; });
    free->installEventFilter(&freeLog);
    onGlass->installEventFilter(&glassLog);
    showWindow();
    const auto run = [&](int ms) {
        for (int i = 0; i < ms; ++i) {
            clock.advance(milliseconds(1));
            QCoreApplication::processEvents();
        }
    };
    backdrop->setApplicationState(Qt::ApplicationActive);
    run(200);
    // Both texts change: one new picture, of the block under no glass, copied in every frame.
    free->setText(QStringLiteral("روی یکی از روم‌ها کلیک کن"));
    onGlass->setText(QStringLiteral("اعضا ۱۰"));
    freePaints = glassPaints = 0;
    int paints = pixelCachePaints();
    run(500);
    EXPECT_GE(freePaints, 10) << "the block repaints with the frames";
    EXPECT_GE(glassPaints, 1);
    EXPECT_EQ(pixelCachePaints() - paints, 1) << "one picture of the new text, copied in every frame";

    // Once the backdrop stands still the glyphs are painted directly.
    backdrop->setApplicationState(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    free->setText(QStringLiteral("به یک روم وصل شو"));
    freePaints = 0;
    paints = pixelCachePaints();
    run(300);
    EXPECT_GE(freePaints, 1);
    EXPECT_EQ(pixelCachePaints(), paints) << "no picture kept without a moving backdrop";
}

// The coloured title is kept between repaints of a step (a repaint from a moving backdrop is a
// copy), and made again for a new step, text, palette or width: each equals a fresh title's.
TEST_F(MotionTest, GradientTitlePictureFollowsStepTextWidthAndPalette) {
    test::ManualClock clock;
    const TextStyle style = appTextStyle(46, {.height = 1.3, .weight = 900});
    const QString first = QStringLiteral("صدای تیمت،");
    auto render = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto fresh = [&](const QString& text, int step, QSize size) {
        AnimatedGradientText title(text, style, window.get(), clock);
        title.resize(size);
        title.showStep(step);
        return render(title);
    };
    AnimatedGradientText title(first, style, window.get(), clock);
    title.resize(title.sizeHint());
    const int half = title.stepsEachWay() / 2;
    title.showStep(half);
    const QImage shown = render(title);
    EXPECT_EQ(render(title), shown);
    EXPECT_EQ(shown, fresh(first, half, title.size()));

    title.showStep(half + 1);
    const QImage next = render(title);
    EXPECT_NE(next, shown);
    EXPECT_EQ(next, fresh(first, half + 1, title.size()));

    const QString second = QStringLiteral("در کوروانتین وِل");
    title.setText(second);
    title.resize(title.sizeHint());
    EXPECT_EQ(render(title), fresh(second, half + 1, title.size()));

    title.resize(title.width() + 40, title.height());
    const QImage wider = render(title);
    EXPECT_EQ(wider, fresh(second, half + 1, title.size()));

    controller->select(ThemeId::greenWhite);
    QApplication::processEvents();
    const QImage recoloured = render(title);
    EXPECT_EQ(recoloured, fresh(second, half + 1, title.size()));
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
