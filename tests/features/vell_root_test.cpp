/*
 * Tests the tray menu and the hide-or-quit decisions behind it, in three layers of growing scope.
 * The first calls the menu function directly, the second drives a RootController whose callbacks
 * read plain test fields, and the third builds a VellRoot over fake platform services. Input comes
 * as signals emitted on the fake tray or as a close of a real QWidget. Results are read from what
 * the tray recorded, from the window's visibility and from an ordered event list. A field must be
 * set before the signal or close that makes the controller read it, and asynchronous work needs
 * the event loop drained or polled first.
 */
#include "features/vell_root.h"

#include "core/palette.h"
#include "core/theme_controller.h"
#include "core/vell_app.h"
#include "platform/window_manager.h"
#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/fake_tray_icon.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace vell;

namespace {

// A separator becomes "-", so one list comparison checks the entries, their order and their
// grouping together.
std::vector<QString> keysOf(const std::vector<TrayMenuItem>& items) {
    std::vector<QString> keys;
    for (const TrayMenuItem& item : items) keys.push_back(item.separator ? QStringLiteral("-") : item.key);
    return keys;
}

TEST(TrayMenu, ShowsCallItemsOnlyInACallWithTheMuteLabelFollowingTheMicrophone) {
    using Keys = std::vector<QString>;
    // Outside a call the second argument must make no difference: both microphone states give the
    // same three entries.
    EXPECT_EQ(keysOf(TrayMenu::itemsFor(false, false)), (Keys{"open", "-", "quit"}));
    EXPECT_EQ(keysOf(TrayMenu::itemsFor(false, true)), (Keys{"open", "-", "quit"}));
    EXPECT_EQ(keysOf(TrayMenu::itemsFor(true, false)), (Keys{"open", "mute", "leave", "-", "quit"}));
    // The label names what a click will do, not the present state: with the microphone on it
    // offers to switch it off, and the reverse when muted.
    EXPECT_EQ(TrayMenu::itemsFor(true, false)[1].label, QStringLiteral("بستن میکروفون"));
    EXPECT_EQ(TrayMenu::itemsFor(true, true)[1].label, QStringLiteral("باز کردن میکروفون"));
    const auto items = TrayMenu::itemsFor(true, true);
    EXPECT_EQ(items.front().label, QStringLiteral("باز کردن Corvantine Vell"));
    EXPECT_EQ(items[2].label, QStringLiteral("ترک تماس"));
    EXPECT_EQ(items.back().label, QStringLiteral("خروج کامل"));
}

// The root controller over a plain window, a fake tray and a call held in fields.
struct RootFixture {
    // Declaration order matters here. Members are destroyed in reverse, so the controller,
    // declared last, goes before the tray, the window manager and the window it was built over.
    QWidget window;
    WindowManager windowManager{&window};
    test::FakeTrayIcon tray;
    bool inCall = false;
    bool muted = false;
    bool closeToTray = true;
    int toggles = 0;
    std::vector<std::string> events;
    // Awaited by the leave callback only while gateLeave is set, which lets a test stop a quit
    // halfway and resume it with setValue().
    Completion<void> leaveDone;
    bool gateLeave = false;
    std::unique_ptr<RootController> controller;

    RootFixture() {
        windowManager.setPreventClose(true);
        // The callbacks capture this and read the fields when called, so a test can change inCall
        // or closeToTray after construction. It also means the fixture must stay at one address.
        CallControls call{
            .inCall = [this] { return inCall; },
            .muted = [this] { return muted; },
            .toggleMute = [this] { ++toggles; },
            .leave = [this]() -> QCoro::Task<void> {
                // "leave" is recorded before the optional wait and "left" after the call has
                // ended, so the event list shows whether anything overtook the leaving. The lambda
                // is a coroutine whose capture lives in the closure, so the closure must outlive a
                // suspended leave.
                events.push_back("leave");
                if (gateLeave) co_await leaveDone;
                inCall = false;
                events.push_back("left");
            },
        };
        controller = std::make_unique<RootController>(windowManager, tray, std::move(call), [this] { return closeToTray; });
        // Visibility is sampled at the moment the signal arrives, which turns the order of hiding
        // and finishing into text that a test can compare.
        QObject::connect(controller.get(), &RootController::finished, [this] {
            events.push_back(window.isVisible() ? "finished, window shown" : "finished, window gone");
        });
        controller->start();
        window.show();
    }
};

TEST(RootController, SetsTheTrayUpAndRebuildsTheMenuOnlyWhenTheCallStateChanges) {
    RootFixture f;
    EXPECT_EQ(f.tray.iconPath, RootController::trayIconPath);
    EXPECT_EQ(f.tray.toolTip, QStringLiteral("Corvantine Vell"));
    // The one build so far comes from start() in the fixture; its three entries are open, the
    // separator and quit.
    EXPECT_EQ(f.tray.menuBuilds, 1);
    EXPECT_EQ(f.tray.menu.size(), 3u);

    // Notifications that change neither muted nor in-call leave the menu alone.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(f.controller->refreshTray());
    f.muted = true;  // muting outside a call changes the state, so the menu is rebuilt once
    EXPECT_TRUE(f.controller->refreshTray());
    f.inCall = true;
    EXPECT_TRUE(f.controller->refreshTray());
    EXPECT_FALSE(f.controller->refreshTray());
    // One build at start, one for the muted change and one for the in-call change make 3. The six
    // refreshes that returned false added none.
    EXPECT_EQ(f.tray.menuBuilds, 3);
    EXPECT_EQ(f.tray.menu[1].label, QStringLiteral("باز کردن میکروفون"));

    // The fake callback counts the click but leaves muted as it is, so this checks only that the
    // key reaches toggleMute.
    Q_EMIT f.tray.itemClicked(QStringLiteral("mute"));
    EXPECT_EQ(f.toggles, 1);
    Q_EMIT f.tray.itemClicked(QStringLiteral("leave"));
    // With the gate open the fake leave never suspends, so both events are already there when the
    // emit returns and no draining is needed.
    EXPECT_EQ(f.events, (std::vector<std::string>{"leave", "left"}));
    // An unknown key has to be ignored; the window still being visible at the end shows that it
    // was not taken for a quit.
    Q_EMIT f.tray.itemClicked(QStringLiteral("nonsense"));
    Q_EMIT f.tray.rightClicked();
    EXPECT_EQ(f.tray.popUps, 1);
    EXPECT_TRUE(f.window.isVisible());
}

TEST(RootController, ClosingHidesToTheTrayByDefaultAndTheTrayBringsTheWindowBack) {
    RootFixture f;
    f.window.close();
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_FALSE(f.tray.removed);
    EXPECT_FALSE(f.controller->isQuitting());
    // A left click and the "open" entry are separate ways back, so the window is closed again
    // between them to test each from the hidden state.
    Q_EMIT f.tray.leftClicked();
    EXPECT_TRUE(f.window.isVisible());
    f.window.close();
    Q_EMIT f.tray.itemClicked(QStringLiteral("open"));
    EXPECT_TRUE(f.window.isVisible());
}

TEST(RootController, WithoutCloseToTrayClosingQuits) {
    RootFixture f;
    f.closeToTray = false;
    f.window.close();
    EXPECT_TRUE(test::waitUntil([&] { return f.tray.removed; }));
    // Leaving is requested even though inCall is false here: the quit path does not skip the
    // callback when there is no call.
    EXPECT_EQ(f.events, (std::vector<std::string>{"leave", "left", "finished, window gone"}));
}

TEST(RootController, WithoutANotificationAreaClosingQuits) {
    RootFixture f;
    // closeToTray is still true, so this shows that a missing notification area overrides the
    // setting. Hiding would leave the user no icon to bring the window back with.
    f.tray.available = false;
    f.window.close();
    EXPECT_TRUE(test::waitUntil([&] { return f.tray.removed; }));
    EXPECT_EQ(f.events, (std::vector<std::string>{"leave", "left", "finished, window gone"}));
}

TEST(RootController, AWindowHiddenInTheTrayComesBackWhenTheNotificationAreaGoes) {
    // The window can get into the tray by two routes, and both must lead to the same recovery.
    for (const bool startedHidden : {false, true}) {
        SCOPED_TRACE(startedHidden ? "started minimised" : "closed to the tray");
        RootFixture f;
        if (startedHidden) {
            // The fixture has already shown the window, so it is hidden first to imitate a fresh
            // start; showAtStart(true) must then leave it hidden.
            f.window.hide();
            f.controller->showAtStart(true);
        } else {
            f.window.close();
        }
        ASSERT_FALSE(f.window.isVisible());
        Q_EMIT f.tray.availabilityChanged();  // still there: nothing to do
        EXPECT_FALSE(f.window.isVisible());
        // The signal carries no value, so the new availability has to be in place before it is
        // emitted.
        f.tray.available = false;
        Q_EMIT f.tray.availabilityChanged();
        EXPECT_TRUE(f.window.isVisible());
        EXPECT_FALSE(f.controller->isQuitting());
    }
}

TEST(RootController, StartsHiddenOnlyWhenAskedAndATrayCanBringTheWindowBack) {
    struct Case {
        bool startMinimized;
        bool trayAvailable;
        bool shown;
    };
    // Only the pair of both flags true keeps the window hidden. Asking for a minimised start
    // without a tray, the third case, still shows it.
    for (const Case c : {Case{false, true, true}, Case{true, true, false}, Case{true, false, true}, Case{false, false, true}}) {
        RootFixture f;
        // Starting from a hidden window makes a visible one afterwards the work of showAtStart,
        // not of the fixture.
        f.window.hide();
        f.tray.available = c.trayAvailable;
        f.controller->showAtStart(c.startMinimized);
        EXPECT_EQ(f.window.isVisible(), c.shown) << c.startMinimized << c.trayAvailable;
    }
}

TEST(RootController, QuitLeavesTheCallBeforeTheWindowGoes) {
    RootFixture f;
    f.inCall = true;
    f.gateLeave = true;
    // The emit returns while leave is suspended on leaveDone, so the checks below see the quit in
    // its middle state.
    Q_EMIT f.tray.itemClicked(QStringLiteral("quit"));
    // Leaving is under way: the window and the tray are still there.
    EXPECT_EQ(f.events, (std::vector<std::string>{"leave"}));
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_FALSE(f.tray.removed);
    // A second quit while the first runs does nothing more.
    Q_EMIT f.tray.itemClicked(QStringLiteral("quit"));
    f.leaveDone.setValue();
    test::drainEvents();
    EXPECT_TRUE(f.tray.removed);
    // A single "leave" proves that the second quit did not start another one, and "window gone"
    // comes after "left".
    EXPECT_EQ(f.events, (std::vector<std::string>{"leave", "left", "finished, window gone"}));
}

TEST(RootController, AnUnreadableIconLeavesTheRestOfTheTrayWorking) {
    QWidget window;
    WindowManager windowManager(&window);
    test::FakeTrayIcon tray;
    tray.iconReadable = false;
    // The call controls and the close-to-tray callback are empty, so start() must also get through
    // without them.
    RootController controller(windowManager, tray, {}, {});
    controller.start();
    EXPECT_EQ(tray.toolTip, QStringLiteral("Corvantine Vell"));
    EXPECT_EQ(tray.menuBuilds, 1);
}

// ---- The root view over the whole hub -----------------------------------------------------

// The root view over a hub of fakes, a plain window and a fake tray.
struct Root : test::FakePlatform {
    QWidget window;
    WindowManager windowManager{&window};
    // Not owned: the tray belongs to root, so this pointer is valid only until root is reset.
    test::FakeTrayIcon* tray = nullptr;
    std::unique_ptr<VellRoot> root;
    std::vector<std::string> events;

    explicit Root(LaunchOptions options = {}) {
        windowManager.setPreventClose(true);
        auto ownTray = std::make_unique<test::FakeTrayIcon>();
        // The raw pointer is taken before the move below, which leaves ownTray empty.
        tray = ownTray.get();
        root = std::make_unique<VellRoot>(platform(), windowManager, options, std::move(ownTray));
        QObject::connect(root.get(), &VellRoot::finished, [this] {
            events.push_back(window.isVisible() ? "finished, window shown" : "finished, window gone");
        });
        window.show();
        test::drainEvents();
    }
    ~Root() {
        // The root is destroyed by hand while the window, its manager and the fakes of the base
        // class still exist. The events it leaves behind are then drained before those go too.
        root.reset();
        test::drainEvents();
    }
    VoiceController& voice() { return root->app().voice(); }
    void joinCall() {
        test::runTask(root->app().session().setTokens(
            TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}, false));
        test::runTask(test::joinTestCall(voice()));
        test::drainEvents();
    }
    // Five entries mean the in-call menu. In the three-entry menu index 1 is the separator, so an
    // empty string is returned instead.
    QString muteLabel() const { return tray->menu.size() == 5 ? tray->menu[1].label : QString(); }
    // Moving the fake clock and draining belong together: the drain lets work that has become due
    // run before the test looks at the result.
    void advance(Millis by) {
        clock.advance(by);
        test::drainEvents();
    }
};

TEST(VellRoot, TheTrayMenuFollowsTheCall) {
    Root r;
    EXPECT_EQ(keysOf(r.tray->menu), (std::vector<QString>{"open", "-", "quit"}));
    r.joinCall();
    ASSERT_EQ(r.voice().status(), VoiceStatus::connected);
    EXPECT_EQ(keysOf(r.tray->menu), (std::vector<QString>{"open", "mute", "leave", "-", "quit"}));
    EXPECT_EQ(r.muteLabel(), QStringLiteral("بستن میکروفون"));

    Q_EMIT r.tray->itemClicked(QStringLiteral("mute"));
    // Muting completes asynchronously, and the tray is refreshed after that. Hence the wait for
    // the state, then a drain for the label.
    ASSERT_TRUE(test::waitUntil([&] { return r.voice().muted(); }));
    test::drainEvents();
    EXPECT_EQ(r.muteLabel(), QStringLiteral("باز کردن میکروفون"));

    Q_EMIT r.tray->itemClicked(QStringLiteral("leave"));
    ASSERT_TRUE(test::waitUntil([&] { return r.voice().status() == VoiceStatus::idle; }));
    test::drainEvents();
    EXPECT_EQ(keysOf(r.tray->menu), (std::vector<QString>{"open", "-", "quit"}));
}

TEST(VellRoot, ClosingFollowsTheCloseToTraySettingAndQuitLeavesTheCallFirst) {
    Root r;
    r.window.close();
    EXPECT_FALSE(r.window.isVisible());
    EXPECT_TRUE(r.events.empty()) << "hidden to the tray by default";
    // The window must be visible again, or the later check that it stays up while leaving would
    // prove nothing.
    r.root->controller().showWindow();

    test::runTask(r.root->app().settings().setCloseToTray(false));
    r.joinCall();
    // The gate has to be held before the close, so that the quit stops inside the engine's
    // disconnect and its middle state can be observed.
    r.engine.gates.hold(QStringLiteral("disconnect"));
    r.window.close();
    ASSERT_TRUE(test::waitUntil([&] { return r.engine.gates.waiting(QStringLiteral("disconnect")) == 1; }));
    // Still leaving: the window and the tray stay.
    EXPECT_TRUE(r.window.isVisible());
    EXPECT_FALSE(r.tray->removed);
    r.engine.gates.release(QStringLiteral("disconnect"));
    ASSERT_TRUE(test::waitUntil([&] { return !r.events.empty(); }));
    // Exactly one event: finished is emitted once, and only after the window has gone.
    EXPECT_EQ(r.events, (std::vector<std::string>{"finished, window gone"}));
    EXPECT_TRUE(r.tray->removed);
    EXPECT_EQ(r.voice().status(), VoiceStatus::idle);
}

TEST(VellRoot, TheOverlayIsDrawnInTheThemeAndTheDemoShowsFor25Seconds) {
    LaunchOptions options;
    options.overlayDemo = true;
    Root r(options);
    GameOverlay& overlay = r.root->app().overlay();
    EXPECT_EQ(overlay.palette().id, r.root->theme().effectiveId());

    r.advance(Millis(0));
    EXPECT_TRUE(r.surface.shown) << "the demo rows show at once";
    const int presents = r.surface.presents;
    const QImage before = r.surface.last;

    // Picks whichever of the two themes is not in effect, since selecting the current one would
    // change nothing to redraw.
    const ThemeId other = r.root->theme().effectiveId() == ThemeId::redWhite ? ThemeId::greenBlack : ThemeId::redWhite;
    r.root->theme().select(other);
    r.advance(GameOverlay::throttle);
    EXPECT_EQ(overlay.palette().id, other);
    EXPECT_GT(r.surface.presents, presents) << "a theme change redraws the overlay";
    EXPECT_NE(r.surface.last, before);

    // The clock already stands at one throttle interval, so this brings it to 1 ms before the
    // demo's end: 24.999 s of 25.
    r.advance(VellRoot::overlayDemoDuration - GameOverlay::throttle - Millis(1));
    EXPECT_TRUE(r.surface.shown);
    // The first millisecond reaches the end of the demo, and the extra throttle interval leaves
    // time for the overlay to be updated.
    r.advance(Millis(1) + GameOverlay::throttle);
    EXPECT_FALSE(r.surface.shown) << "outside a call and switched off, the demo ends after 25 s";
}

TEST(VellRoot, WithoutTheDemoFlagTheOverlayStaysHidden) {
    Root r;
    r.advance(VellRoot::overlayDemoDuration);
    // Counting presents is stricter than checking visibility at the end: a brief flash at any
    // point in the 25 seconds would fail too.
    EXPECT_EQ(r.surface.presents, 0);
}

}  // namespace
