/*
 * Exercises the chat panel as a whole: message list, composer, menus, voice playback, images,
 * uploads and recording. The panel is built with a real controller over a fake backend, and tests
 * swap in fakes for the audio player, browser, image loader, picker and confirmation where they
 * need them. Most tests hold or queue a page of messages, release it, drain the event loop and
 * then compare the panel's state with what the fake recorded. The backend pointer follows the
 * newest chat, so after a switch it refers to the new chat's fake. Geometry is asked of the rows
 * and mirrored, because the host runs right to left.
 */
#include "features/chat/chat_panel.h"

#include "features/chat/chat_composer.h"
#include "ui/popup_menu.h"
#include "ui/text_area.h"

#include "ui/buttons.h"
#include "ui/kit.h"
#include "ui/painted_list.h"
#include "ui/palette_scope.h"

#include "features/chat/chat_dialogs.h"
#include "features/chat/chat_media.h"
#include "ui/round_icon_button.h"

#include "support/chat_fixture.h"
#include "support/fake_audio_player.h"
#include "support/fake_browser.h"
#include "support/renders.h"
#include "support/themed_host.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QJsonObject>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QPainter>
#include <QVBoxLayout>

namespace vell::test {
namespace {

// A fixed UTC instant, so message times do not depend on the day or the time zone in which the
// tests run.
const QDateTime base = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

VellUser person(const QString& id, const QString& name) {
    VellUser u;
    u.id = id;
    u.displayName = name;
    return u;
}

// Messages n .. m-1, each from alternating senders ten minutes apart, so every row starts a group.
std::vector<ChatMessage> history(int from, int to) {
    std::vector<ChatMessage> out;
    for (int i = from; i < to; ++i) {
        ChatMessage m;
        // The id repeats the number, so message 3 is m3. The list uses the same id as its row key,
        // which is why tests can ask for rowRect of m3 directly.
        m.id = QStringLiteral("m%1").arg(i);
        // Odd numbers are the user's own messages and even ones the other person's. In history(0,
        // 4) that makes m1 and m3 editable and leaves m0 and m2 as someone else's.
        m.senderId = i % 2 ? QStringLiteral("me") : QStringLiteral("you");
        m.sender = person(m.senderId, i % 2 ? QStringLiteral("من") : QStringLiteral("سارا"));
        m.createdAt = base.addSecs(600 * i);
        m.body = QStringLiteral("پیام شمارهٔ %1 در گفتگو").arg(i);
        out.push_back(m);
    }
    return out;
}

// Owns one host window and the panel in it, and supplies the options, controller factory and
// render helper the tests share. What the panel asks for from outside, such as a backend or a
// confirmation, is recorded in the fields at the end.
class ChatPanelTest : public ChatFixture {
protected:
    void TearDown() override {
        // The panel goes first: it is also a child of the host, which would delete it as well if
        // the host went first. Events are drained before the base class tears down, so work still
        // queued by either does not outlive the fixture's session and controller parts.
        panel.reset();
        host.reset();
        drainEvents();
        ChatFixture::TearDown();
    }

    // A panel over a fake backend of `key`; `prepare` queues or holds its pages.
    void open(const QString& key = QStringLiteral("direct/c1"),
              std::function<void(FakeChatBackend&)> prepare = {}) {
        // The host is made anew and set to right to left before the panel exists, so the panel is
        // laid out in that direction from the start.
        host = std::make_unique<ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel.reset(new ChatPanel(session, controllerFactory(), options(key, std::move(prepare)), host.get()));
        layout->addWidget(panel.get());
        // Stands in for the confirmation dialog: it notes whether the deletion was for both sides
        // and answers at once with confirmAnswer, so no window has to be clicked.
        panel->setConfirmDelete([this](QWidget*, bool forBoth) -> QCoro::Task<bool> {
            asked.push_back(forBoth);
            co_return confirmAnswer;
        });
        // The scroll distances and the sampled point (240, 250) used by the paging test rely on
        // this size: the point is at half the width and well inside the list.
        host->resize(480, 560);
        host->show();
        drainEvents();
    }

    ChatPanelOptions options(const QString& key, std::function<void(FakeChatBackend&)> prepare = {}) {
        ChatPanelOptions o;
        o.chatKey = key;
        // Runs when the panel wants a backend, not when the options are built. Building options
        // for the same chat therefore leaves backendsMade unchanged, which one test relies on.
        o.makeBackend = [this, key, prepare = std::move(prepare)] {
            auto fake = std::make_unique<FakeChatBackend>();
            fake->key = key;
            // Ownership passes to the caller through the returned unique_ptr; the fixture keeps a
            // plain pointer for inspection. It is valid only as long as the panel keeps that chat,
            // and the next call overwrites it.
            backend = fake.get();
            ++backendsMade;
            // Runs before the backend is handed over, so a test can hold the first page before
            // anything asks for it.
            if (prepare) prepare(*fake);
            return std::unique_ptr<ChatBackend>(std::move(fake));
        };
        o.header = [](QWidget* parent) {
            // A plain widget of fixed height in place of a real header; the list simply gets the
            // remaining space.
            auto* header = new QWidget(parent);
            header->setFixedHeight(48);
            return header;
        };
        o.peerName = QStringLiteral("سارا");
        return o;
    }

    ChatPanel::MakeController controllerFactory() {
        return [this](std::unique_ptr<ChatBackend> b, ChatController::SentCallback onSent) {
            // Passes the fixture's own clock and recorder, which is what lets tests advance a
            // recording by whole seconds and feed in sound levels. The recorder is looked up when
            // it is needed and not when the controller is made.
            return std::make_unique<ChatController>(api, std::move(b), session, std::move(onSent), clock,
                                                    [this] { return recorder; }, keptVoices);
        };
    }

    // Opens with a first page of `messages`.
    void openWith(std::vector<ChatMessage> messages, const QString& key = QStringLiteral("direct/c1")) {
        // A handle to the page that the fake holds back. It is filled inside open, when the
        // backend is made, and setValue then delivers the messages as if the service had just
        // replied.
        Completion<std::vector<ChatMessage>> first;
        open(key, [&](FakeChatBackend& b) { first = b.nextPage(); });
        first.setValue(std::move(messages));
        drainEvents();
    }

    PaintedList* list() { return panel->list(); }

    void render(const QString& name) {
        drainEvents();
        // Twice the size in pixels with a matching device pixel ratio, so a host of 480 by 560
        // gives a sharp picture of 960 by 1120 while the layout stays the same.
        QImage image(host->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        QColor backing = host->palette().background;
        // The background is made opaque first; a translucent theme colour would otherwise leave
        // the picture see-through.
        backing.setAlpha(255);
        image.fill(backing);
        // DrawChildren without the window background flag: the widget's own backdrop is left out,
        // and the colour filled in above shows instead.
        host->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_FALSE(saveRender(image, name).isEmpty());
    }

    // Declared before the panel, so even without TearDown the members would be destroyed in the
    // right order, panel first.
    std::unique_ptr<ThemedHost> host;
    std::unique_ptr<ChatPanel> panel;
    int backendsMade = 0;
    std::vector<bool> asked;
    bool confirmAnswer = true;
};

// Walks through the four states of the body in turn: loading, error after a failed first page,
// empty after a retry that returns nothing, and the list once a message arrives.
TEST_F(ChatPanelTest, BodyFollowsTheFirstLoad) {
    Completion<std::vector<ChatMessage>> first;
    open(QStringLiteral("direct/c1"), [&](FakeChatBackend& b) { first = b.nextPage(); });
    EXPECT_EQ(panel->body(), ChatPanel::Body::loading);
    first.setException(std::make_exception_ptr(ApiException(QStringLiteral("سرور در دسترس نیست"))));
    drainEvents();
    ASSERT_EQ(panel->body(), ChatPanel::Body::error);
    EXPECT_EQ(panel->errorText(), QStringLiteral("سرور در دسترس نیست"));
    EXPECT_TRUE(panel->retryButton()->isVisible());

    // A retry shows the spinner again, then an empty chat.
    Completion<std::vector<ChatMessage>> second = backend->nextPage();
    QTest::mouseClick(panel->retryButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(panel->body(), ChatPanel::Body::loading);
    second.setValue({});
    drainEvents();
    EXPECT_EQ(panel->body(), ChatPanel::Body::empty);
    EXPECT_EQ(panel->emptyText(), QStringLiteral("هنوز پیامی نیست؛ اولین نفر باش 👋"));

    // The first message shows the list.
    backend->messages.send(history(0, 1)[0]);
    drainEvents();
    EXPECT_EQ(panel->body(), ChatPanel::Body::list);
}

TEST_F(ChatPanelTest, OlderPagesLoadNearTheTopAndKeepTheViewedRow) {
    // Exactly 50 messages, a full page. That is what tells the panel that older ones may exist; 49
    // would end the paging at once.
    openWith(history(50, 100));
    ASSERT_EQ(panel->body(), ChatPanel::Body::list);
    EXPECT_EQ(list()->scrollTop(), list()->scrollMax());  // starts at the newest message
    // The fake logs the skip value of every page request. One entry of 0 means that only the first
    // page has been asked for.
    EXPECT_EQ(backend->pageSkips, (std::vector<int>{0}));

    // Far from the top nothing is asked for.
    Completion<std::vector<ChatMessage>> older = backend->nextPage();
    list()->scrollTo(list()->scrollMax() - 300);
    drainEvents();
    EXPECT_EQ(backend->pageSkips.size(), 1u);

    // Within 200 px of the oldest end: one older page, with a spinner row above the oldest
    // message; further scrolling meanwhile asks for nothing more.
    list()->scrollTo(150);
    drainEvents();
    // The second request skips 50, the number of messages already loaded.
    ASSERT_EQ(backend->pageSkips, (std::vector<int>{0, 50}));
    EXPECT_TRUE(panel->olderSpinnerShown());
    list()->scrollTo(100);
    list()->scrollTo(20);
    drainEvents();
    EXPECT_EQ(backend->pageSkips.size(), 2u);

    // Takes whichever row lies near the middle of the view as the one being read.
    const QString viewed = list()->keyAt(QPoint(240, 250));
    ASSERT_FALSE(viewed.isEmpty());
    const QRect before = list()->rowRect(viewed);
    older.setValue(history(20, 50));
    drainEvents();
    EXPECT_FALSE(panel->olderSpinnerShown());
    // rowRect is relative to the visible list. Thirty rows were added above and the spinner row
    // went away, so an unchanged rectangle means that the scroll position was moved by the same
    // height.
    EXPECT_EQ(list()->rowRect(viewed), before);
    // 50 + 30 messages; a spinner row left behind would make it 81.
    EXPECT_EQ(panel->rows().rowCount(), 80);

    // That page held fewer than 50: no older page exists, and none is asked for.
    list()->scrollTo(0);
    drainEvents();
    EXPECT_EQ(backend->pageSkips.size(), 2u);
}

// 30 is less than a full page of 50, so there is nothing older to fetch even with the list at its
// very top.
TEST_F(ChatPanelTest, AFirstPageOfFewerThanFiftyNeverPages) {
    openWith(history(0, 30));
    list()->scrollTo(0);
    drainEvents();
    EXPECT_EQ(backend->pageSkips, (std::vector<int>{0}));
    EXPECT_FALSE(panel->olderSpinnerShown());
}

TEST_F(ChatPanelTest, NewMessagesScrollIntoViewOnlyNearTheBottom) {
    openWith(history(50, 100));
    struct Case {
        int fromBottom;
        bool follows;
    };
    int next = 100;
    // The middle case leaves the list 500 px up, and the last one scrolls back to the bottom
    // first. Message numbers keep rising over the cases: m100, m101, m102.
    for (const Case c : {Case{100, true}, Case{500, false}, Case{0, true}}) {
        list()->scrollTo(list()->scrollMax() - c.fromBottom);
        drainEvents();
        // Noted after the scroll has settled and before the message arrives, as the value that
        // must not change when the list does not follow.
        const int top = list()->scrollTop();
        backend->messages.send(history(next, next + 1)[0]);
        drainEvents();
        const QString key = QStringLiteral("m%1").arg(next++);
        if (c.follows) {
            // The list may glide to the new end, so the condition is polled for up to two seconds
            // and not checked once.
            QTRY_COMPARE_WITH_TIMEOUT(list()->scrollTop(), list()->scrollMax(), 2000);
            ASSERT_EQ(panel->rows().rows().back().message->id, key);
            // QRect's bottom is the last pixel inside, so one is added before it is compared with
            // the height: a row ending exactly at the lower edge of a 400 px list has bottom 399.
            EXPECT_EQ(list()->rowRect(key).bottom() + 1, list()->height()) << c.fromBottom;
        } else {
            // To show that nothing moves, the test has to give a wrong scroll time to begin;
            // checking at once would pass even if one was about to start.
            QTest::qWait(300);
            EXPECT_EQ(list()->scrollTop(), top) << c.fromBottom;
            EXPECT_GT(list()->rowRect(key).top(), list()->height());
        }
    }
}

TEST_F(ChatPanelTest, EditingLoadsTheComposerAndAnEndedEditClearsIt) {
    openWith(history(0, 4));
    // The spies count requests made by the panel, so the test sees each load or clear of the
    // composer separately and not just its final text.
    QSignalSpy text(panel.get(), &ChatPanel::composerTextRequested);
    QSignalSpy focus(panel.get(), &ChatPanel::composerFocusRequested);
    panel->act(QStringLiteral("m3"), MessageAct::edit);
    ASSERT_EQ(text.count(), 1);
    EXPECT_EQ(text.at(0).at(0).toString(), QStringLiteral("پیام شمارهٔ 3 در گفتگو"));
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(panel->editingId(), QStringLiteral("m3"));
    // Other notifications while editing leave the composer alone.
    backend->typing.send({true, QStringLiteral("peer")});
    drainEvents();
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(panel->typingText(), QStringLiteral("سارا در حال نوشتن…"));

    // Ends the edit at the controller and not through the composer. The panel has to notice this
    // itself and ask for an empty text.
    panel->controller().setEditing(std::nullopt);
    ASSERT_EQ(text.count(), 2);
    EXPECT_EQ(text.at(1).at(0).toString(), QString());
    EXPECT_EQ(panel->editingId(), std::nullopt);

    // A reply sets the target and asks for the focus.
    panel->act(QStringLiteral("m0"), MessageAct::reply);
    ASSERT_TRUE(panel->controller().replyTo());
    EXPECT_EQ(panel->controller().replyTo()->id, QStringLiteral("m0"));
    // One focus request came from the edit and one from this reply; ending the edit in between
    // added none.
    EXPECT_EQ(focus.count(), 2);
}

TEST_F(ChatPanelTest, AnotherKeyReplacesTheChatAndTheSameKeyKeepsIt) {
    openWith(history(0, 4));
    panel->act(QStringLiteral("m3"), MessageAct::edit);
    // The address is kept to tell a reused controller from a new one with the same content.
    ChatController* controller = &panel->controller();
    list()->scrollTo(0);
    const int scrolled = list()->scrollTop();

    QSignalSpy text(panel.get(), &ChatPanel::composerTextRequested);
    ChatPanelOptions same = options(QStringLiteral("direct/c1"));
    // Same key with a changed permission: the panel must take in the new option while the
    // controller, backend, edit and scroll position all stay.
    same.canModerate = true;
    panel->setOptions(same);
    EXPECT_EQ(&panel->controller(), controller);
    EXPECT_EQ(backendsMade, 1);
    EXPECT_EQ(text.count(), 0);
    EXPECT_EQ(panel->editingId(), QStringLiteral("m3"));
    EXPECT_EQ(list()->scrollTop(), scrolled);

    panel->setOptions(options(QStringLiteral("room/r2")));
    drainEvents();
    // The changed key is what causes the second backend. From here on the fixture's pointer refers
    // to that one.
    EXPECT_EQ(backendsMade, 2);
    EXPECT_TRUE(panel->rows().rows().empty());  // nothing of the old chat is shown
    ASSERT_GE(text.count(), 1);
    EXPECT_EQ(text.last().at(0).toString(), QString());
    EXPECT_EQ(panel->editingId(), std::nullopt);
    EXPECT_FALSE(panel->isDirect());
    // Read from the new fake, whose log starts empty, so the single 0 is the first page of the new
    // chat.
    EXPECT_EQ(backend->pageSkips, (std::vector<int>{0}));  // the new chat loads its first page
}

TEST_F(ChatPanelTest, DeletingAsksFirstAndFollowsTheChat) {
    openWith(history(0, 4));
    // The return value says whether the message disappears from the list. Here a deletion for both
    // gives false, so a tombstone stays behind, and one for me gives true, so the row goes.
    backend->onRemove = [](const ChatMessage&, bool forBoth) { return !forBoth; };

    // Cancelled: nothing is sent.
    confirmAnswer = false;
    panel->act(QStringLiteral("m3"), MessageAct::deleteAll);
    drainEvents();
    // The question was put, with for both set to true, and the refusal stopped the deletion before
    // the backend was reached.
    EXPECT_EQ(asked, (std::vector<bool>{true}));
    EXPECT_TRUE(backend->removals.empty());

    // For both in a direct chat: the row becomes a tombstone.
    confirmAnswer = true;
    panel->act(QStringLiteral("m3"), MessageAct::deleteAll);
    drainEvents();
    ASSERT_EQ(backend->removals.size(), 1u);
    // A reference into the panel's rows, read at once; the next deletion changes that list.
    const ChatRow& tomb = panel->rows().rows().back();
    EXPECT_EQ(tomb.message->id, QStringLiteral("m3"));
    EXPECT_TRUE(tomb.message->isDeleted());
    EXPECT_FALSE(tomb.flags.alive);
    QStringList labels;
    for (const PopupMenuItem& item : panel->menuItems(QStringLiteral("m3"))) labels << item.label;
    // A tombstone has no text to copy, edit or answer, so the menu shrinks to the one action left.
    EXPECT_EQ(labels, QStringList{QStringLiteral("حذف برای من")});

    // For me: the row leaves the list.
    panel->act(QStringLiteral("m2"), MessageAct::deleteMe);
    drainEvents();
    // Four messages less m2. The tombstone of m3 still counts as a row.
    EXPECT_EQ(panel->rows().rowCount(), 3);

    // A refusal is an error toast and the message stays.
    backend->onRemove = [](const ChatMessage&, bool) -> bool { throw ApiException(QStringLiteral("اجازه نداری")); };
    panel->act(QStringLiteral("m1"), MessageAct::deleteMe);
    drainEvents();
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("اجازه نداری"));
    EXPECT_EQ(Toast::current()->kind(), ToastKind::error);
    // Still three, because m1 stays in place when the backend refuses.
    EXPECT_EQ(panel->rows().rowCount(), 3);
}

TEST_F(ChatPanelTest, DeletingWithoutATokenReportsTheEndedSession) {
    openWith(history(0, 2));
    // Signing out after the chat has opened leaves a working panel without a token, so the
    // deletion is what discovers the ended session.
    runTask(session.signOut());
    panel->act(QStringLiteral("m0"), MessageAct::deleteMe);
    drainEvents();
    EXPECT_TRUE(backend->removals.empty());
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), sessionEndedText());
    EXPECT_EQ(Toast::current()->kind(), ToastKind::error);
}

// The hover buttons fade in while the pointer is over a row that has actions and out after it
// leaves; a row without actions never shows them.
TEST_F(ChatPanelTest, HoverButtonsFadeInAndOutWithThePointer) {
    std::vector<ChatMessage> messages = history(0, 3);
    messages[0].deletedAt = base;  // another's deleted message: nothing to offer in a room
    openWith(messages, QStringLiteral("room/r1"));
    // Sends the move event straight to the list, so the result does not depend on where the real
    // pointer is. The repaint follows because the opacity is read right after it.
    const auto hover = [&](const QString& key) {
        QMouseEvent move(QEvent::MouseMove, QPointF(list()->rowRect(key).center()), list()->mapToGlobal(list()->rowRect(key).center()),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list(), &move);
        list()->repaint();
    };
    hover(QStringLiteral("m2"));
    ASSERT_EQ(list()->overKey(), QStringLiteral("m2"));
    EXPECT_LT(panel->rows().stripOpacity(QStringLiteral("m2")), 1.0) << "fades in, not at once";
    EXPECT_TRUE(waitUntil([&] {
        // Each poll repaints before reading, so the fade can advance even if the window system
        // delivers no paint events to the test.
        list()->repaint();
        return panel->rows().stripOpacity(QStringLiteral("m2")) == 1.0;
    }));

    hover(QStringLiteral("m0"));
    EXPECT_TRUE(waitUntil([&] {
        list()->repaint();
        return panel->rows().stripOpacity(QStringLiteral("m2")) == 0.0;
    })) << "the row left fades out";
    // Three times the fade's length: long enough that buttons wrongly shown on m0 would have
    // become visible by now.
    QTest::qWait(3 * int(st::chat.stripFade.count()));
    list()->repaint();
    EXPECT_EQ(panel->rows().stripOpacity(QStringLiteral("m0")), 0.0) << "no actions, no buttons";

    // Leaving the list altogether sends no further move, so this event alone has to start the fade
    // out.
    QEvent leave(QEvent::Leave);
    hover(QStringLiteral("m1"));
    EXPECT_TRUE(waitUntil([&] { list()->repaint(); return panel->rows().stripOpacity(QStringLiteral("m1")) == 1.0; }));
    QApplication::sendEvent(list(), &leave);
    EXPECT_TRUE(waitUntil([&] { list()->repaint(); return panel->rows().stripOpacity(QStringLiteral("m1")) == 0.0; }));
}

// Dragging across a body selects its text, right to left as it reads, and Ctrl+C copies only the
// selection; a press elsewhere clears it.
TEST_F(ChatPanelTest, DraggingSelectsTextInABodyAndCtrlCCopiesIt) {
    // One right to left body and one left to right body, to check that the selection follows the
    // text's own direction in both.
    std::vector<ChatMessage> messages = history(0, 2);
    messages[0].body = QStringLiteral("سلام دنیای زیبا");
    messages[1].body = QStringLiteral("hello brave world");
    openWith(messages);
    const MessageRows& rows = panel->rows();
    // A point of the body's box as the screen shows it: `along` 0 at the box's screen-left edge.
    const auto at = [&](int index, double along) {
        const QString key = rows.rowKey(index);
        const QRect row = list()->rowRect(key);
        // The rows work in left to right coordinates. Mirroring turns that box into what is on the
        // screen, so the same fraction points at the same visible spot.
        const QRectF box = mirrored(rows.bodyRect(index, row.width()), row.width(), list()->layoutDirection());
        return QPoint(row.left() + int(box.left() + along * box.width()), row.top() + int(box.center().y()));
    };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(list(), Qt::LeftButton, {}, from);
        // Built by hand because a move during a drag has to carry the held left button; the button
        // field itself stays NoButton, as it does for Qt move events.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), list()->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list(), &move);
        QTest::mouseRelease(list(), Qt::LeftButton, {}, to);
        drainEvents();
    };
    const auto copy = [&] {
        // A known text is put on the clipboard first. If Ctrl+C copies nothing, this text comes
        // back, which tells no copy apart from an old copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    };
    const QString persian = *messages[0].body;
    const QString latin = *messages[1].body;
    // Persian reads from the right edge: from there to past its left end is all of it.
    drag(at(0, 0.999), at(0, 0.0));
    EXPECT_EQ(copy(), persian);
    // From the right edge a little way left: the text's first letters.
    const QRect row0 = list()->rowRect(rows.rowKey(0));
    // Measured in the same style as the body, since the box can be wider than the text in it.
    const double persianWidth = measureText(persian, appTextStyle(st::chat.bodySize)).width();
    const QRectF box0 = rows.bodyRect(0, row0.width());
    // Fractions count from the left, so the end point is 1 minus the part to be covered. For a
    // text of 100 px in a box of 300 px that is 1 - 0.45 / 3 = 0.85.
    drag(at(0, 0.999), at(0, 1.0 - 0.45 * persianWidth / box0.width()));
    const QString part = copy();
    EXPECT_FALSE(part.isEmpty());
    EXPECT_LT(part.size(), persian.size());
    // A prefix, and not just any part, proves that the drag from the right edge began at the first
    // letter.
    EXPECT_TRUE(persian.startsWith(part)) << part.toStdString();
    // Latin sits at the start edge too, and reads left to right from its own left end.
    const double latinWidth = measureText(latin, appTextStyle(st::chat.bodySize)).width();
    const QRectF box1 = rows.bodyRect(1, row0.width());
    // The Latin text hugs the right edge as well, so its left end is 1 minus its share of the box:
    // 100 px in a box of 300 px begins at about 0.667.
    const double latinLeft = 1.0 - latinWidth / box1.width();
    // The small offset puts the press just inside the first letter, and the drag then runs right,
    // the way Latin is read.
    drag(at(1, latinLeft + 0.002), at(1, 0.999));
    EXPECT_EQ(copy(), latin);
    drag(at(1, latinLeft + 0.002), at(1, latinLeft + 0.55 * latinWidth / box1.width()));
    EXPECT_TRUE(latin.startsWith(copy()));
    EXPECT_EQ(rows.selectionKey(), QStringLiteral("m1"));
    render(QStringLiteral("chat_selection"));

    // A press outside every body clears it; Ctrl+C then leaves the clipboard alone.
    QTest::mouseClick(list(), Qt::LeftButton, {}, QPoint(list()->width() / 2, 2));
    EXPECT_TRUE(rows.selectionKey().isEmpty());
    EXPECT_EQ(copy(), QStringLiteral("before"));
}

TEST_F(ChatPanelTest, MenuOpensAtThePointerAndUnderTheMoreButton) {
    openWith(history(0, 4));
    const QRect row = list()->rowRect(QStringLiteral("m3"));
    const QPoint inside = row.center();
    // The pointer is moved there first, so the row is already the hovered one when the right
    // button goes down.
    QTest::mouseMove(list(), inside);
    QTest::mousePress(list(), Qt::RightButton, {}, inside);
    QTest::mouseRelease(list(), Qt::RightButton, {}, inside);
    drainEvents();
    ASSERT_NE(PopupMenu::current(), nullptr);
    QStringList labels;
    for (const PopupMenuItem& item : PopupMenu::current()->items()) labels << item.label;
    // All five entries appear because m3 is the user's own text in a direct chat; the order
    // matters for choosing by index below.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("پاسخ"), QStringLiteral("ویرایش"), QStringLiteral("کپی متن"),
                                   QStringLiteral("حذف برای من"), QStringLiteral("حذف برای هر دو نفر")}));
    EXPECT_EQ(list()->menuKey(), QStringLiteral("m3"));

    // Copy puts the body on the clipboard and says so.
    PopupMenu::current()->choose(2);
    drainEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("پیام شمارهٔ 3 در گفتگو"));
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("متن کپی شد"));

    // The more button (at the left edge in right to left) opens the same menu below itself.
    const QRectF more = mirrored(panel->rows().areaRect(int(panel->rows().rowCount()) - 1, message_area::more, row.width()),
                                 row.width(), Qt::RightToLeft);
    // The area is relative to its row, so the row's corner is added to get a point in the list.
    const QPoint button = row.topLeft() + more.center().toPoint();
    QTest::mouseMove(list(), button);
    QTest::mouseClick(list(), Qt::LeftButton, {}, button);
    drainEvents();
    ASSERT_NE(PopupMenu::current(), nullptr);
    EXPECT_EQ(PopupMenu::current()->items().size(), 5u);
    EXPECT_EQ(list()->menuKey(), QStringLiteral("m3"));
    PopupMenu::current()->dismiss();
}

// Checks the function that picks the banner above the input from a message being edited and one
// being answered. With both set the edit wins; with neither there is no banner.
TEST(ComposerBanner, EditFirstThenReplyWithTheirPreviews) {
    ChatMessage text;
    text.id = QStringLiteral("t");
    text.body = QStringLiteral("سلام");
    text.sender = person(QStringLiteral("you"), QStringLiteral("سارا"));
    ChatMessage image = text;
    // The image has no text, and the voice message below is copied from it after this line, so it
    // has none either. Their previews must come from the media type.
    image.body.reset();
    image.mediaType = QStringLiteral("IMAGE");
    image.mediaUrl = QStringLiteral("/media/i.png");
    ChatMessage voice = image;
    voice.mediaType = QStringLiteral("VOICE");
    ChatMessage anonymous = text;
    anonymous.sender.reset();
    struct Case {
        const char* what;
        std::optional<ChatMessage> editing, replyTo;
        std::optional<ComposerBanner> banner;
    };
    const std::vector<Case> cases = {
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"edit wins", text, image, ComposerBanner{true, QStringLiteral("ویرایش پیام"), QStringLiteral("سلام")}},
        {"edit of an image", image, std::nullopt, ComposerBanner{true, QStringLiteral("ویرایش پیام"), QStringLiteral("📷 عکس")}},
        {"edit of a voice", voice, std::nullopt, ComposerBanner{true, QStringLiteral("ویرایش پیام"), QString()}},
        {"reply", std::nullopt, text, ComposerBanner{false, QStringLiteral("پاسخ به سارا"), QStringLiteral("سلام")}},
        {"reply to a voice", std::nullopt, voice, ComposerBanner{false, QStringLiteral("پاسخ به سارا"), QStringLiteral("🎤 پیام صوتی")}},
        {"reply without a sender", std::nullopt, anonymous, ComposerBanner{false, QStringLiteral("پاسخ به پیام"), QStringLiteral("سلام")}},
    };
    // The case name is printed with a failure, as the loop otherwise gives no hint of which row
    // went wrong.
    for (const Case& c : cases) EXPECT_EQ(composerBanner(c.editing, c.replyTo), c.banner) << c.what;
}

TEST_F(ChatPanelTest, ComposerSendsOnEnterAndBreaksLinesOnShiftEnter) {
    openWith(history(0, 2));
    ChatComposer* composer = panel->composer();
    QPlainTextEdit* input = composer->field()->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("salam"));
    // Shift+Enter adds a line break and sends nothing, so both words arrive later in one message.
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, QStringLiteral("donya"));
    EXPECT_EQ(composer->text(), QStringLiteral("salam\ndonya"));
    EXPECT_FALSE(backend->typingSent.empty());  // the user's typing reached the controller
    QTest::keyClick(input, Qt::Key_Return);
    drainEvents();
    ASSERT_EQ(backend->sent.size(), 1u);
    // The draft holds the line break that was typed; the composer is empty by then.
    EXPECT_EQ(backend->sent[0].body, QStringLiteral("salam\ndonya"));
    EXPECT_EQ(composer->text(), QString());

    // Blanks send nothing and are cleared.
    QTest::keyClicks(input, QStringLiteral("   "));
    QTest::keyClick(input, Qt::Key_Return);
    drainEvents();
    // Still one from the earlier send: text made of blanks never reaches the backend.
    EXPECT_EQ(backend->sent.size(), 1u);
    EXPECT_EQ(composer->text(), QString());

    // A refused send is an error toast, and the text comes back into the composer.
    backend->onSend = [](const DirectMessageDraft&) -> std::optional<ChatMessage> {
        throw ApiException(QStringLiteral("ارسال نشد"));
    };
    QTest::keyClicks(input, QStringLiteral("again"));
    QTest::keyClick(input, Qt::Key_Return);
    drainEvents();
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("ارسال نشد"));
    EXPECT_EQ(composer->text(), QStringLiteral("again"));
}

TEST_F(ChatPanelTest, ComposerBannersEditAndReply) {
    openWith(history(0, 4));
    ChatComposer* composer = panel->composer();
    QPlainTextEdit* input = composer->field()->input();

    panel->act(QStringLiteral("m2"), MessageAct::reply);
    ASSERT_TRUE(composer->bannerShown());
    EXPECT_EQ(composer->bannerShown()->title, QStringLiteral("پاسخ به سارا"));
    EXPECT_TRUE(composer->banner()->isVisible());
    // Escape in the input drops the reply target, and the banner disappears with it.
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_FALSE(panel->controller().replyTo());
    EXPECT_FALSE(composer->banner()->isVisible());

    // An edit loads the text; Enter saves it, and the ended edit clears the composer.
    backend->onEdit = [](const ChatMessage& m, const QString& text) {
        return m.copyWith({.body = text, .editedAt = base});
    };
    panel->act(QStringLiteral("m3"), MessageAct::edit);
    drainEvents();
    EXPECT_EQ(composer->text(), QStringLiteral("پیام شمارهٔ 3 در گفتگو"));
    EXPECT_EQ(composer->bannerShown()->title, QStringLiteral("ویرایش پیام"));
    EXPECT_EQ(composer->hint(), QStringLiteral("متن جدید پیام…"));
    // The words land at the end of the loaded text, which shows that the caret was placed there
    // and that nothing was selected and overwritten.
    QTest::keyClicks(input, QStringLiteral(" new"));
    QTest::keyClick(input, Qt::Key_Return);
    drainEvents();
    ASSERT_EQ(backend->edits.size(), 1u);
    EXPECT_EQ(backend->edits[0].second, QStringLiteral("پیام شمارهٔ 3 در گفتگو new"));
    // Saving an edit uses its own call; a new message must not be sent along with it.
    EXPECT_TRUE(backend->sent.empty());
    EXPECT_FALSE(panel->controller().editing());
    EXPECT_EQ(composer->text(), QString());
    EXPECT_EQ(composer->hint(), QStringLiteral("پیام بنویس…"));

    // Escape ends an edit without saving.
    panel->act(QStringLiteral("m3"), MessageAct::edit);
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_FALSE(panel->controller().editing());
    EXPECT_EQ(composer->text(), QString());
    // The count is still 1 from the earlier save, so Escape threw the second edit away.
    EXPECT_EQ(backend->edits.size(), 1u);
}

TEST_F(ChatPanelTest, RendersAConversationRightToLeftOnTwoPalettes) {
    std::vector<ChatMessage> messages;
    const auto add = [&](QString id, QString sender, QString name, int minutes, std::optional<QString> body) -> ChatMessage& {
        ChatMessage m;
        m.id = std::move(id);
        m.senderId = sender;
        m.sender = person(sender, name);
        m.createdAt = base.addSecs(60 * minutes);
        m.body = std::move(body);
        messages.push_back(m);
        return messages.back();
    };
    add("a", "you", QStringLiteral("سارا"), 0, QStringLiteral("سلام! امشب برای بازی Dota 2 آنلاین می‌شی؟ 🎮"));
    add("b", "you", QStringLiteral("سارا"), 1, QStringLiteral("ساعت ۹ شروع می‌کنیم، لینک: https://example.com/room"));
    add("c", "me", QStringLiteral("من"), 8, QStringLiteral("آره حتماً 😄 فقط میکروفونم یه کم مشکل داره"));
    ChatMessage& reply = add("d", "you", QStringLiteral("سارا"), 9, QStringLiteral("اشکالی نداره، با headset امتحان کن"));
    reply.replyToId = QStringLiteral("c");
    reply.replyPreview = QStringLiteral("آره حتماً 😄 فقط میکروفونم یه کم مشکل داره");
    reply.replySenderName = QStringLiteral("من");
    ChatMessage& edited = add("e", "me", QStringLiteral("من"), 20, QStringLiteral("باشه، درستش کردم"));
    edited.editedAt = base.addSecs(60 * 21);
    ChatMessage& gone = add("f", "you", QStringLiteral("سارا"), 30, std::nullopt);
    gone.deletedAt = base.addSecs(60 * 31);
    // Markup typed by a user. It must be shown as those very characters, neither loaded as a
    // picture nor drawn in bold.
    add("g", "me", QStringLiteral("من"), 40, QStringLiteral("<img src=file:///etc/passwd> <b>not bold</b>"));
    ChatMessage& picture = add("h", "you", QStringLiteral("سارا"), 50, QStringLiteral("اینم اسکرین‌شات 📷"));
    picture.mediaType = QStringLiteral("IMAGE");
    picture.mediaUrl = QStringLiteral("/media/shot.png");
    ChatMessage& voice = add("i", "me", QStringLiteral("من"), 60, std::nullopt);
    voice.mediaType = QStringLiteral("VOICE");
    voice.mediaUrl = QStringLiteral("/media/voice.wav");
    voice.mediaDurationSec = 14;
    ChatMessage& lost = add("j", "you", QStringLiteral("سارا"), 70, std::nullopt);
    lost.mediaType = QStringLiteral("IMAGE");
    lost.mediaUrl = QStringLiteral("/media/gone.png");

    Completion<std::vector<ChatMessage>> first;
    open(QStringLiteral("direct/c1"), [&](FakeChatBackend& b) { first = b.nextPage(); });
    FakeAudioPlayers players;
    // Player and image loader are replaced while the first page is still held back, so no row can
    // have used the real ones.
    panel->media().setPlayerFactory(players.factory());
    panel->media().setImageLoader([](QUrl url, QSize) -> QCoro::Task<std::optional<QImage>> {
        // No image as the result stands for a failed load, which puts the failed tile into the
        // picture beside the loaded one.
        if (url.path().endsWith(QStringLiteral("gone.png"))) co_return std::nullopt;
        QImage shot(480, 300, QImage::Format_RGB32);
        QPainter p(&shot);
        QLinearGradient g(0, 0, 480, 300);
        g.setColorAt(0, QColor(40, 90, 200));
        g.setColorAt(1, QColor(220, 80, 140));
        p.fillRect(shot.rect(), g);
        co_return shot;
    });
    first.setValue(std::move(messages));
    drainEvents();
    panel->media().voice(voice, panel->rows().mediaAddress(voice))->toggle();
    players.made.back()->reportPosition(5200);
    backend->typing.send({true, QStringLiteral("peer")});
    drainEvents();
    ASSERT_EQ(panel->body(), ChatPanel::Body::list);
    // Plain text: the body is shaped exactly as typed.
    EXPECT_EQ(panel->rows().rows()[6].message->body, QStringLiteral("<img src=file:///etc/passwd> <b>not bold</b>"));
    EXPECT_EQ(panel->rows().mediaAddress(*panel->rows().rows()[7].message),
              http.baseUrl() + QStringLiteral("/media/shot.png"));
    // A duration of zero jumps there without gliding, so the position is final before the window
    // grows.
    list()->scrollToBottom(Millis(0));
    drainEvents();
    // Taller than the usual 560, so that more of the conversation fits into the picture.
    host->resize(480, 900);
    drainEvents();
    for (const auto& [theme, name] : {std::pair{ThemeId::official, "chat_panel_official"},
                                      std::pair{ThemeId::greenWhite, "chat_panel_greenWhite"}}) {
        // The same window is switched to the next theme, so the second picture also shows that
        // colours already in use are replaced.
        host->setTheme(theme);
        drainEvents();
        QImage image(host->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        QColor backing = host->palette().background;
        backing.setAlpha(255);
        image.fill(backing);
        host->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_FALSE(saveRender(image, QString::fromLatin1(name)).isEmpty());
    }
}


// A voice message from the other person at the fixed time. The default of 8 seconds is the length
// that the seek test works out its half from.
ChatMessage voiceMessage(const QString& id, const QString& url, std::optional<int> seconds = 8) {
    ChatMessage m;
    m.id = id;
    m.senderId = QStringLiteral("you");
    m.sender = person(m.senderId, QStringLiteral("سارا"));
    m.createdAt = base;
    m.mediaType = QStringLiteral("VOICE");
    m.mediaUrl = url;
    m.mediaDurationSec = seconds;
    return m;
}

// Clicks inside the row's media box, at `fraction` across it from its screen-left edge.
void clickMedia(PaintedList* list, const MessageRows& rows, const QString& key, QPointF inBox) {
    // The point given is in pixels from the box's top left corner on the screen. A key that is not
    // found leaves -1, and the ASSERT then leaves this helper only, not the test that called it.
    int index = -1;
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.rowKey(i) == key) index = i;
    ASSERT_GE(index, 0);
    const QRect row = list->rowRect(key);
    // Mirrored from the rows' left to right coordinates to the visible place, so callers can think
    // in screen positions.
    const QRectF box = mirrored(rows.mediaRect(index, row.width()), row.width(), list->layoutDirection());
    QTest::mouseClick(list, Qt::LeftButton, {}, row.topLeft() + (box.topLeft() + inBox).toPoint());
    drainEvents();
}

TEST_F(ChatPanelTest, VoiceBubblesPlayOneAtATimeAndAFailedOneOpensOnlyWebAddresses) {
    FakeAudioPlayers players;
    FakeBrowser browser;
    Completion<std::vector<ChatMessage>> first;
    open(QStringLiteral("direct/c1"), [&](FakeChatBackend& b) { first = b.nextPage(); });
    // Set before the held page is released, so the first click on a bubble already gets a fake
    // player.
    panel->media().setPlayerFactory(players.factory());
    panel->setBrowser(browser);
    first.setValue({voiceMessage(QStringLiteral("v1"), QStringLiteral("/media/a.wav")),
                    voiceMessage(QStringLiteral("v2"), QStringLiteral("/media/b.wav"))});
    drainEvents();
    const MessageRows& rows = panel->rows();
    const QRectF box = rows.mediaRect(0, list()->width());
    // The play button sits at the bubble's start: right to left it is at the box's right.
    const QPointF play(box.width() - st::chat.voicePadding - st::chat.voiceButton / 2, box.height() / 2);

    clickMedia(list(), rows, QStringLiteral("v1"), play);
    ASSERT_EQ(players.made.size(), 1u);
    // The message holds only a path; the player must be given the full address, with the service's
    // base in front.
    EXPECT_EQ(players.made[0]->calls.first(), QStringLiteral("play ") + http.baseUrl() + QStringLiteral("/media/a.wav"));
    clickMedia(list(), rows, QStringLiteral("v2"), play);
    ASSERT_EQ(players.made.size(), 2u);
    // Starting the second message pauses the first and keeps its player, so that it could be
    // resumed.
    EXPECT_EQ(panel->media().findVoice(QStringLiteral("v1"))->playerState(), PlayerState::paused);
    EXPECT_TRUE(panel->media().findVoice(QStringLiteral("v2"))->playing());

    // The wave: a click at its middle, on screen, seeks to half of the message.
    const QRectF wave = rows.waveRect(box);
    // The wave's middle is measured from the box's left and then flipped: in a box 240 px wide, a
    // middle at 140 lies at 100 on the screen.
    const double mirroredMiddle = box.width() - (wave.center().x() - box.left());
    clickMedia(list(), rows, QStringLiteral("v2"), QPointF(mirroredMiddle, box.height() / 2));
    const QString seek = players.made[1]->calls.last();
    ASSERT_TRUE(seek.startsWith(QStringLiteral("seek "))) << seek.toStdString();
    // The log entry reads seek and then milliseconds, and the number starts at character 5. The
    // margin of 80 allows for rounding the click to a whole pixel.
    EXPECT_NEAR(seek.mid(5).toInt(), 4000, 80) << "half of 8 s, within a pixel of the wave";

    // A message that cannot be played offers the browser, for web addresses only.
    players.made[0]->failed();
    drainEvents();
    EXPECT_TRUE(panel->media().findVoice(QStringLiteral("v1"))->failed());
    // With the message failed, the middle of the bubble is no longer a place to seek; a click
    // there goes to the browser.
    clickMedia(list(), rows, QStringLiteral("v1"), QPointF(box.width() / 2, box.height() / 2));
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0].toString(), http.baseUrl() + QStringLiteral("/media/a.wav"));

    // The chat's players end with the chat.
    QObject watcher;
    bool released = false;
    QObject::connect(players.made[1], &QObject::destroyed, &watcher, [&] { released = true; });
    // Another key replaces the chat, and the player has to be gone by the time this returns,
    // without events being processed.
    panel->setOptions(options(QStringLiteral("direct/c2")));
    EXPECT_TRUE(released);
    EXPECT_EQ(VoiceBubble::current(), nullptr);
}

// A playing voice message whose row scrolls far out of view ends with its row, as a discarded
// row does; a short scroll keeps it playing, and back in view it shows stopped, from the start.
TEST_F(ChatPanelTest, AVoiceMessageScrolledFarOutOfViewEndsWithItsRow) {
    FakeAudioPlayers players;
    Completion<std::vector<ChatMessage>> first;
    open(QStringLiteral("direct/c1"), [&](FakeChatBackend& b) { first = b.nextPage(); });
    panel->media().setPlayerFactory(players.factory());
    // Forty text rows above the voice message make the list tall enough to scroll it far out of
    // view.
    std::vector<ChatMessage> messages = history(0, 40);
    messages.push_back(voiceMessage(QStringLiteral("v1"), QStringLiteral("/media/a.wav")));
    first.setValue(std::move(messages));
    drainEvents();
    const MessageRows& rows = panel->rows();
    const QRectF box = rows.mediaRect(rows.rowCount() - 1, list()->width());
    clickMedia(list(), rows, QStringLiteral("v1"), QPointF(box.width() - st::chat.voicePadding - st::chat.voiceButton / 2, box.height() / 2));
    ASSERT_EQ(players.made.size(), 1u);
    // Moves playback to 3 seconds, so that the 0 expected at the end can only come from a fresh
    // start.
    players.made[0]->reportPosition(3000);
    drainEvents();

    // 120 px up from the bottom: a short scroll, after which the message has to go on playing.
    list()->scrollTo(list()->scrollMax() - 120);
    drainEvents();
    ASSERT_NE(panel->media().findVoice(QStringLiteral("v1")), nullptr) << "still near the view";
    EXPECT_TRUE(panel->media().findVoice(QStringLiteral("v1"))->playing());

    QObject watcher;
    bool released = false;
    QObject::connect(players.made[0], &QObject::destroyed, &watcher, [&] { released = true; });
    list()->scrollTo(0);
    drainEvents();
    // Releasing the player is what stops the sound; hiding the row alone would leave it playing
    // with nothing on screen to stop it.
    EXPECT_TRUE(released) << "the player ends with the discarded row";
    EXPECT_EQ(panel->media().findVoice(QStringLiteral("v1")), nullptr);
    EXPECT_EQ(VoiceBubble::current(), nullptr);

    list()->scrollToBottom(Millis(0));
    drainEvents();
    clickMedia(list(), rows, QStringLiteral("v1"), QPointF(box.width() - st::chat.voicePadding - st::chat.voiceButton / 2, box.height() / 2));
    // The list of players made only grows, so the second entry is the new player while the first
    // belongs to the one already destroyed.
    ASSERT_EQ(players.made.size(), 2u) << "the first player is gone; a new one plays from the start";
    EXPECT_EQ(players.made[1]->calls.first(), QStringLiteral("play ") + http.baseUrl() + QStringLiteral("/media/a.wav"));
    EXPECT_EQ(panel->media().findVoice(QStringLiteral("v1"))->positionMs(), 0);
}

TEST_F(ChatPanelTest, AFailedVoiceMessageWithAnOddSchemeIsNotOpened) {
    FakeAudioPlayers players;
    // Makes the next player fail as soon as it is used, so the first click below already leads to
    // the failed state.
    players.failNext = true;
    FakeBrowser browser;
    Completion<std::vector<ChatMessage>> first;
    open(QStringLiteral("direct/c1"), [&](FakeChatBackend& b) { first = b.nextPage(); });
    panel->media().setPlayerFactory(players.factory());
    panel->setBrowser(browser);
    // The scheme begins with the letters http but is a different one. A check of the first four
    // letters would let it through; only an exact comparison refuses it.
    first.setValue({voiceMessage(QStringLiteral("v1"), QStringLiteral("httpx://evil/a.wav"))});
    drainEvents();
    const QRectF box = panel->rows().mediaRect(0, list()->width());
    const QPointF play(box.width() - st::chat.voicePadding - st::chat.voiceButton / 2, box.height() / 2);
    clickMedia(list(), panel->rows(), QStringLiteral("v1"), play);
    ASSERT_TRUE(panel->media().findVoice(QStringLiteral("v1"))->failed());
    // The first click tried to play and failed; this second one is the click that would open a web
    // address.
    clickMedia(list(), panel->rows(), QStringLiteral("v1"), play);
    EXPECT_TRUE(browser.opened.empty());
}

TEST_F(ChatPanelTest, ImageClickOpensTheViewerOnlyOnceLoaded) {
    Completion<std::vector<ChatMessage>> first;
    open(QStringLiteral("direct/c1"), [&](FakeChatBackend& b) { first = b.nextPage(); });
    std::vector<QString> viewed;
    panel->setImageViewer([&](QWidget*, const QString& url) { viewed.push_back(url); });
    std::optional<Completion<std::optional<QImage>>> pending;
    pending.emplace();
    // A copy that shares the pending result, so setting the value here answers the loader that is
    // waiting on it.
    Completion<std::optional<QImage>> answer = *pending;
    panel->media().setImageLoader([answer](QUrl, QSize) -> QCoro::Task<std::optional<QImage>> {
        // Copied into the coroutine's own frame before it waits, since the lambda that holds the
        // capture may be gone when it resumes.
        Completion<std::optional<QImage>> wait = answer;
        co_return co_await wait;
    });
    ChatMessage m = history(0, 1)[0];
    m.mediaType = QStringLiteral("IMAGE");
    m.mediaUrl = QStringLiteral("/media/p.png");
    first.setValue({m});
    drainEvents();
    const QRectF loading = panel->rows().mediaRect(0, list()->width());
    // The placeholder's size while the real one is unknown.
    EXPECT_EQ(loading.size(), QSizeF(220, 140));
    clickMedia(list(), panel->rows(), m.id, loading.center() - loading.topLeft());
    EXPECT_TRUE(viewed.empty()) << "nothing to open while it loads";
    // The load finishes with a picture of another size, which forces the row to be laid out again.
    answer.setValue(QImage(300, 200, QImage::Format_RGB32));
    drainEvents();
    const QRectF loaded = panel->rows().mediaRect(0, list()->width());
    // The picture is small enough to be shown at its own size, without scaling.
    EXPECT_EQ(loaded.size(), QSizeF(300, 200));
    EXPECT_EQ(list()->rowRect(m.id).height(), panel->rows().rowHeight(0, list()->rowRect(m.id).width()))
        << "the row was measured again for the picture";
    clickMedia(list(), panel->rows(), m.id, loaded.center() - loaded.topLeft());
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0], http.baseUrl() + QStringLiteral("/media/p.png"));
}

TEST_F(ChatPanelTest, SenderAvatarsLoadThroughTheNetworkLoaderAndFallBackToTheLetter) {
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    QByteArray png;
    QBuffer buffer(&png);
    // The picture is encoded in memory, so the test needs no file and the real decoding path is
    // still used.
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    http.on("GET", "/media/face.png", ScriptedReply{.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = png});
    std::vector<ChatMessage> messages = history(0, 2);
    messages[0].sender->avatarUrl = QStringLiteral("/media/face.png");
    // The second sender's address names a local file. It must not be read; the letter tile has to
    // stay.
    messages[1].sender->avatarUrl = QStringLiteral("file:///etc/passwd");
    openWith(messages);
    const QString face = http.baseUrl() + QStringLiteral("/media/face.png");
    ASSERT_TRUE(waitUntil([&] {
        // Repainting in the poll keeps the list asking for its avatars while the reply is on its
        // way.
        list()->repaint();
        return panel->media().avatar(face, 64).state == ChatMedia::ImageState::loaded;
    }));
    drainEvents();
    const auto centre = [&](const QString& key) {
        const QRect row = list()->rowRect(key);
        // The avatar's place in left to right coordinates, built from the same style values as the
        // row, then mirrored to the screen.
        const QRectF avatar = mirrored(QRectF(st::chat.sidePadding, st::chat.groupGap + st::chat.innerPadding,
                                              st::chat.avatarSize, st::chat.avatarSize),
                                       row.width(), list()->layoutDirection());
        return row.topLeft() + avatar.center().toPoint();
    };
    const QImage shown = list()->grab().toImage();
    // The point is in layout units and the picture in pixels, so it is scaled: on a screen with
    // ratio 2, (20, 30) reads pixel (40, 60).
    const QColor first = shown.pixelColor(centre(QStringLiteral("m0")) * shown.devicePixelRatio());
    // Loose limits around the red of 220, 20, 20, because scaling and smoothing may shift the
    // colour slightly.
    EXPECT_GT(first.red(), 180);
    EXPECT_LT(first.green(), 60);
    EXPECT_LT(first.blue(), 60) << "the red picture, not the letter tile";
    const QString odd = panel->rows().avatarAddress(*panel->rows().rows()[1].message);
    ASSERT_TRUE(waitUntil([&] { return panel->media().avatar(odd, 64).state == ChatMedia::ImageState::failed; }))
        << "an address that is no web address loads nothing; the letter stays";
    // One request despite many repaints: the picture is kept and not fetched again.
    EXPECT_EQ(http.countOf("GET", "/media/face.png"), 1);
}

TEST_F(ChatPanelTest, UploadRowShowsBelowTheNewestMessageWithItsProgress) {
    const std::pair<double, QString> percents[] = {
        {0, QStringLiteral("۰٪")}, {0.42, QStringLiteral("۴۲٪")}, {1, QStringLiteral("۱۰۰٪")}};
    for (const auto& [progress, text] : percents) EXPECT_EQ(uploadPercent(progress), text);
    EXPECT_EQ(uploadText(QStringLiteral("VOICE")), QStringLiteral("در حال ارسال پیام صوتی…"));
    EXPECT_EQ(uploadText(QStringLiteral("IMAGE")), QStringLiteral("در حال ارسال عکس…"));

    // An empty chat that starts an upload shows the list with only the upload row.
    ScriptedReply never;
    // The service never replies, which keeps the upload running for as long as the test looks at
    // it.
    never.never = true;
    http.on("POST", "/uploads/room_chat_image", never);
    openWith({});
    ASSERT_EQ(panel->body(), ChatPanel::Body::empty);
    // Started without waiting for it, since this upload would never finish.
    spawn(panel->controller().sendImage(QByteArray("png"), QStringLiteral("a.png"), QString()), "test upload");
    drainEvents();
    EXPECT_EQ(panel->body(), ChatPanel::Body::list);
    ASSERT_EQ(panel->rows().rowCount(), 1);
    // The upload has no message yet, so its row carries a fixed key of its own instead of a
    // message id.
    EXPECT_EQ(panel->rows().rowKey(0), uploadKey);
    // Progress is reported from the event loop, so the test waits for the first value above 0
    // before comparing the row with it.
    ASSERT_TRUE(waitUntil([&] { return panel->controller().uploadProgress() > 0; }));
    EXPECT_DOUBLE_EQ(panel->rows().at(0).uploadProgress, panel->controller().uploadProgress());
    // One upload at a time: both ways of starting another are off until this one ends.
    EXPECT_FALSE(panel->composer()->imageButton()->isEnabled());
    EXPECT_FALSE(panel->composer()->recordButton()->isEnabled());
    EXPECT_EQ(panel->composer()->hint(), QStringLiteral("در حال ارسال…"));
    render(QStringLiteral("chat_upload_row"));
}

TEST_F(ChatPanelTest, ComposerEndButtonFollowsTheTextAndTheEdit) {
    openWith(history(0, 2));
    ChatComposer* composer = panel->composer();
    QPlainTextEdit* input = composer->field()->input();
    input->setFocus();
    EXPECT_EQ(composer->endButton(), composer->recordButton());
    QTest::keyClicks(input, QStringLiteral("   "));
    // The choice goes by the trimmed text, so three spaces count as nothing to send.
    EXPECT_EQ(composer->endButton(), composer->recordButton()) << "blanks offer the record button";
    QTest::keyClicks(input, QStringLiteral("a"));
    EXPECT_EQ(composer->endButton(), composer->sendButton());
    EXPECT_TRUE(composer->imageButton()->isVisibleTo(composer));

    panel->act(QStringLiteral("m1"), MessageAct::edit);
    drainEvents();
    // Clears the text while the edit goes on. With no edit this would bring the record button
    // back.
    composer->setText(QString());
    EXPECT_EQ(composer->endButton(), composer->sendButton()) << "an edit saves even when emptied";
    EXPECT_EQ(composer->sendButton()->options().tooltip, QStringLiteral("ذخیرهٔ ویرایش"));
    // An edit changes only the text, so the button for adding a picture is hidden.
    EXPECT_FALSE(composer->imageButton()->isVisibleTo(composer));
}

TEST_F(ChatPanelTest, RecordingBarFollowsTheRecorderAndCancelSaysNothing) {
    openWith(history(0, 2));
    ChatComposer* composer = panel->composer();
    composer->recordButton()->click();
    drainEvents();
    ASSERT_TRUE(panel->controller().recording());
    EXPECT_TRUE(composer->recordingBar()->isVisibleTo(composer));
    EXPECT_FALSE(composer->field()->isVisibleTo(composer));
    EXPECT_EQ(composer->recordingTime(), QStringLiteral("۰:۰۰"));
    // Levels are in decibels below full scale and are turned into bar heights: 0 becomes 1.0 and
    // -25 becomes 0.5.
    recorder->level(0);
    recorder->level(-25);
    // The clock is moved by hand, so one second of recording passes without any waiting.
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_EQ(composer->recordingTime(), QStringLiteral("۰:۰۱"));
    EXPECT_EQ(composer->liveLevels()->levels(), (std::vector<double>{1.0, 0.5}));
    // Varied heights for the picture: -40, -33, -26, -19, -12, and then from the start again,
    // since 35 % 35 is 0.
    for (int i = 0; i < 14; ++i) recorder->level(-40 + (i * 7) % 35);
    render(QStringLiteral("chat_recording_bar"));

    // Cancelling drops it silently, and the composer's row returns with its text.
    composer->recordingCancel()->click();
    drainEvents();
    EXPECT_FALSE(panel->controller().recording());
    EXPECT_FALSE(composer->recordingBar()->isVisibleTo(composer));
    // Cancelling is the user's own choice, so there is nothing to report.
    EXPECT_EQ(Toast::current(), nullptr);

    // A recording under a second is refused with the controller's text.
    composer->recordButton()->click();
    drainEvents();
    // The clock has not moved since the record button was pressed, so the recording is 0 seconds
    // long.
    composer->recordingSend()->click();
    drainEvents();
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("پیام صوتی خیلی کوتاه بود"));
}

TEST_F(ChatPanelTest, AKeptVoiceMessageIsSentOrDiscardedFromTheComposer) {
    // The upload is refused, which is what makes the controller keep the recording instead of
    // losing it.
    http.on("POST", "/uploads/room_chat_voice", ScriptedReply::json(500, QJsonObject{{"message", "خطای سرور"}}));
    openWith(history(0, 2));
    ChatComposer* composer = panel->composer();
    composer->recordButton()->click();
    drainEvents();
    clock.advance(std::chrono::seconds(3));
    drainEvents();
    composer->recordingSend()->click();
    // Waits for both: the upload must have ended and its error must be on screen, whichever comes
    // first.
    ASSERT_TRUE(waitUntil([&] { return !panel->controller().uploading() && Toast::current(); }));
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("خطای سرور"));
    ASSERT_TRUE(panel->controller().keptVoice());
    EXPECT_TRUE(composer->keptVoiceStrip()->isVisibleTo(composer));
    const QString file = panel->controller().keptVoice()->path;
    EXPECT_TRUE(QFile::exists(file));
    // Closed so that the saved picture shows the strip without a toast over it.
    if (Toast::current()) Toast::current()->close();
    render(QStringLiteral("chat_kept_voice"));

    // Sent again: it goes once the service takes it.
    http.on("POST", "/uploads/room_chat_voice", ScriptedReply::json(200, QJsonObject{{"url", "/media/v.wav"}}));
    composer->keptSend()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->sent.size() == 1 && !panel->controller().uploading(); }));
    EXPECT_FALSE(panel->controller().keptVoice());
    ASSERT_EQ(backend->sent.size(), 1u);
    EXPECT_EQ(backend->sent[0].mediaType, QStringLiteral("VOICE"));
    // Three seconds, as the clock was advanced: the length is kept with the recording and survives
    // the failed attempt.
    EXPECT_EQ(backend->sent[0].mediaDurationSec, 3);
    EXPECT_FALSE(composer->keptVoiceStrip()->isVisibleTo(composer));

    // Discarded: the file goes and nothing is sent.
    http.on("POST", "/uploads/room_chat_voice", ScriptedReply::json(500, QJsonObject{{"message", "خطای سرور"}}));
    composer->recordButton()->click();
    drainEvents();
    clock.advance(std::chrono::seconds(2));
    drainEvents();
    composer->recordingSend()->click();
    ASSERT_TRUE(waitUntil([&] { return panel->controller().keptVoice().has_value() && !panel->controller().uploading(); }));
    // Copied before discarding, since the kept message and its path are gone afterwards.
    const QString second = panel->controller().keptVoice()->path;
    composer->keptDiscard()->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->controller().keptVoice(); }));
    // The recording's file is removed from disk too, not just forgotten by the controller.
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(backend->sent.size(), 1u);
}

TEST_F(ChatPanelTest, PickingAnImagePreviewsItAndSendsItsCaption) {
    http.on("POST", "/uploads/room_chat_image", ScriptedReply::json(200, QJsonObject{{"url", "/media/p.png"}}));
    openWith(history(0, 2));
    // The bytes are only filler: picker and preview are both replaced below, so nothing has to
    // decode them.
    std::optional<PickedImage> picked = PickedImage{QByteArray(2'048'000, 'x'), QStringLiteral("shot.png")};
    std::optional<QString> answer = QStringLiteral("  یه عکس  ");
    std::vector<std::optional<QString>> peers;
    panel->setImagePicker([&]() -> QCoro::Task<std::optional<PickedImage>> { co_return std::optional<PickedImage>(picked); });
    // Stands in for the preview dialog. It returns whatever answer holds at that moment, so the
    // test can switch between cancelling and a caption.
    panel->setImagePreview([&](QWidget*, PickedImage image, std::optional<QString> peer) -> QCoro::Task<std::optional<QString>> {
        EXPECT_EQ(image.bytes.size(), 2'048'000);
        peers.push_back(peer);
        co_return answer;
    });

    // Cancelling the preview uploads nothing.
    answer.reset();
    panel->composer()->imageButton()->click();
    drainEvents();
    EXPECT_EQ(http.countOf("POST", "/uploads/room_chat_image"), 0);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0], QStringLiteral("سارا"));

    answer = QStringLiteral("  یه عکس  ");
    panel->composer()->imageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->sent.size() == 1; }));
    EXPECT_EQ(backend->sent[0].mediaType, QStringLiteral("IMAGE"));
    EXPECT_EQ(backend->sent[0].mediaUrl, QStringLiteral("/media/p.png"));
    // The spaces around the caption are gone: the trimming happens on the way to the backend,
    // after the preview has returned it.
    EXPECT_EQ(backend->sent[0].body, QStringLiteral("یه عکس"));

    // A failed upload and a refusal of the picker are error toasts.
    http.on("POST", "/uploads/room_chat_image", ScriptedReply::json(413, QJsonObject{{"message", "فایل بزرگ است"}}));
    panel->composer()->imageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return Toast::current() != nullptr; }));
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("فایل بزرگ است"));
    EXPECT_EQ(backend->sent.size(), 1u);
    Toast::current()->close();
    drainEvents();
    panel->setImagePicker([]() -> QCoro::Task<std::optional<PickedImage>> {
        throw ApiException(QStringLiteral("این عکس خوانده نشد؛ عکس دیگری امتحان کن"));
        // Never reached, but needed: co_return makes the lambda a coroutine, so the exception is
        // stored in the task and appears when that is awaited, not at the call itself.
        co_return std::nullopt;
    });
    panel->composer()->imageButton()->click();
    drainEvents();
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("این عکس خوانده نشد؛ عکس دیگری امتحان کن"));
}

TEST_F(ChatPanelTest, ImagePreviewShowsItsSizeAndSubmitsTheCaptionOnEnter) {
    // Whole units of 1024 bytes: 2,048,000 / 1024 is exactly 2000, and 1535 / 1024 is about 1.5
    // but still shows as 1.
    EXPECT_EQ(imageSizeLabel(2'048'000), QStringLiteral("۲۰۰۰ کیلوبایت"));
    EXPECT_EQ(imageSizeLabel(1'535), QStringLiteral("۱ کیلوبایت"));
    EXPECT_EQ(imagePreviewTitle(std::nullopt), QStringLiteral("ارسال عکس"));
    EXPECT_EQ(imagePreviewTitle(QStringLiteral("سارا")), QStringLiteral("ارسال عکس برای سارا"));

    openWith(history(0, 1));
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 120));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The outer level tells whether the preview has closed, the inner one whether it gave a
    // caption or was cancelled.
    std::optional<std::optional<QString>> result;
    // Everything comes in as a parameter and nothing is captured, because the coroutine outlives
    // the temporary lambda. The bytes are copied; result is a reference, so it must live until the
    // preview closes.
    spawn([](ChatPanel* panel, QByteArray png, std::optional<std::optional<QString>>& result) -> QCoro::Task<void> {
        PickedImage image{png, QStringLiteral("a.png")};
        std::optional<QString> peer = QStringLiteral("سارا");
        QCoro::Task<std::optional<QString>> showing = showImagePreview(panel, std::move(image), std::move(peer));
        result = co_await std::move(showing);
    }(panel.get(), png, result), "test preview");
    drainEvents();
    // The preview is looked up among the host's children, as the coroutine that opened it hands
    // out no pointer.
    auto* preview = host->findChild<ImagePreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->picture().size(), QSize(320, 200));
    QPlainTextEdit* caption = preview->caption()->input();
    EXPECT_TRUE(caption->hasFocus());
    QTest::keyClicks(caption, QStringLiteral(" my caption "));
    QTest::keyClick(caption, Qt::Key_Return);
    drainEvents();
    ASSERT_TRUE(result.has_value());
    // Spaces are still there at this stage; the preview returns the caption unchanged and leaves
    // trimming to the sending side.
    EXPECT_EQ(*result, QStringLiteral(" my caption ")) << "the caption as typed";
}

}  // namespace
}  // namespace vell::test
