// Signs two users in against the development service and watches presence, room chat and a
// direct message travel through the real sockets.
#include "core/api.h"
#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_socket.h"

#include "service_user.h"
#include "support/collected.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

namespace vell {
namespace {

using test::runTask;
using test::waitUntil;

using test::Ports;

using test::Collected;

using ServiceUser = test::ServiceUser;

using EndToEnd = test::DevserviceTest;

TEST_F(EndToEnd, PresenceRoomChatAndDirectMessagesReachTheOtherUser) {
    // Arash signs in with a one-time code, Niloofar with e-mail and password.
    ServiceUser arash(ports, QStringLiteral("arash"));
    runTask(arash.api.requestOtp(QStringLiteral("09120000001")));
    arash.signInByCode(QStringLiteral("09120000001"));
    ASSERT_TRUE(arash.session.profile().has_value());
    EXPECT_EQ(arash.session.profile()->name(), QString::fromUtf8("\u0622\u0631\u0634"));

    ServiceUser niloofar(ports, QStringLiteral("niloofar"));
    niloofar.signInByEmail(QStringLiteral("niloofar@vell.local"));
    ASSERT_TRUE(niloofar.session.profile().has_value());
    const QString niloofarId = niloofar.session.profile()->id;

    const QString arashToken = *runTask(arash.session.validAccessToken());
    const ChannelDetail channel = runTask(arash.api.fetchChannel(arashToken, QStringLiteral("channel-1")));
    ASSERT_GE(channel.rooms.size(), 3u);
    const QString lobby = channel.rooms.front().id;

    // Arash watches the channel and its lobby chat.
    Collected<ChatMessage> arashChat(arash.room.chat);
    Collected<ChatMessage> arashDirect(arash.direct.messageNew);
    arash.room.subscribeChannelPresence(channel.channel.id);
    arash.room.subscribeRoomChat(lobby);
    arash.room.connect();
    arash.direct.connect();
    ASSERT_TRUE(waitUntil([&] { return arash.room.connected() && arash.room.presence().size() == channel.rooms.size(); }));

    // Niloofar joins the lobby's call: Arash sees her in the room's presence.
    niloofar.room.joinCall(lobby);
    niloofar.room.subscribeRoomChat(lobby);
    niloofar.room.connect();
    ASSERT_TRUE(waitUntil([&] {
        const auto it = arash.room.presence().find(lobby);
        return it != arash.room.presence().end() && it->second.participants.size() == 1;
    }));
    const RoomPresence& lobbyPresence = arash.room.presence().at(lobby);
    EXPECT_EQ(lobbyPresence.participants.front().id, niloofarId);
    EXPECT_EQ(lobbyPresence.leaderId, niloofarId);
    ASSERT_TRUE(waitUntil([&] { return niloofar.room.callPresence().participants.size() == 1; }));

    // She writes in the lobby chat.
    const QString text = QString::fromUtf8("\u0633\u0644\u0627\u0645! \u0645\u06cc\u200c\u0622\u06cc\u06cc\u062f \u0628\u0627\u0632\u06cc\u061f");
    ASSERT_TRUE(niloofar.room.sendRoomChat(lobby, QStringLiteral("  ") + text + QStringLiteral("\n")));
    ASSERT_TRUE(waitUntil([&] { return !arashChat.items.empty(); }));
    EXPECT_EQ(arashChat.items.front().body, text);
    EXPECT_EQ(arashChat.items.front().threadId, lobby);
    EXPECT_EQ(arashChat.items.front().senderId, niloofarId);
    ASSERT_TRUE(arashChat.items.front().sender.has_value());
    EXPECT_EQ(arashChat.items.front().sender->name(), QString::fromUtf8("\u0646\u06cc\u0644\u0648\u0641\u0631"));

    // And a direct message, sent over REST, arrives on Arash's direct socket.
    const QString niloofarToken = *runTask(niloofar.session.validAccessToken());
    const QString conversation = runTask(niloofar.api.openConversation(niloofarToken, arash.session.profile()->id));
    ASSERT_FALSE(conversation.isEmpty());
    DirectMessageDraft draft;
    draft.body = QString::fromUtf8("\u067e\u06cc\u0627\u0645 \u0645\u0633\u062a\u0642\u06cc\u0645");
    runTask(niloofar.api.sendDirectMessage(niloofarToken, conversation, draft));
    ASSERT_TRUE(waitUntil([&] { return !arashDirect.items.empty(); }));
    EXPECT_EQ(arashDirect.items.front().threadId, conversation);
    EXPECT_EQ(arashDirect.items.front().body, draft.body);

    // Leaving the call empties the room for everyone watching.
    niloofar.room.leaveCall();
    EXPECT_TRUE(waitUntil([&] { return arash.room.presence().at(lobby).participants.empty(); }));
}

}  // namespace
}  // namespace vell
