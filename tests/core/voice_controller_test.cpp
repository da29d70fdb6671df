#include "core/voice_controller.h"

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

QString longLivedToken() {
    const QByteArray payload = QByteArray(R"({"exp":4102444800})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.sig").arg(QString::fromLatin1(payload));
}

template <typename T>
T run(QCoro::Task<T> task) {
    return test::runTask(std::move(task));
}

CallToken callToken(int maxFps = 30, std::vector<int> heights = {480}) {
    CallToken token;
    token.url = QStringLiteral("ws://127.0.0.1:7880");
    token.token = QStringLiteral("media-token");
    token.screenShare = ScreenShareLimits{maxFps, std::move(heights)};
    return token;
}

QStringList ids(const std::vector<VellUser>& users) {
    QStringList out;
    for (const VellUser& user : users) out << user.id;
    return out;
}

}  // namespace

class VoiceTest : public ::testing::Test {
public:
    void SetUp() override {
        run(session.setTokens(TokenPair{longLivedToken(), QStringLiteral("refresh")}, false));
        UserProfile me;
        me.id = QStringLiteral("me");
        session.setProfile(me);
        QObject::connect(&voice, &Observable::changed, [this] { ++notifications; });
    }
    void TearDown() override {
        voice.dispose();
        test::drainEvents();
    }

    QCoro::Task<CallToken> fetchToken(QString access) {
        fetchedWith << access;
        if (!holdTokens) co_return callToken(limits.maxFps, limits.heights);
        Completion<CallToken> pending;
        pendingTokens.push_back(pending);
        co_return co_await pending;
    }
    VoiceController::TokenFetch fetch() {
        return [this](QString access) { return fetchToken(std::move(access)); };
    }
    QCoro::Task<void> join(const QString& roomId = QStringLiteral("r1")) {
        return voice.connectCall(QStringLiteral("c1"), false, fetch(), roomId, QStringLiteral("Room ") + roomId);
    }
    // A connected room call with one remote participant "u2" who has audio.
    test::FakeMediaRoom* joined() {
        run(join());
        test::FakeMediaRoom* room = engine.room();
        room->addRemote(QStringLiteral("u2"), QStringLiteral("Two"))->addAudio(QStringLiteral("a2"));
        room->fire(media::ParticipantConnected{QStringLiteral("u2")});
        return room;
    }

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
    std::vector<Completion<CallToken>> pendingTokens;
    QStringList fetchedWith;
    int notifications = 0;
};

// ---- Join and leave ----------------------------------------------------------------------

TEST_F(VoiceTest, JoinConnectsWithTheMicrophoneAndTellsTheRoomSocket) {
    limits = ScreenShareLimits{60, {480, 1080}};
    run(join());

    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_EQ(voice.roomId(), QStringLiteral("r1"));
    EXPECT_EQ(voice.channelId(), QStringLiteral("c1"));
    EXPECT_EQ(voice.roomTitle(), QStringLiteral("Room r1"));
    EXPECT_FALSE(voice.isDirect());
    EXPECT_FALSE(voice.micFailed());
    EXPECT_EQ(voice.error(), std::nullopt);
    EXPECT_EQ(voice.shareLimits(), limits);
    EXPECT_EQ(socket.callRoomId(), QStringLiteral("r1"));
    EXPECT_EQ(fetchedWith, QStringList{longLivedToken()});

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
    EXPECT_LT(engine.calls.indexOf(QStringLiteral("enumerateDevices")), engine.calls.indexOf(QStringLiteral("createRoom")));

    run(voice.leave());
    EXPECT_EQ(voice.status(), VoiceStatus::idle);
    EXPECT_EQ(voice.roomId(), std::nullopt);
    EXPECT_EQ(socket.callRoomId(), std::nullopt);
    EXPECT_EQ(voice.shareLimits(), ScreenShareLimits{});
    EXPECT_TRUE(voice.participants().empty());
    EXPECT_TRUE(room->disposed);
    EXPECT_EQ(engine.calls.mid(engine.calls.size() - 2), QStringList({"disconnect", "dispose"}));
}

TEST_F(VoiceTest, DirectCallsSendNothingToTheRoomSocket) {
    run(voice.connectCall(std::nullopt, true, fetch(), std::nullopt, QStringLiteral("Sara")));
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
        holdTokens = gate == u"token";
        if (gate != u"token" && gate != u"microphone") engine.gates.hold(gate);
        // Without the microphone at connect the join checks for it every 100 ms.
        engine.micOnConnect = gate != u"microphone";
        const std::size_t roomsBefore = engine.rooms.size();

        QCoro::Task<void> joining = join();
        EXPECT_EQ(voice.status(), VoiceStatus::connecting);
        run(voice.leave());
        EXPECT_EQ(voice.status(), VoiceStatus::idle);

        if (gate == u"token") pendingTokens.back().setValue(callToken());
        else if (gate == u"microphone") clock.advance(100ms);
        else engine.gates.release(gate);
        run(std::move(joining));

        EXPECT_EQ(voice.status(), VoiceStatus::idle);
        EXPECT_EQ(socket.callRoomId(), std::nullopt);
        EXPECT_EQ(voice.error(), std::nullopt);
        EXPECT_EQ(voice.room(), nullptr);
        for (std::size_t i = roomsBefore; i < engine.rooms.size(); ++i) EXPECT_TRUE(engine.rooms[i]->disposed);
        holdTokens = false;
        engine.micOnConnect = true;
    }
}

TEST_F(VoiceTest, ASecondJoinWhileConnectingIsIgnoredAndOneWhileConnectedLeavesFirst) {
    holdTokens = true;
    QCoro::Task<void> first = join(QStringLiteral("r1"));
    run(join(QStringLiteral("r2")));  // ignored at once
    EXPECT_EQ(fetchedWith.size(), 1);
    EXPECT_EQ(voice.roomId(), QStringLiteral("r1"));
    pendingTokens.back().setValue(callToken());
    run(std::move(first));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);

    holdTokens = false;
    test::FakeMediaRoom* old = engine.room();
    run(join(QStringLiteral("r2")));
    EXPECT_TRUE(old->disposed);
    EXPECT_EQ(voice.roomId(), QStringLiteral("r2"));
    EXPECT_EQ(socket.callRoomId(), QStringLiteral("r2"));
    EXPECT_EQ(voice.room(), engine.room());
}

TEST_F(VoiceTest, AJoinOvertakenByALeaveAndANewJoinLeavesTheNewCallAlone) {
    holdTokens = true;
    QCoro::Task<void> first = join(QStringLiteral("r1"));
    run(voice.leave());
    holdTokens = false;
    run(join(QStringLiteral("r2")));
    ASSERT_EQ(voice.status(), VoiceStatus::connected);
    test::FakeMediaRoom* current = engine.room();

    pendingTokens.front().setValue(callToken());
    run(std::move(first));
    EXPECT_EQ(voice.roomId(), QStringLiteral("r2"));
    EXPECT_EQ(voice.room(), current);
    EXPECT_EQ(engine.rooms.size(), 1u);
}

TEST_F(VoiceTest, DisposeWhileTheJoinIsSuspendedDisposesTheRoomAndChangesNothing) {
    engine.gates.hold(QStringLiteral("connect"));
    QCoro::Task<void> joining = join();
    test::FakeMediaRoom* room = engine.room();
    voice.dispose();
    const int seen = notifications;
    engine.gates.release(QStringLiteral("connect"));
    run(std::move(joining));
    EXPECT_TRUE(room->disposed);
    EXPECT_EQ(notifications, seen);
    EXPECT_EQ(socket.callRoomId(), std::nullopt);
}

TEST_F(VoiceTest, JoinFailuresEndIdleWithTheirText) {
    struct Case {
        const char* name;
        std::function<void(VoiceTest&)> arrange;
        QString text;
    };
    const std::vector<Case> cases{
        {"no session", [](VoiceTest& t) { run(t.session.signOut()); }, VoiceController::joinFailedText},
        {"server refuses the token",
         [](VoiceTest& t) { t.holdTokens = true; }, QStringLiteral("دسترسی نداری")},
        {"room cannot connect", [](VoiceTest& t) { t.engine.gates.failNext(QStringLiteral("connect")); },
         VoiceController::joinFailedText},
        {"room cannot be created", [](VoiceTest& t) { t.engine.failCreateRoom = true; }, VoiceController::joinFailedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdTokens = false;
        engine.failCreateRoom = false;
        c.arrange(*this);
        QCoro::Task<void> joining = join();
        if (holdTokens) pendingTokens.back().setException(std::make_exception_ptr(ApiException(c.text, 403)));
        run(std::move(joining));
        EXPECT_EQ(voice.status(), VoiceStatus::idle);
        EXPECT_EQ(voice.error(), c.text);
        EXPECT_EQ(socket.callRoomId(), std::nullopt);
        if (engine.room()) {
            EXPECT_TRUE(engine.room()->disposed);
        }
        if (!session.isSignedIn()) run(session.setTokens(TokenPair{longLivedToken(), QStringLiteral("refresh")}, false));
    }
}

TEST_F(VoiceTest, KickedEndsTheCallWithTheLeadersTextAndMovedRejoinsInTheSameChannel) {
    run(join(QStringLiteral("r1")));
    socket.kicked.send({});
    ASSERT_TRUE(test::waitUntil([&] { return voice.status() == VoiceStatus::idle; }));
    EXPECT_EQ(voice.error(), VoiceController::kickedText);
    // A kick does not tell the server: the server sent it.
    EXPECT_EQ(socket.callRoomId(), QStringLiteral("r1"));

    run(join(QStringLiteral("r1")));
    EXPECT_EQ(voice.error(), std::nullopt);
    http.on("POST", "/channels/rooms/r9/token",
            test::ScriptedReply::json(200, QJsonObject{{"token", "t9"}, {"url", "ws://127.0.0.1:7881"}}));
    socket.moved.send(RoomMoved{QStringLiteral("r9"), QStringLiteral("Nine")});
    ASSERT_TRUE(test::waitUntil([&] { return voice.roomId() == QStringLiteral("r9") && voice.status() == VoiceStatus::connected; }));
    EXPECT_EQ(voice.channelId(), QStringLiteral("c1"));
    EXPECT_EQ(voice.roomTitle(), QStringLiteral("Nine"));
    EXPECT_EQ(engine.rooms.size(), 3u);
    EXPECT_EQ(engine.calls.filter(QStringLiteral("connect ")).last(), QStringLiteral("connect ws://127.0.0.1:7881 t9"));
}

TEST_F(VoiceTest, DirectCallsJoinWithTheConversationsToken) {
    http.on("POST", "/calls/conv%2F1/token",
            test::ScriptedReply::json(200, QJsonObject{{"token", "dt"}, {"url", "ws://127.0.0.1:7882"}}));
    run(voice.joinDirectCall(QStringLiteral("conv/1"), QStringLiteral("Sara")));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_TRUE(voice.isDirect());
    EXPECT_EQ(voice.roomTitle(), QStringLiteral("Sara"));
    EXPECT_EQ(voice.channelId(), std::nullopt);
    EXPECT_EQ(engine.calls.filter(QStringLiteral("connect ")).last(), QStringLiteral("connect ws://127.0.0.1:7882 dt"));
}

TEST_F(VoiceTest, ARoomDisconnectLeavesOnlyForTheCurrentRoom) {
    run(join(QStringLiteral("r1")));
    test::FakeMediaRoom* old = engine.room();
    run(join(QStringLiteral("r2")));
    old->fire(media::RoomDisconnected{});
    test::drainEvents();
    EXPECT_EQ(voice.status(), VoiceStatus::connected);

    engine.room()->fire(media::RoomReconnecting{});
    EXPECT_EQ(voice.status(), VoiceStatus::reconnecting);
    engine.room()->fire(media::RoomReconnected{});
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    engine.room()->fire(media::RoomDisconnected{});
    ASSERT_TRUE(test::waitUntil([&] { return voice.status() == VoiceStatus::idle; }));
    EXPECT_EQ(socket.callRoomId(), std::nullopt);
}

// ---- Microphone --------------------------------------------------------------------------

TEST_F(VoiceTest, TheMicrophoneRuleFollowsMuteDeafenAndPushToTalk) {
    test::FakeMediaRoom* room = joined();
    auto mic = [&] { return room->local->micEnabled; };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool open;
    };
    const std::vector<Step> steps{
        {"joined", [] {}, true},
        {"mute", [&] { run(voice.toggleMute()); }, false},
        {"unmute", [&] { run(voice.toggleMute()); }, true},
        {"deafen keeps muted off", [&] { run(voice.toggleDeafen()); EXPECT_FALSE(voice.muted()); }, false},
        {"undeafen", [&] { run(voice.toggleDeafen()); }, true},
        {"mute, then deafen", [&] { run(voice.toggleMute()); run(voice.toggleDeafen()); }, false},
        {"unmute while deafened undeafens", [&] { run(voice.toggleMute()); EXPECT_FALSE(voice.deafened()); }, true},
        {"push-to-talk mode", [&] { run(voice.setPushToTalkMode(true)); }, false},
        {"press", [&] { voice.pushToTalk(true); }, true},
        {"release: still open within the delay", [&] { voice.pushToTalk(false); clock.advance(249ms); }, true},
        {"press again within the delay", [&] { voice.pushToTalk(true); clock.advance(10ms); }, true},
        {"the cancelled release never fires", [&] { clock.advance(1000ms); }, true},
        {"release and wait", [&] { voice.pushToTalk(false); clock.advance(250ms); }, false},
        {"press, then switch mode while held", [&] { voice.pushToTalk(true); run(voice.setPushToTalkMode(true)); }, false},
        {"open microphone mode", [&] { run(voice.setPushToTalkMode(false)); }, true},
        {"key edges without the mode are ignored", [&] { voice.pushToTalk(false); clock.advance(300ms); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(mic(), step.open);
        EXPECT_EQ(voice.microphoneWanted(), step.open);
    }
    EXPECT_FALSE(voice.muted());
    EXPECT_FALSE(voice.deafened());
    EXPECT_FALSE(voice.pttHeld());
}

TEST_F(VoiceTest, DeafenSilencesEveryoneAndUndeafenRestoresStoredVolumes) {
    test::FakeMediaRoom* room = joined();
    room->addRemote(QStringLiteral("u3"))->addAudio(QStringLiteral("a3"));
    voice.setParticipantVolume(QStringLiteral("u2"), 1.6);
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 1.6);

    run(voice.toggleDeafen());
    EXPECT_TRUE(voice.deafened());
    EXPECT_FALSE(voice.muted());
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 0.0);
    EXPECT_EQ(room->remote(QStringLiteral("u3"))->volumes.value(QStringLiteral("a3")), 0.0);
    // A volume chosen while deafened is stored but stays silent.
    voice.setParticipantVolume(QStringLiteral("u2"), 0.4);
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 0.0);
    // A track that arrives while deafened is silent too.
    room->remote(QStringLiteral("u3"))->addAudio(QStringLiteral("a3b"));
    room->fire(media::TrackSubscribed{QStringLiteral("u3"), QStringLiteral("a3b")});
    EXPECT_EQ(room->remote(QStringLiteral("u3"))->volumes.value(QStringLiteral("a3b")), 0.0);

    run(voice.toggleDeafen());
    EXPECT_EQ(room->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("a2")), 0.4);
    EXPECT_EQ(room->remote(QStringLiteral("u3"))->volumes.value(QStringLiteral("a3")), 1.0);

    // The volume holds for the same user in a later call.
    run(voice.leave());
    EXPECT_EQ(voice.volumes().value(QStringLiteral("u2")), 0.4);
    run(join(QStringLiteral("r2")));
    test::FakeMediaRoom* next = engine.room();
    next->addRemote(QStringLiteral("u2"))->addAudio(QStringLiteral("b2"));
    next->fire(media::TrackSubscribed{QStringLiteral("u2"), QStringLiteral("b2")});
    EXPECT_EQ(next->remote(QStringLiteral("u2"))->volumes.value(QStringLiteral("b2")), 0.4);
}

TEST_F(VoiceTest, MuteAndDeafenDoNothingOutsideACall) {
    run(voice.toggleMute());
    run(voice.toggleDeafen());
    voice.pushToTalk(true);
    EXPECT_FALSE(voice.muted());
    EXPECT_FALSE(voice.deafened());
    EXPECT_FALSE(voice.pttHeld());
}

// The microphone that is not there at connect: 30 checks 100 ms apart, then three attempts
// each followed by a wait of 300, 600 and 900 ms.
TEST_F(VoiceTest, MicrophonePublicationIsCheckedThenRetriedWithGrowingWaits) {
    engine.micOnConnect = false;
    QCoro::Task<void> joining = join();
    test::FakeMediaRoom* room = engine.room();
    room->local->enablePublishes = false;
    auto enables = [&] { return engine.callCount(QStringLiteral("setMicrophoneEnabled on")); };

    clock.advance(2900ms);
    EXPECT_EQ(enables(), 0);
    clock.advance(100ms);
    EXPECT_EQ(enables(), 1);
    clock.advance(299ms);
    EXPECT_EQ(enables(), 1);
    clock.advance(1ms);
    EXPECT_EQ(enables(), 2);
    engine.gates.failNext(QStringLiteral("setMicrophoneEnabled"));  // the third attempt throws
    clock.advance(600ms);
    EXPECT_EQ(enables(), 3);
    EXPECT_EQ(voice.status(), VoiceStatus::connecting);
    clock.advance(899ms);
    EXPECT_EQ(voice.status(), VoiceStatus::connecting);
    clock.advance(1ms);
    run(std::move(joining));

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
    clock.advance(3000ms);
    run(std::move(retrying));
    EXPECT_FALSE(voice.micFailed());
    EXPECT_TRUE(room->local->micEnabled);

    // A retry that fails again says so.
    room->local->publications.clear();
    room->local->enablePublishes = false;
    retrying = voice.retryMic();
    clock.advance(3000ms + 300ms + 600ms + 900ms);
    run(std::move(retrying));
    EXPECT_TRUE(voice.micFailed());
    EXPECT_EQ(voice.error(), VoiceController::micRetryFailedText);

    // leave keeps the error so the screens can still show it.
    run(voice.leave());
    EXPECT_EQ(voice.error(), VoiceController::micRetryFailedText);
    EXPECT_FALSE(voice.micFailed());
}

TEST_F(VoiceTest, TheMicrophoneAppearingDuringTheChecksEndsThemAtOnce) {
    engine.micOnConnect = false;
    QCoro::Task<void> joining = join();
    clock.advance(500ms);
    test::FakeMediaRoom* room = engine.room();
    room->local->publications.push_back(media::TrackPublication{QStringLiteral("late"), media::TrackKind::audio,
                                                                media::TrackSource::microphone});
    clock.advance(100ms);
    run(std::move(joining));
    EXPECT_EQ(voice.status(), VoiceStatus::connected);
    EXPECT_FALSE(voice.micFailed());
}

TEST_F(VoiceTest, SpeakingFollowsTheLevelAboveTheThresholdAndHoldsFor350ms) {
    test::FakeMediaRoom* room = joined();
    room->fire(media::ActiveSpeakersChanged{{QStringLiteral("u2"), QStringLiteral("me")}});
    // The room's report about this user does not count; the own level does.
    EXPECT_EQ(voice.speakingIds(), QSet<QString>{QStringLiteral("u2")});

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
        room->local->level = ticks[i].level;
        clock.advance(150ms);
        EXPECT_EQ(voice.speaking(), ticks[i].speaking);
        EXPECT_DOUBLE_EQ(voice.micLevel().value(), ticks[i].shown);
    }
    EXPECT_EQ(voice.speakingIds(), (QSet<QString>{QStringLiteral("u2"), QStringLiteral("me")}));

    // A closed microphone reads no level and ends speaking at once.
    run(voice.toggleMute());
    EXPECT_FALSE(voice.speaking());
    EXPECT_EQ(voice.micLevel().value(), 0.0);
    clock.advance(150ms);
    EXPECT_EQ(voice.micLevel().value(), 0.0);

    run(voice.leave());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(VoiceTest, APollThatOutlivesItsCallChangesNothing) {
    test::FakeMediaRoom* room = joined();
    room->local->level = 0.8;
    engine.gates.hold(QStringLiteral("microphoneLevel"));
    clock.advance(150ms);
    clock.advance(150ms);  // still running: this tick is skipped
    EXPECT_EQ(engine.gates.waiting(QStringLiteral("microphoneLevel")), 1);
    run(voice.leave());
    engine.gates.release(QStringLiteral("microphoneLevel"));
    EXPECT_EQ(voice.micLevel().value(), 0.0);
    EXPECT_FALSE(voice.speaking());
}

TEST_F(VoiceTest, RestartingTheMicrophoneRepublishesItWithTheCurrentProcessing) {
    test::FakeMediaRoom* room = joined();
    voice.processing = [] { return AudioProcessing{true, false, false}; };
    run(voice.restartMicrophone());
    ASSERT_EQ(room->local->publications.size(), 1u);
    EXPECT_NE(room->local->publications.front().sid, QStringLiteral("mic-0"));
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("unpublishTrack mic-0")));
    const media::AudioCaptureOptions used = room->local->captureOptions.back();
    EXPECT_TRUE(used.noiseSuppression);
    EXPECT_FALSE(used.echoCancellation);
    EXPECT_FALSE(used.autoGainControl);
    EXPECT_TRUE(used.typingNoiseDetection);
    EXPECT_TRUE(room->local->micEnabled);
}

// ---- Participants ------------------------------------------------------------------------

TEST_F(VoiceTest, ParticipantsQualitiesAndSelf) {
    test::FakeMediaRoom* room = joined();
    room->addRemote(QStringLiteral("u3"), QString(), QStringLiteral(R"({"n":"Three","u":"three"})"));
    room->fire(media::ParticipantMetadataChanged{QStringLiteral("u3")});
    ASSERT_EQ(ids(voice.participants()), QStringList({"me", "u2", "u3"}));
    EXPECT_EQ(voice.participants()[2].displayName, QStringLiteral("Three"));
    EXPECT_EQ(voice.participants()[1].displayName, QStringLiteral("Two"));
    // Without call presence from the server, the media room's list is the stage.
    EXPECT_EQ(ids(voice.stageParticipants()), QStringList({"me", "u2", "u3"}));

    room->fire(media::ConnectionQualityChanged{QStringLiteral("u2"), ConnectionQuality::poor});
    EXPECT_EQ(voice.connectionQuality(), ConnectionQuality::unknown);
    room->fire(media::ConnectionQualityChanged{QStringLiteral("me"), ConnectionQuality::excellent});
    EXPECT_EQ(voice.connectionQuality(), ConnectionQuality::excellent);
    EXPECT_EQ(voice.qualities().value(QStringLiteral("u2")), ConnectionQuality::poor);

    room->removeRemote(QStringLiteral("u2"));
    room->fire(media::ParticipantDisconnected{QStringLiteral("u2")});
    EXPECT_EQ(ids(voice.participants()), QStringList({"me", "u3"}));

    UserProfile signedIn;
    signedIn.id = QStringLiteral("p1");
    session.setProfile(signedIn);
    EXPECT_EQ(voice.selfId(), QStringLiteral("p1"));
    session.setProfile(UserProfile{});  // no profile id: the local participant's identity
    EXPECT_EQ(voice.selfId(), QStringLiteral("me"));

    run(voice.leave());
    EXPECT_EQ(voice.selfId(), std::nullopt);
    EXPECT_EQ(voice.connectionQuality(), ConnectionQuality::unknown);
    EXPECT_TRUE(voice.qualities().isEmpty());
    EXPECT_TRUE(voice.activeSpeakers().isEmpty());
}

TEST_F(VoiceTest, EventsOfARoomAlreadyLeftAreIgnored) {
    test::FakeMediaRoom* old = joined();
    run(voice.leave());
    const int seen = notifications;
    old->fire(media::ParticipantConnected{QStringLiteral("u7")});
    old->fire(media::RoomReconnecting{});
    EXPECT_EQ(notifications, seen);
    EXPECT_EQ(voice.status(), VoiceStatus::idle);
}
