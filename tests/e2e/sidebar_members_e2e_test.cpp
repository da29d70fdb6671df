// The channel sidebar and the members panel of two signed-in users over the development
// service: one joins a room's call from the sidebar and the other's sidebar shows them in it;
// the channel's owner promotes, takes into a private room and bans from the members panel, and the banned
// user's rail loses the channel.
#include "features/home/channel_rail.h"
#include "features/members/members_panel.h"
#include "features/sidebar/channel_sidebar.h"
#include "features/sidebar/voice_dock.h"

#include "ui/buttons.h"
#include "ui/confirm_dialog.h"

#include "home_frame.h"
#include "service_user.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

namespace vell {
namespace {

using test::HomeFrame;
using test::waitUntil;

using SidebarEndToEnd = test::DevserviceTest;

QStringList rowKeys(const ChannelSidebar& sidebar) {
    QStringList keys;
    for (const SidebarRow& row : sidebar.rows().rows()) keys << row.key();
    return keys;
}

const MemberRow* memberRow(const MembersPanel& panel, const QString& id) {
    for (const MemberRow& row : panel.rows().rows()) {
        if (row.member.id == id) return &row;
    }
    return nullptr;
}

// Answers the kit's confirmation that opens next.
void confirmNext(HomeFrame& frame) {
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (ConfirmDialog* open : frame.host.findChildren<ConfirmDialog*>()) {
            if (open->isVisible()) dialog = open;
        }
        return dialog != nullptr;
    }));
    dialog->actionButton()->click();
}

TEST_F(SidebarEndToEnd, AJoinedCallShowsInTheOtherUsersSidebar) {
    HomeFrame arash(ports);
    arash.signIn(QStringLiteral("09120000001"));
    HomeFrame kaveh(ports, QStringLiteral("localhost"));
    kaveh.signIn(QStringLiteral("09120000003"));
    arash.open();
    kaveh.open();
    ASSERT_TRUE(waitUntil([&] { return arash.app->socket().connected() && kaveh.app->socket().connected(); }));
    for (HomeFrame* frame : {&arash, &kaveh}) {
        test::runTask(frame->model().selectChannel(QStringLiteral("channel-1")));
        ASSERT_TRUE(waitUntil([&] { return frame->detailOf(QStringLiteral("channel-1")); }));
    }
    ChannelSidebar& arashSidebar = *arash.home->channelSidebar();
    ChannelSidebar& kavehSidebar = *kaveh.home->channelSidebar();
    const QString kavehLine = QStringLiteral("user:room-2:") + kaveh.myId();

    // Kaveh taps the voice room on his sidebar; he is in its call and his dock says so.
    const QRect row = kavehSidebar.roomList()->rowRect(QStringLiteral("room:room-2"));
    ASSERT_FALSE(row.isEmpty());
    QTest::mouseClick(kavehSidebar.roomList(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitUntil([&] { return kaveh.app->voice().status() == VoiceStatus::connected; }));
    EXPECT_TRUE(waitUntil([&] { return kavehSidebar.dock()->leaveButton()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return rowKeys(kavehSidebar).contains(kavehLine); }));

    // Arash's sidebar shows him in that room, with the count.
    ASSERT_TRUE(waitUntil([&] { return rowKeys(arashSidebar).contains(kavehLine); }));
    const auto& rows = arashSidebar.rows().rows();
    const auto room = std::find_if(rows.begin(), rows.end(), [](const SidebarRow& r) { return r.key() == "room:room-2"; });
    ASSERT_NE(room, rows.end());
    EXPECT_EQ(room->occupants, 1);
    EXPECT_FALSE(room->inCall) << "Arash is not in that call";

    // The dock's leave button ends it, and Arash's sidebar follows.
    kavehSidebar.dock()->leaveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return kaveh.app->voice().status() == VoiceStatus::idle; }));
    EXPECT_TRUE(waitUntil([&] { return !rowKeys(arashSidebar).contains(kavehLine); }));
}

TEST_F(SidebarEndToEnd, AManagerPromotesGrantsAndBans) {
    // Arash owns the demo channel; a new account joins it on registering.
    HomeFrame arash(ports);
    arash.kitConfirmation = true;
    arash.signIn(QStringLiteral("09120000001"));
    HomeFrame sara(ports, QStringLiteral("localhost"));
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    test::runTask(sara.app->session().setTokens(test::runTask(sara.app->api().registerWithEmail(
        QStringLiteral("sara%1@vell.local").arg(tag), QStringLiteral("sara%1").arg(tag),
        QStringLiteral("password-%1").arg(tag), {}))));
    sara.app->start();
    const QString channelId = QStringLiteral("channel-1");
    arash.open();
    sara.open();
    ASSERT_TRUE(waitUntil([&] { return arash.app->socket().connected() && sara.app->socket().connected(); }));
    test::runTask(arash.model().selectChannel(channelId));
    test::runTask(sara.model().selectChannel(channelId));
    ASSERT_TRUE(waitUntil([&] { return arash.detailOf(channelId) && sara.detailOf(channelId); }));
    MembersPanel& panel = *arash.home->members();
    const QString saraId = sara.myId();
    ASSERT_TRUE(waitUntil([&] { return memberRow(panel, saraId) != nullptr; }));
    ASSERT_TRUE(memberRow(panel, saraId)->manageable);
    QStringList toasts;
    QObject::connect(&panel, &MembersPanel::toast, [&](const HomeToast& t) { toasts << t.message; });

    // Promoted: the shield comes with the reloaded detail, and Sara's screen hears of it too.
    test::runTask(panel.runMenuValue(saraId, QStringLiteral("admin")));
    const QString name = memberRow(panel, saraId)->member.name();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("«%1» ادمین شد").arg(name)});
    EXPECT_TRUE(waitUntil([&] { return memberRow(panel, saraId)->mark == MemberMark::admin; }));
    EXPECT_TRUE(waitUntil([&] { return sara.model().isManager(); }));
    test::runTask(panel.runMenuValue(saraId, QStringLiteral("member")));
    EXPECT_TRUE(waitUntil([&] { return memberRow(panel, saraId)->mark == MemberMark::none; }));

    // Taken into the private room.
    test::runTask(panel.runMenuValue(saraId, QStringLiteral("priv:room-4")));
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.last(), QStringLiteral("«%1» داخل «اتاق خصوصی» برده شد").arg(name));

    // Banned through the kit's confirmation: Sara's rail loses the channel and her code no
    // longer lets her in.
    bool done = false;
    spawn([](MembersPanel& panel, QString id, bool& done) -> QCoro::Task<void> {
        co_await panel.runMenuValue(id, QStringLiteral("ban"));
        done = true;
    }(panel, saraId, done));
    confirmNext(arash);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(waitUntil([&] { return memberRow(panel, saraId) == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !sara.hasChannel(channelId); }));
    EXPECT_TRUE(waitUntil([&] { return !sara.home->rail()->channelIds().contains(channelId); }));
    EXPECT_FALSE(sara.model().detail() && sara.model().detail()->channel.id == channelId);
    const auto saraToken = test::runTask(sara.app->session().validAccessToken());
    EXPECT_THROW(test::runTask(sara.app->api().joinByInvite(*saraToken, QStringLiteral("VELLDEMO"))), ApiException);
    const auto token = test::runTask(arash.app->session().validAccessToken());
    const auto bans = test::runTask(arash.app->api().fetchBans(*token, channelId));
    EXPECT_TRUE(std::any_of(bans.begin(), bans.end(), [&](const VellUser& u) { return u.id == saraId; }));
}

// The service counts a user online from the room socket's connection on; a detail fetched while
// it was down shows the user offline, and the next connect brings presence back at once, not
// with the refresh 45 s later.
TEST_F(SidebarEndToEnd, MembersPresenceFollowsTheSocketsConnect) {
    HomeFrame arash(ports);
    arash.signIn(QStringLiteral("09120000001"));
    arash.open();
    ASSERT_TRUE(waitUntil([&] { return arash.app->socket().connected() && arash.model().detail().has_value(); }));
    MembersPanel& panel = *arash.home->members();
    const auto online = [&] {
        const MemberRow* row = memberRow(panel, arash.myId());
        return row && row->member.isOnline;
    };
    ASSERT_TRUE(waitUntil(online));

    arash.app->socket().disconnect();
    ASSERT_TRUE(waitUntil([&] {
        test::runTask(arash.model().loadDetail());
        return !online();
    }));

    arash.app->socket().connect();
    EXPECT_TRUE(waitUntil(online, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace vell
