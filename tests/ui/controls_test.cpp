// The checkable controls, the slider, the level meter, the badge and the progress ring.
#include "ui/badge.h"
#include "ui/banners.h"
#include "ui/chips.h"
#include "ui/level_meter.h"
#include "ui/progress.h"
#include "ui/slider.h"
#include "ui/toggles.h"

#include "ui/kit_fixture.h"

#include "core/voice_controller.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace vell {
namespace {

class ControlsTest : public test::KitTest {};

TEST_F(ControlsTest, TogglesAskTheOwnerAndShowOnlyWhatTheOwnerSets) {
    struct Case {
        const char* name;
        std::function<Toggle*(QWidget*)> make;
        bool asksWhenOff;  // the value a click asks for while off
        bool asksWhenOn;   // and while on
    };
    const std::vector<Case> cases = {
        {"Switch", [](QWidget* p) { return new Switch(p); }, true, false},
        {"Checkbox", [](QWidget* p) { return new Checkbox(QStringLiteral("یادم بماند"), p); }, true, false},
        {"FilterChip", [](QWidget* p) { return new FilterChip(QStringLiteral("گفت‌وگوها"), p); }, true, false},
        // One of a group only ever asks to be chosen, also when it already is.
        {"Radio", [](QWidget* p) { return new Radio(QStringLiteral("صدا"), p); }, true, true},
        {"ChoiceChip", [](QWidget* p) { return new ChoiceChip(QStringLiteral("متن"), p); }, true, true},
    };
    showWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toggle* toggle = c.make(window.get());
        toggle->setGeometry(40, 40, 160, 40);
        toggle->show();
        std::vector<bool> asked;

        // Without a callback it is disabled and a click asks nothing.
        EXPECT_TRUE(toggle->isDisabled());
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(80, 20));
        EXPECT_FALSE(toggle->isChecked());

        toggle->setRequestCallback([&](bool wanted) { asked.push_back(wanted); });
        EXPECT_FALSE(toggle->isDisabled());
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(80, 20));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], c.asksWhenOff);
        // The click only asked: the shown value waits for the owner.
        EXPECT_FALSE(toggle->isChecked());

        // The owner's answer shows and is not reported back.
        toggle->setChecked(true);
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_EQ(asked.size(), 1u);

        // From the keyboard, with the value now on.
        toggle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(toggle, Qt::Key_Space);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1], c.asksWhenOn);
        EXPECT_TRUE(toggle->isChecked());

        // Taking the callback away disables it again.
        toggle->setRequestCallback({});
        QTest::keyClick(toggle, Qt::Key_Return);
        EXPECT_EQ(asked.size(), 2u);
        delete toggle;
    }
}

TEST_F(ControlsTest, ARequestMayDeleteItsToggle) {
    QPointer<Switch> toggle = new Switch(window.get());
    toggle->setGeometry(20, 20, 60, 30);
    toggle->setRequestCallback([&](bool) { delete toggle.data(); });
    showWindow();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 35));
    EXPECT_TRUE(toggle.isNull());
}

TEST_F(ControlsTest, SwitchAndCheckboxMirrorInRightToLeft) {
    auto* toggle = new Switch(window.get());
    toggle->setGeometry(0, 0, 40, 22);
    auto* box = new Checkbox(QStringLiteral("یادم بماند"), window.get());
    box->setGeometry(0, 40, 200, 28);
    showWindow();
    struct Case {
        Qt::LayoutDirection direction;
        bool checked;
        bool thumbAtRight;
    };
    // Off at the start edge, on at the end edge.
    for (const Case& c : {Case{Qt::RightToLeft, false, true}, Case{Qt::RightToLeft, true, false},
                          Case{Qt::LeftToRight, false, false}, Case{Qt::LeftToRight, true, true}}) {
        SCOPED_TRACE(testing::Message() << int(c.direction) << " " << c.checked);
        toggle->setLayoutDirection(c.direction);
        toggle->setChecked(c.checked);
        EXPECT_EQ(toggle->thumbRect().center().x() > toggle->width() / 2.0, c.thumbAtRight);
    }
    // The box sits at the start edge, the label after it.
    box->setLayoutDirection(Qt::RightToLeft);
    EXPECT_GT(box->boxRect().left(), box->width() / 2.0);
    box->setLayoutDirection(Qt::LeftToRight);
    EXPECT_LT(box->boxRect().right(), box->width() / 2.0);
}

class SliderTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        slider = new Slider(window.get());
        slider->setGeometry(50, 50, 220, 28);
        QObject::connect(slider, &Slider::valueChangedByUser, [this](double v) { reported.push_back(v); });
        showWindow();
    }
    QPoint at(double value) const { return slider->thumbCentre(value).toPoint(); }
    // In the window's coordinates, so the press grabs the pointer as it would on screen.
    QPoint inWindow(QPoint p) const { return slider->mapTo(window.get(), p); }

    Slider* slider = nullptr;
    std::vector<double> reported;
};

TEST_F(SliderTest, ProgrammaticValuesAreClampedSnappedAndNeverReported) {
    // The overlay's scale: 0.7 to 1.8 in eleven steps.
    slider->setRange(0.7, 1.8);
    slider->setSteps(11);
    struct Case {
        double set;
        double shown;
    };
    for (const Case& c : {Case{2.0, 1.8}, Case{0.1, 0.7}, Case{1.23, 1.2}, Case{1.26, 1.3}, Case{qQNaN(), 0.7}}) {
        slider->setValue(c.set);
        EXPECT_NEAR(slider->value(), c.shown, 1e-9) << c.set;
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(SliderTest, TheMinimumIsAtTheStartEdgeAndTheArrowTowardsTheEndIncreases) {
    slider->setRange(0, 2);
    slider->setSteps(20);
    slider->setValue(1);
    // Right to left: the minimum at the right.
    EXPECT_GT(at(0).x(), at(2).x());
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_NEAR(slider->value(), 1.1, 1e-9);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(slider->value(), 0.9, 1e-9);
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_NEAR(slider->value(), 1.0, 1e-9);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->value(), 2.0);
    // At the end, a further step changes nothing and reports nothing.
    const size_t before = reported.size();
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_EQ(reported.size(), before);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(slider->value(), 0.0);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 0.0);

    slider->setLayoutDirection(Qt::LeftToRight);
    EXPECT_LT(at(0).x(), at(2).x());
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(slider->value(), 0.1, 1e-9);
}

TEST_F(SliderTest, ADragIsNotUndoneByTheOwnerUntilItEnds) {
    // A participant's volume, 0 to 2, continuous.
    slider->setRange(0, 2);
    slider->setValue(1);
    QWindow* w = window->windowHandle();
    QTest::mouseMove(w, inWindow(at(1)));
    QTest::mousePress(w, Qt::LeftButton, {}, inWindow(at(1)));
    EXPECT_TRUE(slider->isDragging());
    QTest::mouseMove(w, inWindow(at(1.5)));
    ASSERT_FALSE(reported.empty());
    EXPECT_NEAR(reported.back(), 1.5, 0.02);
    // A store that answers with an older value meanwhile does not pull the thumb back.
    slider->setValue(1.2);
    EXPECT_NEAR(slider->value(), 1.5, 0.02);
    // Beyond the widget the thumb stays at the end.
    QTest::mouseMove(w, inWindow(QPoint(-40, 14)));
    EXPECT_EQ(slider->value(), 2.0);
    QTest::mouseRelease(w, Qt::LeftButton, {}, inWindow(QPoint(-40, 14)));
    EXPECT_FALSE(slider->isDragging());
    // Once let go, the owner's last word shows, without a report.
    EXPECT_NEAR(slider->value(), 1.2, 1e-9);
    EXPECT_EQ(reported.back(), 2.0);

    // Taking hold of the thumb off its centre and letting go changes nothing.
    const size_t held = reported.size();
    const QPoint offCentre = at(1.2) + QPoint(4, 0);
    QTest::mousePress(w, Qt::LeftButton, {}, inWindow(offCentre));
    QTest::mouseRelease(w, Qt::LeftButton, {}, inWindow(offCentre));
    EXPECT_NEAR(slider->value(), 1.2, 1e-9);
    EXPECT_EQ(reported.size(), held);
    // A press on the track moves the thumb there.
    QTest::mouseClick(w, Qt::LeftButton, {}, inWindow(at(0.5)));
    EXPECT_NEAR(slider->value(), 0.5, 0.02);

    // Disabled: the pointer and the keys change nothing.
    const size_t before = reported.size();
    slider->setDisabled(true);
    QTest::mouseClick(w, Qt::LeftButton, {}, inWindow(at(0.3)));
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_NEAR(slider->value(), 0.5, 0.02);
    EXPECT_EQ(reported.size(), before);
}

TEST(Badge, ShowsPersianDigitsCappedAtTheMaximum) {
    struct Case {
        int count;
        QString text;
    };
    for (const Case& c : {Case{0, QString()}, Case{-4, QString()}, Case{1, QStringLiteral("۱")},
                          Case{42, QStringLiteral("۴۲")}, Case{99, QStringLiteral("۹۹")},
                          Case{100, QStringLiteral("۹۹")}, Case{150, QStringLiteral("۹۹")}}) {
        EXPECT_EQ(badgeText(c.count), c.text) << c.count;
    }
    EXPECT_TRUE(badgeSize(0, st::unreadBadge).isEmpty());
    // A single digit is a circle; more digits widen the pill.
    EXPECT_EQ(badgeSize(7, st::unreadBadge).width(), st::unreadBadge.height);
    EXPECT_GT(badgeSize(99, st::unreadBadge).width(), badgeSize(7, st::unreadBadge).width());
}

TEST_F(ControlsTest, ABadgeWidgetHidesAtZeroAndNeverBecomesAWindow) {
    // Counted before it has a parent: it must not show as a window of its own.
    auto badge = std::make_unique<UnreadBadge>();
    badge->setCount(5);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(badge->text(), QStringLiteral("۵"));
    showWindow();
    badge->setParent(window.get());
    QCoreApplication::processEvents();
    EXPECT_TRUE(badge->isVisible());
    badge->setCount(0);
    EXPECT_FALSE(badge->isVisible());
    badge->setCount(120);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), QStringLiteral("۹۹"));
    badge.release();  // owned by the window now
}

TEST_F(ControlsTest, LevelMeterFollowsItsOwnSignal) {
    MicLevel level;
    auto* meter = new LevelMeter(window.get());
    meter->setGeometry(20, 20, 200, 4);
    int reads = 0;
    meter->follow(&level, &MicLevel::changed, [&] {
        ++reads;
        return level.value() * 3.2;
    });
    EXPECT_EQ(reads, 1);  // read once at once
    showWindow();
    level.set(0.1);
    EXPECT_NEAR(meter->level(), 0.32, 1e-9);
    level.set(0.5);
    EXPECT_EQ(meter->level(), 1.0);  // clamped
    EXPECT_EQ(reads, 3);

    // Following something else lets go of the first.
    MicLevel other;
    meter->follow(&other, &MicLevel::changed, [&] { return other.value(); });
    level.set(0.05);
    EXPECT_EQ(meter->level(), 0.0);
    // Hidden, a level is taken at once instead of gliding.
    Animation::setInstantForTests(false);
    meter->hide();
    other.set(0.4);
    EXPECT_EQ(meter->shownLevel(), 0.4);
}

TEST_F(ControlsTest, ARingTurnsOnlyWhileShownAndWhileItsAmountIsUnknown) {
    Animation::setInstantForTests(false);
    auto* ring = new ProgressRing(window.get());
    auto* spinner = new Spinner(window.get());
    EXPECT_FALSE(ring->isTurning());
    showWindow();
    EXPECT_TRUE(ring->isTurning());
    EXPECT_TRUE(spinner->isTurning());
    ring->setProgress(0.4);
    EXPECT_FALSE(ring->isTurning());
    ring->setProgress(7.0);
    EXPECT_EQ(ring->progress(), 1.0);
    ring->setProgress(std::nullopt);
    EXPECT_TRUE(ring->isTurning());
    window->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ring->isTurning());
    EXPECT_FALSE(spinner->isTurning());
}

TEST_F(ControlsTest, ErrorBannerTakesNoSpaceWithoutAMessage) {
    auto* banner = new ErrorBanner(window.get());
    EXPECT_EQ(banner->heightForWidth(380), 0);
    banner->setMessage(QStringLiteral("کد درست نیست یا منقضی شده است"));
    EXPECT_GT(banner->heightForWidth(380), 30);
    // A narrower banner wraps onto more lines.
    EXPECT_GT(banner->heightForWidth(120), banner->heightForWidth(380));
    banner->setMessage(std::nullopt);
    EXPECT_EQ(banner->heightForWidth(380), 0);
}

}  // namespace
}  // namespace vell
