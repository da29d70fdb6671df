/*
 * Checks a ticker that runs only while its widget is visible and ticks are wanted. A manual clock
 * replaces real time, so the test moves time itself and compares exact counts. One ticker is taken
 * through never shown, shown, three ways of pausing it and a restart.
 */
#include "ui/tick_while_shown.h"

#include "support/manual_clock.h"
#include "ui/kit_fixture.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

using namespace std::chrono_literals;

class TickWhileShownTest : public test::KitTest {
protected:
    test::ManualClock clock;
};

TEST_F(TickWhileShownTest, TicksOnlyWhileShownAndWanted) {
    auto* view = new QWidget(window.get());
    int ticks = 0;
    auto* ticker = new TickWhileShown(view, clock, 1s, [&] { ++ticks; });
    clock.advance(5s);
    EXPECT_EQ(ticks, 0);  // never shown
    EXPECT_FALSE(ticker->isTicking());

    // Showing the window shows its child view too, and the ticker starts by itself: it is wanted
    // without any call to setWanted.
    showWindow();
    clock.advance(3s);
    EXPECT_EQ(ticks, 3);

    // Hidden in the tray, or minimised: no timer at all, so nothing wakes the program.
    const struct {
        const char* name;
        std::function<void()> away;
        std::function<void()> back;
    } cases[] = {
        {"window hidden", [&] { window->hide(); }, [&] { showWindow(); }},
        {"window minimised", [&] { window->setWindowState(Qt::WindowMinimized); },
         [&] { window->setWindowState(Qt::WindowNoState); }},
        {"not wanted", [&] { ticker->setWanted(false); }, [&] { ticker->setWanted(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t timers = clock.pendingTimers();
        const int before = ticks;
        c.away();
        EXPECT_FALSE(ticker->isTicking());
        // One pending timer fewer proves that the ticker gave its timer up and does not merely
        // ignore it.
        EXPECT_EQ(clock.pendingTimers(), timers - 1);
        clock.advance(10s);
        EXPECT_EQ(ticks, before);
        c.back();
        EXPECT_TRUE(ticker->isTicking());
        clock.advance(1s);
        // Time away is not made up for: 10 s away and 1 s back give one tick, not eleven.
        EXPECT_EQ(ticks, before + 1);
    }

    // A restart begins a full period now.
    clock.advance(500ms);
    const int before = ticks;
    ticker->restart();
    clock.advance(500ms);
    // Half of the 1 s period had passed before the restart, so without it a tick would have come
    // by now.
    EXPECT_EQ(ticks, before);
    clock.advance(500ms);
    EXPECT_EQ(ticks, before + 1);
}

}  // namespace
}  // namespace vell
