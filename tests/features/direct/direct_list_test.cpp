/*
 * Exercises the list of conversations, its user search and its calls tab through clicks, typed
 * keys and scripted replies. The list reports selections and removals through callbacks, which the
 * hub stores for the tests to compare, and it asks for confirmation through a callback that takes
 * its answers from a queue. The search pause runs on the hub's fake clock, so typing alone starts
 * no request until a test advances the time. Most tests fill the service's fields, open the list,
 * act, settle, and then read the row models rather than the painted pixels; the last two render
 * the rows.
 */
#include "features/direct/direct_list.h"

#include "ui/chips.h"
#include "ui/fields.h"
#include "core/direct_controller.h"
#include "core/session.h"

#include "direct_fixture.h"

#include <QLineEdit>
#include <QTest>

namespace vell::test {
namespace {

using namespace std::chrono_literals;

struct ListHub : DirectHub {
    DirectList* list = nullptr;
    std::vector<Conversation> selected;
    QStringList removed;
    // Runs in step with removed: entry i is the toast that stood when removal i was reported.
    QStringList toastsAtRemoval;
    // Answers for the coming confirmations, first in, first out. With none left the answer is no.
    std::deque<bool> answers;
    QStringList confirmTitles;

    DirectList& open() {
        if (!app) signIn();
        // Passing the hub's own clock is what lets advance control the search pause.
        list = show(new DirectList(*app, {.onSelect = [this](const Conversation& c) { selected.push_back(c); },
                                          .onRemoved =
                                              [this](const QString& id) {
                                                  removed << id;
                                                  toastsAtRemoval << toast();
                                              },
                                          .clock = &clock,
                                          .confirm = [this](QWidget*, QString, QString, QString title)
                                              -> QCoro::Task<bool> {
                                              confirmTitles << title;
                                              // The front is read only when there is one, as
                                              // front() on an empty deque is undefined. A
                                              // confirmation nobody prepared for therefore counts
                                              // as refused, and nothing is deleted or blocked by
                                              // accident.
                                              bool answer = !answers.empty() && answers.front();
                                              if (!answers.empty()) answers.pop_front();
                                              co_return answer;
                                          }}));
        return *list;
    }
    // Sends real key events, so the field sees one edit per letter. Settling does not move the
    // fake clock, and the search pause is still to run afterwards.
    void type(const QString& text) {
        QTest::keyClicks(list->searchField()->input(), text);
        settle();
    }
    // Key clicks add to what the field holds, so it is emptied first.
    void clearAndType(const QString& text) {
        list->searchField()->input()->clear();
        type(text);
    }
    QStringList resultNames() const {
        QStringList names;
        for (const UserRow& row : list->resultRows().rows()) names << row.user.name();
        return names;
    }
    // Returns a reference into the list's current rows. Look the row up again after each change
    // instead of keeping it.
    const ConversationRow& row(const QString& id) const {
        for (const ConversationRow& r : list->conversationRows().rows()) {
            if (r.id == id) return r;
        }
        // Gives the failure path something that outlives the call to refer to. The failure is
        // recorded and the test carries on with a blank row.
        static ConversationRow none;
        ADD_FAILURE() << "no row " << id.toStdString();
        return none;
    }
    // Opens the context menu of a row by its conversation id. The middle of the row is clicked,
    // wherever the row stands at that time.
    void rightClick(const QString& id) {
        QTest::mouseClick(list->conversationList(), Qt::RightButton, {},
                          list->conversationList()->rowRect(id).center());
        settle();
    }
};

// Follows three rows from loading to a live message: one with unread text, one with a blocked user
// who has only a user name, and one whose user has no name at all.
TEST(DirectList, RowsShowPreviewsUnreadCountsBlocksAndTheSelection) {
    ListHub h;
    h.conversations = {
        conversationJson("c1", userJson("u1", "سارا", "sara"), 150, textMessage("m1", "سلام <b>دوست</b>")),
        conversationJson("c2", userJson("u2", "", "kaveh")),
        conversationJson("c3", userJson("u3", "", "")),
    };
    h.blocks = {userJson("u2", "", "kaveh")};
    DirectList& list = h.open();
    ASSERT_EQ(list.body(), DirectList::Body::conversations);
    ASSERT_EQ(list.conversationRows().rows().size(), 3u);
    // The tags must come through as typed letters and not be taken for markup.
    EXPECT_EQ(h.row("c1").preview, QStringLiteral("سلام <b>دوست</b>"));
    EXPECT_EQ(h.row("c1").unread, 150);
    // The display name is missing, so the user name stands in; c3 has neither and gets the general
    // word below.
    EXPECT_EQ(h.row("c2").name, QStringLiteral("kaveh"));
    EXPECT_EQ(h.row("c2").preview, QStringLiteral("گفت‌وگو را شروع کن"));
    // The block list holds users, not conversations, so the row is matched through u2.
    EXPECT_TRUE(h.row("c2").blocked);
    EXPECT_FALSE(h.row("c1").blocked);
    EXPECT_EQ(h.row("c3").name, QStringLiteral("کاربر"));
    // The sum over the rows: 150 + 0 + 0.
    EXPECT_EQ(h.app->direct().unreadTotal(), 150);

    list.setSelectedId(QStringLiteral("c2"));
    EXPECT_TRUE(h.row("c2").selected);
    EXPECT_FALSE(h.row("c1").selected);

    // A tap reports the conversation; the list keeps no selection of its own.
    QTest::mouseClick(list.conversationList(), Qt::LeftButton, {}, list.conversationList()->rowRect("c1").center());
    h.settle();
    ASSERT_EQ(h.selected.size(), 1u);
    EXPECT_EQ(h.selected[0].id, QStringLiteral("c1"));
    // The click was on c1, yet c2 stays selected until the owner calls setSelectedId again.
    EXPECT_TRUE(h.row("c2").selected);

    // A message from the other side updates the row in place.
    ChatMessage incoming;
    incoming.id = QStringLiteral("m9");
    incoming.threadId = QStringLiteral("c3");
    incoming.body = QStringLiteral("تازه");
    // Comes in over the socket, with threadId naming the conversation it belongs to.
    h.app->directSocket().messageNew.send(incoming);
    h.settle();
    // Loaded as c1, c2, c3; the new message lifts c3 from last to first.
    EXPECT_EQ(list.conversationRows().rows()[0].id, QStringLiteral("c3"));
    EXPECT_EQ(h.row("c3").preview, QStringLiteral("تازه"));
    // It had no unread messages, and this one makes 1.
    EXPECT_EQ(h.row("c3").unread, 1);
}

// Both cases end with no rows but differ in the note. Each hub lives in its own block, so the
// first has put the process-wide settings back before the second sets them.
TEST(DirectList, EmptyAndFailedLoads) {
    {
        ListHub h;
        DirectList& list = h.open();
        EXPECT_EQ(list.body(), DirectList::Body::conversationsEmpty);
        EXPECT_EQ(list.noteText(), QStringLiteral("هنوز گفت‌وگویی نداری.\nبالا یک کاربر را جست‌وجو کن و پیام بده."));
    }
    {
        ListHub h;
        // Set before open, because sign-in makes the request. It takes the place of the route the
        // hub registered.
        h.http.on("GET", "/chat/conversations",
                  ScriptedReply::json(503, QJsonObject{{"message", "گفت‌وگوها نیامد"}}));
        DirectList& list = h.open();
        EXPECT_EQ(list.body(), DirectList::Body::conversationsEmpty);
        EXPECT_EQ(list.noteText(), QStringLiteral("گفت‌وگوها نیامد"));
    }
}

// Walks along the 350 ms pause on the fake clock. Each edit starts the pause again, and a reply
// counts only if its text is still the one being searched for.
TEST(DirectList, SearchWaitsForTypingToPauseAndDropsAnOlderReply) {
    ListHub h;
    h.found[QStringLiteral("ni")] = {userJson("u5", "نیما", "nima")};
    h.found[QStringLiteral("nil")] = {userJson("u6", "نیلوفر", "niloofar")};
    DirectList& list = h.open();

    h.type(QStringLiteral("ni"));
    EXPECT_EQ(list.body(), DirectList::Body::searchMessage);  // nothing asked yet
    // One millisecond short of the pause.
    h.advance(349ms);
    EXPECT_TRUE(h.searched.isEmpty());
    h.type(QStringLiteral("l"));
    h.advance(349ms);
    // 698 ms have passed since "ni" but only 349 since the "l", so the second edit must have
    // restarted the wait.
    EXPECT_TRUE(h.searched.isEmpty());
    h.advance(1ms);
    // "ni" was never asked for, because the field had changed before its pause ran out.
    EXPECT_EQ(h.searched, QStringList{QStringLiteral("nil")});
    EXPECT_EQ(list.body(), DirectList::Body::searchResults);
    EXPECT_EQ(h.resultNames(), QStringList{QStringLiteral("نیلوفر")});

    // A slow reply for "ni" arrives after the field moved on to "nil" again: it is dropped.
    h.slowSearch[QStringLiteral("ni")] = 300ms;
    // Takes "nil" back to "ni".
    QTest::keyClick(list.searchField()->input(), Qt::Key_Backspace);
    h.advance(350ms);  // "ni" asked; its reply is on its way
    EXPECT_EQ(list.body(), DirectList::Body::searchResults);  // earlier results stay during a search
    h.type(QStringLiteral("l"));
    h.advance(350ms);
    // The three are "nil", "ni" and "nil" again. Without the third request the dropped reply would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return h.searched.size() == 3; }));
    // The condition never holds, so this waits the full 500 ms, longer than the 300 ms delay of
    // the "ni" reply.
    waitUntil([] { return false; }, 500ms);
    h.settle();
    EXPECT_EQ(h.resultNames(), QStringList{QStringLiteral("نیلوفر")});
    // Dropping the old reply must not leave the search marked as running.
    EXPECT_FALSE(list.searching());
}

TEST(DirectList, TooShortATextStartsNoSearchAndClearsResults) {
    ListHub h;
    h.conversations = {conversationJson("c1", userJson("u1", "سارا"))};
    h.found[QStringLiteral("sa")] = {userJson("u1", "سارا", "sara")};
    DirectList& list = h.open();
    h.type(QStringLiteral("sa"));
    h.advance(350ms);
    // Makes sure there are results to clear.
    ASSERT_EQ(list.body(), DirectList::Body::searchResults);
    // One letter, blanks alone, and one letter between blanks, which is still one after trimming.
    // The two letters of "sa" above were enough.
    for (const char* text : {"s", "  ", " s "}) {
        SCOPED_TRACE(text);
        h.clearAndType(QString::fromLatin1(text));
        // Holds right after typing, before any time has passed: a short text leaves the search at
        // once.
        EXPECT_EQ(list.body(), DirectList::Body::conversations);
        EXPECT_TRUE(list.resultRows().rows().empty());
        // Longer than the 350 ms pause, so a search that had been planned by mistake would be sent
        // and counted below.
        h.advance(400ms);
    }
    // Just the "sa" from the start.
    EXPECT_EQ(h.searched.size(), 1);
}

TEST(DirectList, SearchWithoutASessionEndsWithoutASpinner) {
    ListHub h;
    DirectList& list = h.open();
    // Signed out after the list is open, so the search field is still there to type into.
    runTask(h.app->session().signOut());
    h.type(QStringLiteral("ab"));
    h.advance(350ms);
    // The pause has run out, but without a session no request leaves.
    EXPECT_TRUE(h.searched.isEmpty());
    EXPECT_FALSE(list.searching());
    // The loading state has to end even though no reply will ever come to end it.
    EXPECT_NE(list.body(), DirectList::Body::searchLoading);
    EXPECT_EQ(list.noteText(), QStringLiteral("کاربری پیدا نشد"));
}

TEST(DirectList, AFailedSearchShowsItsMessageUntilTheNextEdit) {
    ListHub h;
    h.searchFailure = 500;
    DirectList& list = h.open();
    h.type(QStringLiteral("ab"));
    h.advance(350ms);
    EXPECT_EQ(list.body(), DirectList::Body::searchMessage);
    EXPECT_EQ(list.noteText(), QStringLiteral("جست‌وجو نشد"));
    EXPECT_FALSE(list.searching());
    // The field now reads "abc" and the clock has not moved, so the edit alone removed the failure
    // text, not a new search.
    h.type(QStringLiteral("c"));
    EXPECT_EQ(list.noteText(), QStringLiteral("کاربری پیدا نشد"));
}

// Starts with no conversations. Clicking a found user posts for a conversation, and the id in the
// reply is what the list then selects.
TEST(DirectList, OpeningAFoundUserSelectsTheirConversation) {
    ListHub h;
    h.found[QStringLiteral("ka")] = {userJson("u3", "کاوه", "kaveh")};
    h.openedId = QStringLiteral("c9");
    DirectList& list = h.open();
    // The service lists the new conversation on the reload that follows.
    h.conversations = {conversationJson("c9", userJson("u3", "کاوه", "kaveh"))};
    h.type(QStringLiteral("ka"));
    h.advance(350ms);
    ASSERT_EQ(list.body(), DirectList::Body::searchResults);
    // Result rows are keyed by user id, conversation rows by conversation id.
    QTest::mouseClick(list.resultList(), Qt::LeftButton, {}, list.resultList()->rowRect("u3").center());
    h.settle();
    ASSERT_EQ(h.selected.size(), 1u);
    EXPECT_EQ(h.selected[0].id, QStringLiteral("c9"));
    EXPECT_EQ(h.selected[0].otherUser.id, QStringLiteral("u3"));
    // Opening a user ends the search: the field is emptied and the conversations come back.
    EXPECT_EQ(list.searchField()->text(), QString());
    EXPECT_EQ(list.body(), DirectList::Body::conversations);
}

TEST(DirectList, AFailedOpenBecomesAToast) {
    // A status of 0 means the service does not refuse, which the second case needs, since the
    // fixture checks the status before the shape.
    struct Case {
        const char* name;
        int status;
        bool wrongShape;
        QString toast;
    };
    const Case cases[] = {
        {"the service refuses", 403, false, QStringLiteral("گفت‌وگو ساخته نشد")},
        // Not an ApiException: still caught, shown as the generic sentence.
        {"a reply of the wrong shape", 0, true, failureMessage(std::make_exception_ptr(std::runtime_error("x")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new hub for each case, so a toast from the one before can't satisfy the check.
        ListHub h;
        h.openFailure = c.status;
        h.openWrongShape = c.wrongShape;
        DirectList& list = h.open();
        VellUser user;
        user.id = QStringLiteral("u3");
        // Called directly and waited for, skipping the search; an id is enough to ask for the
        // conversation.
        runTask(list.openUser(user));
        h.settle();
        // A failed open must not report a selection.
        EXPECT_TRUE(h.selected.empty());
        EXPECT_EQ(h.toast(), c.toast);
        ASSERT_NE(Toast::current(), nullptr);
        EXPECT_EQ(Toast::current()->kind(), ToastKind::error);
    }
}

// Three rounds on the same menu entry: the user says no, the user says yes, and the service
// refuses. Only the second may remove a row and run the callback.
TEST(DirectList, DeletingAConversationAsksThenReportsTheRemovalBeforeItsToast) {
    ListHub h;
    h.conversations = {conversationJson("c1", userJson("u1", "سارا")), conversationJson("c2", userJson("u2", "نیما"))};
    DirectList& list = h.open();

    h.rightClick("c1");
    EXPECT_EQ(DirectHub::menuLabels(), (QStringList{QStringLiteral("پاک کردن گفت‌وگو"), QStringLiteral("بلاک سارا")}));
    // Cancelled: nothing is sent.
    h.answers = {false};
    DirectHub::chooseInMenu(QStringLiteral("پاک کردن گفت‌وگو"));
    h.settle();
    // The question names the peer, so the user can see which conversation is meant.
    EXPECT_EQ(h.confirmTitles, QStringList{QStringLiteral("گفت‌وگو با «سارا» پاک شود؟")});
    EXPECT_EQ(h.http.countOf("DELETE", "/chat/conversations/c1"), 0);
    EXPECT_TRUE(h.removed.isEmpty());

    // The choice used up the first menu, so a new one is opened.
    h.rightClick("c1");
    h.answers = {true};
    DirectHub::chooseInMenu(QStringLiteral("پاک کردن گفت‌وگو"));
    h.settle();
    EXPECT_EQ(h.http.countOf("DELETE", "/chat/conversations/c1"), 1);
    EXPECT_EQ(h.removed, QStringList{QStringLiteral("c1")});
    // Had the toast come first, the copy taken in the callback would already hold this text.
    EXPECT_NE(h.toastsAtRemoval.value(0), QStringLiteral("گفت‌وگو پاک شد"));
    EXPECT_EQ(h.toast(), QStringLiteral("گفت‌وگو پاک شد"));
    ASSERT_EQ(list.conversationRows().rows().size(), 1u);

    // A refusal keeps the row and says why.
    h.deleteFailure = 500;
    h.rightClick("c2");
    h.answers = {true};
    DirectHub::chooseInMenu(QStringLiteral("پاک کردن گفت‌وگو"));
    h.settle();
    EXPECT_EQ(h.toast(), QStringLiteral("پاک نشد"));
    EXPECT_EQ(list.conversationRows().rows().size(), 1u);
    // Still the one removal of c1; the refused delete of c2 did not run the callback.
    EXPECT_EQ(h.removed.size(), 1);
}

TEST(DirectList, BlockingAsksAndUnblockingDoesNot) {
    ListHub h;
    h.conversations = {conversationJson("c1", userJson("u1", "سارا"))};
    DirectList& list = h.open();

    h.rightClick("c1");
    // One answer for the whole test. Had unblocking asked as well, the empty queue would have
    // refused it and the last checks would fail.
    h.answers = {true};
    DirectHub::chooseInMenu(QStringLiteral("بلاک سارا"));
    h.settle();
    EXPECT_EQ(h.confirmTitles, QStringList{QStringLiteral("«سارا» بلاک شود؟")});
    EXPECT_EQ(h.http.countOf("POST", "/blocks/u1"), 1);
    EXPECT_EQ(h.toast(), QStringLiteral("«سارا» بلاک شد"));
    EXPECT_TRUE(h.row("c1").blocked);

    h.rightClick("c1");
    // The second entry changes with the block state, so the same place in the menu now offers the
    // opposite.
    EXPECT_EQ(DirectHub::menuLabels().value(1), QStringLiteral("رفع بلاک سارا"));
    h.blockFailure = 500;
    DirectHub::chooseInMenu(QStringLiteral("رفع بلاک سارا"));
    h.settle();
    EXPECT_EQ(h.toast(), QStringLiteral("بلاک نشد"));
    // The row follows what the service accepted, not what was asked for.
    EXPECT_TRUE(h.row("c1").blocked);

    h.blockFailure = 0;
    h.rightClick("c1");
    DirectHub::chooseInMenu(QStringLiteral("رفع بلاک سارا"));
    h.settle();
    EXPECT_EQ(h.confirmTitles.size(), 1);  // no confirmation for unblocking
    // The refused attempt and the accepted one.
    EXPECT_EQ(h.http.countOf("DELETE", "/blocks/u1"), 2);
    EXPECT_EQ(h.toast(), QStringLiteral("بلاک «سارا» برداشته شد"));
    EXPECT_FALSE(h.row("c1").blocked);
    (void)list;
}

TEST(DirectList, TheCallsTabReloadsAndCallsAgain) {
    ListHub h;
    const QJsonObject sara = userJson("u1", "سارا");
    h.conversations = {conversationJson("c1", sara)};
    // Two entries on purpose: an incoming call that was never answered, and an answered one whose
    // conversation is not in the list.
    h.history = {historyJson("c1", sara, "INCOMING", "RINGING"),
                 historyJson("gone", userJson("u7", "رها"), "OUTGOING", "ANSWERED", 61)};
    DirectList& list = h.open();
    // Sign-in has already loaded the history, so the reload is measured against this count and not
    // against zero.
    const int loads = h.http.countOf("GET", "/calls/history");
    QTest::mouseClick(list.callsChip(), Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(list.callsTab());
    EXPECT_FALSE(list.searchField()->isVisible());
    EXPECT_EQ(h.http.countOf("GET", "/calls/history"), loads + 1);
    ASSERT_EQ(list.body(), DirectList::Body::calls);
    const auto& rows = list.callRows().rows();
    ASSERT_EQ(rows.size(), 2u);
    // The unanswered incoming call is the one that stands out.
    EXPECT_TRUE(rows[0].look.emphasized);
    // 61 seconds is one minute and one second, written with Persian digits.
    EXPECT_EQ(rows[1].look.status, QStringLiteral("خروجی · ۱:۰۱"));
    EXPECT_EQ(list.callRows().areaToolTip(1, call_area::call), QStringLiteral("تماس مجدد"));

    // An entry whose conversation is gone opens with its peer.
    QTest::mouseClick(list.callList(), Qt::LeftButton, {}, list.callList()->rowRect(rows[1].key).topLeft() + QPoint(4, 4));
    h.settle();
    ASSERT_EQ(h.selected.size(), 1u);
    // The list has no such conversation, so the id and the user must both come from the history
    // entry.
    EXPECT_EQ(h.selected[0].id, QStringLiteral("gone"));
    EXPECT_EQ(h.selected[0].otherUser.name(), QStringLiteral("رها"));

    // Calling again from its button: the call starts, and while it rings every button is off.
    const QRect second = list.callList()->rowRect(rows[1].key);
    // callRect works in left-to-right coordinates, so it is flipped within the row's width to
    // reach the button where it is drawn.
    const QRectF button = mirrored(CallRows::callRect(second.width(), second.height()), second.width(), Qt::RightToLeft);
    // The button's rectangle is relative to its row, and the row's corner brings it into the
    // list's coordinates.
    QTest::mouseClick(list.callList(), Qt::LeftButton, {}, second.topLeft() + button.center().toPoint());
    h.settle();
    EXPECT_EQ(h.app->direct().phase(), CallPhase::outgoing);
    EXPECT_EQ(h.app->direct().peer()->name(), QStringLiteral("رها"));
    // An outgoing call makes both rows busy, not just the one that was called.
    for (const CallRow& row : list.callRows().rows()) EXPECT_TRUE(row.busy);
    EXPECT_EQ(list.callRows().areaToolTip(0, call_area::call), QStringLiteral("الان در تماس هستی"));
    // The tooltip still explains the state, but the click is off.
    EXPECT_FALSE(list.callRows().areaClickable(0, call_area::call));
    runTask(h.app->direct().hangUp());
    h.settle();

    // A room call counts as busy too.
    runTask(joinTestCall(h.app->voice()));
    h.settle();
    for (const CallRow& row : list.callRows().rows()) EXPECT_TRUE(row.busy);

    // Back on conversations the field shows again with its text.
    QTest::mouseClick(list.conversationsChip(), Qt::LeftButton);
    h.settle();
    // Nothing was typed in this test, so the search does not take over the body.
    EXPECT_EQ(list.body(), DirectList::Body::conversations);
    EXPECT_TRUE(list.searchField()->isVisible());
}

// Turns the tab on in code; the click on its chip is covered by the test before.
TEST(DirectList, AnEmptyHistoryAndAFailedOne) {
    {
        ListHub h;
        DirectList& list = h.open();
        list.showCallsTab(true);
        h.settle();
        EXPECT_EQ(list.body(), DirectList::Body::callsEmpty);
        EXPECT_EQ(list.noteText(),
                  QStringLiteral("هنوز تماسی نداشته‌ای\nتماس‌های ورودی، خروجی و بی‌پاسخ اینجا می‌آید."));
    }
    {
        ListHub h;
        // Registered before open, so the load at sign-in and the one for the tab both fail.
        h.http.on("GET", "/calls/history", ScriptedReply::json(500, QJsonObject{{"message", "تاریخچه نیامد"}}));
        DirectList& list = h.open();
        list.showCallsTab(true);
        h.settle();
        EXPECT_EQ(list.noteText(), QStringLiteral("تاریخچه نیامد"));
    }
}

}  // namespace
}  // namespace vell::test

namespace vell::test {
namespace {

// Saves a picture per theme for looking at. It checks that the files were written and does not
// compare pixels, so a change in appearance won't fail it.
TEST(DirectList, RendersItsRowsInBothPalettes) {
    ListHub h;
    QJsonObject gone = textMessage("m2", "قدیمی");
    // The mark of a deleted message; its old body is still in the reply.
    gone["deletedAt"] = "2026-03-01T10:05:00Z";
    // A message with media and no text, so its preview can't come from a body.
    QJsonObject picture{{"id", "m3"}, {"senderId", "u3"}, {"createdAt", "2026-03-01T10:00:00Z"},
                        {"mediaType", "IMAGE"}, {"mediaUrl", "/u/p.png"}};
    h.conversations = {
        conversationJson("c1", userJson("u1", "سارا", "sara"), 150, textMessage("m1", "سلام! امشب <b>بازی</b> هست؟")),
        conversationJson("c2", userJson("u2", "", "kaveh"), 0, gone),
        conversationJson("c3", userJson("u3", "نیلوفر با نامی بسیار بلند که جا نمی‌شود"), 2, picture),
        conversationJson("c4", userJson("u4", "رها")),
    };
    h.blocks = {userJson("u2", "", "kaveh")};
    DirectList& list = h.open();
    list.setSelectedId(QStringLiteral("c4"));
    // Narrow, so that the long name of c3 has to be cut short.
    h.host.resize(272, 520);
    h.settle();
    // Puts the pointer over c1, so the picture has a hovered row beside the selected c4.
    QTest::mouseMove(list.conversationList(), list.conversationList()->rowRect("c1").center());
    h.settle();
    for (const auto& [theme, name] : {std::pair{ThemeId::official, "direct_list_official"},
                                      std::pair{ThemeId::greenWhite, "direct_list_greenWhite"}}) {
        h.host.setTheme(theme);
        h.settle();
        // Twice the size in pixels with a ratio of 2: the 272 by 520 window gives a sharp 544 by
        // 1040 image.
        QImage image(h.host.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        QColor backing = h.host.palette().background2;
        // Made opaque so that no transparency is left in the saved picture.
        backing.setAlpha(255);
        image.fill(backing);
        // DrawChildren alone leaves out the host's own background, which is why the image is
        // filled beforehand.
        h.host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_FALSE(saveRender(image, QString::fromLatin1(name)).isEmpty());
    }
    EXPECT_TRUE(h.row("c2").deleted);
}

// A deleted last message's preview is the same sentence a live message could say; only the
// slant of its letters tells them apart.
TEST(DirectList, ADeletedPreviewIsInItalics) {
    ListHub h;
    QJsonObject gone = textMessage("m1", "قدیمی");
    gone["deletedAt"] = "2026-03-01T10:05:00Z";
    // The two peers share a name, and the messages share a time and have nothing unread, so the
    // rows should differ in the slant alone.
    h.conversations = {
        conversationJson("c1", userJson("u1", "سارا"), 0, gone),
        conversationJson("c2", userJson("u2", "سارا"), 0, textMessage("m2", "این پیام حذف شد")),
    };
    DirectList& list = h.open();
    h.host.resize(272, 520);
    h.settle();
    // These two checks give the comparison its meaning: one row is marked deleted, and yet both
    // say the same words.
    ASSERT_TRUE(h.row("c1").deleted);
    ASSERT_EQ(h.row("c1").preview, h.row("c2").preview);
    PaintedList* rows = list.conversationList();
    const QRect first = rows->rowRect("c1");
    const QRect second = rows->rowRect("c2");
    // Images of unequal size would differ whatever was painted in them.
    ASSERT_EQ(first.size(), second.size());
    const QImage deleted = rows->grab(first).toImage();
    const QImage live = rows->grab(second).toImage();
    EXPECT_NE(deleted, live);
}

}  // namespace
}  // namespace vell::test
