// Two users of the development service with their direct controllers: a message raises the
// other's unread count, calls ring, are answered and ended from either side, the history
// records them, a block reaches the service, and a removed conversation leaves only the
// remover's list until the other side writes again.
// The media room of a call is the voice layer's business and is stood in for here.
#include "core/api.h"
#include "core/call_sounds.h"
#include "core/direct_controller.h"
#include "core/direct_socket.h"
#include "core/session.h"

#include "service_user.h"
#include "support/fake_call_voice.h"
#include "support/fake_sound_output.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>


namespace vell {
namespace {

using test::runTask;
using test::waitUntil;

using test::Ports;

// One signed-in user as in its own client: session, direct socket and direct controller.
struct DirectUser : test::ServiceAccount {
    DirectUser(const Ports& ports, const QString& name)
        : ServiceAccount(ports),
          socket(session, address, connectionOf(QStringLiteral("direct-") + name)),
          controller(api, session, socket, std::make_unique<CallSounds>([] { return true; }, sounds), voice) {
        subscription = controller.notices.listen([this](const QString& text) { notices << text; });
        // The /chat connection notifies when it comes up (and when it drops).
        QObject::connect(&socket, &Observable::changed, &socket, [this] { ++socketChanges; });
    }
    ~DirectUser() {
        controller.dispose();
        socket.dispose();
    }
    const Conversation* conversation(const QString& id) const {
        for (const Conversation& c : controller.conversations()) {
            if (c.id == id) return &c;
        }
        return nullptr;
    }

    DirectSocket socket;
    test::FakeSoundOutput sounds;
    test::FakeCallVoice voice;
    DirectController controller;
    QStringList notices;
    Subscription subscription;
    int socketChanges = 0;
};

// Calls until the other side rings: a socket that has only just connected may not be
// reachable yet, which the service answers with call:unreachable.
bool ringUntilAnswered(DirectUser& caller, DirectUser& callee, const Conversation& conversation) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        caller.controller.call(conversation);
        if (!waitUntil([&] {
                return callee.controller.phase() == CallPhase::incoming || caller.controller.phase() == CallPhase::idle;
            })) {
            return false;
        }
        if (callee.controller.phase() == CallPhase::incoming) return true;
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
    }
    return false;
}

using DirectCallEndToEnd = test::DevserviceTest;

TEST_F(DirectCallEndToEnd, MessagesCallsHistoryAndBlocksBetweenTwoUsers) {
    DirectUser kaveh(ports, QStringLiteral("kaveh"));
    kaveh.signInByCode(QStringLiteral("09120000003"));
    DirectUser arash(ports, QStringLiteral("arash"));
    arash.signInByEmail(QStringLiteral("arash@vell.local"));
    ASSERT_FALSE(kaveh.id().isEmpty());
    ASSERT_FALSE(arash.id().isEmpty());

    // Kaveh opens the conversation; both lists then hold it.
    kaveh.controller.start();
    VellUser arashUser;
    arashUser.id = arash.id();
    const auto conversationId = runTask(kaveh.controller.openConversationWith(arashUser));
    ASSERT_TRUE(conversationId.has_value());
    arash.controller.start();
    ASSERT_TRUE(waitUntil([&] { return arash.conversation(*conversationId) && kaveh.conversation(*conversationId); }));
    ASSERT_TRUE(waitUntil([&] { return arash.socketChanges > 0 && kaveh.socketChanges > 0; }));
    const int unreadBefore = arash.controller.unreadTotal();

    // A message from Kaveh raises Arash's count; Kaveh's own copy is not unread for him.
    DirectMessageDraft draft;
    draft.body = QStringLiteral("بازی امشب؟");
    const auto kavehToken = runTask(kaveh.session.validAccessToken());
    ASSERT_TRUE(kavehToken);
    const ChatMessage sent = runTask(kaveh.api.sendDirectMessage(*kavehToken, *conversationId, draft));
    kaveh.controller.noteSentMessage(*conversationId, sent);
    ASSERT_TRUE(waitUntil([&] { return arash.controller.unreadTotal() == unreadBefore + 1; }));
    EXPECT_EQ(arash.controller.conversations().front().id, *conversationId);
    EXPECT_EQ(arash.conversation(*conversationId)->lastMessage->body, draft.body);
    ASSERT_TRUE(waitUntil([&] { return kaveh.conversation(*conversationId)->lastMessage.has_value(); }));
    test::drainEvents();
    EXPECT_EQ(kaveh.conversation(*conversationId)->unreadCount, 0);
    arash.controller.setActiveConversation(*conversationId);
    EXPECT_EQ(arash.controller.unreadTotal(), unreadBefore);

    // Kaveh calls, Arash answers, Arash hangs up.
    ASSERT_TRUE(ringUntilAnswered(kaveh, arash, *kaveh.conversation(*conversationId)));
    EXPECT_EQ(kaveh.controller.phase(), CallPhase::outgoing);
    EXPECT_EQ(arash.controller.peer()->id, kaveh.id());
    runTask(arash.controller.accept());
    ASSERT_TRUE(waitUntil([&] { return kaveh.controller.phase() == CallPhase::active; }));
    EXPECT_EQ(arash.controller.phase(), CallPhase::active);
    EXPECT_EQ(kaveh.voice.joins.last(), *conversationId + QStringLiteral(" آرش"));
    runTask(arash.controller.hangUp());
    ASSERT_TRUE(waitUntil([&] { return kaveh.controller.phase() == CallPhase::idle; }));
    ASSERT_TRUE(waitUntil([&] { return kaveh.notices.contains(QStringLiteral("تماس تمام شد")); }));
    EXPECT_EQ(kaveh.voice.leaves, 1);

    // Arash calls back, Kaveh answers and this time the caller ends it.
    ASSERT_TRUE(ringUntilAnswered(arash, kaveh, *arash.conversation(*conversationId)));
    runTask(kaveh.controller.accept());
    ASSERT_TRUE(waitUntil([&] { return arash.controller.phase() == CallPhase::active; }));
    runTask(arash.controller.hangUp());
    ASSERT_TRUE(waitUntil([&] { return kaveh.controller.phase() == CallPhase::idle; }));
    ASSERT_TRUE(waitUntil([&] { return kaveh.notices.count(QStringLiteral("تماس تمام شد")) == 2; }));

    // A declined call.
    ASSERT_TRUE(ringUntilAnswered(kaveh, arash, *kaveh.conversation(*conversationId)));
    arash.controller.decline();
    ASSERT_TRUE(waitUntil([&] { return kaveh.notices.contains(QStringLiteral("«آرش» تماس را رد کرد")); }));

    // The history reloads after each call and holds them newest first, from each side.
    ASSERT_TRUE(waitUntil([&] {
        const auto& history = kaveh.controller.callHistory();
        return history.size() >= 3 && history[0].isDeclined();
    }));
    const auto& history = kaveh.controller.callHistory();
    EXPECT_TRUE(history[0].outgoing);
    EXPECT_TRUE(history[1].isAnswered());
    EXPECT_FALSE(history[1].outgoing);
    EXPECT_TRUE(history[2].isAnswered());
    EXPECT_EQ(history[2].peer.id, arash.id());

    // Kaveh blocks Arash, then removes the conversation: it leaves Kaveh's list only.
    VellUser arashPeer = kaveh.conversation(*conversationId)->otherUser;
    EXPECT_EQ(runTask(kaveh.controller.setBlocked(arashPeer, true)), std::nullopt);
    EXPECT_TRUE(kaveh.controller.blockedIds().contains(arash.id()));
    runTask(kaveh.controller.loadBlocks());
    EXPECT_TRUE(kaveh.controller.blockedIds().contains(arash.id()));
    // While blocked, neither side can write to the other.
    const auto arashToken = runTask(arash.session.validAccessToken());
    for (auto* sender : {&kaveh, &arash}) {
        const auto token = sender == &kaveh ? kavehToken : arashToken;
        try {
            runTask(sender->api.sendDirectMessage(*token, *conversationId, draft));
            ADD_FAILURE() << "a message crossed the block";
        } catch (const ApiException& error) {
            EXPECT_EQ(error.statusCode, 403);
            EXPECT_EQ(error.message, QStringLiteral("پیام فرستاده نشد؛ یکی از شما دیگری را بلاک کرده است"));
        }
    }
    EXPECT_EQ(runTask(kaveh.controller.setBlocked(arashPeer, false)), std::nullopt);
    runTask(kaveh.controller.loadBlocks());
    EXPECT_FALSE(kaveh.controller.blockedIds().contains(arash.id()));

    EXPECT_EQ(runTask(kaveh.controller.deleteConversation(*kaveh.conversation(*conversationId))), std::nullopt);
    EXPECT_EQ(kaveh.conversation(*conversationId), nullptr);
    runTask(arash.controller.loadConversations());
    EXPECT_NE(arash.conversation(*conversationId), nullptr);
    runTask(kaveh.controller.loadConversations());
    EXPECT_EQ(kaveh.conversation(*conversationId), nullptr);
    // Arash writes again: it is back in Kaveh's list with that message alone.
    draft.body = QStringLiteral("هنوز هستی؟");
    runTask(arash.api.sendDirectMessage(*arashToken, *conversationId, draft));
    runTask(kaveh.controller.loadConversations());
    ASSERT_NE(kaveh.conversation(*conversationId), nullptr);
    EXPECT_EQ(kaveh.conversation(*conversationId)->lastMessage->body, draft.body);
    EXPECT_EQ(runTask(kaveh.api.fetchConversationMessages(*kavehToken, *conversationId, 0)).size(), 1u);
}

}  // namespace
}  // namespace vell
