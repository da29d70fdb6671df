// Two signed-in users and a private room: the owner makes a room private and lets the other
// user in; that user sees the room and enters its call; the owner takes the access away in the
// access dialog; the user is moved out of the call and stops seeing the room.
#include "features/channel/private_access_dialog.h"
#include "features/home/home_model.h"

#include "core/api.h"
#include "core/voice_controller.h"
#include "ui/kit.h"

#include "home_frame.h"
#include "service_user.h"

#include <gtest/gtest.h>

#include <QTest>

namespace vell {
namespace {

using test::HomeFrame;
using test::runTask;
using test::waitUntil;

using ChannelDialogsEndToEnd = test::DevserviceTest;

// The channel's owner and a member, both signed in on a home screen.
struct Pair {
    explicit Pair(const test::Ports& ports) : owner(ports), member(ports, QStringLiteral("localhost")) {
        owner.signIn(QStringLiteral("09120000001"));  // arash
        owner.open();
        member.signIn(QStringLiteral("09120000002"));  // niloofar
        member.open();
        memberId = member.myId();
        ownerToken = runTask(owner.app->session().validAccessToken()).value_or(QString());
        memberToken = runTask(member.app->session().validAccessToken()).value_or(QString());
    }
    HomeFrame owner;
    HomeFrame member;
    QString memberId;
    QString ownerToken;
    QString memberToken;
};

bool lists(const std::optional<ChannelDetail>& detail, const QString& roomId) {
    if (!detail) return false;
    for (const ChannelRoom& room : detail->rooms) {
        if (room.id == roomId) return true;
    }
    return false;
}

TEST_F(ChannelDialogsEndToEnd, APrivateRoomLetInThenTakenAway) {
    Pair pair(ports);
    auto& [owner, member, memberId, ownerToken, memberToken] = pair;

    // A channel of the owner's (it comes with one open room) and the room to make private; the
    // member joins it by its code and has it selected.
    const VoiceChannel channel = runTask(owner.app->api().createChannel(ownerToken, QStringLiteral("اتاق‌ها")));
    const QString channelId = channel.id;
    const QString lobby = runTask(owner.app->api().fetchChannel(ownerToken, channelId)).rooms.at(0).id;
    const ChannelRoom squadRoom =
        runTask(owner.app->api().createRoom(ownerToken, channelId, QStringLiteral("اسکواد"), QStringLiteral("🎧"), RoomKind::voice));
    const QString squad = squadRoom.id;
    runTask(member.app->api().joinByInvite(memberToken, channel.inviteCode));
    ASSERT_TRUE(waitUntil([&] { return member.hasChannel(channelId); }));
    runTask(member.model().selectChannel(channelId));
    ASSERT_TRUE(waitUntil([&] { return member.detailOf(channelId) && lists(member.model().detail(), squad); }));

    // The owner makes the room private: it leaves the member's list.
    runTask(owner.app->api().updateRoom(ownerToken, squad, QStringLiteral("اسکواد"), QStringLiteral("🎧"), RoomKind::voice, true));
    ASSERT_TRUE(waitUntil([&] { return !lists(member.model().detail(), squad); }));
    // The owner still sees it.
    EXPECT_TRUE(lists(std::optional(runTask(owner.app->api().fetchChannel(ownerToken, channelId))), squad));

    // Let in, the member sees it and enters its call.
    runTask(owner.app->api().grantRoomAccess(ownerToken, squad, memberId));
    ASSERT_TRUE(waitUntil([&] { return lists(member.model().detail(), squad); }));
    runTask(member.app->voice().joinRoom(channelId, squad, QStringLiteral("اسکواد")));
    ASSERT_EQ(member.app->voice().status(), VoiceStatus::connected)
        << member.app->voice().error().value_or(QString()).toStdString();
    ASSERT_EQ(member.app->voice().roomId(), squad);

    // The owner opens the room's access list and takes the member out.
    ChannelRoom room;
    room.id = squad;
    room.name = QStringLiteral("اسکواد");
    room.isPrivate = true;
    bool closed = false;
    spawn([](QCoro::Task<void> task, bool& closed) -> QCoro::Task<void> {
        co_await std::move(task);
        closed = true;
    }(showRoomAccess(&owner.host, *owner.app, room), closed), "e2e: access dialog");
    RoomAccessDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* entry : OverlayHost::of(&owner.host)->entries(OverlayLayer::dialogs)) {
            if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
                dialog = qobject_cast<RoomAccessDialog*>(modal->content());
            }
        }
        return dialog && dialog->body() == RoomAccessDialog::Body::list;
    }));
    ASSERT_EQ(dialog->users().size(), 1u);
    EXPECT_EQ(dialog->users().front().id, memberId);
    const QPoint remove = dialog->removeButtonRect(memberId).center();
    QTest::mouseMove(dialog->list(), remove);
    QTest::mouseClick(dialog->list(), Qt::LeftButton, {}, remove);
    ASSERT_TRUE(waitUntil([&] { return dialog->body() == RoomAccessDialog::Body::empty; }));
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_TRUE(Toast::current()->message().startsWith(QStringLiteral("دسترسی «")));

    // The member is moved out of the room's call, into the channel's open voice room, and the
    // room leaves the list; its call is refused from now on.
    ASSERT_TRUE(waitUntil([&] { return member.app->voice().roomId() && *member.app->voice().roomId() != squad; }));
    EXPECT_EQ(member.app->voice().roomId(), lobby);
    ASSERT_TRUE(waitUntil([&] { return !lists(member.model().detail(), squad); }));
    EXPECT_THROW(runTask(member.app->api().fetchRoomAccess(memberToken, squad)), ApiException);
    try {
        runTask(member.app->api().roomCallToken(memberToken, squad));
        ADD_FAILURE() << "the call of a room without access was granted";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.statusCode, 404);
    }

    dialog->closeAction()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    runTask(member.app->voice().leave());
    // The shared service goes back to its demo state.
    runTask(owner.app->api().deleteChannel(ownerToken, channelId));
}

// With no open voice room to move to, losing access ends the call: the service takes the user
// out of the room's media session instead of telling them that the leader kicked them.
TEST_F(ChannelDialogsEndToEnd, AccessTakenAwayWithNoOpenRoomEndsTheCallWithoutAKick) {
    Pair pair(ports);
    auto& [owner, member, memberId, ownerToken, memberToken] = pair;

    const VoiceChannel channel = runTask(owner.app->api().createChannel(ownerToken, QStringLiteral("خلوت")));
    const QString channelId = channel.id;
    const QString lobby = runTask(owner.app->api().fetchChannel(ownerToken, channelId)).rooms.at(0).id;
    const QString squad =
        runTask(owner.app->api().createRoom(ownerToken, channelId, QStringLiteral("اسکواد"), QString(), RoomKind::voice)).id;
    // Both rooms private: nowhere open to move the member to.
    runTask(owner.app->api().updateRoom(ownerToken, lobby, QStringLiteral("لابی"), QString(), RoomKind::voice, true));
    runTask(owner.app->api().updateRoom(ownerToken, squad, QStringLiteral("اسکواد"), QString(), RoomKind::voice, true));
    runTask(member.app->api().joinByInvite(memberToken, channel.inviteCode));
    runTask(owner.app->api().grantRoomAccess(ownerToken, squad, memberId));
    ASSERT_TRUE(waitUntil([&] { return member.hasChannel(channelId); }));
    runTask(member.model().selectChannel(channelId));
    ASSERT_TRUE(waitUntil([&] { return lists(member.model().detail(), squad); }));
    runTask(member.app->voice().joinRoom(channelId, squad, QStringLiteral("اسکواد")));
    ASSERT_EQ(member.app->voice().status(), VoiceStatus::connected)
        << member.app->voice().error().value_or(QString()).toStdString();
    // The service has the member in the room's call.
    ASSERT_TRUE(waitUntil([&] { return !member.app->socket().callPresence().participants.empty(); }));

    runTask(owner.app->api().revokeRoomAccess(ownerToken, squad, memberId));
    // The room leaves the list on the channel change the service sends after taking the member
    // out; a kick would have come before it. (The media side, ending the member's connection to
    // the room, is not seen here: this client's media engine is a stand-in.)
    ASSERT_TRUE(waitUntil([&] { return !lists(member.model().detail(), squad); }));
    test::pumpEventsOnce();
    EXPECT_NE(member.app->voice().error().value_or(QString()), VoiceController::kickedText);

    runTask(member.app->voice().leave());
    runTask(owner.app->api().deleteChannel(ownerToken, channelId));
}

}  // namespace
}  // namespace vell
