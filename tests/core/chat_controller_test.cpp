/*
 * Drives a chat controller with a fake backend, a clock moved by hand and a session, then checks
 * its message list, flags, returned texts and the calls the backend recorded. Each test begins
 * with open(). Page replies are queued as completions, so a test decides when and in what order
 * the answers land. Live events show once the event loop is drained, while typing timers fire when
 * the clock is advanced. Pages, events and send replies all feed one list, which holds a message
 * id once.
 */
#include "support/chat_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

// What a send or a saved edit returns after sign-out.
const QString sessionEnded = QStringLiteral("نشست تمام شده؛ دوباره وارد شو");

// Every message gets the same creation time, so the order seen in the tests can't come from it; it
// comes from the page and from arrival. The default sender is someone else, and "me" is the
// signed-in user.
ChatMessage message(const QString& id, const QString& sender = QStringLiteral("u1"),
                    std::optional<QString> body = QStringLiteral("hi")) {
    ChatMessage m;
    m.id = id;
    m.senderId = sender;
    m.threadId = QStringLiteral("room1");
    m.createdAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    m.body = std::move(body);
    return m;
}

// The caption is kept as the body, so an image without one has no body. That is why a missing body
// means something different here than in a text message.
ChatMessage image(const QString& id, std::optional<QString> caption, const QString& sender = QStringLiteral("me")) {
    ChatMessage m = message(id, sender, std::move(caption));
    m.mediaType = QStringLiteral("IMAGE");
    m.mediaUrl = QStringLiteral("/media/%1.png").arg(id);
    return m;
}

// Messages first..last-1 with ids "m<n>".
std::vector<ChatMessage> range(int first, int last) {
    std::vector<ChatMessage> out;
    for (int i = first; i < last; ++i) out.push_back(message(QStringLiteral("m%1").arg(i)));
    return out;
}

QStringList ids(const std::vector<ChatMessage>& messages) {
    QStringList out;
    for (const auto& m : messages) out << m.id;
    return out;
}

using test::runTask;

class ChatControllerTest : public test::ChatFixture {
protected:
    // Opens the chat; `answerFirstPage` false leaves the first page pending (firstPageDone).
    void open(bool answerFirstPage = true, std::vector<ChatMessage> firstPage = {}) {
        // The first function gets the fake before the chat asks for its first page, so a reply
        // queued there is in time. An empty firstPage queues nothing and leaves the answer to the
        // fake.
        openChat(
            [&](test::FakeChatBackend& fake) {
                // Copies of a completion share one result: answering firstPageDone later answers
                // the page queued here.
                if (!answerFirstPage) firstPageDone = fake.nextPage();
                else if (!firstPage.empty()) fake.nextPage().setValue(firstPage);
            },
            [this](const ChatMessage& m) { sentCallbacks.push_back(m); });
    }

    Completion<std::vector<ChatMessage>> firstPageDone;
    std::vector<ChatMessage> sentCallbacks;
};

// ---- Paging ---------------------------------------------------------------------------------

TEST_F(ChatControllerTest, FirstPageKeepsMessagesThatArrivedDuringTheRequest) {
    open(false);
    EXPECT_TRUE(chat->loading());
    EXPECT_EQ(backend->opens, 1);
    backend->messages.send(message("live"));
    backend->messages.send(message("m49"));  // also in the page: held once
    test::drainEvents();
    ASSERT_EQ(ids(chat->messages()), QStringList({"live", "m49"}));

    // The page brings m0 to m49. Of the two messages already held, m49 is among them and takes its
    // place in the page, while "live" goes behind it, which makes 51.
    firstPageDone.setValue(range(0, 50));
    test::drainEvents();
    EXPECT_FALSE(chat->loading());
    EXPECT_TRUE(chat->hasMore()) << "a full page may have older ones behind it";
    ASSERT_EQ(chat->messages().size(), 51u);
    EXPECT_EQ(chat->messages().front().id, "m0");
    EXPECT_EQ(chat->messages()[49].id, "m49");
    EXPECT_EQ(chat->messages().back().id, "live");
    EXPECT_EQ(backend->pageSkips, std::vector<int>({0}));
}

TEST_F(ChatControllerTest, LoadMorePutsOnlyNewMessagesInFront) {
    open(true, range(50, 100));
    ASSERT_TRUE(chat->hasMore());

    struct Step {
        std::vector<ChatMessage> page;
        int expectedSkip;
        bool hasMore;
        QString first;
        std::size_t size;
    };
    // The second page overlaps the held ones by two; it is still full, so more may follow.
    std::vector<ChatMessage> overlapping = range(2, 50);
    // Now 50 messages long, m2 to m51, the page counts as full although just 48 of them are new.
    // Judging by the new ones would end the paging early and leave m0 and m1 unread.
    overlapping.push_back(message("m50"));
    overlapping.push_back(message("m51"));
    const Step steps[] = {
        {overlapping, 50, true, "m2", 98},
        {range(0, 2), 98, false, "m0", 100},
    };
    for (const Step& step : steps) {
        backend->nextPage().setValue(step.page);
        runTask(chat->loadMore());
        // The skip is the number of messages held, not a page number times 50: 50 at first, then
        // 98 after the overlapping page. The last page has two messages, fewer than 50, so it ends
        // the paging at 100.
        EXPECT_EQ(backend->pageSkips.back(), step.expectedSkip);
        EXPECT_EQ(chat->hasMore(), step.hasMore);
        EXPECT_EQ(chat->messages().front().id, step.first);
        EXPECT_EQ(chat->messages().size(), step.size);
        EXPECT_FALSE(chat->loadingMore());
    }
    EXPECT_EQ(ids(chat->messages()).mid(0, 4), QStringList({"m0", "m1", "m2", "m3"}));
    EXPECT_EQ(ids(chat->messages()).mid(48, 4), QStringList({"m48", "m49", "m50", "m51"}));
    // No more pages: nothing is asked.
    runTask(chat->loadMore());
    EXPECT_EQ(backend->pageSkips.size(), 3u);
}

TEST_F(ChatControllerTest, LoadMoreRunsOnceAtATime) {
    open(true, range(50, 100));
    auto pending = backend->nextPage();
    Completion<void> first;
    // Starts the task without waiting for it, so the test can go on while the page is still out;
    // `first` reports when it ends.
    detail::feed(chat->loadMore(), first);
    EXPECT_TRUE(chat->loadingMore());
    ASSERT_TRUE(test::waitUntil([&] { return backend->pageSkips.size() == 2; }));
    // If this second call waited for the pending page it would not return here, since the page is
    // answered further down.
    runTask(chat->loadMore());  // returns at once
    test::drainEvents();
    EXPECT_EQ(backend->pageSkips.size(), 2u);
    // These 49 messages are one short of a full page, so no more are expected.
    pending.setValue(range(0, 49));
    test::drainEvents();
    EXPECT_TRUE(first.isDone());
    EXPECT_FALSE(chat->hasMore());
}

TEST_F(ChatControllerTest, LoadFailures) {
    open(false);
    backend->messages.send(message("held"));
    test::drainEvents();
    // The failure ends the loading and sets the error, but the message that came in live meanwhile
    // stays on the list.
    firstPageDone.setException(std::make_exception_ptr(ApiException(QStringLiteral("سرور در دسترس نیست"), 503)));
    test::drainEvents();
    EXPECT_EQ(chat->error(), QStringLiteral("سرور در دسترس نیست"));
    EXPECT_EQ(ids(chat->messages()), QStringList({"held"}));
    EXPECT_FALSE(chat->loading());

    // Without a session the load ends quietly and asks nothing.
    chat->dispose();
    runTask(session.signOut());
    // The page queued here is never answered, so loading would stay true if the controller had
    // asked for it.
    open(false);
    EXPECT_FALSE(chat->loading());
    EXPECT_FALSE(chat->error());
    EXPECT_TRUE(backend->pageSkips.empty());
}

TEST_F(ChatControllerTest, OnlyTheNewestOfOverlappingLoadsLands) {
    open(false);
    // Keeps a handle on the first request, to answer it after the second one.
    auto first = firstPageDone;
    auto second = backend->nextPage();
    Completion<void> reload;
    detail::feed(chat->load(), reload);
    ASSERT_TRUE(test::waitUntil([&] { return backend->pageSkips.size() == 2; }));

    // The newer page comes first; the older one, arriving late, must not replace it.
    second.setValue(range(0, 3));
    ASSERT_TRUE(test::waitUntil([&] { return reload.isDone(); }));
    EXPECT_FALSE(chat->loading());
    EXPECT_EQ(ids(chat->messages()), QStringList({"m0", "m1", "m2"}));
    first.setValue(range(10, 60));
    test::drainEvents();
    EXPECT_EQ(ids(chat->messages()), QStringList({"m0", "m1", "m2"}));
    // The newer page had 3 messages. The late one had 50 and would have turned this true, so the
    // flag is guarded along with the list.
    EXPECT_FALSE(chat->hasMore());

    // The other way round: the older answer (here a failure) lands first and changes nothing;
    // loading stays until the newer one is in.
    auto older = backend->nextPage();
    // `reload` is already done from the first half, so it is replaced with a fresh completion
    // before it is used again.
    detail::feed(chat->load(), reload = {});
    auto newer = backend->nextPage();
    Completion<void> latest;
    detail::feed(chat->load(), latest);
    ASSERT_TRUE(test::waitUntil([&] { return backend->pageSkips.size() == 4; }));
    older.setException(std::make_exception_ptr(ApiException(QStringLiteral("دیر رسید"), 503)));
    test::drainEvents();
    EXPECT_TRUE(chat->loading());
    EXPECT_FALSE(chat->error());
    newer.setValue(range(5, 7));
    ASSERT_TRUE(test::waitUntil([&] { return latest.isDone(); }));
    EXPECT_FALSE(chat->loading());
    // A load replaces what was held before it began: m0 to m2 are gone. Only messages that arrive
    // during the request are kept beside the page, as the first paging test shows.
    EXPECT_EQ(ids(chat->messages()), QStringList({"m5", "m6"}));
}

// Replies of the wrong shape or bytes that are not text reach no caller: each operation gives
// the generic sentence, as for a server error.
TEST_F(ChatControllerTest, FailuresOtherThanServerErrorsBecomeText) {
    const QString generic = QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن");
    open(false);
    firstPageDone.setException(std::make_exception_ptr(JsonTypeError(QStringLiteral("messages is not a list"))));
    test::drainEvents();
    EXPECT_FALSE(chat->loading());
    EXPECT_EQ(chat->error(), generic);

    // A full page is needed here, or loadMore would see nothing further to ask for and never reach
    // the failure.
    backend->nextPage().setValue(range(0, 50));
    runTask(chat->load());
    backend->nextPage().setException(std::make_exception_ptr(FormatError(QStringLiteral("not UTF-8"))));
    runTask(chat->loadMore());
    EXPECT_EQ(chat->error(), generic);
    EXPECT_FALSE(chat->loadingMore());
    EXPECT_EQ(chat->messages().size(), 50u);

    backend->onSend = [](const DirectMessageDraft&) -> std::optional<ChatMessage> {
        throw JsonTypeError(QStringLiteral("id is not a text"));
    };
    backend->onEdit = [](const ChatMessage&, const QString&) -> std::optional<ChatMessage> {
        throw FormatError(QStringLiteral("not UTF-8"));
    };
    backend->onRemove = [](const ChatMessage&, bool) -> bool { throw std::runtime_error("unexpected"); };
    // The reply target, and the edit target below, outlive the failure, so the user can try again
    // without choosing the message anew.
    chat->setReplyTo(chat->messages()[0]);
    EXPECT_EQ(runTask(chat->sendText("hello")), generic);
    EXPECT_TRUE(chat->replyTo());
    chat->setEditing(chat->messages()[1]);
    EXPECT_EQ(runTask(chat->saveEdit("changed")), generic);
    EXPECT_TRUE(chat->editing());
    EXPECT_EQ(runTask(chat->deleteMessage(chat->messages()[2], true)), generic);
    // The message is marked only after the backend has agreed, so a failed deletion has nothing to
    // undo.
    EXPECT_FALSE(chat->messages()[2].isDeleted());
}

// ---- Live events ----------------------------------------------------------------------------

TEST_F(ChatControllerTest, NewMessagesAreHeldOnceAndMarkedRead) {
    open();
    // The typist has to be there first, so that the message from the same user can be seen to
    // remove the entry.
    backend->typing.send({true, "u1"});
    test::drainEvents();
    ASSERT_TRUE(chat->typingUsers().contains("u1"));

    backend->messages.send(message("a", "u1"));
    backend->messages.send(message("a", "u1"));
    backend->messages.send(message("b", "me"));
    test::drainEvents();
    EXPECT_EQ(ids(chat->messages()), QStringList({"a", "b"}));
    EXPECT_FALSE(chat->typingUsers().contains("u1")) << "a typist who sent leaves at once";
    // Read is marked for others' messages, not for one's own.
    EXPECT_EQ(backend->markReads, 2);
}

TEST_F(ChatControllerTest, DeletionsAndEdits) {
    open(true, {message("a", "u1", "old"), image("img", QStringLiteral("caption"), "u1"), message("c")});
    chat->setReplyTo(chat->messages()[0]);

    // Unknown ids change nothing and notify nobody.
    const int before = notifications;
    backend->deletedIds.send("nope");
    backend->deletedForBoth.send("nope");
    backend->edited.send(message("nope"));
    test::drainEvents();
    EXPECT_EQ(notifications, before);

    // The edited message's body wins; without an edit time, now is taken.
    ChatMessage edited = message("a", "u1", "new");
    backend->edited.send(edited);
    // The other side cleared the image's caption.
    backend->edited.send(image("img", std::nullopt, "u1"));
    // A text message edit without a body keeps the old text.
    ChatMessage bodiless = message("c", "u1", std::nullopt);
    // An explicit edit time, different from the clock's, shows that a time given in the event is
    // kept.
    bodiless.editedAt = QDateTime(QDate(2024, 3, 2), QTime(9, 0), Qt::UTC);
    backend->edited.send(bodiless);
    test::drainEvents();
    // A missing body is read by kind: for an image it means the caption was cleared, for a text
    // message it means the event left the text out. So "img" loses its caption while "c" keeps
    // "hi".
    EXPECT_EQ(chat->messages()[0].body, QStringLiteral("new"));
    EXPECT_EQ(chat->messages()[0].editedAt, clock.now());
    EXPECT_FALSE(chat->messages()[1].body) << "the cleared caption shows cleared";
    EXPECT_TRUE(chat->messages()[1].isImage());
    EXPECT_EQ(chat->messages()[2].body, QStringLiteral("hi"));
    EXPECT_EQ(chat->messages()[2].editedAt, bodiless.editedAt);

    // Deleted for both: stays as a marker without body or media; targets pointing at it clear.
    chat->setEditing(chat->messages()[1]);
    chat->setReplyTo(chat->messages()[1]);
    backend->deletedForBoth.send("img");
    test::drainEvents();
    // A reference into the controller's list, read here before the removal below changes that
    // list.
    const ChatMessage& marker = chat->messages()[1];
    EXPECT_TRUE(marker.isDeleted());
    EXPECT_FALSE(marker.body);
    EXPECT_FALSE(marker.mediaUrl);
    EXPECT_FALSE(chat->editing());
    EXPECT_FALSE(chat->replyTo());

    // A room deletion takes it off the list and clears the reply target.
    chat->setReplyTo(chat->messages()[0]);
    // Unlike a deletion for both, this leaves no marker behind: "a" goes, while the marker of
    // "img" stays.
    backend->deletedIds.send("a");
    test::drainEvents();
    EXPECT_EQ(ids(chat->messages()), QStringList({"img", "c"}));
    EXPECT_FALSE(chat->replyTo());
}

// ---- Typing ---------------------------------------------------------------------------------

TEST_F(ChatControllerTest, RemoteTypistsExpireAfterSixSeconds) {
    open();
    backend->typing.send({true, "u1"});
    backend->typing.send({true, "me"});  // one's own echo is ignored
    test::drainEvents();
    EXPECT_EQ(chat->typingUsers(), QSet<QString>({"u1"}));

    // The signal at 5 s moves the expiry from 6 s to 11 s. So "u1" is still there at 10 s and gone
    // one second later.
    clock.advance(5s);
    backend->typing.send({true, "u1"});  // restarts the six seconds
    test::drainEvents();
    clock.advance(5s);
    EXPECT_TRUE(chat->typingUsers().contains("u1"));
    clock.advance(1s);
    EXPECT_TRUE(chat->typingUsers().isEmpty());

    backend->typing.send({true, "peer"});
    backend->typing.send({false, "peer"});
    test::drainEvents();
    EXPECT_TRUE(chat->typingUsers().isEmpty());
    // The stop cancelled the expiry: nothing is left to fire.
    const int before = notifications;
    clock.advance(10s);
    EXPECT_EQ(notifications, before);
}

TEST_F(ChatControllerTest, OwnTypingSendsOneStartAndOneStop) {
    open();
    chat->onTextChanged("a");
    // The stop is due 2500 ms after the last change. The change at 2 s restarts that wait and
    // sends no second start, so nothing comes at 2499 ms after it and the stop comes one
    // millisecond later.
    clock.advance(2s);
    chat->onTextChanged("ab");
    EXPECT_EQ(backend->typingSent, std::vector<bool>({true}));
    clock.advance(2499ms);
    EXPECT_EQ(backend->typingSent, std::vector<bool>({true}));
    clock.advance(1ms);
    EXPECT_EQ(backend->typingSent, std::vector<bool>({true, false}));

    // Clearing the text stops at once; sending a text stops too.
    chat->onTextChanged("x");
    // Blank text counts as cleared, so the stop goes out without waiting for the timer.
    chat->onTextChanged("   ");
    EXPECT_EQ(backend->typingSent, std::vector<bool>({true, false, true, false}));
    chat->onTextChanged("y");
    EXPECT_EQ(runTask(chat->sendText("  y  ")), std::nullopt);
    EXPECT_EQ(backend->typingSent, std::vector<bool>({true, false, true, false, true, false}));
    EXPECT_EQ(backend->sent.back().body, QStringLiteral("y"));
    // Sending already gave the stop, so its timer must be cancelled too; otherwise a seventh
    // signal would follow here.
    clock.advance(10s);
    EXPECT_EQ(backend->typingSent.size(), 6u);

    // Disposing sends the pending stop.
    chat->onTextChanged("z");
    // The start sent for "z" has no stop yet. Disposing sends it at once, because the timer won't
    // be there to do it.
    chat->dispose();
    EXPECT_EQ(backend->typingSent.back(), false);
    EXPECT_EQ(backend->closes, 1);
}

// ---- Sending, editing, deleting -------------------------------------------------------------

TEST_F(ChatControllerTest, SendingWithReplyTargetAndErrors) {
    open(true, {message("a")});
    chat->setReplyTo(chat->messages()[0]);

    backend->onSend = [](const DirectMessageDraft&) -> std::optional<ChatMessage> {
        throw ApiException(QStringLiteral("پیام ارسال نشد"), 400);
    };
    // The returned value is the text to show the user, and nullopt means that nothing went wrong.
    EXPECT_EQ(runTask(chat->sendText("hello")), QStringLiteral("پیام ارسال نشد"));
    EXPECT_TRUE(chat->replyTo()) << "a refused send keeps the reply target";
    EXPECT_EQ(backend->sent.back().replyToId, QStringLiteral("a"));

    // The stored message is held once, even when the socket delivers it too.
    backend->onSend = [](const DirectMessageDraft& draft) -> std::optional<ChatMessage> {
        return message("s1", "me", draft.body);
    };
    EXPECT_EQ(runTask(chat->sendText("hello")), std::nullopt);
    backend->messages.send(message("s1", "me"));
    test::drainEvents();
    EXPECT_EQ(ids(chat->messages()), QStringList({"a", "s1"}));
    EXPECT_FALSE(chat->replyTo());
    // One call for two sends and one socket delivery: neither the refused send nor the repeated
    // arrival of "s1" reports a message as sent.
    ASSERT_EQ(sentCallbacks.size(), 1u);
    EXPECT_EQ(sentCallbacks[0].id, "s1");

    EXPECT_EQ(runTask(chat->sendText("   ")), std::nullopt);
    // The two are the refused send and the stored one.
    EXPECT_EQ(backend->sent.size(), 2u) << "blank text sends nothing";

    runTask(session.signOut());
    EXPECT_EQ(runTask(chat->sendText("hello")), sessionEnded);
    EXPECT_EQ(backend->sent.size(), 2u);
}

TEST_F(ChatControllerTest, SavingEdits) {
    open(true, {message("t", "me", "text"), image("i", QStringLiteral("caption"))});
    const QString emptyRefused = QStringLiteral("پیام نمی‌تواند خالی باشد");

    EXPECT_EQ(runTask(chat->saveEdit("x")), std::nullopt) << "nothing being edited";
    EXPECT_TRUE(backend->edits.empty());

    struct Case {
        std::size_t index;
        QString text;
        std::optional<QString> result;
        // The body the list should hold afterwards, whether the edit was saved or refused.
        std::optional<QString> body;
    };
    // Blank text is refused for a text message, but on an image it removes the caption. The fake
    // then replies with an empty text, and the list still holds no body at all, so an empty
    // caption and a missing one end up the same.
    const Case cases[] = {
        {0, "  ", emptyRefused, QStringLiteral("text")},
        {1, "  ", std::nullopt, std::nullopt},
        {0, " changed ", std::nullopt, QStringLiteral("changed")},
    };
    // A fixed time for the reply, so the check below can tell that the edit time comes from the
    // stored message.
    const QDateTime serverTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC);
    backend->onEdit = [&](const ChatMessage& m, const QString& text) -> std::optional<ChatMessage> {
        ChatMessage stored = m;
        stored.body = text;
        stored.editedAt = serverTime;
        return stored;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        chat->setEditing(chat->messages()[c.index]);
        EXPECT_EQ(runTask(chat->saveEdit(c.text)), c.result);
        EXPECT_EQ(chat->messages()[c.index].body, c.body);
        // The edit target is cleared by a saved edit and kept by a refused one, so it is set
        // exactly when a text was returned.
        EXPECT_EQ(chat->editing().has_value(), c.result.has_value());
        if (!c.result) {
            EXPECT_EQ(chat->messages()[c.index].editedAt, serverTime);
        }
    }

    // A refusal keeps the edit target; a missing session says so.
    chat->setEditing(chat->messages()[0]);
    backend->onEdit = [](const ChatMessage&, const QString&) -> std::optional<ChatMessage> {
        throw ApiException(QStringLiteral("ویرایش مجاز نیست"), 403);
    };
    EXPECT_EQ(runTask(chat->saveEdit("again")), QStringLiteral("ویرایش مجاز نیست"));
    EXPECT_TRUE(chat->editing());
    runTask(session.signOut());
    EXPECT_EQ(runTask(chat->saveEdit("again")), sessionEnded);
}

TEST_F(ChatControllerTest, EditsNeverReviveAMessageDeletedForBoth) {
    const QString notEditable = QStringLiteral("این پیام را نمی‌توان ویرایش کرد");
    open(true, {message("a", "me", "secret"), message("b", "me", "text")});

    // A late edit event for a deleted marker leaves it a marker.
    backend->deletedForBoth.send("a");
    // Comes after the deletion on purpose: the event still carries a body, which would bring the
    // deleted text back if it were applied.
    backend->edited.send(message("a", "me", "secret again"));
    test::drainEvents();
    EXPECT_TRUE(chat->messages()[0].isDeleted());
    EXPECT_FALSE(chat->messages()[0].body);

    // Deleted for both while our own edit was on its way.
    chat->setEditing(chat->messages()[1]);
    // The deletion lands between the request and its reply, when the checks made before sending
    // are already past. The reply is a copy of the message from before it, with no sign of the
    // deletion, so the list's own state has to be looked at again before the reply is applied.
    backend->onEdit = [this](const ChatMessage& m, const QString& text) -> std::optional<ChatMessage> {
        backend->deletedForBoth.send(m.id);
        test::drainEvents();
        ChatMessage stored = m;
        stored.body = text;
        return stored;
    };
    EXPECT_EQ(runTask(chat->saveEdit("revived?")), std::nullopt);
    EXPECT_TRUE(chat->messages()[1].isDeleted());
    EXPECT_FALSE(chat->messages()[1].body);

    // Nor is a marker sent for editing.
    chat->setEditing(chat->messages()[1]);
    const auto edits = backend->edits.size();
    EXPECT_EQ(runTask(chat->saveEdit("again")), notEditable);
    EXPECT_EQ(backend->edits.size(), edits);
}

TEST_F(ChatControllerTest, NoEditIsSavedWhereTheChatOffersNone) {
    open(true, {message("a", "me", "text")});
    backend->editable = false;
    // The target is set although editing is off, so saveEdit has to check for itself and can't
    // rely on canEdit having been asked.
    chat->setEditing(chat->messages()[0]);
    EXPECT_EQ(runTask(chat->saveEdit("changed")), QStringLiteral("این پیام را نمی‌توان ویرایش کرد"));
    EXPECT_TRUE(backend->edits.empty());
    EXPECT_EQ(chat->messages()[0].body, QStringLiteral("text"));
    EXPECT_FALSE(chat->messages()[0].editedAt);
}

TEST_F(ChatControllerTest, WhoMayEditWhat) {
    open();
    ChatMessage voice = message("v", "me", std::nullopt);
    voice.mediaType = QStringLiteral("VOICE");
    voice.mediaUrl = QStringLiteral("/media/v.wav");
    ChatMessage deleted = message("d", "me");
    // Only the deletion time is set and the body is still there, so the time alone makes it
    // uneditable.
    deleted.deletedAt = clock.now();
    struct Case {
        ChatMessage message;
        bool editable;
    };
    // Editable means one's own, not deleted, and a text or an image. An image without a caption
    // counts, so one can be added later; a voice message does not.
    const Case cases[] = {
        {message("t", "me"), true},
        {image("i", std::nullopt, "me"), true},
        {message("o", "u1"), false},
        {image("oi", QStringLiteral("c"), "u1"), false},
        {voice, false},
        {deleted, false},
    };
    for (const Case& c : cases) EXPECT_EQ(chat->canEdit(c.message), c.editable) << c.message.id.toStdString();
    // A room chat offers no editing at all.
    backend->editable = false;
    EXPECT_FALSE(chat->canEdit(message("t", "me")));
}

TEST_F(ChatControllerTest, Deleting) {
    open(true, {message("a"), image("b", QStringLiteral("c")), message("c")});

    // Without forBoth the fake returns true and the message leaves the list. With forBoth it
    // returns false, and the message stays as a marker without media, with no event from the
    // socket needed.
    backend->onRemove = [](const ChatMessage&, bool forBoth) { return !forBoth; };
    EXPECT_EQ(runTask(chat->deleteMessage(chat->messages()[0], false)), std::nullopt);
    EXPECT_EQ(ids(chat->messages()), QStringList({"b", "c"}));
    EXPECT_EQ(runTask(chat->deleteMessage(chat->messages()[0], true)), std::nullopt);
    EXPECT_TRUE(chat->messages()[0].isDeleted());
    EXPECT_FALSE(chat->messages()[0].mediaUrl);

    // A backend that leaves removal to the socket (a room) changes nothing by itself.
    backend->onRemove = [](const ChatMessage&, bool) { return false; };
    EXPECT_EQ(runTask(chat->deleteMessage(chat->messages()[1], false)), std::nullopt);
    EXPECT_EQ(chat->messages().size(), 2u);
    EXPECT_FALSE(chat->messages()[1].isDeleted());

    backend->onRemove = [](const ChatMessage&, bool) -> bool { throw ApiException(QStringLiteral("حذف نشد"), 500); };
    // The backend's own text is passed on, as it is for a refused send or edit.
    EXPECT_EQ(runTask(chat->deleteMessage(chat->messages()[1], true)), QStringLiteral("حذف نشد"));

    runTask(session.signOut());
    // Taken after sign-out and compared below, since the deletions above have already been
    // recorded.
    const auto removals = backend->removals.size();
    EXPECT_EQ(runTask(chat->deleteMessage(chat->messages()[1], true)), sessionEndedText());
    EXPECT_EQ(backend->removals.size(), removals) << "no session: nothing is sent";
}

}  // namespace
