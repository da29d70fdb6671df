/*
 * Checks the flow's stage model through boot, picker, sign-in and home, then the cross-fade
 * between stage views and the choice of backdrop. The model reaches the rest of the program only
 * through hooks, which here read and write a fixture's fields, and its time comes from a manual
 * clock. A boot test therefore goes in steps: start the boot, settle the restore, advance the
 * clock, drain the events, then read the stage and the recorded calls. The widget tests build
 * their widgets as children of a themed host instead.
 */
#include "features/app_flow.h"

#include "ui/animation.h"
#include "ui/backdrop.h"
#include "ui/static_backdrop.h"
#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace vell;

namespace {

// The hooks of the stage machine over plain fields: the restore finishes when the test says.
struct FlowFixture {
    test::ManualClock clock;
    // The restore hook stays suspended on this until a test sets a value or an exception, so the
    // restore can end before or after the splash time.
    Completion<bool> restoreResult;
    bool chosen = true;
    bool tokens = false;
    int starts = 0;
    int settingsOpened = 0;
    std::vector<std::string> calls;  // stop and sign-out, in order
    Completion<void> signOutDone;

    std::unique_ptr<AppFlowModel> make(std::optional<int> settingsDemo = std::nullopt) {
        // The hooks capture the fixture's address, so the fixture must outlive the model. The
        // tests declare it first, as locals are destroyed in reverse order.
        AppFlowHooks hooks{
            .restore = [this]() -> QCoro::Task<bool> { co_return co_await restoreResult; },
            .themeChosen = [this] { return chosen; },
            .hasTokens = [this] { return tokens; },
            .startHub = [this] { ++starts; },
            .stopHub = [this] { calls.push_back("stop"); },
            .signOut = [this]() -> QCoro::Task<void> {
                calls.push_back("sign-out");
                // Suspends until the test completes signOutDone, which leaves time to look at the
                // state between the two entries.
                co_await signOutDone;
                calls.push_back("signed-out");
            },
            .openSettingsDemo = [this] { ++settingsOpened; },
        };
        return std::make_unique<AppFlowModel>(std::move(hooks), settingsDemo, clock);
    }
};

TEST(AppFlowModel, BootShowsTheSplashForTheLongerOfTheRestoreAnd700ms) {
    struct Case {
        const char* name;
        int restoreAfterMs;  // when the restore finishes
        bool restored;
        bool chosen;
        Stage after;
        // The larger of restoreAfterMs and the 700 ms splash: 10 gives 700, 3000 gives 3000.
        int leaveBootAtMs;
    };
    // An unchosen theme leads to the picker whatever the restore returns. A renewed sign-in starts
    // the hub even then, so the fourth row expects the picker and one start.
    const Case cases[] = {
        {"fast restore, signed in", 10, true, true, Stage::home, 700},
        {"fast restore, signed out", 0, false, true, Stage::auth, 700},
        {"slow restore", 3000, false, true, Stage::auth, 3000},
        {"first run with a sign-in", 100, true, false, Stage::picker, 700},
        {"first run without one", 100, false, false, Stage::picker, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowFixture f;
        f.chosen = c.chosen;
        auto model = f.make();
        model->boot();
        int elapsed = 0;
        // Takes a time since boot and advances the clock by the difference only. The first row
        // moves by 10, 689 and 1 ms; asking for the time already reached moves it by 0.
        auto advanceTo = [&](int ms) {
            f.clock.advance(Millis(ms - elapsed));
            elapsed = ms;
            test::drainEvents();
        };
        advanceTo(c.restoreAfterMs);
        f.restoreResult.setValue(c.restored);
        test::drainEvents();
        // Skipped for the slow restore: 2999 ms would lie before the 3000 already elapsed, and the
        // restore has been settled by then.
        if (c.leaveBootAtMs > c.restoreAfterMs) {
            advanceTo(c.leaveBootAtMs - 1);
            EXPECT_EQ(model->stage(), Stage::boot);
        }
        advanceTo(c.leaveBootAtMs);
        EXPECT_EQ(model->stage(), c.after);
        // The hub starts at boot exactly when the stored sign-in was renewed.
        EXPECT_EQ(f.starts, c.restored ? 1 : 0);
    }
}

TEST(AppFlowModel, BootRunsOnceAndAFailedRestoreCountsAsSignedOut) {
    FlowFixture f;
    auto model = f.make();
    model->boot();
    model->boot();
    // The exception comes out of the co_await inside the restore hook, so the model has to absorb
    // it and go on as it does for false.
    f.restoreResult.setException(std::make_exception_ptr(std::runtime_error("broken store")));
    f.clock.advance(AppFlowModel::minimumSplash);
    test::drainEvents();
    EXPECT_EQ(model->stage(), Stage::auth);
    EXPECT_EQ(f.starts, 0);
}

TEST(AppFlowModel, APickerFollowedByASignInGoesHomeWithOneStart) {
    struct Case {
        bool tokens;
        Stage after;
        int starts;
    };
    // The restore returns false in both rows, so boot starts no hub. The single start in the
    // second row can come only from completePicker, which finds tokens there.
    for (const Case& c : {Case{false, Stage::auth, 0}, Case{true, Stage::home, 1}}) {
        FlowFixture f;
        f.chosen = false;
        f.tokens = c.tokens;
        auto model = f.make();
        model->boot();
        f.restoreResult.setValue(false);
        f.clock.advance(AppFlowModel::minimumSplash);
        test::drainEvents();
        ASSERT_EQ(model->stage(), Stage::picker);
        model->completePicker();
        EXPECT_EQ(model->stage(), c.after);
        EXPECT_EQ(f.starts, c.starts);
    }
}

TEST(AppFlowModel, SignOutStopsTheHubBeforeTheSessionAndThenShowsSignIn) {
    FlowFixture f;
    auto model = f.make();
    // Entering home directly, without a boot, already starts the hub once; that is the first of
    // the two starts counted at the end.
    model->enterHome();
    ASSERT_EQ(model->stage(), Stage::home);
    // The task runs at once up to its first suspension, so both entries are there before any event
    // is processed.
    auto signingOut = model->signOut();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"stop", "sign-out"}));
    EXPECT_EQ(model->stage(), Stage::home);  // still shown while the session signs out
    f.signOutDone.setValue();
    test::runTask(std::move(signingOut));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"stop", "sign-out", "signed-out"}));
    EXPECT_EQ(model->stage(), Stage::auth);
    // Signing in again starts the hub again.
    model->enterHome();
    EXPECT_EQ(f.starts, 2);
}

TEST(AppFlowModel, AFlowGoneDuringTheRestoreChangesNothing) {
    FlowFixture f;
    auto model = f.make();
    int changes = 0;
    QObject::connect(model.get(), &AppFlowModel::stageChanged, [&] { ++changes; });
    model->boot();
    // The model goes while its restore is still suspended. The result and the end of the splash
    // both come afterwards, and neither may emit a stage change or start the hub.
    model.reset();
    f.restoreResult.setValue(true);
    f.clock.advance(AppFlowModel::minimumSplash);
    test::drainEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.starts, 0);
}

TEST(AppFlowModel, TheSettingsDemoOpensThreeSecondsAfterStart) {
    for (const std::optional<int> demo : {std::optional<int>(2), std::optional<int>()}) {
        FlowFixture f;
        auto model = f.make(demo);
        // The delay counts from construction, as boot is never called here. One millisecond short
        // of it nothing has opened; the next one opens the demo, or nothing when no demo was asked
        // for.
        f.clock.advance(AppFlowModel::settingsDemoDelay - Millis(1));
        EXPECT_EQ(f.settingsOpened, 0);
        f.clock.advance(Millis(1));
        EXPECT_EQ(f.settingsOpened, demo ? 1 : 0);
    }
}

TEST(StageSwitcher, CrossFadesOnTheTwoCurvesAndKeepsAViewOfTheSameKey) {
    test::ThemedHost host;
    host.resize(400, 300);
    auto* switcher = new StageSwitcher({}, &host);
    switcher->resize(400, 300);
    host.show();
    auto* first = new QWidget;
    switcher->show(QStringLiteral("boot"), first);
    EXPECT_FALSE(switcher->isSwitching());
    EXPECT_EQ(switcher->current(), first);

    // The same key again: the new view is dropped, the shown one stays.
    QPointer<QWidget> duplicate = new QWidget;
    // The switcher takes charge of a view even when it does not show it. The duplicate has no
    // parent, and its guarded pointer is null as soon as the call returns, so the deletion is not
    // deferred.
    switcher->show(QStringLiteral("boot"), duplicate);
    EXPECT_FALSE(duplicate);
    EXPECT_EQ(switcher->current(), first);

    QPointer<QWidget> outgoing = first;
    auto* second = new QWidget;
    switcher->show(QStringLiteral("auth"), second);
    ASSERT_TRUE(switcher->isSwitching());
    EXPECT_EQ(switcher->animation().duration(), Millis(350));
    struct Point {
        double t, incoming, outgoing;
    };
    // ease-out cubic (0.215, 0.61), (0.355, 1) in; 1 - ease-in cubic (0.55, 0.055), (0.675, 0.19) out.
    for (const Point& point : {Point{0.0, 0.0, 1.0}, Point{0.5, 0.8751, 0.8547}, Point{1.0, 1.0, 0.0}}) {
        // Setting the position by hand makes the opacities independent of real time. At 0.5 the
        // ease-in curve has reached only 0.1453, so the outgoing view is still at 1 - 0.1453 =
        // 0.8547 while the incoming one is already at 0.8751.
        switcher->animation().setValue(point.t);
        EXPECT_NEAR(switcher->incomingOpacity(), point.incoming, 0.01) << point.t;
        EXPECT_NEAR(switcher->outgoingOpacity(), point.outgoing, 0.01) << point.t;
    }
    // The last row left the position at 1; going back to the middle gives forward a stretch to
    // run, and its end finishes the switch.
    switcher->animation().setValue(0.5);
    switcher->animation().forward();
    EXPECT_TRUE(test::waitUntil([&] { return !switcher->isSwitching(); }));
    EXPECT_EQ(switcher->current(), second);
    EXPECT_EQ(switcher->currentKey(), QStringLiteral("auth"));
    // The outgoing view is released through a deferred delete, which is delivered here explicitly
    // so that the check below does not depend on the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(outgoing.isNull());
}

TEST(FlowBackdrop, FollowsThePaletteAndFallsBackToStaticWhileAGameRuns) {
    using Kind = FlowBackdrop::Kind;
    struct Case {
        ThemeId theme;
        Kind own;
    };
    const Case cases[] = {
        {ThemeId::official, Kind::staticBackdrop},
        {ThemeId::knightVivra, Kind::video},
        {ThemeId::cs2Vivra, Kind::animated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.theme));
        test::ThemedHost host(c.theme);
        bool game = false;
        // The callback reads the local flag by reference. Changing the flag tells the backdrop
        // nothing by itself, so each change is followed by refresh.
        auto* backdrop = new FlowBackdrop(*host.controller, [&] { return game; }, &host);
        EXPECT_EQ(backdrop->kind(), c.own);
        // A guarded pointer turns null when its widget is deleted, which tells a kept backdrop
        // from a replaced one.
        QPointer<Backdrop> own = backdrop->backdrop();
        ASSERT_TRUE(own);

        game = true;
        backdrop->refresh();
        EXPECT_EQ(backdrop->kind(), Kind::staticBackdrop);
        EXPECT_NE(dynamic_cast<StaticBackdrop*>(backdrop->backdrop()), nullptr);
        // A static palette keeps its backdrop; the others swap theirs.
        EXPECT_EQ(own.isNull(), c.own != Kind::staticBackdrop);

        game = false;
        backdrop->refresh();
        EXPECT_EQ(backdrop->kind(), c.own);
    }
}

}  // namespace
