/*
 * Drives the chat view and the ringing call card through a scripted service and checks what they
 * show. A test fills the hub's reply fields first, then opens the view, because signing in already
 * loads the conversations. From there it acts by mouse click, controller call or socket event,
 * calls settle so replies and updates land, and reads the widgets back. The chat tests share one
 * hub that records removals, and the card tests share one that can ring. The Persian strings are
 * compared letter for letter, so a change of wording in the views has to be made here too.
 */
#include "features/direct/direct_chat.h"

#include "features/direct/call_overlay.h"
#include "ui/avatar.h"
#include "ui/dialog_frame.h"
#include "ui/glass.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "core/direct_controller.h"
#include "core/voice_controller.h"

#include "direct_fixture.h"

#include <QTest>

namespace vell::test {
namespace {

using namespace std::chrono_literals;

// Builds the conversation by hand, so a name can be truly absent (std::nullopt) and not just
// empty.
Conversation conversationOf(const QString& id, const QString& userId, std::optional<QString> name,
                            std::optional<QString> username) {
    Conversation c;
    c.id = id;
    c.otherUser.id = userId;
    c.otherUser.displayName = std::move(name);
    c.otherUser.username = std::move(username);
    return c;
}

struct ChatHub : DirectHub {
    DirectChat* chat = nullptr;
    int removals = 0;
    // Holds what the toast said at the moment of each removal callback. The toast has moved on by
    // the time a test can look, so the order of the two can only be checked from this copy.
    QStringList toastsAtRemoval;

    DirectChat& open(const Conversation& conversation) {
        // The view takes a reference to the app, so the app must exist first. A test that has
        // already signed in keeps its session.
        if (!app) signIn();
        chat = show(new DirectChat(*app, conversation, [this] {
                                       ++removals;
                                       toastsAtRemoval << toast();
                                   },
                                   {.confirm = [](QWidget*, QString, QString, QString) -> QCoro::Task<bool> {
                                       // Stands for a user who agrees to whatever is asked, so no
                                       // dialog has to be driven.
                                       co_return true;
                                   }}),
                    QSize(640, 560));
        return *chat;
    }
    DirectChatHeader& header() { return *chat->header(); }
};

TEST(DirectChat, TheHeaderShowsTheOtherUser) {
    ChatHub h;
    // Must be filled before open, which signs in and loads the list.
    h.conversations = {conversationJson("c1", userJson("u1", "سارا", "sara"))};
    DirectChat& chat = h.open(conversationOf("c1", "u1", QStringLiteral("سارا"), QStringLiteral("sara")));
    EXPECT_EQ(h.header().nameLine()->text(), QStringLiteral("سارا"));
    EXPECT_EQ(h.header().usernameLine()->text(), QStringLiteral("@sara"));
    EXPECT_TRUE(h.header().usernameLine()->isVisible());
    // The letter is the first one of the display name.
    EXPECT_EQ(h.header().avatar()->letter(), QStringLiteral("س"));
    EXPECT_FALSE(h.header().banner()->isVisible());
    EXPECT_TRUE(chat.panel()->isDirect());
    EXPECT_EQ(chat.panel()->options().chatKey, QStringLiteral("c1"));
    EXPECT_EQ(chat.panel()->options().peerName, QStringLiteral("سارا"));
    EXPECT_FALSE(chat.panel()->options().canModerate);
    // Opening loads the messages exactly once; a second load would make this 2.
    EXPECT_EQ(h.http.countOf("GET", "/chat/conversations/c1/messages"), 1);

    // Another conversation: a fresh chat for its key, the same header with the new user, who
    // has no user name and so no second line.
    chat.setConversation(conversationOf("c2", "u2", std::nullopt, std::nullopt), [] {});
    // The switch sends a request for c2's messages, which has to be answered before the counts
    // below are read.
    h.settle();
    EXPECT_EQ(chat.panel()->options().chatKey, QStringLiteral("c2"));
    EXPECT_EQ(h.http.countOf("GET", "/chat/conversations/c2/messages"), 1);
    // With neither a display name nor a user name the header falls back to the general word for a
    // user.
    EXPECT_EQ(h.header().nameLine()->text(), QStringLiteral("کاربر"));
    EXPECT_FALSE(h.header().usernameLine()->isVisible());
}

TEST(DirectChat, ASentMessageMovesItsConversationToTheTop) {
    ChatHub h;
    h.conversations = {conversationJson("c0", userJson("u0", "نیما")), conversationJson("c1", userJson("u1", "سارا"))};
    // The fixture answers only GET for a messages path and gives 404 to a POST, so sending needs
    // its own route. The sender "me" matches the id the fixture's profile reply gives.
    h.http.on("POST", "/chat/conversations/c1/messages",
              ScriptedReply::json(200, QJsonObject{{"id", "m1"}, {"senderId", "me"}, {"body", "سلام"},
                                                   {"createdAt", "2026-03-01T10:00:00Z"}}));
    DirectChat& chat = h.open(conversationOf("c1", "u1", QStringLiteral("سارا"), std::nullopt));
    // std::nullopt means the send had no failure to report.
    EXPECT_EQ(runTask(chat.panel()->controller().sendText(QStringLiteral("سلام"))), std::nullopt);
    h.settle();
    const auto& list = h.app->direct().conversations();
    // An assertion and not an expectation, since the next lines index into the list.
    ASSERT_EQ(list.size(), 2u);
    // The service listed c0 before c1, so c1 in front shows that sending moved it.
    EXPECT_EQ(list[0].id, QStringLiteral("c1"));
    EXPECT_EQ(list[0].lastMessage->body, QStringLiteral("سلام"));
}

TEST(DirectChat, TheCallButtonFollowsCallsAndBlocks) {
    ChatHub h;
    h.conversations = {conversationJson("c1", userJson("u1", "سارا"))};
    h.open(conversationOf("c1", "u1", QStringLiteral("سارا"), std::nullopt));
    // The pointer is kept through the whole test, so the header has to update this button in place
    // and not replace it.
    RoundIconButton* call = h.header().callButton();
    EXPECT_EQ(call->options().tooltip, QStringLiteral("تماس صوتی با سارا"));
    // An empty onTap is how the button is switched off, so this checks that a call can be started.
    ASSERT_TRUE(bool(call->options().onTap));

    QTest::mouseClick(call, Qt::LeftButton);
    h.settle();
    EXPECT_EQ(h.app->direct().phase(), CallPhase::outgoing);
    EXPECT_EQ(call->options().tooltip, QStringLiteral("الان در تماس هستی"));
    EXPECT_FALSE(bool(call->options().onTap));

    // Blocked wins over busy, and the banner shows.
    runTask(h.app->direct().setBlocked(h.header().conversation().otherUser, true));
    h.settle();
    EXPECT_EQ(call->options().tooltip, QStringLiteral("کاربر بلاک است"));
    EXPECT_TRUE(h.header().banner()->isVisible());
    // Ending the call leaves the block as the one reason for the button to be off, and the tooltip
    // must not fall back to the calling text.
    runTask(h.app->direct().hangUp());
    h.settle();
    EXPECT_EQ(call->options().tooltip, QStringLiteral("کاربر بلاک است"));

    // A refused unblock keeps the banner and says why; an accepted one removes both.
    h.blockFailure = 500;
    QTest::mouseClick(h.header().unblockButton(), Qt::LeftButton);
    h.settle();
    // The fixture gives blocking and unblocking the same failure text, which is why a refused
    // unblock reads this way.
    EXPECT_EQ(h.toast(), QStringLiteral("بلاک نشد"));
    EXPECT_TRUE(h.header().banner()->isVisible());
    h.blockFailure = 0;
    QTest::mouseClick(h.header().unblockButton(), Qt::LeftButton);
    h.settle();
    EXPECT_FALSE(h.header().banner()->isVisible());
    EXPECT_EQ(call->options().tooltip, QStringLiteral("تماس صوتی با سارا"));

    // A room call counts as busy.
    runTask(joinTestCall(h.app->voice()));
    h.settle();
    EXPECT_EQ(call->options().tooltip, QStringLiteral("الان در تماس هستی"));
}

// The owner of the chat has to hear of the removal while the old toast state still stands. The
// callback copies the toast as it runs, and the test compares that copy with the final one.
TEST(DirectChat, ClearingFromTheHeaderMenuRunsOnRemovedBeforeTheToast) {
    ChatHub h;
    h.conversations = {conversationJson("c1", userJson("u1", "سارا"))};
    h.open(conversationOf("c1", "u1", QStringLiteral("سارا"), std::nullopt));
    QTest::mouseClick(h.header().moreButton(), Qt::LeftButton);
    h.settle();
    // The order counts as well: clearing comes first, then blocking, with the peer's name in the
    // label.
    EXPECT_EQ(DirectHub::menuLabels(), (QStringList{QStringLiteral("پاک کردن گفت‌وگو"), QStringLiteral("بلاک سارا")}));
    DirectHub::chooseInMenu(QStringLiteral("پاک کردن گفت‌وگو"));
    h.settle();
    // Checked before the copy is read, because value(0) of an empty list gives an empty string and
    // the next line would pass without any callback.
    EXPECT_EQ(h.removals, 1);
    EXPECT_NE(h.toastsAtRemoval.value(0), QStringLiteral("گفت‌وگو پاک شد"));
    EXPECT_EQ(h.toast(), QStringLiteral("گفت‌وگو پاک شد"));
    EXPECT_TRUE(h.app->direct().conversations().empty());
}

// ---- The ringing card -------------------------------------------------------------------------

struct OverlayHub : DirectHub {
    CallOverlay* overlay = nullptr;
    // A plain widget that fills the window; the card's position is measured against it.
    QWidget* home = nullptr;
    CallOverlay& open() {
        signIn();
        home = show(new QWidget, QSize(1180, 760));
        // The card is given to home directly and not to show, which would put it in the window's
        // layout and let the layout decide its geometry.
        overlay = new CallOverlay(*app, home);
        settle();
        return *overlay;
    }
    // Plays the service announcing a call over the socket. No request is scripted for it, and
    // settle lets the event reach the card before the caller looks.
    void ring(const QJsonObject& from, const QString& conversationId = QStringLiteral("c1")) {
        app->directSocket().callIncoming.send({conversationId, VellUser::fromJson(from), false});
        settle();
    }
};

TEST(CallOverlay, AnIncomingCallOffersDeclineThenAccept) {
    OverlayHub h;
    CallOverlay& overlay = h.open();
    EXPECT_FALSE(overlay.isVisible());
    h.ring(userJson("u1", "سارا", "sara"));
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.shownPhase(), CallPhase::incoming);
    EXPECT_EQ(overlay.peerName(), QStringLiteral("سارا"));
    EXPECT_EQ(overlay.statusText(), QStringLiteral("تماس صوتی ورودی…"));
    // The buttons exist only in the phases that use them, so a null pointer is a possible answer
    // and is ruled out before the tooltips are read.
    ASSERT_NE(overlay.declineButton(), nullptr);
    ASSERT_NE(overlay.acceptButton(), nullptr);
    EXPECT_EQ(overlay.cancelButton(), nullptr);
    EXPECT_EQ(overlay.declineButton()->options().tooltip, QStringLiteral("رد کردن"));
    EXPECT_EQ(overlay.acceptButton()->options().tooltip, QStringLiteral("پذیرفتن"));
    // Decline then accept, from the start side (the right in right to left).
    EXPECT_GT(overlay.declineButton()->mapTo(h.home, QPoint()).x(), overlay.acceptButton()->mapTo(h.home, QPoint()).x());
    EXPECT_TRUE(overlay.card()->options().glow.has_value());
    EXPECT_TRUE(overlay.avatar()->ring());
    // Top centre, at most 460 wide.
    EXPECT_EQ(overlay.geometry().top(), 14);
    EXPECT_EQ(overlay.geometry().width(), 460);
    // QRect counts its right edge as left + width - 1. Centred in 1180, a 460 wide card runs from
    // 360 to 819, and (360 + 819) / 2 is 589 in whole numbers, which is 1180 / 2 - 1.
    EXPECT_EQ(overlay.geometry().center().x(), h.home->width() / 2 - 1);

    // Accepted: the call joins its media room and the card goes.
    QTest::mouseClick(overlay.acceptButton(), Qt::LeftButton);
    // Joining a media room takes more than the token request that settle can follow, so the phase
    // itself is waited for.
    ASSERT_TRUE(waitUntil([&] { return h.app->direct().phase() == CallPhase::active; }));
    h.settle();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.isRinging());
}

TEST(CallOverlay, DecliningOrCancellingEmptiesTheCard) {
    OverlayHub h;
    CallOverlay& overlay = h.open();
    // A peer without names reads "کاربر".
    h.ring(userJson("u1", "", ""));
    EXPECT_EQ(overlay.peerName(), QStringLiteral("کاربر"));
    QTest::mouseClick(overlay.declineButton(), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(h.app->direct().phase(), CallPhase::idle);
    EXPECT_FALSE(overlay.isVisible());

    // This conversation is not in the hub's list, so the outgoing call rests on the object passed
    // in alone.
    Conversation c;
    c.id = QStringLiteral("c2");
    c.otherUser = VellUser::fromJson(userJson("u2", "نیما"));
    h.app->direct().call(c);
    h.settle();
    // The same card comes back after the declined call, so nothing of the earlier one may keep it
    // hidden.
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.statusText(), QStringLiteral("در حال زنگ زدن…"));
    // An outgoing call can only be cancelled: the two answer buttons are gone and not merely
    // hidden.
    EXPECT_EQ(overlay.declineButton(), nullptr);
    EXPECT_EQ(overlay.acceptButton(), nullptr);
    ASSERT_NE(overlay.cancelButton(), nullptr);
    EXPECT_EQ(overlay.cancelButton()->options().tooltip, QStringLiteral("لغو تماس"));
    EXPECT_FALSE(overlay.card()->options().glow.has_value());
    QTest::mouseClick(overlay.cancelButton(), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(h.app->direct().phase(), CallPhase::idle);
    EXPECT_FALSE(overlay.isVisible());
}

}  // namespace
}  // namespace vell::test
