#include "ui/run_while_shown.h"

#include "ui/animation.h"

#include "ui/kit_fixture.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

class RunWhileShownTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Real repeating animations: the instant switch would end them at once.
        Animation::setInstantForTests(false);
    }
};

TEST_F(RunWhileShownTest, RunsOnlyWhileTheWidgetIsOnScreen) {
    auto* panel = new QWidget(window.get());
    auto* view = new QWidget(panel);
    std::vector<bool> reports;
    auto* helper = new RunWhileShown(view, [&](bool running) { reports.push_back(running); }, {.whileActive = true});
    helper->setApplicationState(Qt::ApplicationActive);
    EXPECT_TRUE(reports.empty());  // not shown yet: nothing to report

    showWindow();
    EXPECT_TRUE(helper->isRunning());
    panel->hide();  // an ancestor hidden
    EXPECT_FALSE(helper->isRunning());
    panel->show();
    EXPECT_TRUE(helper->isRunning());
    helper->setApplicationState(Qt::ApplicationInactive);
    EXPECT_FALSE(helper->isRunning());
    helper->setApplicationState(Qt::ApplicationActive);
    window->hide();
    EXPECT_FALSE(helper->isRunning());
    // Each change reported once.
    EXPECT_EQ(reports, std::vector<bool>({true, false, true, false, true, false}));
}

TEST_F(RunWhileShownTest, PausesWhileTheWindowIsMinimised) {
    // Built before it sits in its window, as widgets put into layouts are.
    auto* panel = new QWidget;
    auto* view = new QWidget(panel);
    auto* helper = new RunWhileShown(view, nullptr);
    panel->setParent(window.get());
    showWindow();
    ASSERT_TRUE(helper->isRunning());

    window->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(helper->isRunning());
    // Shown while the window is minimised: still paused.
    view->hide();
    view->show();
    auto* late = new QWidget(panel);
    auto* lateHelper = new RunWhileShown(late, nullptr);
    late->show();
    EXPECT_FALSE(helper->isRunning());
    EXPECT_FALSE(lateHelper->isRunning());

    window->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(helper->isRunning());
    EXPECT_TRUE(lateHelper->isRunning());
}

TEST_F(RunWhileShownTest, RepeatingAnimationStopsWhileHidden) {
    auto* view = new QWidget(window.get());
    Animation breathing(std::chrono::milliseconds(1400));
    repeatWhileShown(view, breathing, true);
    EXPECT_FALSE(breathing.isRepeating());
    showWindow();
    EXPECT_TRUE(breathing.isRepeating());
    view->hide();
    EXPECT_FALSE(breathing.isRepeating());
    view->show();
    EXPECT_TRUE(breathing.isRepeating());
    delete view;  // the helper dies with its widget; the animation is untouched
    EXPECT_TRUE(breathing.isRepeating());
}

}  // namespace
}  // namespace vell
