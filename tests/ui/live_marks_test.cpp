/*
 * Checks the kit's small live widgets in a shown window: a pulsing dot, equaliser bars, a label
 * chip, a bare icon button and a video view, along with the functions behind bar height and
 * letterboxing. The animation checks share one pattern: change a condition such as shown, active
 * or on screen, then ask the widget at once whether it still runs. Widgets get the fixture's
 * window as parent, which owns them, so no test deletes one. The dot's colour is read both from
 * its getter and from grabbed pixels, since either could be stale alone.
 */
#include "ui/icon_tap_button.h"
#include "ui/live_marks.h"
#include "ui/video_view.h"

#include "support/fake_media.h"
#include "support/renders.h"
#include "support/run_task.h"

#include "kit_fixture.h"

#include <QVBoxLayout>

namespace vell::test {
namespace {

class LiveMarks : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Animation::setInstantForTests(false);  // these marks are about running animations
    }
};

// Pulsing needs both conditions, so the test takes away one at a time. In the last step the dot
// gets no hide() call of its own: it has to stop because its window went away.
TEST_F(LiveMarks, ThePulseRunsOnlyWhileActiveAndShown) {
    auto* dot = new PulseDot(Qt::green, true, window.get());
    EXPECT_FALSE(dot->isPulsing());  // not shown yet
    showWindow();
    EXPECT_TRUE(dot->isPulsing());
    dot->setActive(false);
    EXPECT_FALSE(dot->isPulsing());
    dot->setActive(true);
    EXPECT_TRUE(dot->isPulsing());
    window->hide();
    EXPECT_FALSE(dot->isPulsing());
}

TEST_F(LiveMarks, ThePulseDotFollowsItsPalettesRoleUntilGivenAColour) {
    auto* dot = new PulseDot(Qt::green, false, window.get());
    dot->setColor(&LumvanePalette::success);
    showWindow();
    // Pending events go first so that the repaint after a colour change is in the grab. The dot is
    // a direct child of the window, so its geometry is already in window coordinates.
    auto centre = [dot] {
        drainEvents();
        return grabWindow(dot->window()).pixelColor(dot->geometry().center());
    };
    for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        controller->select(theme);
        // With instant animations off the palette could still be blending from the old theme;
        // jumping to 1.0 puts it at the new one.
        PaletteScope::scopeOf(window.get()).animation().setValue(1.0);
        EXPECT_EQ(dot->color(), paletteFor(theme).success);
        EXPECT_EQ(centre().rgb(), paletteFor(theme).success.rgb());
    }
    dot->setColor(QColor(Qt::red));
    EXPECT_EQ(dot->color(), QColor(Qt::red));
    EXPECT_EQ(centre().rgb(), QColor(Qt::red).rgb());
}

TEST_F(LiveMarks, TheEqualiserBarsAndWhenItRuns) {
    // 4 + 12 |0.5 sin(2 pi t + 1.3 i) + 0.5|
    EXPECT_DOUBLE_EQ(equalizerBarHeight(0, 0), 10);
    // At t = 0.25 the sine is 1, giving 4 + 12 * 1 = 16, the tallest bar; at t = 0.75 it is -1,
    // the term falls to 0 and the least height of 4 remains.
    EXPECT_DOUBLE_EQ(equalizerBarHeight(0, 0.25), 16);
    EXPECT_DOUBLE_EQ(equalizerBarHeight(0, 0.75), 4);
    EXPECT_NEAR(equalizerBarHeight(2, 0), 4 + 12 * std::abs(0.5 * std::sin(2.6) + 0.5), 1e-9);
    auto* eq = new Equalizer(&LumvanePalette::accent, window.get());
    showWindow();
    EXPECT_TRUE(eq->isAnimating());
    eq->setOnScreen(false);  // scrolled out of sight
    EXPECT_FALSE(eq->isAnimating());
    eq->setOnScreen(true);
    EXPECT_TRUE(eq->isAnimating());
    eq->hide();
    EXPECT_FALSE(eq->isAnimating());
}

TEST_F(LiveMarks, ALabelChipTapsOnlyWithACallback) {
    auto* chip = new LabelChip(QStringLiteral("شما"), &LumvanePalette::accent, {}, window.get());
    auto* leader = new LabelChip(QStringLiteral("لیدر"), QColor(0xFFFFC857), QStringLiteral("star"), window.get());
    showWindow();
    EXPECT_GT(leader->width(), chip->width());  // the star takes room
    EXPECT_EQ(chip->cursor().shape(), Qt::ArrowCursor);  // only a mark
    int taps = 0;
    chip->setClickedCallback([&] { ++taps; });
    EXPECT_EQ(chip->cursor().shape(), Qt::PointingHandCursor);
    chip->click();
    EXPECT_EQ(taps, 1);
    const int width = chip->width();
    chip->setLabel(QStringLiteral("چت روم"));
    EXPECT_GT(chip->width(), width);
}

TEST_F(LiveMarks, TheBareIconButtonTapsAndKeepsItsOpacity) {
    auto* button = new IconTapButton(QStringLiteral("more_vert"), &LumvanePalette::textMuted, window.get());
    int taps = 0;
    button->setClickedCallback([&] { ++taps; });
    button->setRestOpacity(0.35);
    showWindow();
    button->click();
    EXPECT_EQ(taps, 1);
    EXPECT_DOUBLE_EQ(button->restOpacity(), 0.35);
    button->setDisabled(true);
    button->click();
    EXPECT_EQ(taps, 1);
}

TEST(VideoViewFit, LetterBoxesIntoTheBox) {
    // The scale is the smaller of the two side ratios, and the spare room is split evenly. For
    // 1080 by 1920 in 1000 by 480 it is 480 / 1920 = 0.25, so 270 by 480, with left at 10 + (1000
    // - 270) / 2 = 375: the box's own offset counts. An empty frame gives an empty rectangle.
    const struct {
        QSize frame;
        QRectF box, expected;
    } cases[] = {
        {{1920, 1080}, {0, 0, 960, 540}, {0, 0, 960, 540}},
        {{1920, 1080}, {0, 0, 1000, 1000}, {0, 218.75, 1000, 562.5}},  // bars above and below
        {{1080, 1920}, {10, 0, 1000, 480}, {375, 0, 270, 480}},         // bars at the sides
        {{0, 0}, {0, 0, 100, 100}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(letterBox(c.frame, c.box), c.expected);
}

TEST_F(LiveMarks, TheVideoViewDrawsTheNewestFrameAndHoldsItsTrack) {
    auto track = std::make_shared<FakeVideoTrack>(QStringLiteral("v"));
    auto* view = new VideoView(track, window.get());
    view->resize(480, 270);
    showWindow();
    QImage red(1920, 1080, QImage::Format_RGB32), blue(1920, 1080, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    // Both frames arrive before the render below, so two are seen but only one is painted.
    track->push(red);
    track->push(blue);
    QImage shot(view->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::black);
    view->render(&shot);
    EXPECT_EQ(view->framesSeen(), 2);
    EXPECT_EQ(view->framesPainted(), 1);
    EXPECT_EQ(shot.pixelColor(240, 135), QColor(Qt::blue));  // the newest one
    const std::weak_ptr<FakeVideoTrack> weak = track;
    // From here the view holds the only strong reference, so the weak pointer shows exactly when
    // it lets go.
    track.reset();
    EXPECT_FALSE(weak.expired());  // the view keeps what it shows
    view->setTrack({});
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace vell::test
