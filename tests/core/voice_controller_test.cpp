/*
 * Drives the voice controller through whole calls with a fake media engine, a scripted HTTP server
 * and a clock that moves only when a test advances it. A test usually starts a join, suspends it
 * at a chosen wait, lets something else happen, then releases the wait and checks the controller,
 * the room socket and the engine's recorded calls. Room events are fired by hand on the fake room,
 * and the engine keeps disposed rooms so that late events and cleanup can still be examined. The
 * order of steps is the point of most tests: a join, share or level poll that has been overtaken
 * must leave the newer state alone. A second fixture adds a device list and stored device choices.
 */
#include "core/voice_controller.h"

#include "support/access_tokens.h"
#include "support/fake_media.h"
#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

using test::runTask;

// The defaults describe a modest server: 30 frames per second and a single height of 480. Tests
// that care about sharing pass other limits through the fixture's limits field.
CallToken callToken(int maxFps = 30, std::vector<int> heights = {480}) {
    CallToken token;
    token.url = QStringLiteral("ws://127.0.0.1:7880");
    token.token = QStringLiteral("media-token");
    token.screenShare = ScreenShareLimits{maxFps, std::move(heights)};
    return token;
}

// Reduces users to their ids in list order, so a comparison checks the order as well as the
// membership.
QStringList ids(const std::vector<VellUser>& users) {
    QStringList out;
    for (const VellUser& user : users) out << user.id;
    return out;
}

}  // namespace

// Holds a signed-in session and a controller wired to fakes. Tests steer a join through limits and
// holdTokens, which must be set before join is called because the token is fetched during the
// join.
class VoiceTest : public ::testing::Test {
public:
    void SetUp() override {
        // A join needs an access token from the session; after a sign-out it ends with the general
        // failure text. This same token is what the fetch function receives.
        runTask(session.setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}, false));
        UserProfile me;
        // The id equals the identity of the fake room's local participant, so the user's own entry
        // is "me" whether it is taken from the profile or from the room.
        me.id = QStringLiteral("me");
        session.setProfile(me);
        QObject::connect(&voice, &Observable::changed, [this] { ++notifications; });
    }
    void TearDown() override {
        // The controller is disposed while the whole fixture is still alive, and the events
        // already queued then run before its members are destroyed. Hooks and listeners that
        // capture fixture fields would otherwise outlive them.
        voice.dispose();
        test::drainEvents();
    }

    // Stands in for the token request. Normally it answers at once from limits; with holdTokens
    // set it suspends until the test completes the matching entry in pendingTokens.
    QCoro::Task<CallToken> fetchToken(QString access) {
        fetchedWith << access;
        if (!holdTokens) co_return callToken(limits.maxFps, limits.heights);
        Completion<CallToken> pending;
        // The list gets a copy while this coroutine awaits the original, so both must refer to one
        // shared state: completing the copy resumes the await.
        pendingTokens.push_back(pending);
        co_return co_await pending;
    }
    // The returned function captures the fixture, so a token can be requested at any point of the
    // join and is recorded in fetchedWith.
    VoiceController::TokenFetch fetch() {
        return [this](QString access) { return fetchToken(std::move(access)); };
    }
    // Starts a room call in channel c1 and returns the running task. The task begins at once and
    // runs up to its first real wait, so state can be checked before anything is awaited.
    QCoro::Task<void> join(const QString& roomId = QStringLiteral("r1")) {
        return voice.connectCall(QStringLiteral("c1"), false, fetch(), roomId, QStringLiteral("Room ") + roomId);
    }
    // A connected room call with one remote participant "u2" who has audio.
    test::FakeMediaRoom* joined() {
        runTask(join());
        // The pointer belongs to the engine, and tests go on using it after a leave to inspect the
        // disposed room.
        test::FakeMediaRoom* room = engine.room();
        room->addRemote(QStringLiteral("u2"), QStringLiteral("Two"))->addAudio(QStringLiteral("a2"));
        room->fire(media::ParticipantConnected{QStringLiteral("u2")});
        return room;
    }

    // The order is a dependency chain: the API client needs the server and the clock, the session
    // needs the client, the socket needs the session, and the controller needs them all. Moving
    // one above something it uses would hand out a reference to an object not yet built.
    test::ManualClock clock;
    test::ScriptedHttpServer http;
    ApiClient api{http.baseUrl(), clock};
    test::MemoryPreferenceStore preferences;
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>(), clock};
    VellSocket socket{session, QUrl(QStringLiteral("http://127.0.0.1:9"))};
    test::FakeMediaEngine engine;
    VoiceController voice{api, session, socket, engine, clock};

    ScreenShareLimits limits;
    bool holdTokens = false;
    // Entries are in the order of the requests, so back() is the newest join's token and front()
    // the oldest.
    std::vector<Completion<CallToken>> pendingTokens;
    QStringList fetchedWith;
    int notifications = 0;
};

// ---- Join and leave ----------------------------------------------------------------------

TEST_F(VoiceTest, JoinConnectsWithTheMicrophoneAndTellsTheRoomSocket) {
    // Set before the join, because the limits travel inside the token and the controller reports
    // them from there.
    limits = ScreenShareLimits{60, {480, 1080}};
    runTask(join());

    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_EQ(voice.roomId(), QStringLiteral("r1"));
    EXPECT_EQ(voice.channelId(), QStringLiteral("c1"));
    EXPECT_EQ(voice.roomTitle(), QStringLiteral("Room r1"));
    EXPECT_FALSE(voice.isDirect());
    EXPECT_FALSE(voice.micFailed());
    EXPECT_EQ(voice.error(), std::nullopt);
    EXPECT_EQ(voice.shareLimits(), limits);
    EXPECT_EQ(socket.callRoomId(), QStringLiteral("r1"));
    EXPECT_EQ(fetchedWith, QStringList{test::longLivedAccessToken()});

    test::FakeMediaRoom* room = engine.room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->fastConnect, (media::FastConnectOptions{true, false, false}));
    EXPECT_TRUE(room->options.audioCapture.noiseSuppression);
    EXPECT_FALSE(room->options.audioCapture.highPassFilter);
    EXPECT_FALSE(room->options.adaptiveStream);
    EXPECT_FALSE(room->options.dynacast);
    EXPECT_EQ(room->options.cameraEncoding, (media::VideoEncoding{1'700'000, 30}));
    EXPECT_EQ(room->options.screenShareEncoding, (media::VideoEncoding{2'500'000, 15}));
    EXPECT_EQ(ids(voice.participants()), QStringList{"me"});
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("connect ws://127.0.0.1:7880 media-token")));
    // Devices are listed and selected before the room is made, so the microphone opened while
    // connecting is already the chosen one.
    EXPECT_LT(engine.calls.indexOf(QStringLiteral("enumerateDevices")), engine.calls.indexOf(QStringLiteral("createRoom")));

    // Leaving resets what the join filled in: the room ids, the share limits and the participants,
    // and the room socket is told that there is no call.
    runTask(voice.leave());
    EXPECT_EQ(voice.status(), VoiceStatus::idle);
    EXPECT_EQ(voice.roomId(), std::nullopt);
    EXPECT_EQ(socket.callRoomId(), std::nullopt);
    EXPECT_EQ(voice.shareLimits(), ScreenShareLimits{});
    EXPECT_TRUE(voice.participants().empty());
    EXPECT_TRUE(room->disposed);
    // The last two engine calls show the order of the teardown: disconnect first, then dispose.
    EXPECT_EQ(engine.calls.mid(engine.calls.size() - 2), QStringList({"disconnect", "dispose"}));
}

TEST_F(VoiceTest, DirectCallsSendNothingToTheRoomSocket) {
    // A direct call has neither a channel nor a room id, so there is nothing to announce on the
    // room socket and no leader.
    runTask(voice.connectCall(std::nullopt, true, fetch(), std::nullopt, QStringLiteral("Sara")));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_TRUE(voice.isDirect());
    EXPECT_EQ(socket.callRoomId(), std::nullopt);
    voice.kick(QStringLiteral("u2"));  // no room call: nothing to send, nothing to break
    EXPECT_EQ(voice.leaderId(), std::nullopt);
}

// Every wait of the join can be overtaken; the overtaken join changes nothing afterwards.
TEST_F(VoiceTest, ALeaveDuringAnyWaitStopsTheJoinSilently) {
    for (const QString gate : {QStringLiteral("token"), QStringLiteral("enumerateDevices"), QStringLiteral("connect"),
                               QStringLiteral("microphone")}) {
        SCOPED_TRACE(gate.toStdString());
        // The three kinds of wait are held in different ways: the token by the fixture's flag,
        // engine operations by a named gate, and the microphone check by a clock that does not
        // move.
        holdTokens = gate == u"token";
        if (gate != u"token" && gate != u"microphone") engine.gates.hold(gate);
        // Without the microphone at connect the join checks for it every 100 ms.
        engine.micOnConnect = gate != u"microphone";
        // Rooms from earlier rounds stay in the list, so the final check starts at this index. In
        // the token round no room is made, and that loop has nothing to visit.
        const std::size_t roomsBefore = engine.rooms.size();

        QCoro::Task<void> joining = join();
        EXPECT_EQ(voice.status(), VoiceStatus::connecting);
        // The leave finishes while the join is still suspended, so the join finds itself overtaken
        // only when it wakes.
        runTask(voice.leave());
        EXPECT_EQ(voice.status(), VoiceStatus::idle);

        // Waking the stale join is the actual test: it must notice the leave, dispose of a room it
        // had made, and report neither a state nor an error.
        if (gate == u"token") pendingTokens.back().setValue(callToken());
        else if (gate == u"microphone") clock.advance(100ms);
        else engine.gates.release(gate);
        runTask(std::move(joining));

        EXPECT_EQ(voice.status(), VoiceStatus::idle);
        EXPECT_EQ(socket.callRoomId(), std::nullopt);
        EXPECT_EQ(voice.error(), std::nullopt);
        EXPECT_EQ(voice.room(), nullptr);
        for (std::size_t i = roomsBefore; i < engine.rooms.size(); ++i) EXPECT_TRUE(engine.rooms[i]->disposed);
        // Both switches go back to normal, since the next round changes only the one it needs.
        holdTokens = false;
        engine.micOnConnect = true;
    }
}

TEST_F(VoiceTest, ASecondJoinWhileConnectingIsIgnoredAndOneWhileConnectedLeavesFirst) {
    holdTokens = true;
    QCoro::Task<void> first = join(QStringLiteral("r1"));
    runTask(join(QStringLiteral("r2")));  // ignored at once
    // One token request shows that the second join stopped before doing any work, and the room id
    // still names the first.
    EXPECT_EQ(fetchedWith.size(), 1);
    EXPECT_EQ(voice.roomId(), QStringLiteral("r1"));
    pendingTokens.back().setValue(callToken());
    runTask(std::move(first));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);

    // From here the call is connected, so the same request that was ignored before now replaces
    // the call.
    holdTokens = false;
    test::FakeMediaRoom* old = engine.room();
    runTask(join(QStringLiteral("r2")));
    EXPECT_TRUE(old->disposed);
    EXPECT_EQ(voice.roomId(), QStringLiteral("r2"));
    EXPECT_EQ(socket.callRoomId(), QStringLiteral("r2"));
    EXPECT_EQ(voice.room(), engine.room());
}

TEST_F(VoiceTest, AJoinOvertakenByALeaveAndANewJoinLeavesTheNewCallAlone) {
    holdTokens = true;
    QCoro::Task<void> first = join(QStringLiteral("r1"));
    runTask(voice.leave());
    // Only the first join is held; the second gets its token at once and connects while the first
    // still waits.
    holdTokens = false;
    runTask(join(QStringLiteral("r2")));
    ASSERT_EQ(voice.status(), VoiceStatus::connected);
    test::FakeMediaRoom* current = engine.room();

    // The oldest entry belongs to the abandoned r1 join. A token that arrives this late must not
    // open a room, which is why the engine still has just one.
    pendingTokens.front().setValue(callToken());
    runTask(std::move(first));
    EXPECT_EQ(voice.roomId(), QStringLiteral("r2"));
    EXPECT_EQ(voice.room(), current);
    EXPECT_EQ(engine.rooms.size(), 1u);
}

TEST_F(VoiceTest, DisposeWhileTheJoinIsSuspendedDisposesTheRoomAndChangesNothing) {
    engine.gates.hold(QStringLiteral("connect"));
    QCoro::Task<void> joining = join();
    // The room already exists here, because the join created it before it stopped at the connect
    // gate.
    test::FakeMediaRoom* room = engine.room();
    voice.dispose();
    // Counted after dispose, so the check covers just what the resumed join does.
    const int seen = notifications;
    engine.gates.release(QStringLiteral("connect"));
    runTask(std::move(joining));
    EXPECT_TRUE(room->disposed);
    EXPECT_EQ(notifications, seen);
    EXPECT_EQ(socket.callRoomId(), std::nullopt);
}

TEST_F(VoiceTest, JoinFailuresEndIdleWithTheirText) {
    // Each case breaks one step of the join through arrange and names the error text expected
    // afterwards. The fixture is passed in because the lambdas capture nothing.
    struct Case {
        const char* name;
        std::function<void(VoiceTest&)> arrange;
        QString text;
    };
    const std::vector<Case> cases{
        {"no session", [](VoiceTest& t) { runTask(t.session.signOut()); }, VoiceController::joinFailedText},
        {"server refuses the token",
         [](VoiceTest& t) { t.holdTokens = true; }, QStringLiteral("دسترسی نداری")},
        {"room cannot connect", [](VoiceTest& t) { t.engine.gates.failNext(QStringLiteral("connect")); },
         VoiceController::joinFailedText},
        {"room cannot be created", [](VoiceTest& t) { t.engine.failCreateRoom = true; }, VoiceController::joinFailedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags set by an earlier case would otherwise leak into this one and make it fail for
        // the wrong reason.
        holdTokens = false;
        engine.failCreateRoom = false;
        c.arrange(*this);
        QCoro::Task<void> joining = join();
        // Only the refused-token case leaves a request waiting. Its 403 carries a text of its own,
        // and that text is shown in place of the general one.
        if (holdTokens) pendingTokens.back().setException(std::make_exception_ptr(ApiException(c.text, 403)));
        runTask(std::move(joining));
        EXPECT_EQ(voice.status(), VoiceStatus::idle);
        EXPECT_EQ(voice.error(), c.text);
        EXPECT_EQ(socket.callRoomId(), std::nullopt);
        // The first two cases fail before a room is made, so there may be none to check yet.
        if (engine.room()) {
            EXPECT_TRUE(engine.room()->disposed);
        }
        // The first case signs out, and the later cases need a session to get as far as the step
        // they break.
        if (!session.isSignedIn()) runTask(session.setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}, false));
    }
}

TEST_F(VoiceTest, KickedEndsTheCallWithTheLeadersTextAndMovedRejoinsInTheSameChannel) {
    runTask(join(QStringLiteral("r1")));
    socket.kicked.send({});
    // The socket event starts the leave but does not wait for it, so the test runs the event loop
    // until the controller is idle.
    ASSERT_TRUE(test::waitUntil([&] { return voice.status() == VoiceStatus::idle; }));
    EXPECT_EQ(voice.error(), VoiceController::kickedText);
    // A kick does not tell the server: the server sent it.
    EXPECT_EQ(socket.callRoomId(), QStringLiteral("r1"));

    // A new join clears the text left by the kick.
    runTask(join(QStringLiteral("r1")));
    EXPECT_EQ(voice.error(), std::nullopt);
    // A move does not use the fetch function of the original join. The controller asks the server
    // for the new room's token itself, and the distinct token and port show which reply was used.
    http.on("POST", "/channels/rooms/r9/token",
            test::ScriptedReply::json(200, QJsonObject{{"token", "t9"}, {"url", "ws://127.0.0.1:7881"}}));
    socket.moved.send(RoomMoved{QStringLiteral("r9"), QStringLiteral("Nine")});
    ASSERT_TRUE(test::waitUntil([&] { return voice.roomId() == QStringLiteral("r9") && voice.status() == VoiceStatus::connected; }));
    EXPECT_EQ(voice.channelId(), QStringLiteral("c1"));
    EXPECT_EQ(voice.roomTitle(), QStringLiteral("Nine"));
    // Three rooms: the kicked call, the rejoined one and the one after the move.
    EXPECT_EQ(engine.rooms.size(), 3u);
    EXPECT_EQ(engine.calls.filter(QStringLiteral("connect ")).last(), QStringLiteral("connect ws://127.0.0.1:7881 t9"));
}

TEST_F(VoiceTest, DirectCallsJoinWithTheConversationsToken) {
    // The slash in the conversation id must be sent as %2F. Left as it is, "conv/1" would become
    // two path segments and miss this scripted reply.
    http.on("POST", "/calls/conv%2F1/token",
            test::ScriptedReply::json(200, QJsonObject{{"token", "dt"}, {"url", "ws://127.0.0.1:7882"}}));
    runTask(voice.joinDirectCall(QStringLiteral("conv/1"), QStringLiteral("Sara")));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_TRUE(voice.isDirect());
    EXPECT_EQ(voice.roomTitle(), QStringLiteral("Sara"));
    EXPECT_EQ(voice.channelId(), std::nullopt);
    EXPECT_EQ(engine.calls.filter(QStringLiteral("connect ")).last(), QStringLiteral("connect ws://127.0.0.1:7882 dt"));
}

TEST_F(VoiceTest, ARoomDisconnectLeavesOnlyForTheCurrentRoom) {
    runTask(join(QStringLiteral("r1")));
    test::FakeMediaRoom* old = engine.room();
    runTask(join(QStringLiteral("r2")));
    // The controller has moved to r2, so the r1 room's disconnect must not end the running call.
    // Events are drained first to give a wrongly started leave the chance to show.
    old->fire(media::RoomDisconnected{});
    test::drainEvents();
    EXPECT_EQ(voice.status(), VoiceStatus::connected);

    // A reconnect only changes the status; the call and its room stay, and the restored status is
    // connected again.
    engine.room()->fire(media::RoomReconnecting{});
    EXPECT_EQ(voice.status(), VoiceStatus::reconnecting);
    engine.room()->fire(media::RoomReconnected{});
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    engine.room()->fire(media::RoomDisconnected{});
    ASSERT_TRUE(test::waitUntil([&] { return voice.status() == VoiceStatus::idle; }));
    EXPECT_EQ(socket.callRoomId(), std::nullopt);
}

// A call that drops because the service went away or its connection could not be restored
// ends with a reason the screens show; one the service ended on purpose ends without one.
TEST_F(VoiceTest, ACallThatDropsByItselfEndsWithAReason) {
    using R = media::DisconnectReason;
    struct Case {
        R reason;
        std::optional<QString> error;
    };
    // The first four reasons end with the general failure text, the last three without an error.
    // In both groups the call ends idle.
    for (const Case& c : {Case{R::serverShutdown, VoiceController::joinFailedText},
                          Case{R::signalClosed, VoiceController::joinFailedText},
                          Case{R::mediaFailure, VoiceController::joinFailedText},
                          Case{R::stateMismatch, VoiceController::joinFailedText},
                          Case{R::participantRemoved, std::nullopt}, Case{R::roomDeleted, std::nullopt},
                          Case{R::duplicateIdentity, std::nullopt}}) {
        SCOPED_TRACE(int(c.reason));
        // Each round starts from idle, and the join has to clear the error left by the round
        // before.
        runTask(join(QStringLiteral("r1")));
        ASSERT_EQ(voice.error(), std::nullopt);
        engine.room()->fire(media::RoomDisconnected{c.reason});
        ASSERT_TRUE(test::waitUntil([&] { return voice.status() == VoiceStatus::idle; }));
        EXPECT_EQ(voice.error(), c.error);
    }
}

// ---- Microphone --------------------------------------------------------------------------

TEST_F(VoiceTest, TheMicrophoneRuleFollowsMuteDeafenAndPushToTalk) {
    test::FakeMediaRoom* room = joined();
    // Reads what the fake room was really told, which the loop compares with the controller's own
    // rule in microphoneWanted.
    auto mic = [&] { return room->local->micEnabled; };
    // One action and whether the microphone should be open after it. The steps share a single
    // call, so each begins in the state the previous one left.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool open;
    };
    // The release delay is 250 ms. At 249 ms after the release the microphone is still open; the
    // new press cancels the pending close, so at 259 ms, past the old deadline, it stays open.
    // Choosing the mode again while the key is held drops the held key, which closes the
    // microphone. Undeafening restores the earlier state, but unmuting while deafened also ends
    // the deafening.
    const std::vector<Step> steps{
        {"joined", [] {}, true},
        {"mute", [&] { runTask(voice.toggleMute()); }, false},
        {"unmute", [&] { runTask(voice.toggleMute()); }, true},
        {"deafen keeps muted off", [&] { runTask(voice.toggleDeafen()); EXPECT_FALSE(voice.muted()); }, false},
        {"undeafen", [&] { runTask(voice.toggleDeafen()); }, true},
        {"mute, then deafen", [&] { runTask(voice.toggleMute()); runTask(voice.toggleDeafen()); }, false},
        {"unmute while deafened undeafens", [&] { runTask(voice.toggleMute()); EXPECT_FALSE(voice.deafened()); }, true},
        {"push-to-talk mode", [&] { runTask(voice.setPushToTalkMode(true)); }, false},
        {"press", [&] { voice.pushToTalk(true); }, true},
        {"release: still open within the delay", [&] { voice.pushToTalk(false); clock.advance(249ms); }, true},
        {"press again within the delay", [&] { voice.pushToTalk(true); clock.advance(10ms); }, true},
        {"the cancelled release never fires", [&] { clock.advance(1000ms); }, true},
        {"release and wait", [&] { voice.pushToTalk(false); clock.advance(250ms); }, false},
        {"press, then switch mode while held", [&] { voice.pushToTalk(true); runTask(voice.setPushToTalkMode(true)); }, false},
        {"open microphone mode", [&] { runTask(voice.setPushToTalkMode(false)); }, true},
        {"key edges without the mode are ignored", [&] { voice.pushToTalk(false); clock.advance(300ms); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(mic(), step.open);
        EXPECT_EQ(voice.microphoneWanted(), step.open);
    }
    // The last key edges came without push-to-talk mode, so they must not leave a held key behind.
    EXPECT_FALSE(voice.muted());
    EXPECT_FALSE(voice.deafened());
    EXPECT_FALSE(voice.pttHeld());
}

TEST_F(VoiceTest, DeafenSilencesEveryoneAndUndeafenRestoresStoredVolumes) {
    test::FakeMediaRoom* room = joined();
    room->addRemote(QStringLiteral("u3"))->addAudio(QStringLiteral("a3"));
    // Volumes above 1.0 are passed on unchanged, so a quiet participant can be amplified.
    voice.setParticipantVolume(QStringLiteral("u2"), 1.6);
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 1.6);

    runTask(voice.toggleDeafen());
    EXPECT_TRUE(voice.deafened());
    EXPECT_FALSE(voice.muted());
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 0.0);
    EXPECT_EQ(room->remote(QStringLiteral("u3"))->volumes.value(QStringLiteral("a3")), 0.0);
    // A volume chosen while deafened is stored but stays silent.
    voice.setParticipantVolume(QStringLiteral("u2"), 0.4);
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 0.0);
    // A track that arrives while deafened is silent too.
    room->remote(QStringLiteral("u3"))->addAudio(QStringLiteral("a3b"));
    // A new track has a volume of its own, so the controller must apply the current one when the
    // subscription arrives; otherwise the track would be audible to a deafened user.
    room->fire(media::TrackSubscribed{QStringLiteral("u3"), QStringLiteral("a3b")});
    EXPECT_EQ(room->remote(QStringLiteral("u3"))->volumes.value(QStringLiteral("a3b")), 0.0);

    runTask(voice.toggleDeafen());
    // u2 returns with 0.4, the value chosen during the deafening, and not with the older 1.6. u3
    // never had a stored volume and returns to 1.0.
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 0.4);
    EXPECT_EQ(room->remote(QStringLiteral("u3"))->volumes.value(QStringLiteral("a3")), 1.0);

    // The volume holds for the same user in a later call.
    runTask(voice.leave());
    // Volumes are kept by user id and survive the leave, unlike the participants and the
    // qualities.
    EXPECT_EQ(voice.volumes().value(QStringLiteral("u2")), 0.4);
    runTask(join(QStringLiteral("r2")));
    test::FakeMediaRoom* next = engine.room();
    next->addRemote(QStringLiteral("u2"))->addAudio(QStringLiteral("b2"));
    next->fire(media::TrackSubscribed{QStringLiteral("u2"), QStringLiteral("b2")});
    EXPECT_EQ(next->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("b2")), 0.4);
}

TEST_F(VoiceTest, MuteAndDeafenDoNothingOutsideACall) {
    // Without a call these calls are ignored rather than remembered, so a later join does not
    // start muted or deafened because of them.
    runTask(voice.toggleMute());
    runTask(voice.toggleDeafen());
    voice.pushToTalk(true);
    EXPECT_FALSE(voice.muted());
    EXPECT_FALSE(voice.deafened());
    EXPECT_FALSE(voice.pttHeld());
}

// The microphone that is not there at connect: 30 checks 100 ms apart, then three attempts
// each followed by a wait of 300, 600 and 900 ms.
TEST_F(VoiceTest, MicrophonePublicationIsCheckedThenRetriedWithGrowingWaits) {
    // Connecting does not bring a microphone, which sends the join into its checks.
    engine.micOnConnect = false;
    QCoro::Task<void> joining = join();
    test::FakeMediaRoom* room = engine.room();
    // Enabling now succeeds without producing a publication, and that counts as a failed attempt.
    // It can be set here because the join has already made the room and is waiting for its first
    // check.
    room->local->enablePublishes = false;
    auto enables = [&] { return engine.callCount(QStringLiteral("setMicrophoneEnabled on")); };

    // Measured from the join, the attempts fall at 3000, 3300 and 3900 ms, and the last wait ends
    // at 4800 ms. The advances stop 1 ms short of a step or exactly on it, so a wait that is too
    // short or too long would show.
    clock.advance(2900ms);
    EXPECT_EQ(enables(), 0);
    clock.advance(100ms);
    EXPECT_EQ(enables(), 1);
    clock.advance(299ms);
    EXPECT_EQ(enables(), 1);
    clock.advance(1ms);
    EXPECT_EQ(enables(), 2);
    // An attempt that throws is treated like one that publishes nothing: it is followed by its own
    // 900 ms wait and does not break off the join.
    engine.gates.failNext(QStringLiteral("setMicrophoneEnabled"));  // the third attempt throws
    clock.advance(600ms);
    EXPECT_EQ(enables(), 3);
    EXPECT_EQ(voice.status(), VoiceStatus::connecting);
    clock.advance(899ms);
    EXPECT_EQ(voice.status(), VoiceStatus::connecting);
    clock.advance(1ms);
    runTask(std::move(joining));

    // The call goes on without a microphone.
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_TRUE(voice.micFailed());
    EXPECT_EQ(voice.error(), VoiceController::micFailedText);
    EXPECT_EQ(socket.callRoomId(), QStringLiteral("r1"));

    // The retry clears both first, then tries again.
    room->local->enablePublishes = true;
    QCoro::Task<void> retrying = voice.retryMic();
    EXPECT_FALSE(voice.micFailed());
    EXPECT_EQ(voice.error(), std::nullopt);
    // The retry goes through the same 30 checks, and its first attempt then publishes, so it ends
    // at 3000 ms without any of the growing waits.
    clock.advance(3000ms);
    runTask(std::move(retrying));
    EXPECT_FALSE(voice.micFailed());
    EXPECT_TRUE(room->local->micEnabled);

    // A retry that fails again says so.
    room->local->publications.clear();
    room->local->enablePublishes = false;
    retrying = voice.retryMic();
    // The full sequence again, 4800 ms in all. The text differs from the one after a join, so the
    // user can tell that the retry failed too.
    clock.advance(3000ms + 300ms + 600ms + 900ms);
    runTask(std::move(retrying));
    EXPECT_TRUE(voice.micFailed());
    EXPECT_EQ(voice.error(), VoiceController::micRetryFailedText);

    // leave keeps the error so the screens can still show it.
    runTask(voice.leave());
    EXPECT_EQ(voice.error(), VoiceController::micRetryFailedText);
    EXPECT_FALSE(voice.micFailed());
}

TEST_F(VoiceTest, TheMicrophoneAppearingDuringTheChecksEndsThemAtOnce) {
    engine.micOnConnect = false;
    QCoro::Task<void> joining = join();
    // Five checks have found nothing by now. The publication is added between two checks, and the
    // sixth, at 600 ms, finds it and ends the join long before the 3000 ms are over.
    clock.advance(500ms);
    test::FakeMediaRoom* room = engine.room();
    room->local->publications.push_back(media::TrackPublication{QStringLiteral("late"), media::TrackKind::audio,
                                                                media::TrackSource::microphone});
    clock.advance(100ms);
    runTask(std::move(joining));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_FALSE(voice.micFailed());
}

TEST_F(VoiceTest, SpeakingFollowsTheLevelAboveTheThresholdAndHoldsFor350ms) {
    test::FakeMediaRoom* room = joined();
    room->fire(media::ActiveSpeakersChanged{{QStringLiteral("u2"), QStringLiteral("me")}});
    // The room's report about this user does not count; the own level does.
    EXPECT_EQ(voice.speakingIds(), QSet<QString>{QStringLiteral("u2")});

    // level is what the microphone reports, with none meaning no reading; speaking and shown are
    // what the controller should say after that poll.
    struct Tick {
        std::optional<double> level;
        bool speaking;
        double shown;
    };
    // Every tick is one poll, 150 ms apart: voice at 150 ms, then levels at the threshold.
    const std::vector<Tick> ticks{
        {0.5, true, 0.5},       // 150: voice
        {0.02, true, 0.02},     // 300: 150 ms since voice
        {std::nullopt, true, 0.0},  // 450: 300 ms since voice
        {0.02, false, 0.02},    // 600: 450 ms since voice
        {1.7, true, 1.0},       // clamped
    };
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        // A level of 0.02 does not renew the hold, so the threshold itself is not voice. The hold
        // therefore counts from 150 ms: 300 ms later it still covers the pause, 450 ms later it
        // does not.
        room->local->level = ticks[i].level;
        clock.advance(150ms);
        EXPECT_EQ(voice.speaking(), ticks[i].speaking);
        // The shown level follows each reading, even one too quiet to count as speech. A missing
        // reading shows as 0 and 1.7 is cut to 1.0.
        EXPECT_DOUBLE_EQ(voice.micLevel().value(), ticks[i].shown);
    }
    EXPECT_EQ(voice.speakingIds(), (QSet<QString>{QStringLiteral("u2"), QStringLiteral("me")}));

    // A closed microphone reads no level and ends speaking at once.
    runTask(voice.toggleMute());
    // Checked before the clock moves: the mute itself clears speaking and the level, without
    // waiting for the next poll or the 350 ms hold.
    EXPECT_FALSE(voice.speaking());
    EXPECT_EQ(voice.micLevel().value(), 0.0);
    clock.advance(150ms);
    EXPECT_EQ(voice.micLevel().value(), 0.0);

    runTask(voice.leave());
    // No poll or hold timer may survive the call, or it would go on reading a room that is gone.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(VoiceTest, APollThatOutlivesItsCallChangesNothing) {
    test::FakeMediaRoom* room = joined();
    room->local->level = 0.8;
    engine.gates.hold(QStringLiteral("microphoneLevel"));
    // This poll starts reading the level and hangs at the gate, so the next tick finds it
    // unfinished.
    clock.advance(150ms);
    clock.advance(150ms);  // still running: this tick is skipped
    EXPECT_EQ(engine.gates.waiting(QStringLiteral("microphoneLevel")), 1);
    runTask(voice.leave());
    // The late 0.8 belongs to the call that was left. Without a check after the wait it would show
    // a level and speaking while idle.
    engine.gates.release(QStringLiteral("microphoneLevel"));
    EXPECT_EQ(voice.micLevel().value(), 0.0);
    EXPECT_FALSE(voice.speaking());
}

TEST_F(VoiceTest, RestartingTheMicrophoneRepublishesItWithTheCurrentProcessing) {
    test::FakeMediaRoom* room = joined();
    // The hook is set after the join, so the restart must read it afresh; the options captured
    // when the call began would not contain it.
    voice.processing = [] { return AudioProcessing{true, false, false}; };
    runTask(voice.restartMicrophone());
    // One publication means that the old one was removed, not just joined by a second. The new id
    // and the recorded unpublish confirm it.
    ASSERT_EQ(room->local->publications.size(), 1u);
    EXPECT_NE(room->local->publications.front().sid, QStringLiteral("mic-0"));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("unpublishTrack mic-0")));
    const media::AudioCaptureOptions used = room->local->captureOptions.back();
    EXPECT_TRUE(used.noiseSuppression);
    EXPECT_FALSE(used.echoCancellation);
    EXPECT_FALSE(used.autoGainControl);
    // Typing noise detection stays on, since none of the three processing switches controls it.
    EXPECT_TRUE(used.typingNoiseDetection);
    EXPECT_TRUE(room->local->micEnabled);
}

// ---- Participants ------------------------------------------------------------------------

TEST_F(VoiceTest, ParticipantsQualitiesAndSelf) {
    test::FakeMediaRoom* room = joined();
    // u3 has no display name, so its name has to come from the metadata, where "n" holds it.
    room->addRemote(QStringLiteral("u3"), QString(), QStringLiteral(R"({"n":"Three","u":"three"})"));
    room->fire(media::ParticipantMetadataChanged{QStringLiteral("u3")});
    // The local user comes first, then the remote participants. The later checks index this list.
    ASSERT_EQ(ids(voice.participants()), QStringList({"me", "u2", "u3"}));
    EXPECT_EQ(voice.participants()[2].displayName, QStringLiteral("Three"));
    EXPECT_EQ(voice.participants()[1].displayName, QStringLiteral("Two"));
    // Without call presence from the server, the media room's list is the stage.
    EXPECT_EQ(ids(voice.stageParticipants()), QStringList({"me", "u2", "u3"}));

    room->fire(media::ConnectionQualityChanged{QStringLiteral("u2"), ConnectionQuality::poor});
    // A report about another participant is stored for that user and does not change the own
    // connection quality.
    EXPECT_EQ(voice.connectionQuality(), ConnectionQuality::unknown);
    room->fire(media::ConnectionQualityChanged{QStringLiteral("me"), ConnectionQuality::excellent});
    EXPECT_EQ(voice.connectionQuality(), ConnectionQuality::excellent);
    EXPECT_EQ(voice.qualities().value(QStringLiteral("u2")), ConnectionQuality::poor);

    room->removeRemote(QStringLiteral("u2"));
    room->fire(media::ParticipantDisconnected{QStringLiteral("u2")});
    EXPECT_EQ(ids(voice.participants()), QStringList({"me", "u3"}));
    // A participant already read is read again when its metadata or its name changes.
    room->remote(QStringLiteral("u3"))->metadataText = QStringLiteral(R"({"n":"Trois","a":"https://x/3.png"})");
    room->fire(media::ParticipantMetadataChanged{QStringLiteral("u3")});
    EXPECT_EQ(voice.participants()[1].displayName, QStringLiteral("Trois"));
    EXPECT_EQ(voice.participants()[1].avatarUrl, QStringLiteral("https://x/3.png"));
    // With the metadata gone the name falls back to the participant's own, and the earlier avatar
    // disappears: a new reading replaces the entry and does not merge into it.
    room->remote(QStringLiteral("u3"))->metadataText.clear();
    room->remote(QStringLiteral("u3"))->displayName = QStringLiteral("Drei");
    room->fire(media::ParticipantNameChanged{QStringLiteral("u3")});
    EXPECT_EQ(voice.participants()[1].displayName, QStringLiteral("Drei"));
    EXPECT_EQ(voice.participants()[1].avatarUrl, std::nullopt);

    UserProfile signedIn;
    signedIn.id = QStringLiteral("p1");
    session.setProfile(signedIn);
    EXPECT_EQ(voice.selfId(), QStringLiteral("p1"));
    session.setProfile(UserProfile{});  // no profile id: the local participant's identity
    EXPECT_EQ(voice.selfId(), QStringLiteral("me"));

    runTask(voice.leave());
    // Outside a call the room can no longer supply an identity, and the profile has no id, so
    // there is none.
    EXPECT_EQ(voice.selfId(), std::nullopt);
    EXPECT_EQ(voice.connectionQuality(), ConnectionQuality::unknown);
    EXPECT_TRUE(voice.qualities().isEmpty());
    EXPECT_TRUE(voice.activeSpeakers().isEmpty());
}

TEST_F(VoiceTest, EventsOfARoomAlreadyLeftAreIgnored) {
    test::FakeMediaRoom* old = joined();
    runTask(voice.leave());
    // Taken after the leave, so its own notifications are not counted.
    const int seen = notifications;
    old->fire(media::ParticipantConnected{QStringLiteral("u7")});
    old->fire(media::RoomReconnecting{});
    EXPECT_EQ(notifications, seen);
    EXPECT_EQ(voice.status(), VoiceStatus::idle);
}

// ---- Screen share ------------------------------------------------------------------------

TEST(ScreenShareRules, HeightEncodingAndFrameRateWithinTheServersLimits) {
    // The first three fields are the input, the last three the expected result. The requested
    // height is a wish that the server's list may lower or, if nothing fits, raise.
    struct Case {
        std::vector<int> heights;
        int maxFps;
        int requested;
        int height;
        int bitrate;
        int fps;
    };
    // The largest allowed height not above the request wins: 1440 gives 1080 and 600 gives 480,
    // and the list need not be sorted. The faster 1080 encoding of 7.5 Mbit/s needs a limit of at
    // least 60, so 59 gives 5 Mbit/s at 30 frames.
    const std::vector<Case> cases{
        {{480, 720, 1080}, 30, 1440, 1080, 5'000'000, 30},
        {{480, 720, 1080}, 30, 600, 480, 1'200'000, 30},
        {{720, 1080}, 30, 480, 720, 3'000'000, 30},  // none fits: the smallest
        {{1080, 480}, 60, 1080, 1080, 7'500'000, 60},
        {{480, 720, 1080}, 59, 1080, 1080, 5'000'000, 30},
        {{720}, 15, 720, 720, 3'000'000, 15},  // the server's rate caps the table's
        {{480}, 0, 480, 480, 1'200'000, 1},    // never below one frame per second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const ScreenShareLimits limits{c.maxFps, c.heights};
        const int height = chooseShareHeight(limits, c.requested);
        EXPECT_EQ(height, c.height);
        // The encoding is looked up by the chosen height, not the requested one, so the bitrate
        // matches what is really sent.
        EXPECT_EQ(screenShareEncoding(height, c.maxFps), (media::VideoEncoding{c.bitrate, c.fps}));
    }
}

TEST_F(VoiceTest, StartingAShareCapturesAndPublishesWithinTheLimits) {
    // Before a call the start is refused with a text and without an exception, and nothing is
    // captured: the later count of captures is exactly 1.
    EXPECT_EQ(runTask(voice.startScreenShare(1080, QStringLiteral("screen:0"))), VoiceController::notInCallText);
    // The limits arrive with the token, so they must be in place before this join.
    limits = ScreenShareLimits{60, {480, 720, 1080}};
    test::FakeMediaRoom* room = joined();

    // The request for 1440 is lowered to 1080, and the width follows at 16:9, giving 1920. The
    // limit of 60 frames selects the faster encoding for both the capture and the publication.
    EXPECT_EQ(runTask(voice.startScreenShare(1440, QStringLiteral("screen:0"))), std::nullopt);
    ASSERT_EQ(engine.screenCaptures.size(), 1u);
    const media::ScreenCaptureOptions capture = engine.screenCaptures.front();
    EXPECT_EQ(capture.sourceId, QStringLiteral("screen:0"));
    EXPECT_EQ(capture.width, 1920);
    EXPECT_EQ(capture.height, 1080);
    EXPECT_EQ(capture.maxFrameRate, 60);
    EXPECT_EQ(capture.encoding, (media::VideoEncoding{7'500'000, 60}));
    EXPECT_FALSE(capture.captureAudio);
    const media::VideoPublishOptions publish = room->local->videoPublishOptions.front();
    EXPECT_EQ(publish.name, QStringLiteral("screen"));
    EXPECT_EQ(publish.videoCodec, QStringLiteral("vp8"));
    EXPECT_EQ(publish.encoding, (media::VideoEncoding{7'500'000, 60}));
    EXPECT_FALSE(publish.simulcast);
    EXPECT_EQ(publish.backupCodec, QStringLiteral("vp8"));

    EXPECT_TRUE(voice.sharing());
    EXPECT_EQ(voice.shareHeight(), 1080);
    ASSERT_EQ(voice.shares().size(), 1u);
    EXPECT_EQ(voice.shares().front().label, QStringLiteral("صفحهٔ تو"));
    EXPECT_TRUE(voice.shares().front().isLocal);
    EXPECT_EQ(voice.shares().front().track, engine.screenTracks.front());

    // A new share replaces the running one.
    EXPECT_EQ(runTask(voice.startScreenShare(480, QStringLiteral("window:7"))), std::nullopt);
    // The old track is stopped exactly once when the new share takes over, and the list holds one
    // local share, not two.
    EXPECT_EQ(engine.screenTracks.front()->stops, 1);
    // 480 times 16/9 is 853.3, cut to 853.
    EXPECT_EQ(engine.screenCaptures.back().width, 853);
    EXPECT_EQ(voice.shareHeight(), 480);
    ASSERT_EQ(voice.shares().size(), 1u);
    EXPECT_EQ(voice.shares().front().track, engine.screenTracks.back());

    runTask(voice.stopScreenShare());
    EXPECT_FALSE(voice.sharing());
    EXPECT_EQ(voice.shareHeight(), 0);
    EXPECT_TRUE(voice.shares().empty());
}

TEST_F(VoiceTest, AShareThatCannotBeCapturedOrPublishedSaysSo) {
    joined();
    // A start can fail at two points: before there is a track, or after capture when publishing
    // fails. Both return the same text and leave no share behind.
    for (const QString op : {QStringLiteral("createScreenShareTrack"), QStringLiteral("publishVideoTrack")}) {
        SCOPED_TRACE(op.toStdString());
        engine.gates.failNext(op);
        EXPECT_EQ(runTask(voice.startScreenShare(720, QStringLiteral("s"))), VoiceController::shareFailedText);
        EXPECT_FALSE(voice.sharing());
    }
    EXPECT_GE(engine.screenTracks.back()->stops, 1);  // the track that failed to publish is stopped
}

// A leave, and a new join, while the capture is made or published: the old share never
// lands on the new call, and nothing is reported.
TEST_F(VoiceTest, ALeaveDuringAShareStartStopsTheNewTrackSilently) {
    for (const QString op : {QStringLiteral("createScreenShareTrack"), QStringLiteral("publishVideoTrack")}) {
        SCOPED_TRACE(op.toStdString());
        runTask(join(QStringLiteral("r1")));
        engine.gates.hold(op);
        // The start runs as far as the held operation, so the leave and the new join both happen
        // in the middle of it.
        QCoro::Task<std::optional<QString>> starting = voice.startScreenShare(720, QStringLiteral("s"));
        runTask(voice.leave());
        runTask(join(QStringLiteral("r2")));
        engine.gates.release(op);
        // No text comes back, although nothing was shared: the user has already left that call, so
        // there is nothing to report.
        EXPECT_EQ(runTask(std::move(starting)), std::nullopt);
        // The track finished too late for its call and must be stopped, or the screen would go on
        // being captured with nobody to show it to.
        EXPECT_EQ(engine.screenTracks.back()->stops, 1);
        EXPECT_FALSE(voice.sharing());
        EXPECT_EQ(voice.shareHeight(), 0);
        EXPECT_TRUE(voice.shares().empty());
        EXPECT_EQ(voice.status(), VoiceStatus::connected);
        // Leaves r2 so that the next round begins idle.
        runTask(voice.leave());
    }
}

TEST_F(VoiceTest, SharesAreRebuiltFromVisibleTracksAndOnlyChangesNotify) {
    test::FakeMediaRoom* room = joined();
    test::FakeRemoteParticipant* two = room->remote(QStringLiteral("u2"));
    auto twoTrack = two->addScreenShare(QStringLiteral("v2"));
    // The two flags of addScreenShare are, in order, whether the track is subscribed and whether
    // it is allowed. Both are needed for a share to be visible.
    room->addRemote(QStringLiteral("u3"))->addScreenShare(QStringLiteral("v3"), true, false);  // not allowed
    room->addRemote(QStringLiteral("u4"))->addScreenShare(QStringLiteral("v4"), false, true);  // not subscribed
    test::FakeRemoteParticipant* five = room->addRemote(QStringLiteral("u5"));
    auto fiveTrack = five->addScreenShare(QStringLiteral("v5"));

    room->fire(media::TrackSubscribed{QStringLiteral("u2"), QStringLiteral("v2")});
    // One event rebuilds the whole list from the room, so u5's track appears too, although the
    // event named only u2. u3 and u4 each lack one condition.
    ASSERT_EQ(voice.shares().size(), 2u);
    EXPECT_EQ(voice.shares()[0].participantId, QStringLiteral("u2"));
    EXPECT_EQ(voice.shares()[0].label, QStringLiteral("Two"));
    // u5 has no name, so a general label takes its place.
    EXPECT_EQ(voice.shares()[1].label, QStringLiteral("کاربر"));
    EXPECT_EQ(voice.shares()[0].track, twoTrack);
    // With no focus chosen, the first share in the list is in the spotlight.
    EXPECT_EQ(voice.spotlightShare()->participantId, QStringLiteral("u2"));

    const int seen = notifications;
    // The rebuild yields the same two shares, so listeners hear nothing.
    room->fire(media::TrackPublished{QStringLiteral("u3"), QStringLiteral("x")});
    EXPECT_EQ(notifications, seen);

    voice.focusShare(QStringLiteral("u5"));
    EXPECT_EQ(voice.spotlightShare()->participantId, QStringLiteral("u5"));
    room->removeRemote(QStringLiteral("u5"));
    room->fire(media::ParticipantDisconnected{QStringLiteral("u5")});
    // A focus on a share that has ended is cleared, not kept for a possible return, and the
    // spotlight goes back to the first share.
    EXPECT_EQ(voice.focusedShareId(), std::nullopt);
    EXPECT_EQ(voice.spotlightShare()->participantId, QStringLiteral("u2"));
    (void)fiveTrack;

    runTask(voice.leave());
    EXPECT_TRUE(voice.shares().empty());
    EXPECT_EQ(voice.spotlightShare(), std::nullopt);
}

// ---- Devices -----------------------------------------------------------------------------

namespace {
// Takes the kind first so that the tables below read well, and reorders the values for
// MediaDevice, which wants id, label, kind.
media::MediaDevice device(const char* kind, const char* id, const char* label) {
    return media::MediaDevice{QString::fromUtf8(id), QString::fromUtf8(label), QString::fromUtf8(kind)};
}
}  // namespace

// Adds a device list and stored choices to the call fixture. The list repeats some real devices as
// "default" and "communications" entries, which is how the system default has to be recognised.
class DeviceTest : public VoiceTest {
public:
    void SetUp() override {
        // The base setup signs in and must still run, because some device tests also join a call.
        VoiceTest::SetUp();
        engine.devices = {
            device("audioinput", "default", "Default - Headset Mic (Arctis 7) (1038:12ad)"),
            device("audioinput", "communications", "Communications - Headset Mic (Arctis 7)"),
            device("audioinput", "mic-a", "Headset Mic (Arctis 7) (1038:12ad)"),
            device("audioinput", "mic-b", "Yeti Stereo Microphone"),
            device("audiooutput", "default", "Default - Speakers (Realtek)"),
            device("audiooutput", "out-a", "Speakers (Realtek)"),
            device("audiooutput", "out-b", "LG TV (HDMI)"),
        };
        // The hooks read the fields at each refresh, so a test changes the stored choice just by
        // assigning to a field.
        voice.preferredInputId = [this] { return inputId; };
        voice.preferredInputLabel = [this] { return inputLabel; };
        voice.preferredOutputId = [this] { return outputId; };
        voice.preferredOutputLabel = [this] { return outputLabel; };
        // The subscription is kept in the fixture so that it lasts for the whole test.
        notices = voice.notices.listen([this](const QString& text) { noticed << text; });
    }

    std::optional<QString> inputId, inputLabel, outputId, outputLabel;
    QStringList noticed;
    Subscription notices;
};

TEST_F(DeviceTest, WithoutAStoredChoiceThePseudoDefaultIsSelected) {
    runTask(voice.refreshDevices());
    // Four audio inputs become two: the "default" and "communications" entries are not offered as
    // devices.
    ASSERT_EQ(voice.inputs().size(), 2u);
    // The real device is marked as default because its label equals that of the "default" entry
    // without the prefix. The shown name also drops the trailing pair of hexadecimal ids.
    EXPECT_EQ(voice.inputs()[0], (AudioDevice{"mic-a", "Headset Mic (Arctis 7) (1038:12ad)", "Headset Mic (Arctis 7)", true}));
    EXPECT_FALSE(voice.inputs()[1].isDefault);
    EXPECT_EQ(voice.outputs().size(), 2u);
    // The engine is given the id "default", not mic-a, so the system's choice is followed, while
    // the label names the real device behind it.
    EXPECT_EQ(engine.selectedInput->deviceId, QStringLiteral("default"));
    EXPECT_EQ(engine.selectedOutput->deviceId, QStringLiteral("default"));
    EXPECT_EQ(voice.inputLabel(), QStringLiteral("Headset Mic (Arctis 7) (1038:12ad)"));
    EXPECT_EQ(voice.outputLabel(), QStringLiteral("Speakers (Realtek)"));
    // The input is applied before the output.
    EXPECT_LT(engine.calls.indexOf(QStringLiteral("selectAudioInput default")),
              engine.calls.indexOf(QStringLiteral("selectAudioOutput default")));
    // Lets queued notices arrive first; otherwise an empty list would prove nothing.
    test::drainEvents();
    EXPECT_TRUE(noticed.isEmpty());
}

TEST_F(DeviceTest, AStoredDeviceIsUsedByIdOrByItsNameWhenTheIdChanged) {
    outputId = QStringLiteral("out-b");
    // This id is not in the list, so the stored label finds the device as mic-b. The output needs
    // no label, because its id still matches.
    inputId = QStringLiteral("gone");
    inputLabel = QStringLiteral("Yeti Stereo Microphone");
    runTask(voice.refreshDevices());
    EXPECT_EQ(engine.selectedInput->deviceId, QStringLiteral("mic-b"));
    EXPECT_EQ(engine.selectedOutput->deviceId, QStringLiteral("out-b"));
    EXPECT_EQ(voice.inputLabel(), QStringLiteral("Yeti Stereo Microphone"));
    test::drainEvents();
    EXPECT_TRUE(noticed.isEmpty());
}

TEST_F(DeviceTest, AStoredDeviceThatIsGoneFallsBackToTheDefaultWithOneNotice) {
    inputId = QStringLiteral("usb-9");
    inputLabel = QStringLiteral("Default - Blue Snowball (046d:0a2c)");
    // The second refresh finds the same device missing and stays quiet, since that device was the
    // last one reported. The notice shows the label without the "Default - " prefix and the
    // trailing ids.
    runTask(voice.refreshDevices());
    runTask(voice.refreshDevices());
    test::drainEvents();
    EXPECT_EQ(engine.selectedInput->deviceId, QStringLiteral("default"));
    EXPECT_EQ(voice.inputLabel(), QStringLiteral("Headset Mic (Arctis 7) (1038:12ad)"));
    EXPECT_EQ(noticed, QStringList{QStringLiteral(
                           "میکروفون قبلی\u200Cات (Blue Snowball) الان وصل نیست؛ پیش\u200Cفرض سیستم استفاده شد.")});

    // A notice about another device resets the memory; the first one repeats after it.
    outputId = QStringLiteral("out-z");
    // The microphone is still missing but already reported, so only the output adds a notice. It
    // has no stored label, which leaves the brackets empty.
    runTask(voice.refreshDevices());
    test::drainEvents();
    ASSERT_EQ(noticed.size(), 2);
    EXPECT_EQ(noticed[1], QStringLiteral("خروجی صدا قبلی\u200Cات () الان وصل نیست؛ پیش\u200Cفرض سیستم استفاده شد."));
}

TEST_F(DeviceTest, RefreshesDoNotOverlapAndFailuresStillNotify) {
    engine.gates.hold(QStringLiteral("enumerateDevices"));
    QCoro::Task<void> first = voice.refreshDevices();
    runTask(voice.refreshDevices());  // returns at once
    EXPECT_EQ(engine.callCount(QStringLiteral("enumerateDevices")), 1);
    engine.gates.release(QStringLiteral("enumerateDevices"));
    runTask(std::move(first));

    // The failure is absorbed inside the refresh: the task ends normally, the output is still
    // selected and listeners are still told.
    engine.gates.failNext(QStringLiteral("selectAudioInput"));
    const int seen = notifications;
    runTask(voice.refreshDevices());
    EXPECT_GT(notifications, seen);
    EXPECT_EQ(engine.selectedOutput->deviceId, QStringLiteral("default"));  // the output still applied

    engine.gates.failNext(QStringLiteral("enumerateDevices"));
    runTask(voice.refreshDevices());
    // A failed listing is not taken for an empty one, so the two microphones found earlier remain
    // on offer.
    EXPECT_EQ(voice.inputs().size(), 2u);  // the lists keep what they had
}

TEST_F(DeviceTest, DeviceChangesOutsideACallOnlyRefreshAndInACallRestartTheMicrophone) {
    voice.watchDevices();
    voice.watchDevices();  // subscribes once
    test::drainEvents();
    EXPECT_EQ(voice.inputLabel(), QStringLiteral("Headset Mic (Arctis 7) (1038:12ad)"));

    auto headsetGone = engine.devices;
    // The default moves to the other microphone and the entry at index 2, mic-a, is removed. The
    // following entries move up by one, so the default output is then at index 3.
    headsetGone[0] = device("audioinput", "default", "Default - Yeti Stereo Microphone");
    headsetGone.erase(headsetGone.begin() + 2);
    engine.changeDevices(headsetGone);
    ASSERT_TRUE(test::waitUntil([&] { return voice.inputs().size() == 1; }));
    test::drainEvents();
    // Outside a call a changed default is taken over without a notice and without touching a
    // microphone.
    EXPECT_TRUE(noticed.isEmpty());
    EXPECT_EQ(engine.callCount(QStringLiteral("unpublishTrack")), 0);

    test::FakeMediaRoom* room = joined();
    auto outputMoved = headsetGone;
    // Both defaults move in one change: the output to the TV, the input to a microphone that is
    // new in the list.
    outputMoved[3] = device("audiooutput", "default", "Default - LG TV (HDMI)");
    outputMoved.push_back(device("audioinput", "mic-c", "USB Audio (0d8c:0014)"));
    outputMoved[0] = device("audioinput", "default", "Default - USB Audio (0d8c:0014)");
    engine.changeDevices(outputMoved);
    ASSERT_TRUE(test::waitUntil([&] { return noticed.size() == 2; }));
    // One notice for each moved default, the input first, and with the short name, so
    // "(0d8c:0014)" is left out.
    EXPECT_EQ(noticed, QStringList({QStringLiteral("میکروفون روی «USB Audio» رفت."),
                                    QStringLiteral("خروجی صدا روی «LG TV (HDMI)» رفت.")}));
    // Only the input needs a republished microphone, so one change that moves both devices causes
    // one restart.
    ASSERT_TRUE(test::waitUntil([&] { return engine.callCount(QStringLiteral("unpublishTrack")) == 1; }));
    EXPECT_TRUE(room->local->micEnabled);
}

TEST_F(DeviceTest, ChoosingADeviceStoresItRefreshesAndRestartsTheMicrophoneInACall) {
    std::vector<std::optional<AudioDevice>> stored;
    // Records each choice handed to the callback; it does not update the preferred-device hooks.
    auto store = [&](const std::optional<AudioDevice>& choice) { stored.push_back(choice); };
    runTask(voice.selectInputDevice(std::nullopt, store));
    EXPECT_EQ(engine.callCount(QStringLiteral("unpublishTrack")), 0);

    joined();
    const AudioDevice yeti{"mic-b", "Yeti Stereo Microphone", "Yeti Stereo Microphone", false};
    // Set by hand, because the refresh inside the selection reads the preferred id from the hook
    // and this callback does not change it.
    inputId = yeti.deviceId;
    runTask(voice.selectInputDevice(yeti, store));
    EXPECT_EQ(engine.selectedInput->deviceId, QStringLiteral("mic-b"));
    // In a call the microphone must be republished to use the new device. The selection outside a
    // call caused no restart.
    EXPECT_EQ(engine.callCount(QStringLiteral("unpublishTrack")), 1);
    runTask(voice.selectOutputDevice(std::nullopt, store));
    // The count stays at 1, because choosing an output does not concern the microphone.
    EXPECT_EQ(engine.callCount(QStringLiteral("unpublishTrack")), 1);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1], yeti);
    EXPECT_EQ(stored[2], std::nullopt);
}

TEST_F(VoiceTest, TheHooksRunAroundEveryCallAndAFailingPreJoinDoesNotStopIt) {
    QStringList ran;
    voice.preJoin = [&]() -> QCoro::Task<void> {
        ran << QStringLiteral("preJoin");
        throw std::runtime_error("ducking refused");
        // Never reached, but its presence makes the lambda a coroutine: the exception is then
        // carried by the returned task and appears when the join awaits it, not at the call.
        co_return;
    };
    voice.onLeave = [&] { ran << QStringLiteral("onLeave"); };
    runTask(join());
    // The hook's failure is absorbed, so the call connects as if there were no hook.
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_EQ(ran, QStringList{"preJoin"});
    runTask(voice.leave());
    EXPECT_EQ(ran, QStringList({"preJoin", "onLeave"}));
    // The hooks hold this test's locals; the fixture's own leave comes after they are gone.
    voice.preJoin = {};
    voice.onLeave = {};
}

TEST_F(VoiceTest, AJoinWhileReconnectingLeavesTheOldCallAndTellsTheServer) {
    QStringList left;
    // Records the room id as it stands when the hook runs, which shows whether the reset came
    // before or after it.
    voice.onLeave = [&] { left << voice.roomId().value_or(QStringLiteral("none")); };
    runTask(join(QStringLiteral("r1")));
    engine.room()->fire(media::RoomReconnecting{});
    // A call that is reconnecting counts as an existing call, so this join replaces it; a join
    // that is still connecting would have made this one return at once.
    runTask(join(QStringLiteral("r2")));
    EXPECT_EQ(left, QStringList{"none"});  // the state was reset before the hook ran
    EXPECT_EQ(voice.roomId(), QStringLiteral("r2"));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_TRUE(engine.rooms.front()->disposed);
    voice.onLeave = {};  // it holds this test's `left`
}
