#include "ui/buttons.h"

#include "ui/kit_fixture.h"
#include "ui/pixel_cache.h"

#include "support/renders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QTest>

namespace vell {
namespace {

class ButtonsTest : public test::KitTest {
protected:
    static void hover(QWidget* w) { test::hover(w); }
};

TEST_F(ButtonsTest, PrimaryButtonActsOnlyWithAnActionAndWhenNotBusy) {
    int presses = 0;
    auto* button = new PrimaryButton(QStringLiteral("ادامه"), window.get());
    button->setGeometry(20, 20, 240, 54);
    showWindow();

    struct Case {
        bool action;
        bool busy;
        int expectedPresses;
        double opacity;
        Qt::CursorShape cursor;
    };
    for (const Case& c : {Case{false, false, 0, 0.5, Qt::ArrowCursor}, Case{true, true, 0, 1.0, Qt::ArrowCursor},
                          Case{false, true, 0, 1.0, Qt::ArrowCursor}, Case{true, false, 1, 1.0, Qt::PointingHandCursor}}) {
        presses = 0;
        button->setClickedCallback(c.action ? std::function<void()>([&] { ++presses; }) : std::function<void()>());
        button->setBusy(c.busy);
        hover(button);
        EXPECT_EQ(button->targetOpacity(), c.opacity) << c.action << c.busy;
        EXPECT_EQ(button->cursor().shape(), c.cursor) << c.action << c.busy;
        // Only an active button grows and glows under the mouse.
        EXPECT_EQ(button->targetScale(), c.expectedPresses ? 1.025 : 1.0) << c.action << c.busy;
        EXPECT_EQ(button->glowing(), c.expectedPresses == 1) << c.action << c.busy;
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 27));
        EXPECT_EQ(button->isPressed(), c.expectedPresses == 1);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 27));
        EXPECT_EQ(presses, c.expectedPresses) << c.action << c.busy;
    }
}

TEST_F(ButtonsTest, PrimaryButtonDraggedOutOfDoesNothing) {
    int presses = 0;
    auto* button = new PrimaryButton(QStringLiteral("ارسال کد"), window.get());
    button->setClickedCallback([&] { ++presses; });
    button->setGeometry(20, 20, 240, 54);
    showWindow();
    hover(button);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 27));
    EXPECT_EQ(button->targetScale(), 0.97);
    QTest::mouseMove(button, QPoint(400, 200));
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(button->targetScale(), 1.0);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(presses, 0);

    // Turning busy under the mouse drops the hover glow and growth.
    hover(button);
    EXPECT_TRUE(button->glowing());
    button->setBusy(true);
    EXPECT_FALSE(button->glowing());
    EXPECT_EQ(button->targetScale(), 1.0);
}

TEST_F(ButtonsTest, GhostAndSteamButtonsTapOnlyWithAnAction) {
    int ghostPresses = 0;
    int steamPresses = 0;
    auto* ghost = new GhostButton(QStringLiteral("انصراف"), window.get());
    auto* steam = new SteamButton(QStringLiteral("ورود با استیم"), window.get());
    ghost->setGeometry(20, 20, 200, 44);
    steam->setGeometry(20, 100, 300, 52);
    showWindow();

    hover(ghost);
    EXPECT_TRUE(ghost->isHovered());
    EXPECT_EQ(ghost->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(ghost, Qt::LeftButton, {}, QPoint(50, 20));
    ghost->setClickedCallback([&] { ++ghostPresses; });
    EXPECT_EQ(ghost->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(ghost, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(ghostPresses, 1);

    steam->setClickedCallback([&] { ++steamPresses; });
    EXPECT_EQ(steam->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(steam, Qt::LeftButton, {}, QPoint(50, 20));
    steam->setBusy(true);
    QTest::mouseClick(steam, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(steamPresses, 1);
}

// The Steam button's effect paints its hover glow and nothing else: at rest it is off, so the
// glass renewing under the button repaints it directly. Going off after the glow fades, it still
// takes the glow away: the window shows what a full repaint of it shows.
TEST_F(ButtonsTest, SteamButtonsEffectIsOnOnlyWhileItGlows) {
    showTheme(ThemeId::official);
    auto* steam = new SteamButton(QStringLiteral("ورود با استیم"), window.get());
    steam->setClickedCallback([] {});
    steam->setGeometry(60, 100, 300, 52);
    showWindow();
    const QGraphicsEffect* effect = steam->graphicsEffect();
    ASSERT_NE(effect, nullptr);
    const QRect reach = steam->geometry().marginsAdded(QMargins(32, 24, 32, 40));
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return window->screen()->grabWindow(window->winId()).toImage().copy(reach);
    };
    const auto repainted = [&] { return test::grabWindow(window.get()).copy(reach); };
    const auto leave = [&] {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(steam, &event);
    };
    test::expectEffectOnlyWhileGlowing(effect, shown, repainted, [&] { hover(steam); }, leave);
}

TEST(BusyDots, RiseOneAfterTheOtherFromTheStartEdge) {
    // Dot 0 peaks first (its phase reaches the top at t = 0.5), each next one 0.16 later.
    for (int i = 0; i < 3; ++i) {
        const double peak = 0.5 + 0.16 * i;
        EXPECT_NEAR(dotBounce(peak, i), 1.0, 1e-6) << i;
        EXPECT_NEAR(dotBounce(peak - 0.5, i), 0.0, 1e-6) << i;
        EXPECT_LT(dotBounce(peak - 0.1, i), 1.0) << i;
    }
    EXPECT_GT(dotBounce(0.4, 0), dotBounce(0.4, 1));
    EXPECT_GT(dotBounce(0.4, 1), dotBounce(0.4, 2));
}

// At rest a primary and a Steam button repaint from kept pictures (the glass under them renews
// often); a new label or theme shows the new look, as a new button does, never the old picture.
TEST_F(ButtonsTest, ButtonsAtRestRepaintFromPicturesThatFollowLabelAndTheme) {
    showTheme(ThemeId::official);
    const auto make = [&](bool steam, const QString& label, int y) -> LabelButton* {
        LabelButton* button = steam ? static_cast<LabelButton*>(new SteamButton(label, window.get()))
                                    : static_cast<LabelButton*>(new PrimaryButton(label, window.get()));
        button->setClickedCallback([] {});
        button->setGeometry(60, y, 240, 54);
        button->show();
        return button;
    };
    // The button and its glow's reach; a new button is compared at the old one's place.
    const auto shot = [&](QWidget* button) {
        return window->grab(button->geometry().marginsAdded(QMargins(40, 28, 40, 50))).toImage();
    };
    showWindow();
    for (const bool steam : {false, true}) {
        SCOPED_TRACE(steam ? "steam" : "primary");
        showTheme(ThemeId::official);
        LabelButton* button = make(steam, QStringLiteral("ورود"), 100);
        QCoreApplication::processEvents();
        const QImage first = shot(button);
        const int paints = pixelCachePaints();
        button->repaint();
        EXPECT_EQ(shot(button), first);
        EXPECT_EQ(pixelCachePaints(), paints) << "a repaint at rest painted a picture again";

        button->setLabel(QStringLiteral("ادامه"));
        const QImage relabelled = shot(button);
        EXPECT_NE(relabelled, first);
        button->hide();
        LabelButton* fresh = make(steam, QStringLiteral("ادامه"), 100);
        EXPECT_EQ(shot(fresh), relabelled);
        delete fresh;
        button->show();

        if (!steam) {
            showTheme(ThemeId::greenWhite);
            QCoreApplication::processEvents();
            const QImage themed = shot(button);
            EXPECT_NE(themed, relabelled);
            button->hide();
            fresh = make(steam, QStringLiteral("ادامه"), 100);
            EXPECT_EQ(shot(fresh), themed);
            delete fresh;
        }
        delete button;
    }
}

}  // namespace
}  // namespace vell
