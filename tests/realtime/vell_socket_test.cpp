/*
 * Runs the room and direct sockets against the Node server and compares what crosses the wire in
 * both directions. Outgoing calls are checked as the event and first-argument pairs the server
 * reports, incoming events through collectors attached to the socket's streams before it connects.
 * Change notifications are counted separately, because they tell of state and not of stream items.
 * The fixture signs a session in first, since the handshakes take their token from it, and the
 * manual clock drives the reconnects. The last case checks how the real-time address is derived
 * from the API base.
 */
#include "core/direct_socket.h"
#include "core/vell_socket.h"

#include "peer_fixture.h"
#include "support/access_tokens.h"
#include "support/collected.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/scripted_http_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace vell {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

using test::Collected;

// The room and direct sockets over a real socket.io server, signed in with a token that
// does not expire.
class SocketsOverPeer : public test::PeerFixture {
protected:
    void SetUp() override {
        // The base must run first because it starts the server and sets the port that address()
        // uses. The tokens are stored before a test can build a socket, so even the first
        // handshake has one.
        PeerFixture::SetUp();
        token = test::longLivedAccessToken();
        test::runTask(session.setTokens(TokenPair{token, QStringLiteral("refresh")}, false));
    }

    // Each call returns a fresh copy with the same clock and random source, so sockets built from
    // separate calls can still share a manager.
    realtime::ManagerOptions options() {
        realtime::ManagerOptions o;
        o.clock = &clock;
        o.random = [] { return 0.0; };
        return o;
    }

    // The (event, first argument) pairs the server received on a namespace.
    std::vector<std::pair<QString, QJsonValue>> received(const QString& nsp) {
        std::vector<std::pair<QString, QJsonValue>> all;
        // Keeps only the first argument. An event sent without arguments gives an undefined value
        // here, as QJsonArray::at does for an index out of range.
        for (const QJsonObject& e : events(nsp)) all.emplace_back(e.value("event").toString(), e.value("args").toArray().at(0));
        return all;
    }
    bool receivedCount(const QString& nsp, std::size_t count) {
        // Waits for at least the count and then demands exactly that many, so an event sent twice
        // fails the test instead of passing unseen. With a count of 0 there is nothing to wait
        // for: it checks that no event has been reported by then.
        return waitUntil([&] { return events(nsp).size() >= count; }) && events(nsp).size() == count;
    }

    test::MemoryPreferenceStore preferences;
    ApiClient api{QStringLiteral("http://127.0.0.1:9"), clock};
    // Built from the preferences and the API client, so it must stay declared after them. The
    // clock belongs to the base class and exists before any of these.
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>(), clock};
    QString token;
};

using Sent = std::vector<std::pair<QString, QJsonValue>>;

// QJsonObject keeps its keys sorted, so a comparison with one of these says nothing about key
// order on the wire. Where the order matters, the tests read the keys list in the server's report.
QJsonObject obj(std::initializer_list<std::pair<QString, QJsonValue>> entries) {
    QJsonObject o;
    for (const auto& [k, v] : entries) o.insert(k, v);
    return o;
}

TEST_F(SocketsOverPeer, RoomSocketAnnouncesWhatItRemembersOnEveryConnectionOnce) {
    VellSocket socket(session, address(), options());
    int notified = 0;
    QObject::connect(&socket, &Observable::changed, [&] { ++notified; });
    // Before there is a socket, only memory.
    socket.subscribeChannelPresence("channel-1");
    // The calls before connect() return nothing and are only remembered, while sendRoomChat
    // returns false: a chat message is not state to be repeated, so the caller has to know that it
    // was not taken.
    socket.joinCall("room-1");
    socket.subscribeRoomChat("room-2");
    EXPECT_FALSE(socket.sendRoomChat("room-2", QStringLiteral("lost?")));

    socket.connect();
    socket.connect();  // once
    ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));
    // Presence, call, chat is the order of the announcements on each connection, and the refused
    // message is not among them.
    const Sent first{{"channel:subscribe-presence", obj({{"channelId", "channel-1"}})},
                     {"room:join-call", obj({{"roomId", "room-1"}})},
                     {"room:chat-subscribe", obj({{"roomId", "room-2"}})}};
    ASSERT_TRUE(receivedCount("/channels", 3));
    EXPECT_EQ(received("/channels"), first);
    EXPECT_EQ(peer.reportsOf("connect", "/channels").front().value("auth").toObject().value("token").toString(), token);

    // The socket's address is fixed, so the restarted server has to take the same port.
    const int port = peerPort;
    peer.kill();
    ASSERT_TRUE(waitUntil([&] { return !socket.connected(); }));
    // A join while the connection is being re-established reaches the server once.
    socket.joinCall("room-3");
    // True this time: the socket exists even though it is down, so the message goes into its
    // queue.
    EXPECT_TRUE(socket.sendRoomChat("room-2", QStringLiteral("queued")));
    // The server is back before the clock moves, so the first attempt, 1 s after the loss,
    // succeeds.
    startPeer(port);
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));
    // Four and not seven, because the reports begin again with the new process.
    ASSERT_TRUE(receivedCount("/channels", 4));
    // The queued message goes out before the announcements, which are sent once the socket is
    // connected. Room-1 no longer appears, as only the latest call is remembered.
    const Sent again{{"room:chat-send", obj({{"roomId", "room-2"}, {"body", "queued"}})},
                     {"channel:subscribe-presence", obj({{"channelId", "channel-1"}})},
                     {"room:join-call", obj({{"roomId", "room-3"}})},
                     {"room:chat-subscribe", obj({{"roomId", "room-2"}})}};
    EXPECT_EQ(received("/channels"), again);
    // The handshake after the reconnect still carries the token.
    EXPECT_EQ(peer.reportsOf("connect", "/channels").back().value("auth").toObject().value("token").toString(), token);
    EXPECT_EQ(session.tokens()->accessToken, token);
    EXPECT_GE(notified, 3);  // connect, loss, reconnect
}

TEST_F(SocketsOverPeer, RoomSocketOperationsSendTheirEvents) {
    VellSocket socket(session, address(), options());
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));
    // Attached after the connection is up, so the notification for connecting is not part of the
    // counts below.
    int notified = 0;
    QObject::connect(&socket, &Observable::changed, [&] { ++notified; });

    socket.subscribeChannelPresence("c1");
    socket.subscribeChannelPresence("c1");  // already watched: nothing, no notification
    EXPECT_EQ(notified, 1);
    // Only one channel is watched at a time: the switch first sends an unsubscribe for c1 and then
    // the subscribe for c2, but it notifies once.
    socket.subscribeChannelPresence("c2");
    socket.leaveCall();  // no call: nothing sent, still notifies
    EXPECT_EQ(notified, 3);
    socket.joinCall("r1");
    // Takes no room argument. The r1 in the event sent comes from the remembered call.
    socket.leaveCall();
    socket.subscribeRoomChat("r1");
    // Unlike channel presence, subscribing again to the same room chat does send a second
    // subscribe, with no unsubscribe before it.
    socket.subscribeRoomChat("r1");
    // Moving to another room sends the unsubscribe for r1 before the subscribe for r2.
    socket.subscribeRoomChat("r2");
    socket.leaveRoomChat();
    // The first call has already forgotten the room, so this one sends nothing.
    socket.leaveRoomChat();
    socket.markRoomRead("r1");
    socket.sendRoomTyping("r1", true);
    socket.sendRoomTyping("r1", false);
    // A body of spaces counts as no body: the key is left out and the media alone makes the
    // message worth sending.
    EXPECT_TRUE(socket.sendRoomChat("r1", QStringLiteral("   "), QStringLiteral("IMAGE"), QStringLiteral("/media/a.png")));
    // The text is trimmed at both ends before it is sent, and the two nullopt values leave their
    // keys out instead of sending null.
    EXPECT_TRUE(socket.sendRoomChat("r1", QStringLiteral("  \u0633\u0644\u0627\u0645  "), std::nullopt, std::nullopt, 12,
                                    QStringLiteral("m0")));
    socket.deleteRoomChat("m1");
    socket.moveParticipant("r1", "r2", "u2");
    socket.transferLeader("r1", "u3");
    socket.kick("r1", "u4");

    // A single ordered list, so it also proves what was not sent: a repeated presence subscribe or
    // an idle leave would shift the entries or change the count.
    const Sent expected{
        {"channel:subscribe-presence", obj({{"channelId", "c1"}})},
        {"channel:unsubscribe-presence", obj({{"channelId", "c1"}})},
        {"channel:subscribe-presence", obj({{"channelId", "c2"}})},
        {"room:join-call", obj({{"roomId", "r1"}})},
        {"room:leave-call", obj({{"roomId", "r1"}})},
        {"room:chat-subscribe", obj({{"roomId", "r1"}})},
        {"room:chat-subscribe", obj({{"roomId", "r1"}})},
        {"room:chat-unsubscribe", obj({{"roomId", "r1"}})},
        {"room:chat-subscribe", obj({{"roomId", "r2"}})},
        {"room:chat-unsubscribe", obj({{"roomId", "r2"}})},
        {"room:mark-read", obj({{"roomId", "r1"}})},
        {"room:typing-start", obj({{"roomId", "r1"}})},
        {"room:typing-stop", obj({{"roomId", "r1"}})},
        {"room:chat-send", obj({{"roomId", "r1"}, {"mediaType", "IMAGE"}, {"mediaUrl", "/media/a.png"}})},
        {"room:chat-send", obj({{"roomId", "r1"}, {"body", QString::fromUtf8("\u0633\u0644\u0627\u0645")}, {"mediaDurationSec", 12}, {"replyToId", "m0"}})},
        {"room:chat-delete", obj({{"messageId", "m1"}})},
        {"room:move-participant", obj({{"fromRoomId", "r1"}, {"toRoomId", "r2"}, {"targetUserId", "u2"}})},
        {"room:transfer-leader", obj({{"roomId", "r1"}, {"targetUserId", "u3"}})},
        {"room:kick", obj({{"roomId", "r1"}, {"targetUserId", "u4"}})},
    };
    ASSERT_TRUE(receivedCount("/channels", expected.size()));
    EXPECT_EQ(received("/channels"), expected);
    // The chat message's keys travel in their fixed order.
    const auto sends = events("/channels");
    // Entries 13 and 14 are the two chat sends. The server lists the keys as they arrived, which
    // keeps an order the sorted QJsonObject would lose.
    EXPECT_EQ(sends[13].value("keys").toArray(), (QJsonArray{"roomId", "mediaType", "mediaUrl"}));
    EXPECT_EQ(sends[14].value("keys").toArray(), (QJsonArray{"roomId", "body", "mediaDurationSec", "replyToId"}));
}

TEST_F(SocketsOverPeer, RoomSocketTakesIncomingEventsAsTheServerSendsThem) {
    VellSocket socket(session, address(), options());
    // The collectors are attached before connect(), so nothing can be published before someone
    // listens.
    Collected<std::monostate> kicked(socket.kicked);
    Collected<RoomMoved> moved(socket.moved);
    Collected<RoomInvite> invited(socket.invited);
    Collected<QString> changed(socket.channelChanged);
    Collected<QString> removed(socket.channelRemoved);
    Collected<ChatMessage> chat(socket.chat);
    Collected<QString> deleted(socket.chatDeleted);
    Collected<RoomTyping> typing(socket.typing);
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));
    int notified = 0;
    QObject::connect(&socket, &Observable::changed, [&] { ++notified; });

    const QJsonObject user{{"id", "u1"}, {"displayName", QString::fromUtf8("\u0622\u0631\u0634")}};
    serverEmit("/channels", "channel:rooms-presence",
               {QJsonObject{{"room-1", QJsonObject{{"leaderId", "u1"}, {"participants", QJsonArray{user, 5}}}},
                            {"room-2", QJsonValue::Null},
                            {"room-3", QJsonObject{{"leaderId", 4}, {"participants", QJsonArray{user}}}}}});
    // All three rooms get an entry, even the one sent as null, which becomes an empty presence.
    ASSERT_TRUE(waitUntil([&] { return socket.presence().size() == 3; }));
    EXPECT_EQ(socket.presence().at("room-1").leaderId, QString("u1"));
    // The list held a user and the number 5. The entry that is not an object is skipped and the
    // rest of the room is kept.
    ASSERT_EQ(socket.presence().at("room-1").participants.size(), 1u);
    EXPECT_EQ(socket.presence().at("room-1").participants[0].name(), QString::fromUtf8("\u0622\u0631\u0634"));
    EXPECT_EQ(socket.presence().at("room-2"), RoomPresence::empty());
    EXPECT_FALSE(socket.presence().at("room-3").leaderId.has_value());  // a numeric leader is no leader

    serverEmit("/channels", "channel:room-presence", {QJsonObject{{"leaderId", "u9"}}});  // no roomId: ignored
    // A numeric room id is turned into the key "7". An event for a single room adds to the map or
    // updates it, so the three rooms already there stay, as the count of 4 shows.
    serverEmit("/channels", "channel:room-presence", {QJsonObject{{"roomId", 7}, {"leaderId", "u9"}, {"participants", QJsonArray{}}}});
    ASSERT_TRUE(waitUntil([&] { return socket.presence().size() == 4; }));
    EXPECT_EQ(socket.presence().at("7").leaderId, QString("u9"));
    EXPECT_EQ(socket.presence().at("room-1").leaderId, QString("u1"));

    serverEmit("/channels", "room:call-state", {QJsonObject{{"leaderId", "u1"}, {"participants", QJsonArray{user}}}});
    ASSERT_TRUE(waitUntil([&] { return socket.callPresence().participants.size() == 1; }));
    // A payload that is not an object clears the call presence instead of being ignored, which is
    // how a call can end up empty.
    serverEmit("/channels", "room:call-state", {"not an object"});
    ASSERT_TRUE(waitUntil([&] { return socket.callPresence() == RoomPresence::empty(); }));
    // One for the presence of all rooms, one for room 7 and two for the call state. The event
    // without a room id was ignored and did not notify.
    EXPECT_EQ(notified, 4);

    serverEmit("/channels", "room:kicked", {});
    serverEmit("/channels", "room:moved", {QJsonObject{{"roomId", "r5"}}});
    // A move without a room id is dropped, while the one above, without a name, is kept and gets
    // the fallback name.
    serverEmit("/channels", "room:moved", {QJsonObject{{"roomName", "x"}}});
    serverEmit("/channels", "room:invited", {QJsonObject{{"channelId", 1}, {"roomId", "r2"}, {"roomName", "VIP"}}});
    // A null name is treated like a missing one and gets the same fallback, while the numeric
    // channel id becomes the text "1".
    serverEmit("/channels", "room:invited", {QJsonObject{{"channelId", 1}, {"roomId", "r3"}, {"roomName", QJsonValue::Null}}});
    serverEmit("/channels", "room:invited", {QJsonObject{{"channelId", 1}}});
    serverEmit("/channels", "channel:changed", {QJsonObject{{"channelId", "c1"}}});
    serverEmit("/channels", "channel:removed", {QJsonObject{{"channelId", QJsonValue::Null}}});
    // Ids may come as numbers and are passed on as text, here "12". The null id in the line above
    // gives no item at all.
    serverEmit("/channels", "channel:removed", {QJsonObject{{"channelId", 12}}});
    serverEmit("/channels", "room:chat-new",
               {QJsonObject{{"id", "m1"}, {"roomId", "r1"}, {"senderId", "u1"}, {"body", QString::fromUtf8("\u0633\u0644\u0627\u0645")}}});
    serverEmit("/channels", "room:chat-new", {"text"});
    serverEmit("/channels", "room:chat-deleted", {QJsonObject{{"messageId", 9}}});
    // Start and stop share one stream and differ in the flag, so their order is kept. The start
    // without a user id further down is dropped.
    serverEmit("/channels", "room:typing-stop", {QJsonObject{{"roomId", "r1"}, {"userId", 7}}});
    serverEmit("/channels", "room:typing-start", {QJsonObject{{"roomId", "r1"}, {"userId", "u2"}}});
    serverEmit("/channels", "room:typing-start", {QJsonObject{{"roomId", "r1"}}});
    // Serves as an end mark: events of one connection arrive in order, so once "last" is here, the
    // earlier ones have been handled and the checks for dropped events can be trusted.
    serverEmit("/channels", "channel:changed", {QJsonObject{{"channelId", "last"}}});
    ASSERT_TRUE(waitUntil([&] { return changed.items.size() == 2; }));

    EXPECT_EQ(kicked.items.size(), 1u);
    EXPECT_EQ(moved.items, (std::vector<RoomMoved>{{"r5", QString::fromUtf8("\u0631\u0648\u0645")}}));
    EXPECT_EQ(invited.items, (std::vector<RoomInvite>{{"1", "r2", "VIP"}, {"1", "r3", QString::fromUtf8("\u0631\u0648\u0645")}}));
    EXPECT_EQ(changed.items, (std::vector<QString>{"c1", "last"}));
    EXPECT_EQ(removed.items, std::vector<QString>{"12"});
    ASSERT_EQ(chat.items.size(), 1u);
    EXPECT_EQ(chat.items[0].id, QString("m1"));
    // The message's threadId is filled from the roomId of the event. Direct messages fill the same
    // field from the conversationId.
    EXPECT_EQ(chat.items[0].threadId, QString("r1"));
    EXPECT_EQ(chat.items[0].body, QString::fromUtf8("\u0633\u0644\u0627\u0645"));
    EXPECT_EQ(deleted.items, std::vector<QString>{"9"});
    EXPECT_EQ(typing.items, (std::vector<RoomTyping>{{"r1", false, "7"}, {"r1", true, "u2"}}));
    EXPECT_EQ(notified, 4);  // stream events are not state
}

TEST_F(SocketsOverPeer, RoomSocketDisconnectForgetsEverythingAndTellsListeners) {
    VellSocket socket(session, address(), options());
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));
    socket.subscribeChannelPresence("c1");
    socket.joinCall("r1");
    socket.subscribeRoomChat("r1");
    serverEmit("/channels", "channel:rooms-presence", {QJsonObject{{"r1", QJsonObject{{"leaderId", "u1"}}}}});
    ASSERT_TRUE(waitUntil([&] { return !socket.presence().empty(); }));
    // The three events must have reached the server before the disconnect, so that they do not
    // turn up in the count taken after the reports are cleared.
    ASSERT_TRUE(receivedCount("/channels", 3));

    int notified = 0;
    QObject::connect(&socket, &Observable::changed, [&] { ++notified; });
    socket.disconnect();
    // Presence, channel, call and chat are all dropped, but listeners are told once, and already
    // by the time disconnect() returns.
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(socket.connected());
    EXPECT_FALSE(socket.hasSocket());
    EXPECT_TRUE(socket.presence().empty());
    EXPECT_FALSE(socket.watchedChannelId() || socket.callRoomId() || socket.chatRoomId());
    EXPECT_FALSE(socket.sendRoomChat("r1", QStringLiteral("kept by the caller")));
    socket.leaveCall();
    socket.subscribeChannelPresence("c9");  // remembered for the next connection only
    // Waits for the server to see the leave, because a late report would otherwise land after the
    // clearing below.
    ASSERT_TRUE(peer.waitFor([](const QJsonObject& r) { return r.value("type") == "disconnect"; }));

    peer.clearReports();
    // There is no socket any more, but this call still forgets c9, which was remembered after the
    // first disconnect. The next connection therefore has nothing to announce, hence the count of
    // 0.
    socket.disconnect();
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));
    ASSERT_TRUE(receivedCount("/channels", 0));
    // Goes further than disconnect(): it also closes the streams, so the object cannot be
    // connected and listened to again as before.
    socket.dispose();
    EXPECT_TRUE(socket.kicked.isClosed() && socket.typing.isClosed());
    EXPECT_FALSE(socket.hasSocket());
}

TEST_F(SocketsOverPeer, HandshakeCarriesTheOldTokenWhenTheRefreshFailsAndNullSignedOut) {
    // An expiring token and a refresh endpoint that answers with the wrong kind of JSON: the
    // refresh counts as failed, so the room handshake carries the old token; the signed-out
    // session's direct handshakes carry null.
    test::ScriptedHttpServer http;
    http.on("POST", "/auth/refresh", test::ScriptedReply::json(200, QJsonArray{}));
    ApiClient failingApi(http.baseUrl(), clock);
    Session expiring(preferences, failingApi, std::make_unique<test::FakeTokenProtection>(), clock);
    const QString old = test::accessTokenExpiringAt(1);
    test::runTask(expiring.setTokens(TokenPair{old, QStringLiteral("r")}, false));
    // Shares the preference store with the other session but was given no tokens, so it has none
    // to offer.
    Session signedOut(preferences, failingApi, std::make_unique<test::FakeTokenProtection>(), clock);

    VellSocket room(expiring, address(), options());
    DirectSocket direct(signedOut, address(), options());
    room.connect();
    direct.connect();
    // One handshake for /channels from the room socket, plus /chat and /calls from the direct
    // socket.
    ASSERT_TRUE(waitUntil([&] { return room.connected() && peer.reportsOf("connect").size() == 3; }));
    // The failed refresh is tried once for this handshake, and the connection goes ahead with the
    // old token instead of being held back.
    EXPECT_EQ(http.countOf("POST", "/auth/refresh"), 1);
    for (const QJsonObject& report : peer.reportsOf("connect")) {
        const QString nsp = report.value("nsp").toString();
        SCOPED_TRACE(nsp.toStdString());
        const QJsonObject auth = report.value("auth").toObject();
        // The key has to be there even when signed out: the token is sent as null and not left
        // out.
        EXPECT_TRUE(auth.contains("token"));
        if (nsp == "/channels") EXPECT_EQ(auth.value("token").toString(), old);
        else EXPECT_TRUE(auth.value("token").isNull());
    }
}

TEST_F(SocketsOverPeer, AllThreeNamespacesShareOneConnection) {
    VellSocket room(session, address(), options());
    DirectSocket direct(session, address(), options());
    room.connect();
    direct.connect();
    ASSERT_TRUE(waitUntil([&] { return room.connected() && peer.reportsOf("connect").size() == 3; }));
    // The two sockets were built from separate options, yet they end up on one manager. This
    // counts the connections open now, and the engine ids below confirm that each handshake used
    // the same one.
    EXPECT_EQ(stats().value("engines").toInt(), 1);
    QSet<QString> engines;
    for (const QJsonObject& report : peer.reportsOf("connect")) engines.insert(report.value("engine").toString());
    EXPECT_EQ(engines.size(), 1);
}

TEST_F(SocketsOverPeer, DirectSocketRepublishesEveryEvent) {
    DirectSocket socket(session, address(), options());
    Collected<ChatMessage> created(socket.messageNew);
    Collected<ChatMessage> edited(socket.messageEdited);
    Collected<DirectMessageDeleted> deleted(socket.messageDeleted);
    Collected<QString> removed(socket.conversationRemoved);
    Collected<QString> read(socket.messageRead);
    Collected<DirectTyping> typing(socket.typing);
    Collected<IncomingCall> incoming(socket.callIncoming);
    Collected<QString> accepted(socket.callAccepted);
    Collected<QString> declined(socket.callDeclined);
    Collected<QString> ended(socket.callEnded);
    Collected<QString> unreachable(socket.callUnreachable);
    int notified = 0;
    QObject::connect(&socket, &Observable::changed, [&] { ++notified; });
    socket.connect();
    // Two namespaces connect but listeners hear of it once. The loss of /chat further down raises
    // the second notification.
    ASSERT_TRUE(waitUntil([&] { return notified == 1 && peer.reportsOf("connect").size() == 2; }));

    const QJsonObject caller{{"id", "u2"}, {"username", "niloofar"}};
    serverEmit("/chat", "message:new", {QJsonObject{{"id", "m1"}, {"conversationId", "c3"}, {"body", "hi"}}});
    serverEmit("/chat", "message:edited", {QJsonObject{{"id", "m1"}, {"conversationId", "c3"}, {"body", "hey"}}});
    serverEmit("/chat", "message:deleted", {QJsonObject{{"conversationId", "c3"}}});  // no message id
    serverEmit("/chat", "message:deleted", {QJsonObject{{"conversationId", "c3"}, {"messageId", 44}}});
    serverEmit("/chat", "conversation:removed", {QJsonObject{{"conversationId", "c4"}}});
    serverEmit("/chat", "message:read", {QJsonObject{{"conversationId", "c5"}}});
    serverEmit("/chat", "typing:start", {QJsonObject{{"conversationId", "c3"}}});
    serverEmit("/chat", "typing:stop", {QJsonObject{{"conversationId", "c3"}}});
    // Text where an object is expected is dropped, so the typing stream has two items and not
    // three.
    serverEmit("/chat", "typing:stop", {"c3"});
    serverEmit("/calls", "call:incoming", {QJsonObject{{"conversationId", 5}, {"fromUser", caller}}});
    // Only a real boolean true marks a video call. The text "true" counts as false, and so does a
    // missing key, as in the call before this one.
    serverEmit("/calls", "call:incoming", {QJsonObject{{"conversationId", "c6"}, {"fromUser", caller}, {"video", "true"}}});
    serverEmit("/calls", "call:incoming", {QJsonObject{{"conversationId", "c7"}, {"fromUser", caller}, {"video", true}}});
    // A caller that is not an object drops the whole call, and so does a missing one below, which
    // leaves three of the five.
    serverEmit("/calls", "call:incoming", {QJsonObject{{"conversationId", "c8"}, {"fromUser", "u2"}}});
    serverEmit("/calls", "call:incoming", {QJsonObject{{"conversationId", "c8"}}});
    serverEmit("/calls", "call:accepted", {QJsonObject{{"conversationId", "c1"}}});
    serverEmit("/calls", "call:declined", {QJsonObject{{"conversationId", "c2"}}});
    serverEmit("/calls", "call:ended", {QJsonObject{{"conversationId", 3}}});
    serverEmit("/calls", "call:unreachable", {QJsonObject{{"conversationId", QJsonValue::Null}}});
    serverEmit("/calls", "call:unreachable", {QJsonObject{{"conversationId", "c4"}}});
    // The last event sent on /calls marks the end for /chat as well, because both namespaces
    // travel in order over one connection.
    ASSERT_TRUE(waitUntil([&] { return !unreachable.items.empty(); }));

    ASSERT_EQ(created.items.size(), 1u);
    EXPECT_EQ(created.items[0].threadId, QString("c3"));
    ASSERT_EQ(edited.items.size(), 1u);
    EXPECT_EQ(edited.items[0].body, QString("hey"));
    EXPECT_EQ(deleted.items, (std::vector<DirectMessageDeleted>{{"c3", "44"}}));
    EXPECT_EQ(removed.items, std::vector<QString>{"c4"});
    EXPECT_EQ(read.items, std::vector<QString>{"c5"});
    EXPECT_EQ(typing.items, (std::vector<DirectTyping>{{"c3", true}, {"c3", false}}));
    ASSERT_EQ(incoming.items.size(), 3u);
    EXPECT_EQ(incoming.items[0].conversationId, QString("5"));
    EXPECT_EQ(incoming.items[0].from.username, QString("niloofar"));
    EXPECT_FALSE(incoming.items[0].video);
    EXPECT_FALSE(incoming.items[1].video);
    EXPECT_TRUE(incoming.items[2].video);
    EXPECT_EQ(accepted.items, std::vector<QString>{"c1"});
    EXPECT_EQ(declined.items, std::vector<QString>{"c2"});
    EXPECT_EQ(ended.items, std::vector<QString>{"3"});
    EXPECT_EQ(unreachable.items, std::vector<QString>{"c4"});

    // A loss of /chat is a notification; a disconnect is silent and closes the streams' sources.
    peer.command(QJsonObject{{"cmd", "kick"}, {"nsp", "/chat"}});
    ASSERT_TRUE(waitUntil([&] { return notified == 2; }));
    socket.disconnect();
    EXPECT_FALSE(socket.hasSockets());
    // Gives any late signal a chance to run, so the unchanged count really shows that a disconnect
    // asked for by the caller does not notify.
    test::drainEvents();
    EXPECT_EQ(notified, 2);
}

TEST_F(SocketsOverPeer, DirectSocketOperationsSendOnTheirNamespace) {
    DirectSocket socket(session, address(), options());
    socket.inviteCall("c0");  // no sockets yet: dropped
    socket.sendTyping("c0", true);
    socket.connect();
    // A second connect() must not open the namespaces again, which the single connect report for
    // each at the end confirms.
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return peer.reportsOf("connect").size() == 2; }));
    // Called without the video argument, yet the event carries video as false, so the server does
    // not have to tell a missing key from a voice call.
    socket.inviteCall("c1");
    socket.acceptCall("c2");
    socket.declineCall("c3");
    socket.endCall("c4");
    socket.sendTyping("c5", true);
    socket.sendTyping("c5", false);

    // Exactly four, so the invite made before connecting was dropped and not queued. The same
    // holds for the typing event on /chat, where two are expected.
    ASSERT_TRUE(receivedCount("/calls", 4));
    EXPECT_EQ(received("/calls"), (Sent{{"call:invite", obj({{"conversationId", "c1"}, {"video", false}})},
                                        {"call:accept", obj({{"conversationId", "c2"}})},
                                        {"call:decline", obj({{"conversationId", "c3"}})},
                                        {"call:end", obj({{"conversationId", "c4"}})}}));
    EXPECT_EQ(events("/calls").front().value("keys").toArray(), (QJsonArray{"conversationId", "video"}));
    ASSERT_TRUE(receivedCount("/chat", 2));
    EXPECT_EQ(received("/chat"), (Sent{{"typing:start", obj({{"conversationId", "c5"}})},
                                       {"typing:stop", obj({{"conversationId", "c5"}})}}));
    EXPECT_EQ(peer.reportsOf("connect", "/chat").size(), 1u);
    EXPECT_EQ(peer.reportsOf("connect", "/calls").size(), 1u);
}

TEST(RealtimeAddress, FollowsTheApiBase) {
    // Scheme and host are kept and the port becomes 8444, whatever the base had: 8443, none or
    // 9443. It is not the base port plus one, as the third case shows, where the path /v1 is
    // dropped too.
    EXPECT_EQ(realtimeAddress("http://127.0.0.1:8443"), QUrl("http://127.0.0.1:8444"));
    EXPECT_EQ(realtimeAddress("https://api.example.org"), QUrl("https://api.example.org:8444"));
    EXPECT_EQ(realtimeAddress("https://api.example.org:9443/v1"), QUrl("https://api.example.org:8444"));
}

}  // namespace
}  // namespace vell
