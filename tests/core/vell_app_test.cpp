/*
 * Runs a real VellApp over scripted fakes and checks what it sends, binds, polls and restores as
 * settings, sign-in and calls change. A test seeds preferences and fakes on a Hub, builds the app
 * with make(), then drives it through its public services and reads the result from the recorded
 * requests, notices and fake devices. The seeding has to come before make() where the test is
 * about what the app reads while it is built. Periodic work moves only when a test advances the
 * manual clock, while network replies and detached coroutines need the event loop to run, hence
 * the frequent draining and waiting.
 */
#include "core/vell_app.h"
#include "core/kept_voices.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

constexpr int f1 = 112;
constexpr int f2 = 113;

// Blocks the test until the coroutine has finished and hands back its result, so the next line can
// check the effects. Work the coroutine merely sets off elsewhere may still be pending then, which
// is why many callers drain or wait afterwards.
template <typename T>
T run(QCoro::Task<T> task) {
    return test::runTask(std::move(task));
}

// The whole hub over fakes: a scripted service, a manual clock, fake media and desktop layers.
struct Hub : test::FakePlatform {
    // Declared in the derived part, so the app is destroyed before the fakes of the FakePlatform
    // base that it was built over.
    std::unique_ptr<VellApp> app;
    QStringList notices;
    Subscription noticeListener;

    // Disposes before the members go, then drains so that queued callbacks run while the app and
    // its fakes still exist. A test may have disposed the app already, so dispose() has to accept
    // a second call.
    ~Hub() {
        if (app) app->dispose();
        test::drainEvents();
    }

    // Separate from construction so that a test can fill preferences and fakes first. The listener
    // is attached after the app is built, so a notice sent during construction would not be
    // collected.
    VellApp& make() {
        app = std::make_unique<VellApp>(platform());
        noticeListener = app->notices().listen([this](const QString& text) { notices << text; });
        test::drainEvents();
        return *app;
    }
    void signIn() {
        run(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}, false));
    }
    // The assertion on connected returns from this helper only, not from the test that called it;
    // a failed join is still reported, but the caller's remaining lines run.
    void joinCall() {
        run(test::joinTestCall(app->voice()));
        test::drainEvents();
        ASSERT_EQ(app->voice().status(), VoiceStatus::connected);
    }
    void leaveCall() {
        run(app->voice().leave(true));
        test::drainEvents();
    }
    // Moves the manual clock, then drains so that the work its timers queued has a chance to run
    // before the caller checks anything.
    void advance(Millis by) {
        clock.advance(by);
        test::drainEvents();
    }
    std::vector<test::RecordedRequest> activity() const { return http.requestsTo("PUT", "/vell/activity"); }
    int pings() const { return http.countOf("POST", "/vell/ping"); }
    // Waits for at least these counts, so it cannot prove that nothing extra was sent. Tests that
    // need an exact count compare it separately afterwards.
    bool waitForRequests(int pingCount, int activityCount) {
        return test::waitUntil([&] { return pings() >= pingCount && int(activity().size()) >= activityCount; });
    }
    // Keeps the order in which bindings() iterates, and the tests compare whole vectors, so that
    // order is part of what they expect: push-to-talk comes before toggle-mute.
    std::vector<HotkeyAction> bound() const {
        std::vector<HotkeyAction> actions;
        for (const auto& [action, hotkey] : app->hotkeys().bindings()) actions.push_back(action);
        return actions;
    }
};

// An absent "game" key reads as undefined, for which isNull() is false. The isNull() checks below
// therefore demand an explicit null in the body, not just a missing field.
QJsonValue gameOf(const test::RecordedRequest& request) { return request.json().toObject().value("game"); }

// ---- Start, stop, ping and activity ------------------------------------------------------

TEST(VellApp, StartRunsOnceUntilStopAndThenAgainWithANewPing) {
    Hub h;
    VellApp& app = h.make();
    h.signIn();
    app.start();
    app.start();
    ASSERT_TRUE(h.waitForRequests(1, 1));
    // A second ping or report caused by the repeated start() gets a chance to show up here, before
    // the exact counts are compared.
    test::drainEvents();
    EXPECT_EQ(h.pings(), 1);
    EXPECT_EQ(h.activity().size(), 1u);
    EXPECT_TRUE(app.direct().isStarted());
    EXPECT_TRUE(app.detector().enabled());

    const test::RecordedRequest ping = h.http.requestsTo("POST", "/vell/ping").front();
    const QJsonObject body = ping.json().toObject();
    EXPECT_EQ(body.value("deviceId").toString(), app.settings().deviceId());
    EXPECT_EQ(body.value("version").toString(), QStringLiteral("0.3.1"));
    EXPECT_EQ(body.value("os").toString(), QStringLiteral("linux"));
    EXPECT_EQ(body.value("osVersion").toString(), QStringLiteral("test-os 1"));
    EXPECT_EQ(ping.header("authorization"), "Bearer " + test::longLivedAccessToken().toUtf8());

    app.stop();
    app.stop();
    EXPECT_FALSE(app.started());
    EXPECT_FALSE(app.direct().isStarted());
    // The activity timer went with the stop.
    h.advance(120s);
    // 120 seconds cover two one-minute report periods, so a timer that survived the stop would
    // have raised the count above 1.
    EXPECT_EQ(h.activity().size(), 1u);

    app.start();
    // The counts run over the whole life of the hub: one ping and one report from the first start
    // plus one of each from this one.
    ASSERT_TRUE(h.waitForRequests(2, 2));
}

TEST(VellApp, SignOutDropsTheUnsentVoiceMessages) {
    Hub h;
    VellApp& app = h.make();
    h.signIn();
    app.start();
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.m4a");
    // A real file is needed, because the test checks that the recording itself is deleted and not
    // only its entry in the shared store.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("voice");
    file.close();
    KeptVoices::shared().keep("room:1", KeptVoice{path, 3, {}});

    // Only stop() is called here, with the tokens left in place: stopping is enough to drop the
    // entry and delete its file. The store is shared by the process, so a leftover entry would
    // also be visible to later tests.
    app.stop();
    EXPECT_FALSE(KeptVoices::shared().find("room:1"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(VellApp, ReportsTheActivityEveryMinuteAndNoGameWhenShowGameIsOff) {
    Hub h;
    h.preferences.setValue(QStringLiteral("vell.showGame"), false);
    // A known game is running, so the null in the reports comes from the preference and not from
    // an empty process list.
    h.processes.next = {{R"(C:\g\eldenring.exe)"}, std::nullopt};
    VellApp& app = h.make();
    h.signIn();
    app.start();
    run(app.detector().scan());
    ASSERT_TRUE(h.waitForRequests(1, 1));
    // Steps one minute at a time and waits for that minute's report before the next step: 1 report
    // from the start, then 2 after the first minute and 3 after the second.
    for (int minute = 1; minute <= 2; ++minute) {
        h.advance(60s);
        ASSERT_TRUE(h.waitForRequests(1, 1 + minute));
    }
    for (const test::RecordedRequest& request : h.activity()) EXPECT_TRUE(gameOf(request).isNull());
}

TEST(VellApp, TurningShowGameOffReportsNoGameAtOnce) {
    Hub h;
    h.processes.next = {{R"(C:\g\eldenring.exe)"}, std::nullopt};
    VellApp& app = h.make();
    h.signIn();
    app.start();
    run(app.detector().scan());
    // The unforced report after the detection names the game.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto requests = h.activity();
        return !requests.empty() && gameOf(requests.back()).toString() == QStringLiteral("Elden Ring");
    }));
    run(app.syncGame(true));  // the game is accepted by the time this returns
    // Counted after the forced sync has finished, so a request beyond this number comes from
    // switching the setting and not from the earlier detection.
    const std::size_t before = h.activity().size();

    run(app.settings().setShowGame(false));
    ASSERT_TRUE(test::waitUntil([&] { return h.activity().size() > before; }));
    EXPECT_TRUE(gameOf(h.activity().back()).isNull());
    EXPECT_FALSE(app.detector().enabled());
}

TEST(VellApp, AReportStartedWhileAnotherIsUnderWayGoesOutAfterIt) {
    Hub h;
    // The forced report at start is answered late; the detection lands while it is under way.
    constexpr auto held = 300ms;
    QElapsedTimer sinceFirst;
    std::vector<qint64> arrivals;
    h.http.on("PUT", "/vell/activity", [&](const test::RecordedRequest&) {
        // Measured in real time from the first arrival, so arrivals[0] is about 0 and arrivals[1]
        // is the gap between the two reports.
        if (arrivals.empty()) sinceFirst.start();
        arrivals.push_back(sinceFirst.elapsed());
        auto reply = test::ScriptedReply::json(200, QJsonObject{});
        // Only the first answer is held back. A second report that did not wait for it would
        // arrive well before 300 ms.
        if (arrivals.size() == 1) reply.after(held);
        return reply;
    });
    VellApp& app = h.make();
    h.signIn();
    app.start();
    // The scan at start finds nothing: were the game there, that scan could end before the
    // forced report reads it.
    ASSERT_TRUE(test::waitUntil([&] { return h.processes.calls >= 1 && !h.activity().empty(); }));
    h.processes.setNext({{R"(C:\g\eldenring.exe)"}, std::nullopt});
    // A scan while the one at start is still finishing does nothing: scan until one finds it.
    ASSERT_TRUE(test::waitUntil([&] {
        run(app.detector().scan());
        return app.detector().game().has_value();
    }));
    ASSERT_TRUE(test::waitUntil([&] { return h.activity().size() >= 2; }));
    const auto requests = h.activity();
    EXPECT_TRUE(gameOf(requests[0]).isNull());
    EXPECT_EQ(gameOf(requests.back()).toString(), QStringLiteral("Elden Ring"));
    // For example, a gap of 20 ms would mean that the second report left while the first was still
    // unanswered; 300 ms or more means that it queued behind it.
    EXPECT_GE(arrivals[1], qint64(held.count())) << "the second report overtook the first";
}

TEST(VellApp, WithoutASessionThePingGoesOutWithoutATokenAndNoActivity) {
    Hub h;
    VellApp& app = h.make();
    app.start();
    ASSERT_TRUE(h.waitForRequests(1, 0));
    // A full report period passes, so the empty list below shows that the periodic report is also
    // held back without a session, not just the one at start.
    h.advance(60s);
    test::drainEvents();
    EXPECT_TRUE(h.http.requestsTo("POST", "/vell/ping").front().header("authorization").isEmpty());
    EXPECT_TRUE(h.activity().empty());
}

TEST(VellApp, AFailedReportIsRetriedByTheNextUnforcedOne) {
    Hub h;
    // Installed before start() so that the very first report fails too; the handler is replaced
    // with a succeeding one later in the test.
    h.http.on("PUT", "/vell/activity", test::ScriptedReply::json(500, QJsonObject{}));
    h.processes.next = {{R"(C:\g\eldenring.exe)"}, std::nullopt};
    VellApp& app = h.make();
    h.signIn();
    app.start();
    run(app.detector().scan());
    // The forced report at start and the unforced one after the detection both fail.
    ASSERT_TRUE(h.waitForRequests(1, 2));
    test::drainEvents();
    h.http.on("PUT", "/vell/activity", test::ScriptedReply::json(200, QJsonObject{}));
    run(app.syncGame(false));
    // Two failed reports plus this retry make 3. Had a failed attempt been remembered as sent, the
    // unforced sync would have seen the same game and stayed silent.
    ASSERT_EQ(h.activity().size(), 3u) << "nothing was remembered, so the game goes out again";
    EXPECT_EQ(gameOf(h.activity().back()).toString(), QStringLiteral("Elden Ring"));
    run(app.syncGame(false));
    EXPECT_EQ(h.activity().size(), 3u) << "accepted now: the same game is not sent again";
}

// ---- The processing rule -----------------------------------------------------------------

TEST(VellApp, ProcessingFollowsTheStoredSwitchesOrTheRecommendation) {
    Hub h;
    h.preferences.setValue(QStringLiteral("vell.noiseSuppression"), false);
    h.preferences.setValue(QStringLiteral("vell.echoCancellation"), false);
    h.preferences.setValue(QStringLiteral("vell.autoGain"), false);
    h.preferences.setValue(QStringLiteral("vell.audioAuto"), false);
    VellApp& app = h.make();
    // With the automatic mode off the three stored switches are used as they are. The voice
    // service is checked as well, since it must already hold the rule's result before any setting
    // changes.
    EXPECT_EQ(app.processingRule(), (AudioProcessing{false, false, false}));
    EXPECT_EQ(app.voice().processing(), (AudioProcessing{false, false, false}));
    // Automatic: the noise switch stays the user's, echo and gain come from the devices
    // (neither a headset nor a studio microphone here).
    run(app.settings().setAudioAuto(true));
    // The order is noise, echo, gain: the stored noise switch stays false, while the stored false
    // values for echo and gain give way to the recommended true.
    EXPECT_EQ(app.processingRule(), (AudioProcessing{false, true, true}));
}

// A restart is recognised by the engine being asked to unpublish the track once more. The table
// separates real changes of the triple from notifications that leave it as it was.
TEST(VellApp, AProcessingChangeRestartsTheMicrophoneOnlyInACall) {
    struct Case {
        const char* name;
        bool echoStoredOffAtStart;  // before the hub is built
        bool inCallFirst;
        bool echoOffWhileIdle;     // changed before joining
        bool echoOffInCall;        // changed during the call
        int restarts;
    };
    // The last row changes no processing setting at all, yet restarts once: the first notification
    // is compared with all-on, and echo was already stored as off. In the row before it the idle
    // change has been noted, so the later notification finds nothing new.
    const Case cases[] = {
        {"a change in a call", false, true, false, true, 1},
        {"a change that keeps the triple", false, true, false, false, 0},
        {"a change outside a call is remembered", false, false, true, false, 0},
        {"the first notification differs from all-on", true, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub h;
        h.preferences.setValue(QStringLiteral("vell.audioAuto"), false);
        if (c.echoStoredOffAtStart) h.preferences.setValue(QStringLiteral("vell.echoCancellation"), false);
        VellApp& app = h.make();
        h.signIn();
        if (c.echoOffWhileIdle) run(app.settings().setAudioProcessing({.echo = false}));
        h.joinCall();
        // Taken after joining, so that only what the following setting change causes is counted.
        const int before = h.engine.callCount(QStringLiteral("unpublishTrack"));
        if (c.echoOffInCall) {
            run(app.settings().setAudioProcessing({.echo = false}));
        } else {
            run(app.settings().setCallSounds(false));  // some other setting
        }
        test::drainEvents();
        EXPECT_EQ(h.engine.callCount(QStringLiteral("unpublishTrack")) - before, c.restarts);
        h.leaveCall();
    }
}

// ---- Hotkeys and the elevated-game check -------------------------------------------------

TEST(VellApp, HotkeysAreBoundFromSettingsAndPolledOnlyInACall) {
    Hub h;
    VellApp& app = h.make();
    h.signIn();
    run(app.settings().setHotkey(HotkeyAction::pushToTalk, Hotkey{f1, 0}));
    run(app.settings().setHotkey(HotkeyAction::toggleMute, Hotkey{f2, 0}));
    // Push-to-talk has a hotkey stored but the mode is off.
    EXPECT_EQ(h.bound(), std::vector<HotkeyAction>{HotkeyAction::toggleMute});
    // A binding exists, but without a call there is nothing for it to act on, so the keys are not
    // polled.
    EXPECT_FALSE(app.hotkeys().isPolling());

    h.joinCall();
    EXPECT_TRUE(app.hotkeys().isPolling());
    EXPECT_TRUE(app.elevatedCheckRunning());
    EXPECT_EQ(h.bound(), std::vector<HotkeyAction>{HotkeyAction::toggleMute});

    // Turning the mode on during the call must bind the stored push-to-talk key without a new
    // join.
    run(app.settings().setPttMode(true));
    test::drainEvents();
    EXPECT_EQ(h.bound(), (std::vector<HotkeyAction>{HotkeyAction::pushToTalk, HotkeyAction::toggleMute}));
    EXPECT_TRUE(app.voice().pttMode());

    // Removing the last binding ends polling and the elevated-game check although the call goes
    // on; both need a call and at least one bound hotkey.
    run(app.settings().setHotkey(HotkeyAction::pushToTalk, std::nullopt));
    run(app.settings().setHotkey(HotkeyAction::toggleMute, std::nullopt));
    EXPECT_FALSE(app.hotkeys().isPolling()) << "no binding left";
    EXPECT_FALSE(app.elevatedCheckRunning());

    run(app.settings().setHotkey(HotkeyAction::toggleMute, Hotkey{f2, 0}));
    EXPECT_TRUE(app.hotkeys().isPolling());
    h.leaveCall();
    EXPECT_FALSE(app.hotkeys().isPolling());
    EXPECT_FALSE(app.elevatedCheckRunning());
}

TEST(VellApp, HotkeyActionsDriveTheCallAndAreIgnoredWhenIdle) {
    Hub h;
    VellApp& app = h.make();
    h.signIn();
    run(app.settings().setHotkey(HotkeyAction::toggleMute, Hotkey{f2, 0}));
    run(app.settings().setHotkey(HotkeyAction::pushToTalk, Hotkey{f1, 0}));
    run(app.settings().setPttMode(true));

    // Idle: a press reaches the handler, which does nothing.
    h.keys.press({f2, f1});
    // Ticked by hand because the service does not poll outside a call; otherwise the press would
    // never reach the handler.
    app.hotkeys().tick();
    test::drainEvents();
    EXPECT_FALSE(app.voice().muted());
    EXPECT_FALSE(app.voice().pttHeld());
    // The release must be seen by a tick as well, so that the press made in the call counts as the
    // key going down again.
    h.keys.release({f2, f1});
    app.hotkeys().tick();

    h.joinCall();
    h.keys.press({f2});
    // One poll interval gives one look at the keys. Over the next steps mute goes from false to
    // true on the press, stays true on the release and returns to false on the second press.
    h.advance(HotkeyService::pollInterval);
    EXPECT_TRUE(app.voice().muted()) << "toggle on the key going down";
    h.keys.release({f2});
    h.advance(HotkeyService::pollInterval);
    EXPECT_TRUE(app.voice().muted()) << "the release does not toggle back";
    h.keys.press({f2});
    h.advance(HotkeyService::pollInterval);
    EXPECT_FALSE(app.voice().muted());
    h.keys.release({f2});

    h.keys.press({f1});
    h.advance(HotkeyService::pollInterval);
    EXPECT_TRUE(app.voice().pttHeld());
    // The call ends with the key still held: the stop's release finds no call.
    h.leaveCall();
    EXPECT_FALSE(app.voice().pttHeld());
    EXPECT_EQ(app.voice().status(), VoiceStatus::idle);
}

TEST(VellApp, TheElevatedGameNoticeComesAtMostOncePer900Seconds) {
    Hub h;
    VellApp& app = h.make();
    h.signIn();
    run(app.settings().setHotkey(HotkeyAction::toggleMute, Hotkey{f2, 0}));
    h.elevation.foregroundElevated = true;
    h.joinCall();

    // The check runs every 6 seconds, so this step reaches the first one after joining, and it
    // gives the first notice.
    h.advance(6s);
    ASSERT_EQ(h.notices.size(), 1);
    EXPECT_EQ(h.notices.front(), VellApp::elevatedGameNotice);
    const int checks = h.elevation.foregroundChecks;
    // Within the gap not even the foreground is tested.
    h.advance(894s);  // the last tick 894 s after the notice
    EXPECT_EQ(h.notices.size(), 1);
    // 894 / 6 = 149 ticks passed without a look at the foreground window, so the gap is tested
    // before the elevation.
    EXPECT_EQ(h.elevation.foregroundChecks, checks);
    h.advance(6s);  // 900 s after it
    EXPECT_EQ(h.notices.size(), 2);

    h.leaveCall();
    // Longer than the 900-second gap, so only the ended call can be the reason for the silence.
    h.advance(1000s);
    EXPECT_EQ(h.notices.size(), 2) << "no check outside a call";
}

TEST(VellApp, WithoutElevationNoNoticeAndTheCheckRunsEverySixSeconds) {
    Hub h;
    VellApp& app = h.make();
    h.signIn();
    run(app.settings().setHotkey(HotkeyAction::leaveCall, Hotkey{f2, 0}));
    h.joinCall();
    h.advance(18s);
    // Checks at 6, 12 and 18 seconds make 3. One made at the moment of joining would have given 4.
    EXPECT_EQ(h.elevation.foregroundChecks, 3);
    EXPECT_TRUE(h.notices.isEmpty());
}

// ---- Ducking and disposal ----------------------------------------------------------------

TEST(VellApp, DuckingIsRestoredAtStartAndGuardedAroundACall) {
    Hub h;
    // A run that ended during a call left the user's value saved.
    h.ducking.value = duckingOff;
    h.preferences.setValue(QString::fromLatin1(AudioDuckingGuard::previousKey), QStringLiteral("1"));
    h.preferences.setValue(QStringLiteral("vell.preventDucking"), true);
    h.make();
    // Building the app is enough to write back the saved "1"; neither a sign-in nor a call is
    // needed for the restore.
    EXPECT_EQ(h.ducking.value, 1u);

    h.signIn();
    h.joinCall();
    // Joining switches ducking off, and leaving must bring back the 1 restored above instead of
    // the value that was in force during the call.
    EXPECT_EQ(h.ducking.value, duckingOff);
    h.leaveCall();
    EXPECT_EQ(h.ducking.value, 1u);
}

TEST(VellApp, AfterDisposeNoNotificationReachesTheRules) {
    Hub h;
    VellApp& app = h.make();
    h.signIn();
    h.joinCall();
    // Disposed in the middle of a call, when hotkey, detector and voice rules would all react to
    // the setting changes that follow.
    app.dispose();
    run(app.settings().setHotkey(HotkeyAction::toggleMute, Hotkey{f2, 0}));
    run(app.settings().setShowGame(false));
    h.advance(120s);
    EXPECT_TRUE(app.hotkeys().bindings().empty());
    EXPECT_FALSE(app.hotkeys().isPolling());
    EXPECT_TRUE(app.notices().isClosed());
    EXPECT_TRUE(app.voice().isDisposed());
    // Turning showGame off disables the detector in a live app, as an earlier test shows, so a
    // detector that is still enabled proves the change was not passed on.
    EXPECT_TRUE(app.detector().enabled()) << "the disposed detector is left alone";
}

}  // namespace
