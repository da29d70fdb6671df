// Two signed-in users of the development service in one room's call, each through its own
// voice controller over our WebRTC engine, with a tone on the microphone and a recorder on
// the speakers: they hear each other, and mute, push-to-talk, deafen and leave act on what
// the other side hears and sees. The development service (and its media service) runs inside
// this test's network namespace.
#include "tone.h"
#include "webrtc_engine.h"

#include "features/stage/participant_tile.h"
#include "features/stage/screen_spotlight.h"
#include "features/stage/voice_stage.h"
#include "ui/modal_host.h"
#include "ui/overlay_host.h"
#include "ui/text_style.h"
#include "ui/video_view.h"
#include "core/voice_controller.h"

#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/node_process.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/themed_host.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <random>

// Last: Xlib's macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>

namespace vell {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Media needs a few seconds to start flowing on a loaded machine.
constexpr auto kHearLimit = 20s;

struct DevService {
    bool start() {
        ready = process.start({{"VELL_DEV_PASSWORD", "voice-password"}}, QStringLiteral("listening"), 30s);
        return ready.has_value();
    }
    QString url(const char* kind) const { return QStringLiteral("http://127.0.0.1:%1").arg(ready->value(kind).toInt()); }

    test::NodeProcess process{QStringLiteral(VELL_DEVSERVICE_CHILD), {QStringLiteral(VELL_DEVSERVICE)}};
    std::optional<QJsonObject> ready;
};

// One user as in its own client: session, room socket, voice controller and a media engine
// whose microphone plays `tone` Hz and whose speakers are recorded.
class VoiceUser {
public:
    VoiceUser(const DevService& service, const QString& name, int tone)
        : tone(std::make_shared<test::ToneSource>(tone)),
          recorder(std::make_shared<test::Recorder>()),
          engine(media::createWebRtcMediaEngine({this->tone, recorder})),
          api(service.url("rest"), Clock::system()),
          session(preferences, api, std::make_unique<test::FakeTokenProtection>()),
          socket(session, QUrl(service.url("realtime")), connectionOf(name)),
          voice(api, session, socket, *engine),
          _name(name) {
        // Noise suppression takes a steady tone for noise, and gain control reshapes it.
        voice.processing = [] { return AudioProcessing{false, false, false}; };
    }
    ~VoiceUser() {
        voice.dispose();
        socket.dispose();
    }

    void signIn() {
        runTask(session.setTokens(runTask(api.loginWithEmail(_name + QStringLiteral("@vell.local"), QStringLiteral("voice-password")))));
        ASSERT_TRUE(session.profile().has_value());
        socket.connect();
        ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));
    }
    void join(const ChannelDetail& channel) {
        const ChannelRoom& lobby = channel.rooms.front();
        runTask(voice.joinRoom(channel.channel.id, lobby.id, lobby.name), 60s);
        ASSERT_EQ(voice.status(), VoiceStatus::connected) << voice.error().value_or(QString()).toStdString();
        ASSERT_FALSE(voice.micFailed());
    }
    QString id() const { return session.profile() ? session.profile()->id : QString(); }

    // What the speakers played over the last half second: its dominant frequency, 0 for silence.
    int heardNow() const { return test::dominantFrequency(recorder->last(media::kPcmRate / 2)); }
    bool hears(int frequency) const {
        return waitUntil([&] { return std::abs(heardNow() - frequency) <= 10; }, kHearLimit);
    }
    bool hearsSilence() const { return hears(0); }

    // The other user's microphone publication as this user's room sees it.
    std::optional<media::TrackPublication> microphoneOf(const VoiceUser& other) const {
        media::MediaRoom* room = voice.room();
        media::RemoteParticipant* remote = room ? room->remoteParticipant(other.id()) : nullptr;
        if (!remote) return std::nullopt;
        for (const auto& publication : remote->trackPublications())
            if (publication.source == media::TrackSource::microphone) return publication;
        return std::nullopt;
    }
    bool seesMuted(const VoiceUser& other, bool muted) const {
        return waitUntil([&] {
            auto mic = microphoneOf(other);
            return mic && mic->muted == muted;
        }, kHearLimit);
    }
    bool seesParticipants(QStringList ids, std::chrono::milliseconds limit = kHearLimit) const {
        return waitUntil([&] {
            QStringList got;
            for (const VellUser& user : voice.participants()) got << user.id;
            return got == ids;
        }, limit);
    }

    std::shared_ptr<test::ToneSource> tone;
    std::shared_ptr<test::Recorder> recorder;
    std::unique_ptr<media::MediaEngine> engine;
    test::MemoryPreferenceStore preferences;
    ApiClient api;
    Session session;
    VellSocket socket;
    VoiceController voice;

private:
    static realtime::ManagerOptions connectionOf(const QString& name) {
        realtime::ManagerOptions options;
        options.partition = QStringLiteral("voice-call-") + name;
        return options;
    }
    QString _name;
};

// Both users signed in and in the first room of the first channel, hearing each other.
class VoiceCall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.process.lastError().toStdString();
        alice.emplace(service, QStringLiteral("arash"), 440);
        bob.emplace(service, QStringLiteral("niloofar"), 660);
        ASSERT_NO_FATAL_FAILURE(alice->signIn());
        ASSERT_NO_FATAL_FAILURE(bob->signIn());
        const QString token = *runTask(alice->session.validAccessToken());
        channel = runTask(alice->api.fetchChannel(token, QStringLiteral("channel-1")));
        ASSERT_FALSE(channel.rooms.empty());
        ASSERT_NO_FATAL_FAILURE(alice->join(channel));
        ASSERT_NO_FATAL_FAILURE(bob->join(channel));
        ASSERT_TRUE(alice->hears(660)) << "alice hears " << alice->heardNow();
        ASSERT_TRUE(bob->hears(440)) << "bob hears " << bob->heardNow();
    }
    void TearDown() override {
        bob.reset();
        alice.reset();
    }

    DevService service;
    std::optional<VoiceUser> alice;
    std::optional<VoiceUser> bob;
    ChannelDetail channel;
};

TEST_F(VoiceCall, EachSeesTheOtherSpeakAndMute) {
    EXPECT_TRUE(alice->seesParticipants({alice->id(), bob->id()}));
    EXPECT_TRUE(bob->seesParticipants({bob->id(), alice->id()}));
    // The own speaking flag comes from the microphone level; the other's from the room.
    EXPECT_TRUE(waitUntil([&] { return alice->voice.speaking() && alice->voice.micLevel().value() > 0.1; }, kHearLimit));
    EXPECT_TRUE(waitUntil([&] { return bob->voice.speakingIds().contains(alice->id()); }, kHearLimit));

    runTask(alice->voice.toggleMute());
    EXPECT_TRUE(alice->voice.muted());
    EXPECT_TRUE(bob->seesMuted(*alice, true));
    EXPECT_TRUE(bob->hearsSilence()) << "bob hears " << bob->heardNow();
    EXPECT_TRUE(waitUntil([&] { return !bob->voice.speakingIds().contains(alice->id()); }, kHearLimit));
    EXPECT_FALSE(alice->voice.speaking());
    EXPECT_EQ(alice->voice.micLevel().value(), 0.0);
    EXPECT_TRUE(alice->hears(660)) << "muting leaves what alice hears alone";

    runTask(alice->voice.toggleMute());
    EXPECT_TRUE(bob->seesMuted(*alice, false));
    EXPECT_TRUE(bob->hears(440)) << "bob hears " << bob->heardNow();
}

TEST_F(VoiceCall, PushToTalkSendsOnlyWhileTheKeyIsHeld) {
    runTask(alice->voice.setPushToTalkMode(true));
    EXPECT_TRUE(bob->hearsSilence()) << "bob hears " << bob->heardNow();
    EXPECT_TRUE(bob->seesMuted(*alice, true));

    alice->voice.pushToTalk(true);
    EXPECT_TRUE(bob->hears(440)) << "bob hears " << bob->heardNow();
    alice->voice.pushToTalk(false);
    EXPECT_TRUE(bob->hearsSilence()) << "bob hears " << bob->heardNow();
    EXPECT_FALSE(alice->voice.pttHeld());

    runTask(alice->voice.setPushToTalkMode(false));
    EXPECT_TRUE(bob->hears(440)) << "bob hears " << bob->heardNow();
}

TEST_F(VoiceCall, DeafenSilencesWhatTheDeafenedOneHears) {
    runTask(bob->voice.toggleDeafen());
    EXPECT_TRUE(bob->voice.deafened());
    EXPECT_FALSE(bob->voice.muted());
    EXPECT_TRUE(bob->hearsSilence()) << "bob hears " << bob->heardNow();
    // Deafened also closes the microphone.
    EXPECT_TRUE(alice->hearsSilence()) << "alice hears " << alice->heardNow();

    runTask(bob->voice.toggleDeafen());
    EXPECT_TRUE(bob->hears(440)) << "bob hears " << bob->heardNow();
    EXPECT_TRUE(alice->hears(660)) << "alice hears " << alice->heardNow();
}

TEST_F(VoiceCall, LeaveIsSeenByTheOtherAndARejoinIsHeardAgain) {
    runTask(alice->voice.leave());
    EXPECT_EQ(alice->voice.status(), VoiceStatus::idle);
    // Well inside the service's 10 s resume window, after which a dropped connection ends the
    // participant too: the leave itself reached the service.
    EXPECT_TRUE(bob->seesParticipants({bob->id()}, 5s));
    EXPECT_TRUE(bob->hearsSilence()) << "bob hears " << bob->heardNow();
    EXPECT_EQ(bob->voice.status(), VoiceStatus::connected);

    ASSERT_NO_FATAL_FAILURE(alice->join(channel));
    EXPECT_TRUE(bob->seesParticipants({bob->id(), alice->id()}));
    EXPECT_TRUE(bob->hears(440)) << "bob hears " << bob->heardNow();
    EXPECT_TRUE(alice->hears(660)) << "alice hears " << alice->heardNow();
}

// The stage of one side shows the other's ring from the engine's speaker events, the own
// quality from the engine's figures, and the other's shared screen as video, in the spotlight
// and full screen, until the share ends.
TEST_F(VoiceCall, TheOthersStageLightsTheSpeakerAndShowsTheShare) {
    test::VirtualDisplay display(QSize(1280, 720));
    if (!display.ready()) GTEST_SKIP() << "no Xvfb to capture";
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.name());
    // A blue desktop, so the picture that arrives shows what was captured.
    if (Display* x = XOpenDisplay(display.name().constData())) {
        XSetWindowBackground(x, DefaultRootWindow(x), 0x3366cc);
        XClearWindow(x, DefaultRootWindow(x));
        XSync(x, False);
        XCloseDisplay(x);
    }
    ASSERT_TRUE(registerAppFonts());
    test::ThemedHost host;
    host.setLayoutDirection(Qt::RightToLeft);
    host.resize(1180, 760);
    OverlayHost::install(&host);
    auto* stage = new VoiceStage(bob->voice, bob->api, {.rooms = channel.rooms, .members = channel.members}, &host);
    stage->resize(host.size());
    host.show();

    const auto tileOf = [&](const QString& id) { return stage->tile(id); };
    EXPECT_TRUE(waitUntil([&] {
        ParticipantTile* tile = tileOf(alice->id());
        return tile && tile->inputs().speaking;
    }, kHearLimit));
    EXPECT_TRUE(waitUntil([&] { return tileOf(bob->id()) && tileOf(bob->id())->inputs().quality != media::ConnectionQuality::unknown; },
                          kHearLimit))
        << "no quality figure reached the stage";
    runTask(alice->voice.toggleMute());
    EXPECT_TRUE(waitUntil([&] { return tileOf(alice->id()) && !tileOf(alice->id())->inputs().speaking; }, kHearLimit));

    ASSERT_EQ(runTask(alice->voice.startScreenShare(480, QString()), 60s), std::nullopt);
    VideoView* video = stage->spotlight()->video();
    EXPECT_TRUE(waitUntil([&] {
        return !stage->spotlight()->isHidden() && video->track() && video->framesSeen() >= 3 &&
               video->track()->lastFrame().size() == QSize(853, 480);
    }, kHearLimit)) << video->framesSeen() << " frames";
    const QColor seen = video->track()->lastFrame().pixelColor(40, 40);
    EXPECT_GT(seen.blue(), 150) << seen.name().toStdString();
    EXPECT_LT(seen.red(), 100) << seen.name().toStdString();
    EXPECT_EQ(stage->spotlight()->pillText(), QStringLiteral("صفحهٔ ") + bob->voice.shares().front().label);
    EXPECT_EQ(tileOf(alice->id())->width(), 150);
    QWidget* full = ScreenSpotlight::openFullScreen(stage, bob->voice, *bob->voice.spotlightShare());
    const QPointer<QWidget> fullView(full);
    auto* fullVideo = full->findChild<VideoView*>();
    ASSERT_NE(fullVideo, nullptr);
    EXPECT_TRUE(waitUntil([&] { return fullVideo->framesSeen() >= 2; }, kHearLimit));
    test::saveRender(test::grabWindow(&host), QStringLiteral("stage_real_share"));

    const std::weak_ptr<media::VideoTrack> track = video->track();
    runTask(alice->voice.stopScreenShare());
    EXPECT_TRUE(waitUntil([&] { return !fullView || !ModalHost::containing(fullView); }, kHearLimit));
    EXPECT_TRUE(waitUntil([&] { return stage->spotlight()->isHidden(); }, kHearLimit));
    EXPECT_EQ(video->track(), nullptr);
    if (fullView) EXPECT_EQ(fullVideo->track(), nullptr);  // no renderer holds the ended share
    delete stage;
    qputenv("DISPLAY", previous);
}

// A long call for manual runs (--gtest_also_run_disabled_tests; VELL_VOICE_SOAK_SECONDS, 90 by
// default): random mute, deafen, push-to-talk, microphone restarts and leave-and-rejoin on
// both sides, each followed by what both must hear and see.
TEST_F(VoiceCall, DISABLED_LongCallWithEverySwitch) {
    const int seconds = qEnvironmentVariableIntValue("VELL_VOICE_SOAK_SECONDS") > 0 ? qEnvironmentVariableIntValue("VELL_VOICE_SOAK_SECONDS") : 90;
    std::mt19937 random(1307);
    VoiceUser* users[] = {&*alice, &*bob};
    const auto expected = [&](const VoiceUser& listener, const VoiceUser& speaker) {
        const bool in = listener.voice.status() == VoiceStatus::connected && speaker.voice.status() == VoiceStatus::connected;
        return in && !listener.voice.deafened() && speaker.voice.microphoneWanted() ? speaker.tone->frequency() : 0;
    };
    QElapsedTimer total;
    total.start();
    qint64 slowest[7] = {};
    int counts[7] = {};
    int steps = 0;
    while (total.elapsed() < seconds * 1000) {
        VoiceUser& actor = *users[random() % 2];
        VoiceUser& other = &actor == &*alice ? *bob : *alice;
        const int action = random() % 7;
        SCOPED_TRACE(testing::Message() << "step " << steps << " action " << action << " by " << actor.id().toStdString());
        QElapsedTimer step;
        step.start();
        switch (action) {
        case 0: runTask(actor.voice.toggleMute()); break;
        case 1: runTask(actor.voice.toggleDeafen()); break;
        case 2: runTask(actor.voice.setPushToTalkMode(!actor.voice.pttMode())); break;
        case 3:
            // A release and a press within the release delay keep the key held.
            actor.voice.pushToTalk(true);
            actor.voice.pushToTalk(false);
            actor.voice.pushToTalk(true);
            break;
        case 4:
            actor.voice.pushToTalk(false);
            waitUntil([&] { return !actor.voice.pttHeld(); }, 2s);
            break;
        case 5: runTask(actor.voice.restartMicrophone()); break;
        case 6:
            if (actor.voice.status() == VoiceStatus::idle) {
                ASSERT_NO_FATAL_FAILURE(actor.join(channel));
            } else {
                runTask(actor.voice.leave());
            }
            break;
        }
        for (VoiceUser* listener : users) {
            VoiceUser& speaker = listener == &*alice ? *bob : *alice;
            const int want = expected(*listener, speaker);
            ASSERT_TRUE(listener->hears(want)) << listener->id().toStdString() << " hears " << listener->heardNow() << ", not " << want;
            if (listener->voice.status() == VoiceStatus::connected && speaker.voice.status() == VoiceStatus::connected) {
                ASSERT_TRUE(listener->seesParticipants({listener->id(), speaker.id()}));
                ASSERT_TRUE(listener->seesMuted(speaker, !speaker.voice.microphoneWanted()));
            } else if (listener->voice.status() == VoiceStatus::connected) {
                ASSERT_TRUE(listener->seesParticipants({listener->id()}, 5s));
            }
            EXPECT_FALSE(listener->voice.micFailed());
        }
        EXPECT_NE(other.voice.status(), VoiceStatus::reconnecting);
        slowest[action] = std::max(slowest[action], step.elapsed());
        ++counts[action];
        ++steps;
    }
    std::printf("%d steps in %lld ms; per action: count and slowest ms\n", steps, total.elapsed());
    for (int a = 0; a < 7; ++a) std::printf("  action %d: %d, %lld ms\n", a, counts[a], slowest[a]);
}

}  // namespace
}  // namespace vell
