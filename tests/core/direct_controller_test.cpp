/*
 * Tests the controller behind direct chats and calls through its inputs: HTTP replies, socket
 * events, user commands and the clock. HTTP loads fill the conversations, blocks and call history,
 * and socket events then update the conversations. A call goes from idle to outgoing or incoming,
 * then to active and back to idle, with sounds, the voice connection and notices following each
 * step. The fakes record what was sent, played and joined, and the tests compare those records in
 * order. Socket events need drainEvents before their effect is checked, and HTTP results need
 * runTask or waitUntil.
 */
#include "core/direct_controller.h"

#include "support/access_tokens.h"
#include "support/fake_call_voice.h"
#include "support/fake_direct_socket.h"
#include "support/fake_sound_output.h"
#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vell {
namespace {

using test::drainEvents;
using test::runTask;
using test::ScriptedReply;

QJsonObject userJson(const QString& id, const QString& displayName) {
    return {{"id", id}, {"username", id}, {"displayName", displayName}};
}

QJsonObject conversationJson(const QString& id, const QString& userId, const QString& name, int unread) {
    return {{"id", id}, {"otherUser", userJson(userId, name)}, {"unreadCount", unread},
            {"lastActivityAt", "2024-03-20T10:00:00Z"}};
}

// The time is two hours after the lastActivityAt that conversationJson gives, so such a message is
// newer than the listed activity.
ChatMessage messageIn(const QString& conversationId, const QString& id, const QString& senderId) {
    ChatMessage message;
    message.id = id;
    message.threadId = conversationId;
    message.senderId = senderId;
    message.body = QStringLiteral("سلام");
    message.createdAt = QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC);
    return message;
}

// Fills in the id alone, which is enough for opening a conversation and for blocking.
VellUser userOf(const QString& id) {
    VellUser user;
    user.id = id;
    return user;
}

// Builds a conversation that need not be in the controller's list. A missing name lets a test see
// the fallback word used in notices.
Conversation conversationWith(const QString& id, const QString& userId, std::optional<QString> name) {
    Conversation conversation;
    conversation.id = id;
    conversation.otherUser.id = userId;
    conversation.otherUser.displayName = std::move(name);
    return conversation;
}

class DirectControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        http.on("GET", "/chat/conversations",
                ScriptedReply::json(200, QJsonArray{conversationJson("c1", "u1", "نیلوفر", 2),
                                                    conversationJson("c2", "u2", "کاوه", 0)}));
        http.on("GET", "/blocks", ScriptedReply::json(200, QJsonArray{userJson("u9", "مزاحم")}));
        http.on("GET", "/calls/history", ScriptedReply::json(200, QJsonArray{}));
        // The session comes before start, because loads without one fetch nothing. The profile id
        // is what tells the user's own echoed messages from those of others.
        runTask(session.setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("r")}, false));
        UserProfile me;
        me.id = QStringLiteral("me");
        session.setProfile(me);
        controller.raiseWindow = [this] { ++raised; };
        noticeSubscription = controller.notices.listen([this](const QString& text) { notices << text; });
    }
    // Shuts the controller down while the whole fixture still exists. Members die in reverse
    // order, so notices, which the listener writes to, would otherwise go before the controller.
    void TearDown() override { controller.dispose(); }

    // Waits for all three loads. The scripted block list has one user, so a filled set shows that
    // it arrived; the history is empty, so its end can be seen only from the loading flag.
    void startAndLoad() {
        controller.start();
        ASSERT_TRUE(test::waitUntil([&] {
            return controller.conversations().size() == 2 && !controller.blockedIds().isEmpty() &&
                   !controller.historyLoading();
        }));
    }
    // Delivers an invitation through the socket and lets the queued reactions run, so callers can
    // check the phase right away.
    void incoming(const QString& conversationId, const QString& userId, const QString& name) {
        VellUser from;
        from.id = userId;
        from.displayName = name;
        socket.callIncoming.send(IncomingCall{conversationId, from, false});
        drainEvents();
    }
    // For the call events that carry nothing but a conversation id.
    void feed(Broadcast<QString>& stream, const QString& id) {
        stream.send(id);
        drainEvents();
    }

    // The order of these members matters: each is built after those it is given, and destroyed
    // before them. The controller therefore follows the session, socket, output, voice and clock.
    test::ScriptedHttpServer http;
    ApiClient api{http.baseUrl(), Clock::system()};
    test::MemoryPreferenceStore preferences;
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>()};
    test::FakeDirectSocket socket{session};
    test::FakeSoundOutput output;
    bool soundsOn = true;
    test::FakeCallVoice voice;
    test::ManualClock clock;
    // The sound switch is passed as a function that reads soundsOn at each call, so a test can
    // flip it while the controller runs.
    DirectController controller{api, session, socket,
                                std::make_unique<CallSounds>([this] { return soundsOn; }, output), voice, clock};
    QStringList notices;
    Subscription noticeSubscription;
    int raised = 0;
};

TEST_F(DirectControllerTest, StartLoadsEverythingAndStopForgetsIt) {
    startAndLoad();
    EXPECT_EQ(socket.connects, 1);
    EXPECT_EQ(controller.conversations()[0].otherUser.name(), QStringLiteral("نیلوفر"));
    EXPECT_EQ(controller.unreadTotal(), 2);
    EXPECT_TRUE(controller.blockedIds().contains(QStringLiteral("u9")));
    controller.start();  // a second start changes nothing
    EXPECT_EQ(socket.connects, 1);

    // Set so that stop has an active conversation to forget.
    controller.setActiveConversation(QStringLiteral("c2"));
    controller.stop();
    EXPECT_EQ(socket.disconnects, 1);
    EXPECT_TRUE(controller.conversations().empty());
    EXPECT_TRUE(controller.blockedIds().isEmpty());
    EXPECT_EQ(controller.activeConversationId(), std::nullopt);
    EXPECT_EQ(controller.unreadTotal(), 0);
}

TEST_F(DirectControllerTest, LoadsStartedBeforeSignOutDropTheirReplies) {
    // Each delayed reply carries an entry, so one applied after stop would show up in the lists
    // checked at the end.
    http.on("GET", "/chat/conversations",
            ScriptedReply::json(200, QJsonArray{conversationJson("old", "u1", "قبلی", 1)}).after(std::chrono::milliseconds(150)));
    http.on("GET", "/blocks", ScriptedReply::json(200, QJsonArray{userJson("u9", "x")}).after(std::chrono::milliseconds(150)));
    http.on("GET", "/calls/history",
            ScriptedReply::json(200, QJsonArray{QJsonObject{{"conversationId", "old"}, {"status", "MISSED"}}})
                .after(std::chrono::milliseconds(150)));
    controller.start();
    auto conversations = controller.loadConversations();
    auto blocks = controller.loadBlocks();
    auto history = controller.loadCallHistory();
    // Stops while the replies are still on their way. The tasks must nevertheless finish normally,
    // which the runTask calls below confirm.
    controller.stop();
    runTask(std::move(conversations));
    runTask(std::move(blocks));
    runTask(std::move(history));
    // Two requests: one from start and one from the explicit load, which does not share the first.
    ASSERT_TRUE(test::waitUntil([&] { return http.countOf("GET", "/chat/conversations") == 2; }));
    drainEvents();
    EXPECT_TRUE(controller.conversations().empty());
    EXPECT_TRUE(controller.blockedIds().isEmpty());
    EXPECT_TRUE(controller.callHistory().empty());
}

TEST_F(DirectControllerTest, LoadFailuresKeepTheListAndShowTheMessage) {
    startAndLoad();
    http.on("GET", "/chat/conversations",
            ScriptedReply::json(500, QJsonObject{{"message", "سرور در دسترس نیست"}}));
    // A failed load does not throw: the text goes to conversationsError, and the old list stays on
    // screen.
    runTask(controller.loadConversations());
    EXPECT_EQ(controller.conversationsError(), QStringLiteral("سرور در دسترس نیست"));
    EXPECT_EQ(controller.conversations().size(), 2u);
    EXPECT_FALSE(controller.conversationsLoading());

    // Ends the session without stopping the controller. The list is cleared by stop, not by the
    // lost session, so two conversations remain.
    runTask(session.signOut());
    runTask(controller.loadConversations());  // without a session only the flag moves
    EXPECT_EQ(controller.conversations().size(), 2u);
    EXPECT_EQ(runTask(controller.setBlocked(controller.conversations()[0].otherUser, true)),
              QStringLiteral("نشست تمام شده؛ دوباره وارد شو"));
    // The optional holds a conversation id here, not an error, so empty means that none was
    // opened.
    EXPECT_EQ(runTask(controller.openConversationWith(userOf("u7"))), std::nullopt);
}

TEST_F(DirectControllerTest, UnreadCountsOnlyOthersMessagesOutsideTheOpenConversation) {
    startAndLoad();
    // c2 goes from 0 to 1 unread, and with the 2 of c1 the total becomes 3.
    socket.messageNew.send(messageIn("c2", "m1", "u2"));
    drainEvents();
    EXPECT_EQ(controller.conversations()[0].id, QStringLiteral("c2"));  // moved to the top
    EXPECT_EQ(controller.conversations()[0].unreadCount, 1);
    EXPECT_EQ(controller.unreadTotal(), 3);

    // The service echoes the user's own message: it moves the conversation, it is not unread.
    socket.messageNew.send(messageIn("c1", "m2", "me"));
    drainEvents();
    EXPECT_EQ(controller.conversations()[0].id, QStringLiteral("c1"));
    EXPECT_EQ(controller.conversations()[0].unreadCount, 2);
    EXPECT_EQ(controller.conversations()[0].lastMessage->id, QStringLiteral("m2"));

    // Opening c1 clears its 2 unread messages, which leaves the 1 of c2. While it stays open, the
    // next message from u1 does not raise the count.
    controller.setActiveConversation(QStringLiteral("c1"));
    EXPECT_EQ(controller.unreadTotal(), 1);
    socket.messageNew.send(messageIn("c1", "m3", "u1"));
    drainEvents();
    EXPECT_EQ(controller.conversations()[0].unreadCount, 0);

    // A message of a conversation not in the list reloads the list.
    const int loads = http.countOf("GET", "/chat/conversations");
    socket.messageNew.send(messageIn("c-new", "m4", "u5"));
    drainEvents();
    EXPECT_TRUE(test::waitUntil([&] { return http.countOf("GET", "/chat/conversations") == loads + 1; }));
}

TEST_F(DirectControllerTest, LastMessageFollowsEditsDeletionsAndRemovals) {
    startAndLoad();
    socket.messageNew.send(messageIn("c1", "m1", "u1"));
    drainEvents();
    ChatMessage edited = messageIn("c1", "m1", "u1");
    // An empty body has to replace the old text; treating it as "no change" would leave the
    // cleared caption in the list.
    edited.body = std::nullopt;  // the caption was cleared
    socket.messageEdited.send(edited);
    drainEvents();
    EXPECT_EQ(controller.conversations()[0].lastMessage->body, std::nullopt);
    // messageIn sets no edit mark, yet the stored message must report itself as edited.
    EXPECT_TRUE(controller.conversations()[0].lastMessage->isEdited());

    socket.messageDeleted.send(DirectMessageDeleted{"c1", "m1"});
    drainEvents();
    // The deleted message stays as the last one, marked as deleted, rather than disappearing from
    // the entry.
    EXPECT_TRUE(controller.conversations()[0].lastMessage->isDeleted());

    controller.setActiveConversation(QStringLiteral("c1"));
    // Created after setActiveConversation so that its signal is not counted. An unknown id must
    // signal nothing, and removing the open conversation must signal once although both the list
    // and the active id change.
    QSignalSpy changes(&controller, &Observable::changed);
    socket.conversationRemoved.send(QStringLiteral("unknown"));
    drainEvents();
    EXPECT_EQ(changes.count(), 0);
    socket.conversationRemoved.send(QStringLiteral("c1"));
    drainEvents();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(controller.activeConversationId(), std::nullopt);
    EXPECT_EQ(controller.conversations().size(), 1u);
}

// Replies that are not text or have the wrong shape reach the screen as the generic sentence.
TEST_F(DirectControllerTest, RepliesThatAreNotTextOrOfTheWrongShapeBecomeText) {
    const QString generic = QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن");
    startAndLoad();
    // The two replies fail in different ways: the first is not valid UTF-8, the second is valid
    // JSON with an object in place of the list.
    http.on("GET", "/chat/conversations", ScriptedReply::text(200, "[\"\xff\xfe\"]", "application/json"));
    http.on("GET", "/calls/history", ScriptedReply::json(200, QJsonObject{{"calls", "not a list"}}));
    runTask(controller.loadConversations());
    runTask(controller.loadCallHistory());
    EXPECT_EQ(controller.conversationsError(), generic);
    EXPECT_EQ(controller.historyError(), generic);
    EXPECT_FALSE(controller.conversationsLoading());
    EXPECT_EQ(controller.conversations().size(), 2u);

    http.on("POST", "/chat/conversations", ScriptedReply::json(200, QJsonArray{1, 2}));
    // Opening a conversation reports a bad reply by throwing, where the loads fill an error field
    // and deleteConversation returns the text. ADD_FAILURE catches the case in which nothing is
    // thrown.
    try {
        runTask(controller.openConversationWith(userOf("u3")));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message, generic);
    }
    http.on("DELETE", "/chat/conversations/c2", ScriptedReply::text(200, "\xff", "application/json"));
    EXPECT_EQ(runTask(controller.deleteConversation(controller.conversations().back())), generic);
}

TEST_F(DirectControllerTest, ConversationsOpenBlockAndDelete) {
    startAndLoad();
    // u1 already has c1, so its id comes back without a request; the first POST recorded below is
    // the one for u3.
    EXPECT_EQ(runTask(controller.openConversationWith(userOf("u1"))), QStringLiteral("c1"));
    http.on("POST", "/chat/conversations", ScriptedReply::json(200, QJsonObject{{"id", "c3"}}));
    EXPECT_EQ(runTask(controller.openConversationWith(userOf("u3"))), QStringLiteral("c3"));
    // The new conversation is put on top at once, before the reload has answered.
    EXPECT_EQ(controller.conversations()[0].id, QStringLiteral("c3"));
    EXPECT_EQ(http.requestsTo("POST", "/chat/conversations").at(0).json().toObject().value("userId"), "u3");
    // The reload that follows brings the list as the service has it.
    ASSERT_TRUE(test::waitUntil([&] { return http.countOf("GET", "/chat/conversations") == 2 && !controller.conversationsLoading(); }));

    // The slash in the id must be sent as %2F, or it would split the path into another segment.
    http.on("POST", "/blocks/u%2F2", ScriptedReply::empty(204));
    EXPECT_EQ(runTask(controller.setBlocked(userOf("u/2"), true)), std::nullopt);
    EXPECT_TRUE(controller.blockedIds().contains(QStringLiteral("u/2")));
    http.on("DELETE", "/blocks/u9", ScriptedReply::json(404, QJsonObject{{"message", "پیدا نشد"}}));
    EXPECT_EQ(runTask(controller.setBlocked(userOf("u9"), false)), QStringLiteral("پیدا نشد"));
    // The user stays blocked when the service refuses to unblock.
    EXPECT_TRUE(controller.blockedIds().contains(QStringLiteral("u9")));

    http.on("DELETE", "/chat/conversations/c2", ScriptedReply::empty(204));
    controller.setActiveConversation(QStringLiteral("c2"));
    EXPECT_EQ(runTask(controller.deleteConversation(controller.conversations().back())), std::nullopt);
    EXPECT_EQ(controller.activeConversationId(), std::nullopt);
    EXPECT_EQ(controller.conversations().size(), 1u);
}

TEST_F(DirectControllerTest, OutgoingCallAnsweredAndEndedByThePeer) {
    startAndLoad();
    // A copy, so that the test does not depend on the list's entries staying in place.
    const Conversation niloofar = controller.conversations()[0];
    controller.call(niloofar);
    EXPECT_EQ(controller.phase(), CallPhase::outgoing);
    EXPECT_EQ(controller.peer()->name(), QStringLiteral("نیلوفر"));
    EXPECT_EQ(socket.sent, QStringList{"call:invite c1"});
    controller.call(controller.conversations()[1]);  // a second call does nothing
    EXPECT_EQ(socket.sent.size(), 1);
    // The phase and the invitation are there at once, but the sound starts through the event loop.
    drainEvents();
    EXPECT_EQ(output.playing(), QStringList{"sounds/ringback.wav"});

    feed(socket.callAccepted, QStringLiteral("other"));  // not this call
    EXPECT_EQ(controller.phase(), CallPhase::outgoing);
    feed(socket.callAccepted, QStringLiteral("c1"));
    EXPECT_EQ(controller.phase(), CallPhase::active);
    // Each entry is the conversation id followed by the peer's name.
    EXPECT_EQ(voice.joins, QStringList{"c1 نیلوفر"});
    EXPECT_EQ(output.playing(), QStringList{"sounds/connected.wav"});

    feed(socket.callEnded, QStringLiteral("c1"));
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_EQ(controller.peer(), std::nullopt);
    EXPECT_EQ(notices, QStringList{"تماس تمام شد"});
    // The peer's hang-up gives no task to await, so leaving the voice connection is polled for.
    EXPECT_TRUE(test::waitUntil([&] { return voice.leaves == 1; }));
    // played keeps all sounds ever started in order, while playing lists those sounding now.
    EXPECT_EQ(output.played, (QStringList{"sounds/ringback.wav", "sounds/connected.wav", "sounds/ended.wav"}));

    // The history reloads 900 ms after the call.
    const int loads = http.countOf("GET", "/calls/history");
    // The manual clock makes the delay exact: nothing at 899 ms, the request at 900. The request
    // itself goes over real HTTP, hence the wait after the last step.
    clock.advance(Millis(899));
    drainEvents();
    EXPECT_EQ(http.countOf("GET", "/calls/history"), loads);
    clock.advance(Millis(1));
    EXPECT_TRUE(test::waitUntil([&] { return http.countOf("GET", "/calls/history") == loads + 1; }));
}

TEST_F(DirectControllerTest, OutgoingCallOutcomes) {
    startAndLoad();
    const Conversation niloofar = controller.conversations()[0];
    Conversation nameless = conversationWith("c9", "u9", std::nullopt);

    controller.call(niloofar);
    // 44,999 ms + 1 ms makes the 45 s after which an unanswered call gives up. The other side is
    // told with call:end.
    clock.advance(Millis(44'999));
    EXPECT_EQ(controller.phase(), CallPhase::outgoing);
    clock.advance(Millis(1));
    drainEvents();
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_EQ(socket.sent, (QStringList{"call:invite c1", "call:end c1"}));

    controller.call(niloofar);
    feed(socket.callDeclined, QStringLiteral("c1"));
    controller.call(nameless);
    feed(socket.callUnreachable, QStringLiteral("c9"));
    // An unreachable peer also gets a call:end, and the notice says «کاربر» because this
    // conversation has no name.
    EXPECT_EQ(socket.sent.last(), QStringLiteral("call:end c9"));
    EXPECT_EQ(notices, (QStringList{"«نیلوفر» پاسخ نداد", "«نیلوفر» تماس را رد کرد", "«کاربر» الان آنلاین نیست"}));
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_TRUE(voice.joins.isEmpty());

    // Answers outside an outgoing call are ignored.
    feed(socket.callDeclined, QStringLiteral("c9"));
    feed(socket.callAccepted, QStringLiteral("c9"));
    EXPECT_EQ(notices.size(), 3);
    EXPECT_TRUE(voice.joins.isEmpty());
}

// Both users call each other at once: each is busy with its own call, so each declines the
// other's invitation, and each call ends at the other side's decline.
TEST_F(DirectControllerTest, CallsThatCrossAreDeclinedRatherThanLeftRinging) {
    startAndLoad();
    controller.call(controller.conversations()[0]);
    drainEvents();
    // The invitation belongs to the very conversation being called and is still declined, not
    // taken as an answer to the outgoing call.
    incoming("c1", "u1", "نیلوفر");
    EXPECT_EQ(socket.sent, (QStringList{"call:invite c1", "call:decline c1"}));
    EXPECT_EQ(controller.phase(), CallPhase::outgoing);
    // An invitation declined for being busy neither raises the window nor disturbs the ringback.
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(output.playing(), QStringList{"sounds/ringback.wav"});

    feed(socket.callDeclined, QStringLiteral("c1"));  // the other side's decline of our call
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_FALSE(output.playing().contains(QStringLiteral("sounds/ringback.wav")));
    EXPECT_FALSE(output.playing().contains(QStringLiteral("sounds/ringtone.wav")));
}

TEST_F(DirectControllerTest, IncomingCallRingsAndIsAnsweredThenHungUp) {
    startAndLoad();
    incoming("c2", "u2", "کاوه");
    EXPECT_EQ(controller.phase(), CallPhase::incoming);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(output.playing(), QStringList{"sounds/ringtone.wav"});

    // The same invitation again: still ringing, not declined.
    incoming("c2", "u2", "کاوه");
    EXPECT_EQ(controller.phase(), CallPhase::incoming);
    EXPECT_TRUE(socket.sent.isEmpty());
    // Another call meanwhile is declined at once and changes nothing.
    incoming("c1", "u1", "نیلوفر");
    EXPECT_EQ(socket.sent, QStringList{"call:decline c1"});
    EXPECT_EQ(controller.peer()->id, QStringLiteral("u2"));
    EXPECT_EQ(raised, 1);

    runTask(controller.accept());
    EXPECT_EQ(controller.phase(), CallPhase::active);
    EXPECT_EQ(socket.sent.last(), QStringLiteral("call:accept c2"));
    EXPECT_EQ(voice.joins, QStringList{"c2 کاوه"});
    incoming("c2", "u2", "کاوه");  // repeated while active: ignored too
    EXPECT_EQ(controller.phase(), CallPhase::active);
    // The two entries are the decline of c1 and the accept of c2; the repeated invitations added
    // none.
    EXPECT_EQ(socket.sent.size(), 2);

    runTask(controller.hangUp());
    EXPECT_EQ(socket.sent.last(), QStringLiteral("call:end c2"));
    // hangUp has left the voice connection by the time its task completes, so no polling is needed
    // here.
    EXPECT_EQ(voice.leaves, 1);
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    // Hanging up oneself gives no notice, unlike a call ended by the peer.
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(DirectControllerTest, IncomingCallDeclinedMissedOrTimedOut) {
    startAndLoad();
    incoming("c1", "u1", "نیلوفر");
    controller.decline();
    EXPECT_EQ(socket.sent, QStringList{"call:decline c1"});
    EXPECT_EQ(controller.phase(), CallPhase::idle);

    incoming("c1", "u1", "نیلوفر");
    // The same event that ends an active call means a missed call while the phone is still
    // ringing, and so gives another notice.
    feed(socket.callEnded, QStringLiteral("c1"));  // the caller gave up
    EXPECT_EQ(notices, QStringList{"تماس بی‌پاسخ ماند"});
    EXPECT_EQ(controller.phase(), CallPhase::idle);

    incoming("c1", "u1", "نیلوفر");
    // Ringing lasts up to 60 s, longer than the 45 s a caller waits, so the caller's call:end
    // normally arrives first and this limit covers the case in which it does not.
    clock.advance(Millis(60'000));
    drainEvents();
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_EQ(socket.sent.size(), 1);  // the server is not told
    EXPECT_TRUE(output.playing().contains(QStringLiteral("sounds/ended.wav")));
    EXPECT_FALSE(output.playing().contains(QStringLiteral("sounds/ringtone.wav")));

    // Busy in a room call: declined without a ring.
    voice.joinRoom();
    incoming("c2", "u2", "کاوه");
    EXPECT_EQ(socket.sent.last(), QStringLiteral("call:decline c2"));
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    // Busy covers the voice connection as well as the phase: here the phase is idle and the room
    // call alone makes it true.
    EXPECT_TRUE(controller.isBusy());
}

TEST_F(DirectControllerTest, MediaFailureOrLossEndsTheCall) {
    startAndLoad();
    // The join fails: its reason is told and the other side hears call:end.
    voice.joinFails = true;
    voice.failure = QStringLiteral("اتصال به سرور صدا برقرار نشد");
    incoming("c1", "u1", "نیلوفر");
    runTask(controller.accept());
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_EQ(socket.sent, (QStringList{"call:accept c1", "call:end c1"}));
    // Without a reason from the voice side, the notice falls back to a general text about the
    // failed connection, the second one expected below.
    voice.failure.reset();
    incoming("c1", "u1", "نیلوفر");
    runTask(controller.accept());
    drainEvents();
    EXPECT_EQ(notices, (QStringList{"اتصال به سرور صدا برقرار نشد", "اتصال تماس برقرار نشد"}));

    // The media room goes away after the call was up.
    voice.joinFails = false;
    incoming("c1", "u1", "نیلوفر");
    runTask(controller.accept());
    ASSERT_EQ(controller.phase(), CallPhase::active);
    // Clears the earlier accept and end entries, so that what is left comes from the loss alone.
    socket.sent.clear();
    voice.dropCall();
    // Checked without drainEvents: the loss ends the call within dropCall itself.
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_EQ(socket.sent, QStringList{"call:end c1"});
}

TEST_F(DirectControllerTest, QuickAnswerStopsTheRingBeforeItStarts) {
    startAndLoad();
    // Holds back the loading of sound files, so the call can be answered before the ringtone is
    // ready to play.
    output.gateLoads = true;
    incoming("c1", "u1", "نیلوفر");
    // Keeps the join pending as well, so the sounds can be checked while accept is still under
    // way.
    voice.gateJoins = true;
    auto accepting = controller.accept();
    output.finishLoads();  // the ring's asset arrives after the answer
    drainEvents();
    // Looks at played rather than playing, so even a ring that started and stopped again would be
    // caught.
    EXPECT_FALSE(output.played.contains(QStringLiteral("sounds/ringtone.wav")));
    EXPECT_EQ(output.played, QStringList{"sounds/connected.wav"});
    voice.finishJoin();
    runTask(std::move(accepting));
    EXPECT_EQ(controller.phase(), CallPhase::active);
}

TEST_F(DirectControllerTest, SoundsSwitchedOffAndSignOutDuringARing) {
    startAndLoad();
    incoming("c1", "u1", "نیلوفر");
    soundsOn = false;
    drainEvents();
    // Switching sounds off does not cut a ring that is already playing.
    EXPECT_EQ(output.playing(), QStringList{"sounds/ringtone.wav"});
    const int historyLoads = http.countOf("GET", "/calls/history");
    // Stopping ends the ring and the call without sending anything, unlike decline, which sends
    // call:decline.
    controller.stop();  // sign-out while it rings
    drainEvents();
    EXPECT_TRUE(output.playing().isEmpty());
    EXPECT_FALSE(output.played.contains(QStringLiteral("sounds/ended.wav")));
    EXPECT_EQ(controller.phase(), CallPhase::idle);
    EXPECT_TRUE(socket.sent.isEmpty());
    // 1000 ms is past the 900 ms after which an ended call reloads the history; after stop that
    // reload must not happen.
    clock.advance(Millis(1000));
    drainEvents();
    EXPECT_EQ(http.countOf("GET", "/calls/history"), historyLoads);
}

}  // namespace
}  // namespace vell
