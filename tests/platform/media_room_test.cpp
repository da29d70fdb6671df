/*
 * Checks the media layer through a null engine, a local stub and a scripted fake. Test bodies
 * drive the coroutines to their end with test::runTask and then read the room's state; in the null
 * room a local participant exists from connect until disconnect. The registry test swaps one
 * shared factory several times and finishes with the null engine registered, so the stub does not
 * stay behind for later tests. The fake's tests hold or fail an operation by its name, and end
 * event subscriptions at chosen moments.
 */
#include "platform/media/media_registry.h"
#include "platform/media/null_media.h"

#include "support/access_tokens.h"
#include "support/fake_media.h"
#include "support/run_task.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vell;
using namespace vell::media;

namespace {

// The registry test needs just a type that dynamic_cast can tell from NullMediaEngine, so the
// methods return the least the interface accepts.
class CountingEngine final : public MediaEngine {
public:
    std::shared_ptr<MediaRoom> createRoom(RoomOptions) override { return std::make_shared<NullMediaRoom>(); }
    QCoro::Task<std::vector<MediaDevice>> enumerateDevices() override {
        co_return std::vector<MediaDevice>{{QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("audioinput")}};
    }
    QCoro::Task<void> selectAudioInput(MediaDevice) override { co_return; }
    QCoro::Task<void> selectAudioOutput(MediaDevice) override { co_return; }
    QCoro::Task<std::shared_ptr<LocalVideoTrack>> createScreenShareTrack(ScreenCaptureOptions) override { co_return std::shared_ptr<LocalVideoTrack>(); }
};

}  // namespace

TEST(NullMediaRoom, ConnectsAtOnceWithOnlyTheLocalParticipantAndASilentMicrophone) {
    NullMediaEngine engine;
    std::shared_ptr<MediaRoom> room = engine.createRoom({});
    EXPECT_EQ(room->localParticipant(), nullptr);
    // The identity comes from the token's payload: a sub of user-7 becomes the identity user-7
    // below.
    test::runTask(room->connect(QStringLiteral("ws://127.0.0.1:1"), test::accessTokenWith(R"({"sub":"user-7"})"), {}));

    LocalParticipant* local = room->localParticipant();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->identity(), QStringLiteral("user-7"));
    EXPECT_TRUE(room->remoteParticipants().empty());
    ASSERT_EQ(local->trackPublications().size(), 1u);
    EXPECT_EQ(local->trackPublications().front().source, TrackSource::microphone);
    EXPECT_TRUE(local->isMicrophoneEnabled());
    // An enabled microphone reports 0.0, a disabled one reports no value at all, so silence and
    // "off" stay distinguishable.
    EXPECT_EQ(test::runTask(local->microphoneLevel()), std::optional<double>(0.0));

    test::runTask(local->setMicrophoneEnabled(false, {}));
    EXPECT_EQ(test::runTask(local->microphoneLevel()), std::nullopt);
    EXPECT_THROW(test::runTask(engine.createScreenShareTrack({})), MediaError);
    EXPECT_TRUE(test::runTask(engine.enumerateDevices()).empty());

    test::runTask(room->disconnect());
    EXPECT_EQ(room->localParticipant(), nullptr);
    test::runTask(room->dispose());
}

TEST(NullMediaRoom, AnUnreadableTokenStillConnects) {
    NullMediaRoom room;
    // With all three options false no microphone track is published, whereas the default options
    // in the test above gave one.
    test::runTask(room.connect({}, QStringLiteral("not-a-jwt"), FastConnectOptions{false, false, false}));
    ASSERT_NE(room.localParticipant(), nullptr);
    EXPECT_FALSE(room.localParticipant()->identity().isEmpty());
    EXPECT_TRUE(room.localParticipant()->trackPublications().empty());
}

TEST(MediaRegistry, CreatesFromTheRegisteredFactoryElseTheNullEngine) {
    // An empty factory clears whatever an earlier test registered, so creation falls back to the
    // null engine.
    registerMediaEngine({});
    EXPECT_NE(dynamic_cast<NullMediaEngine*>(createMediaEngine().get()), nullptr);
    registerMediaEngine([] { return std::make_unique<CountingEngine>(); });
    EXPECT_NE(dynamic_cast<CountingEngine*>(createMediaEngine().get()), nullptr);
    registerNullMediaEngine();
    EXPECT_NE(dynamic_cast<NullMediaEngine*>(createMediaEngine().get()), nullptr);
}

TEST(FakeMedia, HeldOperationsWaitForTheTestAndFailuresAreOneShot) {
    test::FakeMediaEngine engine;
    std::shared_ptr<MediaRoom> room = engine.createRoom({});
    engine.gates.hold(QStringLiteral("connect"));
    bool connected = false;
    // The room is a parameter and not a capture: this closure dies at the end of the statement,
    // and a coroutine's captures die with it, while its parameters live in the coroutine frame.
    auto connecting = [](std::shared_ptr<MediaRoom> r, bool& done) -> QCoro::Task<void> {
        co_await r->connect(QStringLiteral("ws://m"), QStringLiteral("t"), {});
        done = true;
    }(room, connected);
    // A QCoro task starts running when it is called, so it already waits at the gate although
    // runTask has not been used.
    EXPECT_EQ(engine.gates.waiting(QStringLiteral("connect")), 1);
    EXPECT_FALSE(connected);
    // The gate must open before runTask, which would otherwise wait for a connect that cannot
    // finish.
    engine.gates.release(QStringLiteral("connect"));
    test::runTask(std::move(connecting));
    EXPECT_TRUE(connected);
    EXPECT_EQ(engine.calls, QStringList({"createRoom", "connect ws://m t"}));

    engine.gates.failNext(QStringLiteral("setMicrophoneEnabled"));
    LocalParticipant* local = room->localParticipant();
    EXPECT_THROW(test::runTask(local->setMicrophoneEnabled(false, {})), MediaError);
    test::runTask(local->setMicrophoneEnabled(false, {}));
    EXPECT_FALSE(local->isMicrophoneEnabled());
}

TEST(FakeMedia, EventsReachListenersUntilTheirSubscriptionEnds) {
    test::FakeMediaEngine engine;
    auto room = std::static_pointer_cast<test::FakeMediaRoom>(engine.createRoom({}));
    QStringList seen;
    Subscription first = room->listen([&](const RoomEvent& e) {
        if (auto* c = std::get_if<ParticipantConnected>(&e)) seen << c->identity;
    });
    // A listener that ends its own subscription while an event is delivered.
    Subscription second;
    // Declared beforehand because the listener resets this variable through its reference. u1
    // reaches both listeners in subscription order, u2 just the first, and u3 nobody, which gives
    // u1, second, u2.
    second = room->listen([&](const RoomEvent&) {
        seen << QStringLiteral("second");
        second.reset();
    });
    room->fire(ParticipantConnected{QStringLiteral("u1")});
    room->fire(ParticipantConnected{QStringLiteral("u2")});
    first.reset();
    room->fire(ParticipantConnected{QStringLiteral("u3")});
    EXPECT_EQ(seen, QStringList({"u1", "second", "u2"}));
}
