/*
 * Checks the clickable widgets through synthesised key and mouse events, and the right-to-left
 * mirroring helpers by plain calls. The pointer tests place a button in the fixture's window, show
 * the window, then send input and compare click counts, flags and the changes that Probe has
 * recorded. Mouse events go to the window at fixed points, so a button's geometry has to contain
 * the point used. The Mirror test needs no window.
 */
#include "ui/abstract_button.h"
#include "ui/buttons.h"
#include "ui/kit.h"
#include "ui/mirror.h"

#include "ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <functional>

namespace vell {
namespace {

class AbstractButtonTest : public test::KitTest {};

// Records every state change the base reports.
class Probe final : public AbstractButton {
public:
    using AbstractButton::AbstractButton;
    struct Change {
        State was;
        State now;
        Source source;
    };
    std::vector<Change> changes;

protected:
    // The old state is passed in and the new one read from state(), so the base has to store the
    // new state before it calls this hook.
    void onStateChanged(State was, Source source) override { changes.push_back({was, state(), source}); }
};

TEST_F(AbstractButtonTest, SpaceAndEnterActivateAFocusedButtonAndShowTheFocus) {
    // The kit's clickables, each reached with Tab and activated from the keyboard.
    struct Case {
        const char* name;
        // clicks is captured by reference, so it has to outlive the button that make() returns.
        std::function<AbstractButton*(QWidget* parent, int& clicks)> make;
        // How a user of the widget turns it off.
        std::function<void(AbstractButton*)> disable;
    };
    const std::vector<Case> cases = {
        {"Probe", [](QWidget* p, int& clicks) {
             auto* b = new Probe(p);
             b->setClickedCallback([&clicks] { ++clicks; });
             return b;
         },
         [](AbstractButton* b) { b->setDisabled(true); }},
        {"PrimaryButton", [](QWidget* p, int& clicks) {
             auto* b = new PrimaryButton(QStringLiteral("ادامه"), p);
             b->setClickedCallback([&clicks] { ++clicks; });
             return b;
         },
         [](AbstractButton* b) { static_cast<PrimaryButton*>(b)->setBusy(true); }},
        {"GhostButton", [](QWidget* p, int& clicks) {
             auto* b = new GhostButton(QStringLiteral("انصراف"), p);
             b->setClickedCallback([&clicks] { ++clicks; });
             return b;
         },
         [](AbstractButton* b) { static_cast<GhostButton*>(b)->setClickedCallback({}); }},
        {"SteamButton", [](QWidget* p, int& clicks) {
             auto* b = new SteamButton(QStringLiteral("ورود با استیم"), p);
             b->setClickedCallback([&clicks] { ++clicks; });
             return b;
         },
         [](AbstractButton* b) { static_cast<SteamButton*>(b)->setBusy(true); }},
    };
    // Shown before the buttons exist, so each needs its own show() below; a hidden widget cannot
    // hold the focus that the test asks for.
    showWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        AbstractButton* button = c.make(window.get(), clicks);
        button->setGeometry(20, 20, 240, 54);
        button->show();
        // Tab focus only: a mouse click leaves the focus where it was.
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_TRUE(button->isFocusVisible());

        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(clicks, 1);
        QTest::keyClick(button, Qt::Key_Enter);
        EXPECT_EQ(clicks, 2);
        // Space goes down on press and clicks on release.
        QTest::keyPress(button, Qt::Key_Space);
        EXPECT_TRUE(button->isDown());
        EXPECT_EQ(clicks, 2);
        QTest::keyRelease(button, Qt::Key_Space);
        EXPECT_FALSE(button->isDown());
        EXPECT_EQ(clicks, 3);
        // Disabled: the keys do nothing.
        c.disable(button);
        // Whichever way was used, busy or an empty callback included, the base must report the
        // button as disabled.
        EXPECT_TRUE(button->isDisabled());
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks, 3);
        button->clearFocus();
        EXPECT_FALSE(button->isFocusVisible());
        // Deleted before clicks leaves scope, and so that the next button does not share the place
        // with it.
        delete button;
    }
}

TEST_F(AbstractButtonTest, OneRuleForPointerStates) {
    auto* probe = new Probe(window.get());
    int clicks = 0;
    probe->setClickedCallback([&] { ++clicks; });
    probe->setGeometry(20, 20, 100, 40);
    showWindow();
    using F = AbstractButton::StateFlag;
    using S = AbstractButton::Source;

    // The probe covers x 20 to 119 and y 20 to 59, so (50, 40) is inside it and (300, 300)
    // outside. The events go to the window so that Qt itself finds the widget and sends enter and
    // leave.
    QTest::mouseMove(window->windowHandle(), QPoint(50, 40));
    EXPECT_TRUE(probe->isOver());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_TRUE(probe->isDown());
    ASSERT_FALSE(probe->changes.empty());
    EXPECT_EQ(probe->changes.back().source, S::mouse);
    EXPECT_TRUE(probe->changes.back().now.testFlag(F::down));
    EXPECT_FALSE(probe->changes.back().was.testFlag(F::down));
    // Dragged out: no longer over nor down, and back in it is not down again.
    QTest::mouseMove(window->windowHandle(), QPoint(300, 300));
    EXPECT_FALSE(probe->isOver());
    EXPECT_FALSE(probe->isDown());
    QTest::mouseMove(window->windowHandle(), QPoint(50, 40));
    EXPECT_FALSE(probe->isDown());
    // Leaving cancelled the press, so this release over the button counts no click.
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(clicks, 0);

    // Disabled: follows the pointer, shows the arrow, never goes down or clicks.
    probe->setDisabled(true);
    EXPECT_EQ(probe->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_FALSE(probe->isDown());
    EXPECT_EQ(clicks, 0);
    probe->setDisabled(false);
    EXPECT_EQ(probe->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(clicks, 1);
}

TEST_F(AbstractButtonTest, OnlyTheOwnerChangesTheCheckedState) {
    auto* probe = new Probe(window.get());
    int clicks = 0;
    probe->setClickedCallback([&] { ++clicks; });
    probe->setGeometry(20, 20, 100, 40);
    showWindow();
    using F = AbstractButton::StateFlag;

    probe->setChecked(true);
    // Exactly one report for the call, with source other as neither mouse nor key caused it.
    ASSERT_EQ(probe->changes.size(), 1u);
    EXPECT_FALSE(probe->changes.back().was.testFlag(F::checked));
    EXPECT_TRUE(probe->changes.back().now.testFlag(F::checked));
    EXPECT_EQ(probe->changes.back().source, AbstractButton::Source::other);
    EXPECT_EQ(clicks, 0);
    // The same value again is no change.
    probe->setChecked(true);
    EXPECT_EQ(probe->changes.size(), 1u);

    // Clicks, by mouse and by key, leave it as the owner set it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 40));
    probe->setFocus(Qt::TabFocusReason);
    QTest::keyClick(probe, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(probe->isChecked());
    // Disabling keeps it.
    probe->setDisabled(true);
    EXPECT_TRUE(probe->isChecked());
    // The owner can still change it while the button is disabled.
    probe->setChecked(false);
    EXPECT_FALSE(probe->isChecked());
}

TEST_F(AbstractButtonTest, LabelledButtonsFollowTheirClickedCallback) {
    // Without a callback a ghost button is disabled; with one it clicks.
    auto* ghost = new GhostButton(QStringLiteral("انصراف"), window.get());
    EXPECT_FALSE(ghost->hasClickedCallback());
    EXPECT_TRUE(ghost->isDisabled());
    int clicks = 0;
    ghost->setClickedCallback([&] { ++clicks; });
    EXPECT_FALSE(ghost->isDisabled());
    ghost->click();
    EXPECT_EQ(clicks, 1);
    ghost->setClickedCallback({});
    EXPECT_TRUE(ghost->isDisabled());
    ghost->click();
    EXPECT_EQ(clicks, 1);
}

TEST_F(AbstractButtonTest, AHandlerMayDeleteItsButton) {
    // QPointer turns null when the button is destroyed, which is how the test sees the deletion.
    QPointer<AbstractButton> button = new GhostButton(QStringLiteral("خروج"), window.get());
    // The underscore keeps the name apart from Qt's signals macro.
    int signals_ = 0;
    QObject::connect(button, &AbstractButton::clicked, [&] { ++signals_; });
    // Runs inside the button's own click handling. The callback has to come before clicked is
    // emitted, and the base has to notice the deletion and skip the signal.
    static_cast<GhostButton*>(button.data())->setClickedCallback([&] { delete button.data(); });
    button->setGeometry(20, 20, 200, 44);
    showWindow();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_TRUE(button.isNull());
    EXPECT_EQ(signals_, 0);  // nothing is delivered to a dead button
}

TEST(Mirror, FlipsOnlyRightToLeft) {
    const QRectF r(10, 5, 30, 20);
    EXPECT_EQ(mirrored(r, 100, Qt::LeftToRight), r);
    // The distance to the left edge becomes the distance to the right edge: 100 - 10 - 30 = 60. y
    // and the size stay.
    EXPECT_EQ(mirrored(r, 100, Qt::RightToLeft), QRectF(60, 5, 30, 20));
    EXPECT_EQ(mirrored(mirrored(r, 100, Qt::RightToLeft), 100, Qt::RightToLeft), r);
    // Mirrored within a container that starts at 100: the rectangle is 10 from its left edge, so
    // it ends 10 from the right one, at x = 100 + 50 - 10 - 10 = 130.
    EXPECT_EQ(mirroredIn(QRectF(110, 0, 10, 10), QRectF(100, 0, 50, 10), Qt::RightToLeft), QRectF(130, 0, 10, 10));

    // Leading and trailing depend on the direction; with AlignAbsolute, left stays left and that
    // flag is gone from the result. Vertical and centre flags pass through, and an alignment with
    // no horizontal flag counts as leading, so AlignVCenter alone gains AlignRight in a
    // right-to-left layout.
    struct Case {
        Qt::Alignment in;
        Qt::LayoutDirection dir;
        Qt::Alignment out;
    };
    for (const Case& c : {Case{Qt::AlignLeading, Qt::RightToLeft, Qt::AlignRight},
                          Case{Qt::AlignTrailing, Qt::RightToLeft, Qt::AlignLeft},
                          Case{Qt::AlignLeading, Qt::LeftToRight, Qt::AlignLeft},
                          Case{Qt::AlignLeft | Qt::AlignAbsolute, Qt::RightToLeft, Qt::AlignLeft},
                          Case{Qt::AlignHCenter | Qt::AlignVCenter, Qt::RightToLeft, Qt::AlignHCenter | Qt::AlignVCenter},
                          Case{Qt::AlignVCenter, Qt::RightToLeft, Qt::AlignRight | Qt::AlignVCenter}}) {
        EXPECT_EQ(visualAlignment(c.in, c.dir), c.out) << int(c.in) << " " << int(c.dir);
    }
}

}  // namespace
}  // namespace vell
