/*
 * Checks the room backend and the direct conversation backend on real socket objects and a local
 * HTTP server with scripted replies. Events sent into a socket's streams come out of the backend's
 * five listeners, filtered by room or conversation where the event names one. In the other
 * direction, the requests the server recorded show which operations use REST: none of the room's,
 * but the direct chat's reading, removing and sending. Tests drain the event loop before they look
 * at what arrived.
 */
#include "core/chat_backend.h"

#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_socket.h"

#include "support/access_tokens.h"
#include "support/collected.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vell;

namespace {

// Sets just the id and the thread, which is what the filters need; nullopt makes a message that
// names no room at all.
ChatMessage inThread(const QString& id, std::optional<QString> thread) {
    ChatMessage m;
    m.id = id;
    m.threadId = std::move(thread);
    return m;
}

// What a backend's five streams deliver while it lives.
struct Heard {
    Heard(ChatBackend& backend, QObject* context)
        : subscriptions{backend.listenMessages(context, messages.listener()),
                        backend.listenDeletedIds(context, deleted.listener()),
                        backend.listenEdited(context, edited.listener()),
                        backend.listenDeletedForBoth(context, deletedForBoth.listener()),
                        backend.listenTyping(context, typing.listener())} {}

    // The collectors stand before the subscriptions because members are initialised in this order:
    // the constructor asks each collector for its listener. Destruction runs the other way, so the
    // subscriptions go while the collectors still exist.
    test::Collected<ChatMessage> messages, edited;
    test::Collected<QString> deleted, deletedForBoth;
    test::Collected<TypingSignal> typing;
    Subscription subscriptions[5];
};

// The sockets are never connected here: their streams are fed directly, as their handlers
// would, to see what each backend lets through.
class ChatBackendTest : public ::testing::Test {
protected:
    // Signing in comes first because the direct backend takes the token for marking as read from
    // the session.
    void SetUp() override {
        test::runTask(session.setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("r")}, false));
    }
    // Runs before the members are destroyed, so both sockets are disposed while the session they
    // were built on is still alive.
    void TearDown() override {
        room.dispose();
        direct.dispose();
    }

    // The order matters: the client reads the server's address, the session takes the preferences
    // and the client, and both sockets take the session.
    test::ScriptedHttpServer http;
    ApiClient api{http.baseUrl(), Clock::system()};
    test::MemoryPreferenceStore preferences;
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>()};
    VellSocket room{session, QUrl(QStringLiteral("http://127.0.0.1:9"))};
    DirectSocket direct{session, QUrl(QStringLiteral("http://127.0.0.1:9"))};
    QObject context;
};

TEST_F(ChatBackendTest, RoomStreamsKeepThisRoomsMessagesAndTyping) {
    RoomChatBackend backend(api, room, QStringLiteral("room1"));
    Heard heard(backend, &context);

    room.chat.send(inThread("a", QStringLiteral("room1")));
    room.chat.send(inThread("b", QStringLiteral("room2")));
    // A message without a room is dropped, not taken for this room's, so only "a" of the three
    // gets through.
    room.chat.send(inThread("c", std::nullopt));
    // A room deletion carries just a message id, so there is nothing to filter by and ids from
    // other rooms pass too. Whoever listens has to put up with ids it doesn't hold.
    room.chatDeleted.send(QStringLiteral("from-any-room"));
    room.typing.send(RoomTyping{QStringLiteral("room1"), true, QStringLiteral("u1")});
    room.typing.send(RoomTyping{QStringLiteral("room2"), true, QStringLiteral("u2")});
    room.typing.send(RoomTyping{QStringLiteral("room1"), false, QStringLiteral("u1")});
    test::drainEvents();

    ASSERT_EQ(heard.messages.items.size(), 1u);
    EXPECT_EQ(heard.messages.items[0].id, "a");
    EXPECT_EQ(heard.deleted.items, std::vector<QString>({"from-any-room"}));
    // The room id is gone from the signal once it has served as the filter; the user id stays, so
    // several typists can be told apart.
    EXPECT_EQ(heard.typing.items, std::vector<TypingSignal>({{true, "u1"}, {false, "u1"}}));
    EXPECT_TRUE(heard.edited.items.empty());
    EXPECT_TRUE(heard.deletedForBoth.items.empty());
}

TEST_F(ChatBackendTest, RoomRequestsGoOverTheSocket) {
    RoomChatBackend backend(api, room, QStringLiteral("room1"));
    backend.open();
    EXPECT_EQ(room.chatRoomId(), QStringLiteral("room1"));

    // Nothing to edit in a room, and no request is made.
    EXPECT_FALSE(test::runTask(backend.edit("t", inThread("a", QStringLiteral("room1")), "x")));
    // The removal arrives from the socket, whatever forBoth says.
    EXPECT_FALSE(test::runTask(backend.remove("t", inThread("a", QStringLiteral("room1")), true)));
    // False tells the caller not to take the message off its list yet.
    EXPECT_FALSE(test::runTask(backend.remove("t", inThread("a", QStringLiteral("room1")), false)));
    EXPECT_TRUE(http.requests().empty());

    // With no connection to take it, a message is refused rather than lost in silence.
    DirectMessageDraft draft;
    draft.body = QStringLiteral("hello");
    EXPECT_THROW(test::runTask(backend.send("t", draft)), ApiException);

    backend.close();
    EXPECT_FALSE(room.chatRoomId());

    // A backend closed late, after the next room's opened, leaves the newer one subscribed.
    RoomChatBackend older(api, room, QStringLiteral("room1"));
    RoomChatBackend newer(api, room, QStringLiteral("room2"));
    // The socket holds one chat room at a time, so opening the second replaces room1 with room2.
    // Closing may clear it only while it still names the closing backend's own room.
    older.open();
    newer.open();
    older.close();
    EXPECT_EQ(room.chatRoomId(), QStringLiteral("room2"));
    newer.close();
    EXPECT_FALSE(room.chatRoomId());
}

TEST_F(ChatBackendTest, DirectStreamsKeepThisConversation) {
    DirectChatBackend backend(api, session, direct, QStringLiteral("c1"));
    Heard heard(backend, &context);

    direct.messageNew.send(inThread("a", QStringLiteral("c1")));
    direct.messageNew.send(inThread("b", QStringLiteral("c2")));
    direct.messageEdited.send(inThread("e", QStringLiteral("c1")));
    direct.messageEdited.send(inThread("f", QStringLiteral("c2")));
    // Unlike a room's deletion this one names its conversation, so "d2" is held back. It comes out
    // as a deletion for both, and the plain deletion stream stays empty.
    direct.messageDeleted.send(DirectMessageDeleted{QStringLiteral("c1"), QStringLiteral("d1")});
    direct.messageDeleted.send(DirectMessageDeleted{QStringLiteral("c2"), QStringLiteral("d2")});
    direct.typing.send(DirectTyping{QStringLiteral("c1"), true});
    direct.typing.send(DirectTyping{QStringLiteral("c2"), true});
    test::drainEvents();

    ASSERT_EQ(heard.messages.items.size(), 1u);
    EXPECT_EQ(heard.messages.items[0].id, "a");
    ASSERT_EQ(heard.edited.items.size(), 1u);
    EXPECT_EQ(heard.edited.items[0].id, "e");
    EXPECT_EQ(heard.deletedForBoth.items, std::vector<QString>({"d1"}));
    // The direct event has no user id, so the backend supplies the fixed id "peer" for the other
    // side.
    EXPECT_EQ(heard.typing.items, std::vector<TypingSignal>({{true, "peer"}}));
    EXPECT_TRUE(heard.deleted.items.empty());
}

TEST_F(ChatBackendTest, DirectRequestsGoOverRest) {
    http.on("DELETE", "/chat/conversations/c1/messages/m1", test::ScriptedReply::empty(204));
    http.on("POST", "/chat/conversations/c1/read", test::ScriptedReply::empty(204));
    http.on("POST", "/chat/conversations/c1/messages",
            test::ScriptedReply::json(200, QJsonObject{{"id", "m9"}, {"conversationId", "c1"}, {"body", "hi"}}));
    DirectChatBackend backend(api, session, direct, QStringLiteral("c1"));

    // Opening marks the conversation read, in the background.
    backend.open();
    // open() returns before the request is made, so the test has to wait for it to reach the
    // server.
    ASSERT_TRUE(test::waitUntil([&] { return http.countOf("POST", "/chat/conversations/c1/read") == 1; }));
    EXPECT_EQ(http.requestsTo("POST", "/chat/conversations/c1/read")[0].header("authorization"), "Bearer " + test::longLivedAccessToken().toUtf8());

    const ChatMessage message = inThread("m1", QStringLiteral("c1"));
    EXPECT_TRUE(test::runTask(backend.remove(test::longLivedAccessToken(), message, false))) << "for me: off the list now";
    EXPECT_FALSE(test::runTask(backend.remove(test::longLivedAccessToken(), message, true))) << "for both: a marker";
    const auto deletes = http.requestsTo("DELETE", "/chat/conversations/c1/messages/m1");
    ASSERT_EQ(deletes.size(), 2u);
    // Both removals use the same path; only the query tells them apart, and without "scope=all"
    // the message goes for the caller alone.
    EXPECT_EQ(deletes[0].query(), "");
    EXPECT_EQ(deletes[1].query(), "scope=all");

    DirectMessageDraft draft;
    draft.body = QStringLiteral("hi");
    const auto stored = test::runTask(backend.send(test::longLivedAccessToken(), draft));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, "m9");

    // Without a session nothing is sent, and nothing is reported.
    test::runTask(session.signOut());
    backend.markRead();
    // The condition never holds, so this is a plain wait of 100 ms that gives an unwanted request
    // time to arrive. The count then still shows the single one made by open().
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(http.countOf("POST", "/chat/conversations/c1/read"), 1);
}

}  // namespace
