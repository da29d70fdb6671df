// Two signed-in home screens over the development service: one finds the other by searching,
// writes, and calls; the other's ringing card shows over its whole screen, the call is answered
// and both screens show it until it is hung up; a call the other way is declined.
#include "features/direct/call_overlay.h"
#include "features/direct/direct_chat.h"
#include "features/direct/direct_list.h"
#include "features/home/channel_rail.h"
#include "features/home/main_panel.h"
#include "ui/fields.h"
#include "ui/round_icon_button.h"
#include "core/direct_controller.h"
#include "core/voice_controller.h"

#include "home_frame.h"
#include "service_user.h"

#include <QLineEdit>
#include <QTest>

namespace vell {
namespace {

using test::HomeFrame;
using test::waitUntil;
using namespace std::chrono_literals;

using DirectHomeEndToEnd = test::DevserviceTest;

const Conversation* listed(HomeFrame& frame, const QString& id) {
    for (const Conversation& c : frame.app->direct().conversations()) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

void saveHome(HomeFrame& frame, const QString& name) {
    test::drainEvents();
    test::saveRender(frame.host.grab().toImage(), name);
}

// Presses the header's call button until the other side rings: a calls connection that has
// only just come up may not be reachable yet, which the service answers as unreachable.
bool callUntilRinging(HomeFrame& caller, HomeFrame& callee) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        DirectChat* chat = caller.home->mainPanel()->directChat()->chat();
        if (!chat) return false;
        QTest::mouseClick(chat->header()->callButton(), Qt::LeftButton);
        if (!waitUntil([&] {
                return callee.home->callOverlay()->isRinging() || caller.app->direct().phase() == CallPhase::idle;
            })) {
            return false;
        }
        if (callee.home->callOverlay()->isRinging()) return true;
        waitUntil([] { return false; }, 200ms);
    }
    return false;
}

TEST_F(DirectHomeEndToEnd, FindWriteAndCallWithTheRingingCardBothWays) {
    HomeFrame kaveh(ports);
    kaveh.signIn(QStringLiteral("09120000003"));
    VellHome& kavehHome = kaveh.open();
    HomeFrame sara(ports, QStringLiteral("localhost"));
    sara.signIn(QStringLiteral("09120000004"));
    VellHome& saraHome = sara.open();
    ASSERT_TRUE(waitUntil([&] { return kaveh.model().detail() && sara.model().detail(); }));

    // Kaveh finds Sara by her user name and opens the conversation.
    kavehHome.rail()->directButton()->click();
    DirectList& list = *kavehHome.directList();
    QTest::keyClicks(list.searchField()->input(), QStringLiteral("sar"));
    ASSERT_TRUE(waitUntil([&] { return list.body() == DirectList::Body::searchResults; }));
    ASSERT_EQ(list.resultRows().rows().size(), 1u);
    EXPECT_EQ(list.resultRows().rows()[0].user.name(), QStringLiteral("سارا"));
    QTest::mouseClick(list.resultList(), Qt::LeftButton, {},
                      list.resultList()->rowRect(list.resultRows().rows()[0].user.id).center());
    ASSERT_TRUE(waitUntil([&] { return kavehHome.mainPanel()->shown() == MainPanel::directChat; }));
    const QString conversationId = kaveh.model().selectedConversation()->id;
    EXPECT_EQ(list.searchField()->text(), QString());

    // He writes; Sara's list shows the preview and one more unread message.
    saraHome.rail()->directButton()->click();
    test::drainEvents();
    ASSERT_TRUE(waitUntil([&] { return !sara.app->direct().conversationsLoading(); }));
    const int unreadBefore = listed(sara, conversationId) ? listed(sara, conversationId)->unreadCount : 0;
    DirectChat* chat = kavehHome.mainPanel()->directChat()->chat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chat->panel()->body() != ChatPanel::Body::loading; }));
    EXPECT_EQ(test::runTask(chat->panel()->controller().sendText(QStringLiteral("سلام سارا <b>!</b>"))), std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        const Conversation* c = listed(sara, conversationId);
        return c && c->unreadCount == unreadBefore + 1;
    }));
    const auto& saraRows = saraHome.directList()->conversationRows().rows();
    ASSERT_FALSE(saraRows.empty());
    EXPECT_EQ(saraRows[0].preview, QStringLiteral("سلام سارا <b>!</b>"));
    EXPECT_EQ(saraRows[0].name, QStringLiteral("کاوه"));
    EXPECT_EQ(listed(kaveh, conversationId)->lastMessage->body, QStringLiteral("سلام سارا <b>!</b>"));

    Animation::setInstantForTests(true);
    for (const ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        for (const QSize size : {QSize(1180, 760), QSize(940, 640)}) {
            kaveh.host.setTheme(theme);
            kaveh.resize(size);
            saveHome(kaveh, QStringLiteral("direct-chat-%1-%2x%3")
                                .arg(theme == ThemeId::official ? "dark" : "light")
                                .arg(size.width())
                                .arg(size.height()));
        }
    }
    kaveh.host.setTheme(ThemeId::official);
    kaveh.resize({1180, 760});

    // Kaveh calls; Sara's card rings over her screen, and his shows that it is ringing.
    ASSERT_TRUE(callUntilRinging(kaveh, sara));
    CallOverlay& saraCard = *saraHome.callOverlay();
    EXPECT_EQ(saraCard.peerName(), QStringLiteral("کاوه"));
    EXPECT_EQ(saraCard.shownPhase(), CallPhase::incoming);
    ASSERT_TRUE(waitUntil([&] { return kavehHome.callOverlay()->isRinging(); }));
    EXPECT_EQ(kavehHome.callOverlay()->shownPhase(), CallPhase::outgoing);
    EXPECT_EQ(kavehHome.callOverlay()->peerName(), QStringLiteral("سارا"));
    for (const ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        sara.host.setTheme(theme);
        saveHome(sara, QStringLiteral("direct-ringing-%1").arg(theme == ThemeId::official ? "dark" : "light"));
    }
    sara.host.setTheme(ThemeId::official);

    // Sara accepts: both calls join, both cards go, and both stages show the call.
    QTest::mouseClick(saraCard.acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return kaveh.app->voice().status() == VoiceStatus::connected &&
               sara.app->voice().status() == VoiceStatus::connected;
    }));
    EXPECT_TRUE(kaveh.app->voice().isDirect());
    EXPECT_TRUE(sara.app->voice().isDirect());
    EXPECT_FALSE(saraCard.isRinging());
    EXPECT_FALSE(kavehHome.callOverlay()->isRinging());
    // During the call the header's button is off.
    EXPECT_EQ(chat->header()->callButton()->options().tooltip, QStringLiteral("الان در تماس هستی"));
    for (HomeFrame* frame : {&kaveh, &sara}) {
        test::runTask(frame->model().selectChannel(QStringLiteral("channel-1")));
        EXPECT_EQ(frame->home->mainPanel()->shown(), MainPanel::voiceStage);
    }

    // Kaveh hangs up: both return to idle.
    test::runTask(kaveh.app->direct().hangUp());
    ASSERT_TRUE(waitUntil([&] {
        return kaveh.app->voice().status() == VoiceStatus::idle && sara.app->voice().status() == VoiceStatus::idle &&
               sara.app->direct().phase() == CallPhase::idle;
    }));
    EXPECT_EQ(kavehHome.mainPanel()->shown(), MainPanel::idle);
    EXPECT_EQ(saraHome.mainPanel()->shown(), MainPanel::idle);

    // The other way: Sara calls from her conversation and Kaveh declines on his card.
    saraHome.rail()->directButton()->click();
    kavehHome.rail()->directButton()->click();
    const Conversation toKaveh = *listed(sara, conversationId);
    sara.model().selectConversation(toKaveh);
    ASSERT_TRUE(waitUntil([&] { return saraHome.mainPanel()->shown() == MainPanel::directChat; }));
    ASSERT_TRUE(callUntilRinging(sara, kaveh));
    CallOverlay& kavehCard = *kavehHome.callOverlay();
    EXPECT_EQ(kavehCard.peerName(), QStringLiteral("سارا"));
    QTest::mouseClick(kavehCard.declineButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return sara.app->direct().phase() == CallPhase::idle && !saraHome.callOverlay()->isRinging();
    }));
    EXPECT_FALSE(kavehCard.isRinging());
    EXPECT_EQ(kaveh.app->voice().status(), VoiceStatus::idle);

    // The history shows both calls on the calls tab.
    DirectList& saraList = *saraHome.directList();
    saraList.showCallsTab(true);
    ASSERT_TRUE(waitUntil([&] { return saraList.callRows().rows().size() >= 2; }));
    EXPECT_EQ(saraList.callRows().rows()[0].look.status, QStringLiteral("رد شد"));
    saveHome(sara, QStringLiteral("direct-calls-dark-1180x760"));
    Animation::setInstantForTests(false);
}

}  // namespace
}  // namespace vell
