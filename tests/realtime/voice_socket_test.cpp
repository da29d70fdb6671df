/*
 * Runs the voice controller against a room socket connected to a local peer, with a fake media
 * engine in place of real audio. The fixture signs a user in, connects the socket and tears both
 * down again. Controller actions travel through the socket to the peer, whose record of events the
 * tests compare with what they expect. In the other direction, a test emits an event from the peer
 * and watches the controller's state change.
 */
#include "core/vell_socket.h"
#include "core/voice_controller.h"

#include "peer_fixture.h"
#include "support/access_tokens.h"
#include "support/fake_media.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace vell {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// QJsonObject compares by key and value, so the order of entries here never affects an expected
// payload.
QJsonObject obj(std::initializer_list<std::pair<QString, QJsonValue>> entries) {
    QJsonObject o;
    for (const auto& [k, v] : entries) o.insert(k, v);
    return o;
}

using Sent = std::vector<std::pair<QString, QJsonValue>>;

// The voice controller over a real room socket and the fake media engine.
class VoiceOverSocket : public test::PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        test::runTask(session.setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}, false));
        UserProfile me;
        me.id = QStringLiteral("me");
        session.setProfile(me);
        realtime::ManagerOptions o;
        o.clock = &clock;
        // A constant random value keeps any delay derived from it the same on every run, so the
        // reconnect test can advance the clock by a fixed step.
        o.random = [] { return 0.0; };
        socket = std::make_unique<VellSocket>(session, address(), o);
        voice = std::make_unique<VoiceController>(api, session, *socket, engine, clock);
        socket->connect();
        ASSERT_TRUE(waitUntil([&] { return socket->connected(); }));
    }
    void TearDown() override {
        // The controller was built on the socket, so it is disposed first; draining then lets
        // pending events run while the fixture's members still exist.
        voice->dispose();
        socket->dispose();
        test::drainEvents();
    }

    void joinRoom(const QString& roomId) {
        VoiceController::TokenFetch fetch = [](QString) -> QCoro::Task<CallToken> {
            CallToken token;
            token.url = QStringLiteral("ws://127.0.0.1:7880");
            token.token = QStringLiteral("t");
            co_return token;
        };
        test::runTask(voice->connectCall(QStringLiteral("c1"), false, std::move(fetch), roomId, roomId));
        ASSERT_EQ(voice->status(), VoiceStatus::connected);
    }

    // Keeps only the first argument of each event, in arrival order.
    Sent received() {
        Sent all;
        for (const QJsonObject& e : events("/channels")) all.emplace_back(e.value("event").toString(), e.value("args").toArray().at(0));
        return all;
    }
    // Waits for at least `count` events, then requires exactly that many, so a surplus event that
    // has already arrived fails the check.
    bool receivedCount(std::size_t count) {
        return waitUntil([&] { return events("/channels").size() >= count; }) && events("/channels").size() == count;
    }

    test::MemoryPreferenceStore preferences;
    ApiClient api{QStringLiteral("http://127.0.0.1:9"), clock};
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>(), clock};
    test::FakeMediaEngine engine;
    // Members are destroyed in reverse order, so the controller goes before the socket it refers
    // to.
    std::unique_ptr<VellSocket> socket;
    std::unique_ptr<VoiceController> voice;
};

TEST_F(VoiceOverSocket, CallsAndLeaderActionsReachTheServerAndActionsMadeWhileReconnectingAreQueued) {
    voice->kick(QStringLiteral("u0"));  // no call yet: nothing is sent
    joinRoom(QStringLiteral("r1"));
    voice->moveParticipant(QStringLiteral("u2"), QStringLiteral("r2"));
    voice->transferLeader(QStringLiteral("u3"));
    voice->kick(QStringLiteral("u4"));
    // The caller names only the target and destination; the controller supplies the current room,
    // r1. A leaked kick of u0 would make five events instead of four.
    const Sent first{
        {"room:join-call", obj({{"roomId", "r1"}})},
        {"room:move-participant", obj({{"fromRoomId", "r1"}, {"toRoomId", "r2"}, {"targetUserId", "u2"}})},
        {"room:transfer-leader", obj({{"roomId", "r1"}, {"targetUserId", "u3"}})},
        {"room:kick", obj({{"roomId", "r1"}, {"targetUserId", "u4"}})},
    };
    ASSERT_TRUE(receivedCount(first.size()));
    EXPECT_EQ(received(), first);

    const int port = peerPort;
    peer.kill();
    // Without this wait, the next kick could still go out on the old connection instead of being
    // queued.
    ASSERT_TRUE(waitUntil([&] { return !socket->connected(); }));
    voice->kick(QStringLiteral("u5"));
    // The socket keeps the address given in SetUp, so the new peer must listen on the same port.
    startPeer(port);
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return socket->connected(); }));
    // The queued action goes first, then the socket announces the call it remembers.
    const Sent again{
        {"room:kick", obj({{"roomId", "r1"}, {"targetUserId", "u5"}})},
        {"room:join-call", obj({{"roomId", "r1"}})},
    };
    // The restarted peer's record begins empty: two events are expected here, not six, and three
    // after leaving.
    ASSERT_TRUE(receivedCount(again.size()));
    EXPECT_EQ(received(), again);

    test::runTask(voice->leave());
    ASSERT_TRUE(receivedCount(again.size() + 1));
    EXPECT_EQ(received().back(), (std::pair<QString, QJsonValue>{"room:leave-call", obj({{"roomId", "r1"}})}));
}

TEST_F(VoiceOverSocket, TheServersCallPresenceLeadsTheStageAndMediaOnlyParticipantsFollow) {
    joinRoom(QStringLiteral("r1"));
    test::FakeMediaRoom* room = engine.room();
    // The media room gets u9 before u3, the reverse of the expected stage order, so the server's
    // list must decide the result.
    room->addRemote(QStringLiteral("u9"), QStringLiteral("Late"));
    room->addRemote(QStringLiteral("u3"), QStringLiteral("Three"));
    room->fire(media::ParticipantConnected{QStringLiteral("u3")});

    int notified = 0;
    QObject::connect(voice.get(), &Observable::changed, [&] { ++notified; });
    serverEmit("/channels", "room:call-state",
               QJsonArray{obj({{"leaderId", "u3"},
                               {"participants", QJsonArray{obj({{"id", "u3"}}), obj({{"id", "me"}})}}})});
    // The leader is unset until the call state arrives, which makes it a usable signal that the
    // event was handled.
    ASSERT_TRUE(waitUntil([&] { return voice->leaderId().has_value(); }));
    EXPECT_GE(notified, 1);  // the controller follows the socket's presence
    QStringList order;
    for (const VellUser& user : voice->stageParticipants()) order << user.id;
    // u3 and me keep the server's order; u9, known only to the media room, comes last.
    EXPECT_EQ(order, QStringList({"u3", "me", "u9"}));
    EXPECT_EQ(voice->leaderId(), QStringLiteral("u3"));
}

}  // namespace
}  // namespace vell
