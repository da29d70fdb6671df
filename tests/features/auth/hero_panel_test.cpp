// The hero panel's feature rotation: the dots glide on the feature switch's own frames.
#include "features/auth/auth_screen.h"

#include "ui/animation.h"
#include "ui/motion.h"
#include "ui/outset_effect.h"
#include "ui/switcher.h"

#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

using namespace vell;

namespace {

class PaintCounter : public QObject {
public:
    std::map<const QObject*, int> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

// The panel's entrance reveals run on Qt's animation timer: until they settle the card repaints.
void waitForTheEntrance(QWidget* hero) {
    const auto settled = [hero] {
        const QList<OutsetEffect*> effects = hero->findChildren<OutsetEffect*>();
        return std::all_of(effects.begin(), effects.end(), [](const OutsetEffect* e) { return e->isSettled(); });
    };
    ASSERT_TRUE(test::waitUntil(settled));
}

void paintNow() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A hero panel alone in a 620 x 760 host, shown, its entrance reveals run out and painted.
HeroPanel* showSettledHero(test::ThemedHost& host, test::ManualClock& clock) {
    host.resize(620, 760);
    auto* column = new QVBoxLayout(&host);
    auto* hero = new HeroPanel(clock);
    column->addWidget(hero);
    host.show();
    clock.advance(std::chrono::seconds(2));
    waitForTheEntrance(hero);
    paintNow();
    return hero;
}

TEST(HeroPanelDots, GlideOnTheSwitchFramesAndOnlyMovingDotsRepaint) {
    ASSERT_FALSE(Animation::instantForTests());
    test::ManualClock clock;
    test::ThemedHost host;
    HeroPanel* hero = showSettledHero(host, clock);

    const QList<QWidget*> dots = hero->findChildren<QWidget*>(QStringLiteral("featureDot"));
    ASSERT_EQ(size_t(dots.size()), HeroPanel::features().size());
    EXPECT_EQ(hero->dotShown(0), 1.0);
    for (qsizetype i = 1; i < dots.size(); ++i) EXPECT_EQ(hero->dotShown(int(i)), 0.0);

    PaintCounter counter;
    for (QWidget* dot : dots) dot->installEventFilter(&counter);
    std::vector<QRect> places;
    for (QWidget* dot : dots) places.push_back(dot->geometry());

    Switcher* feature = hero->featureSwitcher();
    hero->setIndex(1);
    // Held by hand from here: nothing runs on Qt's animation timer but the switch.
    feature->switchAnimation().setValue(0.0);
    paintNow();
    counter.paints.clear();

    const double share = double(HeroPanel::featureDuration.count()) / double(HeroPanel::dotDuration.count());
    struct Step {
        double switchValue;
        bool frame;  // the switch shows a frame here (32 ms of its 520 since the last one)
    };
    const Step steps[] = {{0.03, false}, {0.10, true}, {0.12, false}, {0.30, true}, {0.60, true}, {0.70, true}, {0.80, true}, {1.0, true}};
    double lastShown = 0;
    double before[2] = {1.0, 0.0};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.switchValue);
        counter.paints.clear();
        feature->switchAnimation().setValue(step.switchValue);
        paintNow();
        if (step.frame) lastShown = step.switchValue;
        const double t = std::min(1.0, lastShown * share);
        const double c = curves::easeOutCubic().valueForProgress(t);
        EXPECT_NEAR(hero->dotShown(1), c, 1e-9);
        EXPECT_NEAR(hero->dotShown(0), 1.0 - c, 1e-9);
        // The glide ends with the dots' own 350 ms, not with the switch.
        if (lastShown * share >= 1.0) {
            EXPECT_EQ(hero->dotShown(1), 1.0);
            EXPECT_EQ(hero->dotShown(0), 0.0);
        }
        for (qsizetype i = 2; i < dots.size(); ++i) {
            EXPECT_EQ(hero->dotShown(int(i)), 0.0);
            EXPECT_EQ(counter.paints[dots[i]], 0) << "dot " << i << " stands still";
        }
        // The two gliding dots repaint when, and only when, they moved.
        for (qsizetype i = 0; i < 2; ++i) {
            const bool moved = hero->dotShown(int(i)) != before[i];
            if (moved) EXPECT_GE(counter.paints[dots[i]], 1) << "dot " << i;
            else EXPECT_EQ(counter.paints[dots[i]], 0) << "dot " << i;
            before[i] = hero->dotShown(int(i));
        }
    }
    for (qsizetype i = 0; i < dots.size(); ++i) EXPECT_EQ(dots[i]->geometry(), places[i]) << "the dots did not move";

    // A tap during a glide starts the next one from where the dots are on screen.
    hero->setIndex(2);
    feature->switchAnimation().setValue(0.0);
    feature->switchAnimation().setValue(0.25);
    const double c = curves::easeOutCubic().valueForProgress(0.25 * share);
    EXPECT_NEAR(hero->dotShown(2), c, 1e-9);
    EXPECT_NEAR(hero->dotShown(1), 1.0 - c, 1e-9);
    hero->setIndex(3);
    feature->switchAnimation().setValue(0.0);
    EXPECT_NEAR(hero->dotShown(2), c, 1e-9) << "no jump at the tap";
    feature->switchAnimation().setValue(0.1);
    const double c2 = curves::easeOutCubic().valueForProgress(0.1 * share);
    EXPECT_NEAR(hero->dotShown(2), c + (0.0 - c) * c2, 1e-9);
    EXPECT_NEAR(hero->dotShown(3), c2, 1e-9);
    feature->switchAnimation().setValue(1.0);
    for (qsizetype i = 0; i < dots.size(); ++i) EXPECT_EQ(hero->dotShown(int(i)), i == 3 ? 1.0 : 0.0);
}

// The tile under the glass card repaints with it: at rest that is a copy of a picture it keeps,
// which follows the palette and the device ratio.
TEST(HeroPanelTiles, ARepaintAtRestIsACopyThatFollowsPaletteAndRatio) {
    test::ManualClock clock;
    test::ThemedHost host;
    HeroPanel* hero = showSettledHero(host, clock);
    auto* tile = hero->findChild<QWidget*>(QStringLiteral("featureTile"));
    ASSERT_NE(tile, nullptr);

    const auto grabAt = [&](double ratio) {
        QImage image((QSizeF(tile->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        tile->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage first = grabAt(1.0);
    const int renders = HeroPanel::tileRenders();
    for (int i = 0; i < 3; ++i) tile->repaint();
    EXPECT_EQ(grabAt(1.0), first);
    EXPECT_EQ(HeroPanel::tileRenders(), renders) << "repaints at rest are copies";
    // The middle of the tile is the accent gradient; its glow ring shows the accent.
    const QColor middle = first.pixelColor(32, 32);
    EXPECT_GT(middle.alpha(), 250);

    const QImage sharp = grabAt(1.5);
    EXPECT_EQ(HeroPanel::tileRenders(), renders + 1);
    EXPECT_EQ(sharp.size(), QSize(96, 96));
    EXPECT_GT(sharp.pixelColor(48, 48).alpha(), 250);

    const QColor accentBefore = host.palette().accent;
    host.setTheme(ThemeId::greenBlack);
    ASSERT_NE(host.palette().accent, accentBefore);
    paintNow();
    const QImage themed = grabAt(1.0);
    EXPECT_GT(HeroPanel::tileRenders(), renders + 1);
    EXPECT_NE(themed.pixelColor(32, 32), middle) << "the new palette's gradient";
    // The glow ring (outside the gradient square) is the accent at a quarter.
    const QColor ring = themed.pixelColor(5, 32);
    const QColor accent = host.palette().accent;
    EXPECT_NEAR(ring.alphaF(), 0.25, 0.02);
    EXPECT_NEAR(ring.redF(), accent.redF(), 0.03);
    EXPECT_NEAR(ring.greenF(), accent.greenF(), 0.03);
    EXPECT_NEAR(ring.blueF(), accent.blueF(), 0.03);
}

}  // namespace
