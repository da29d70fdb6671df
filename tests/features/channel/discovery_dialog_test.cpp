/*
 * Runs the public channel list dialog against a scripted server: searching, joining, error texts
 * and the repainting of cached cards. The fixture's handlers answer from maps and counters that a
 * test fills in beforehand, and record each search and join they receive. Typing is timed by the
 * fake clock, so a test moves it with advance() and then calls settle() to let requests and
 * replies through. A successful join ends in the callback given to the dialog, which stores the
 * channel in `joined`. Most tests sign in before opening, since without a session no search is
 * sent.
 */
#include "features/channel/discovery_dialog.h"

#include "ui/fields.h"

#include "core/vell_app.h"

#include "features/channel/hub_dialog_fixture.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <QLineEdit>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vell {
namespace {

using namespace std::chrono_literals;

// Without a description the key is left out of the object altogether, not sent as null or as empty
// text.
QJsonObject channelJson(const QString& id, const QString& name, int members = 3, bool joined = false,
                        std::optional<QString> description = std::nullopt) {
    QJsonObject json{{"id", id}, {"name", name}, {"memberCount", members}, {"joined", joined}};
    if (description) json["description"] = *description;
    return json;
}

// The scripted side of the dialog. Handlers read the members below when a request arrives, so a
// test can change them between requests.
class DiscoverTest : public test::HubDialogTest {
protected:
    void SetUp() override {
        test::HubDialogTest::SetUp();
        platform.http.on("GET", "/channels/discover", [this](const test::RecordedRequest& request) {
            // A request with no query string at all is recorded as "<all>"; one with an empty `q`
            // would be recorded as empty text, so the tests can tell the two apart.
            const QString query = QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QStringLiteral("q"));
            queries.push_back(request.query().isEmpty() ? QStringLiteral("<all>") : query);
            // Checked before the answers and delays, so a failing search ignores its list and
            // leaves its delay in place for a later request.
            if (failure) return test::ScriptedReply::json(failure, QJsonObject{{"message", "جست‌وجو نشد"}});
            // The list is put in the reply now, even if the reply is delayed: changing `answers`
            // afterwards does not alter one already on its way. A query with no entry gets an
            // empty list.
            auto reply = test::ScriptedReply::json(200, answers.count(query) ? answers[query] : QJsonArray{});
            if (delays.count(query)) {
                reply.after(delays[query]);
                delays.erase(query);  // only the first request for it is slow
            }
            return reply;
        });
        platform.http.onAnyOther([this](const test::RecordedRequest& request) {
            const QString path = QString::fromUtf8(request.path());
            if (request.method == "POST" && path.startsWith("/channels/") && path.endsWith("/join")) {
                // Splitting "/channels/a/join" at the slashes gives an empty piece, "channels",
                // "a" and "join", so piece 2 is the id.
                joins.push_back(path.section(QLatin1Char('/'), 2, 2));
                if (joinFailure) return test::ScriptedReply::json(joinFailure, QJsonObject{{"message", "این کانال پر است"}});
                // Only a successful join is delayed; the refusal above goes out without
                // `joinDelay`.
                return test::ScriptedReply::json(200, QJsonObject{{"id", joins.back()}, {"name", "کانال تازه"}}).after(joinDelay);
            }
            return test::ScriptedReply::empty(404);
        });
    }
    // The dialog is given the fake clock, so the pause after typing passes when a test advances it
    // and not by waiting.
    DiscoverDialog* openDiscover() {
        auto* dialog = new DiscoverDialog(*app, [this](VoiceChannel channel) -> QCoro::Task<void> {
            // The dialog is gone by the time the caller hears of the channel.
            closedWhenJoined = openDialog<DiscoverDialog>() == nullptr;
            joined.push_back(channel);
            co_return;
        }, &platform.clock);
        DialogFrame::open(host.get(), dialog);
        QCoreApplication::processEvents();
        return dialog;
    }
    // Inserts at the cursor in a single edit, adding to what is there; setText() is used where the
    // text is to be replaced.
    void type(DiscoverDialog* dialog, const QString& text) { dialog->searchField()->input()->insert(text); }
    QStringList shownIds(DiscoverDialog* dialog) const {
        QStringList ids;
        for (const DiscoverChannel& c : dialog->rows().rows()) ids << c.id;
        return ids;
    }

    std::map<QString, QJsonArray> answers;  // by query ("" for the whole list)
    // How long to hold back the next reply to a query; the entry is used up by that reply.
    std::map<QString, std::chrono::milliseconds> delays;
    // HTTP status to fail searches with; 0 lets them succeed. `joinFailure` works the same way for
    // joins.
    int failure = 0;
    int joinFailure = 0;
    std::chrono::milliseconds joinDelay = 0ms;
    QStringList queries;
    // Channel ids in the order the requests came, refused joins included.
    QStringList joins;
    std::vector<VoiceChannel> joined;
    // Set by the join callback, so it means something only once `joined` has an entry.
    bool closedWhenJoined = false;
};

// The count is written in Persian digits with no thousands separator.
TEST(DiscoverTables, MemberLine) {
    EXPECT_EQ(discoverMemberLine(1200), QStringLiteral("۱۲۰۰ عضو"));
    EXPECT_EQ(discoverMemberLine(0), QStringLiteral("۰ عضو"));
}

// The reply holds three entries: the one that is not an object is skipped, while the channel with
// an empty name still gets its row.
TEST_F(DiscoverTest, OpensWithTheWholeListAndShowsEachTile) {
    signIn();
    answers[QString()] = {channelJson("a", "گیمرها", 1200, false, QStringLiteral("برای همه")), channelJson("b", "", 2, true),
                          QStringLiteral("not an object")};
    DiscoverDialog* dialog = openDiscover();
    EXPECT_EQ(dialog->title(), QStringLiteral("کانال‌های عمومی"));
    // Read before settle(), while the first search has no reply yet.
    EXPECT_EQ(dialog->body(), DiscoverDialog::Body::spinner);
    settle();
    EXPECT_EQ(queries, QStringList{QStringLiteral("<all>")});
    EXPECT_EQ(dialog->body(), DiscoverDialog::Body::list);
    EXPECT_EQ(shownIds(dialog), (QStringList{"a", "b"}));
    EXPECT_FALSE(dialog->joinButtonRect(QStringLiteral("a")).isEmpty());
    // A channel the user belongs to has no join button.
    EXPECT_TRUE(dialog->joinButtonRect(QStringLiteral("b")).isEmpty());
    // Right to left: the join button at the end edge, the left.
    EXPECT_LT(dialog->joinButtonRect(QStringLiteral("a")).center().x(), dialog->list()->width() / 2);
    EXPECT_EQ(dialog->searchField()->input(), QApplication::focusWidget());
}

// The wait is 350 ms from the last edit. "c" comes 200 ms after "ab" and starts it anew, so 349 ms
// later (549 ms after the first edit) nothing has gone out, and one more millisecond sends "abc".
TEST_F(DiscoverTest, TypingWaitsForTheTextToRestThenSearchesOnce) {
    signIn();
    answers[QStringLiteral("abc")] = {channelJson("x", "abc team")};
    DiscoverDialog* dialog = openDiscover();
    settle();
    // Drops the "<all>" recorded on opening, so that only searches caused by typing are counted.
    queries.clear();
    type(dialog, QStringLiteral("ab"));
    platform.clock.advance(200ms);
    type(dialog, QStringLiteral("c"));
    platform.clock.advance(349ms);
    settle();
    EXPECT_TRUE(queries.isEmpty());
    platform.clock.advance(1ms);
    settle();
    EXPECT_EQ(queries, QStringList{QStringLiteral("abc")});
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("x")});
}

TEST_F(DiscoverTest, AReplyForAnOlderSearchIsDropped) {
    signIn();
    answers[QString()] = {channelJson("all", "همه")};
    answers[QStringLiteral("ab")] = {channelJson("ab1", "ab")};
    answers[QStringLiteral("abc")] = {channelJson("abc1", "abc")};
    DiscoverDialog* dialog = openDiscover();
    settle();

    // "ab" is slow; by the time it answers the text is "abc" and its answer is in.
    delays[QStringLiteral("ab")] = 400ms;
    type(dialog, QStringLiteral("ab"));
    platform.clock.advance(350ms);
    // One round of events lets "ab" go out, without settling until its slow reply is in.
    test::pumpEventsOnce();
    type(dialog, QStringLiteral("c"));
    // Meanwhile the old list stays.
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("all")});
    platform.clock.advance(350ms);
    // 600 ms leaves room for the 400 ms reply to "ab", so the check sees what is shown after both
    // replies.
    settle(600ms);
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("abc1")});

    // The same text sent again: the first, slower reply for it is older and is dropped too.
    dialog->searchField()->setText(QString());
    platform.clock.advance(350ms);
    settle();
    answers[QStringLiteral("ab")] = {channelJson("stale", "ab")};
    delays[QStringLiteral("ab")] = 400ms;
    type(dialog, QStringLiteral("ab"));
    platform.clock.advance(350ms);
    // The count includes the "ab" from the first half. The second request must have been recorded
    // before `answers` changes below, or its reply would carry "fresh" as well and the test would
    // prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return queries.count(QStringLiteral("ab")) == 2; }));
    answers[QStringLiteral("ab")] = {channelJson("fresh", "ab")};
    // Typing a letter and taking it back leaves "ab" as it was, but both are edits, so a new
    // search for the same text follows.
    type(dialog, QStringLiteral("x"));
    dialog->searchField()->input()->backspace();
    platform.clock.advance(350ms);
    settle(600ms);
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("fresh")});
    // One from the first half, the slow one that got "stale", and the one that got "fresh".
    EXPECT_EQ(queries.count(QStringLiteral("ab")), 3);
}

TEST_F(DiscoverTest, EmptyListsErrorsAndNoSession) {
    DiscoverDialog* dialog = openDiscover();
    settle();
    // Without a session the spinner does not turn forever: the dialog says the session ended.
    EXPECT_TRUE(queries.isEmpty());
    EXPECT_EQ(dialog->body(), DiscoverDialog::Body::error);
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("نشست تمام شده؛ دوباره وارد شو"));
    EXPECT_FALSE(dialog->isLoading());
    // The dialog opened without a session is closed and deleted before signing in; a new one is
    // opened to start with a session.
    dialog->dismiss();
    test::deleteLater();

    signIn();
    dialog = openDiscover();
    settle();
    // The dialog keeps one height whatever its body shows.
    std::map<std::string, int> heights;
    heights["none yet"] = dialog->height();
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("هنوز کانال عمومی‌ای نیست."));
    // Spaces only ask for the whole list, and the empty answer reads the same.
    type(dialog, QStringLiteral("   "));
    platform.clock.advance(350ms);
    settle();
    // Trimmed to nothing, the spaces produce a request without a query string, just like opening
    // the dialog.
    EXPECT_EQ(queries.last(), QStringLiteral("<all>"));
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("هنوز کانال عمومی‌ای نیست."));
    // "zz" has no entry in `answers`, so the list comes back empty; with a search text the dialog
    // words this differently from an empty whole list.
    dialog->searchField()->setText(QStringLiteral("zz"));
    platform.clock.advance(350ms);
    settle();
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("کانالی با این نام پیدا نشد."));
    heights["no match"] = dialog->height();

    // A failed search shows the server's message; the next good one shows its list.
    answers[QStringLiteral("ok")] = {channelJson("k", "ok")};
    // The handler looks at `failure` first, so the list just stored for "ok" is not served until
    // this is 0 again.
    failure = 500;
    dialog->searchField()->setText(QStringLiteral("ok"));
    platform.clock.advance(350ms);
    settle();
    EXPECT_EQ(dialog->body(), DiscoverDialog::Body::error);
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("جست‌وجو نشد"));
    heights["error"] = dialog->height();
    EXPECT_FALSE(dialog->isLoading());
    // The space typed next changes the text and so starts another search, whose trimmed query is
    // "ok" again and finds the stored list.
    failure = 0;
    type(dialog, QStringLiteral(" "));  // the query goes out trimmed
    platform.clock.advance(350ms);
    settle();
    EXPECT_EQ(dialog->body(), DiscoverDialog::Body::list);
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("k")});
    heights["list"] = dialog->height();
    // Heights were noted in four states: no channels, no match, error and list. Each must equal
    // the one taken with the list showing.
    for (const auto& [state, height] : heights) EXPECT_EQ(height, heights["list"]) << state;
}

TEST_F(DiscoverTest, JoinsOneAtATime) {
    signIn();
    answers[QString()] = {channelJson("a", "اول"), channelJson("b", "دوم")};
    DiscoverDialog* dialog = openDiscover();
    settle();
    // The join buttons are areas painted in the list, not widgets, so the click goes to the list
    // at the centre of the button's rectangle.
    const auto clickJoin = [&](const char* id) {
        const QPoint at = dialog->joinButtonRect(QLatin1String(id)).center();
        QTest::mouseMove(dialog->list(), at);
        QTest::mouseClick(dialog->list(), Qt::LeftButton, {}, at);
    };

    // A refused join: the server's message as an error toast, the buttons active again.
    joinFailure = 403;
    joinDelay = 0ms;
    clickJoin("a");
    // Read straight after the click: the join is marked as running before any reply is handled.
    EXPECT_EQ(dialog->joiningId(), QStringLiteral("a"));
    settle();
    EXPECT_EQ(joins, QStringList{QStringLiteral("a")});
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("این کانال پر است"));
    EXPECT_EQ(Toast::current()->kind(), ToastKind::error);
    EXPECT_EQ(dialog->joiningId(), std::nullopt);
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_TRUE(joined.empty());

    // While one join runs, the other button does nothing.
    joinFailure = 0;
    joinDelay = 300ms;
    clickJoin("b");
    EXPECT_EQ(dialog->joiningId(), QStringLiteral("b"));
    clickJoin("a");
    settle(400ms);
    // "a" is the refused join from before and "b" the running one; the click on "a" in between
    // added no request.
    EXPECT_EQ(joins, (QStringList{"a", "b"}));
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("به «کانال تازه» پیوستی"));
    EXPECT_EQ(Toast::current()->kind(), ToastKind::success);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined.front().id, QStringLiteral("b"));
    EXPECT_TRUE(closedWhenJoined);
}

TEST_F(DiscoverTest, ClosedWhileJoiningHandsNothingOn) {
    signIn();
    answers[QString()] = {channelJson("a", "اول")};
    joinDelay = 300ms;
    DiscoverDialog* dialog = openDiscover();
    settle();
    // Calls join() directly instead of clicking; the one round of events after it sends the
    // request, so the dialog is dismissed with the reply 300 ms away.
    spawn(dialog->join(dialog->rows().at(0)), "test: join");
    test::pumpEventsOnce();
    dialog->dismiss();
    settle(400ms);
    // The request did reach the server, yet neither the callback nor the success toast may follow.
    // A toast with other text is allowed.
    EXPECT_EQ(joins, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(joined.empty());
    EXPECT_TRUE(Toast::current() == nullptr || !Toast::current()->message().contains(QStringLiteral("پیوستی")));
}

// Cards are painted once and then copied: after each change that alters a card, the copy shown
// must be what painting the card afresh gives.
TEST_F(DiscoverTest, AKeptCardIsRepaintedWhenWhatItShowsChanges) {
    signIn();
    answers[QString()] = {channelJson("a", "اول", 5), channelJson("b", "دوم", 7)};
    // The reply for "x" alters both cards: "a" becomes joined and "b" gets another name.
    answers[QStringLiteral("x")] = {channelJson("a", "اول", 5, true), channelJson("b", "نام تازه", 7)};
    DiscoverDialog* dialog = openDiscover();
    settle();
    PaintedList* list = dialog->list();
    const auto shown = [&](const char* id) { return list->grab(list->rowRect(QLatin1String(id))).toImage(); };
    // Forgetting the cached cards forces the next grab to paint them anew, which gives the picture
    // to compare with.
    const auto fresh = [&](const char* id) {
        for (const char* each : {"a", "b"}) dialog->rows().forgetCard(QLatin1String(each));
        return shown(id);
    };
    const auto pointAt = [&](QPoint at) {
        QTest::mouseMove(list, at);
        QCoreApplication::processEvents();
    };
    EXPECT_EQ(dialog->rows().cachedCards(), 2u);

    struct Step {
        const char* what;
        std::vector<const char*> rows;  // the cards it alters
        std::function<void()> change;
    };
    // The steps run in order, each starting from the state the last one left: the pointer enters
    // "b", moves to its button and leaves, then come the theme, the new reply, and a join of "a"
    // that alters the button on "b".
    const Step steps[] = {
        {"the pointer over the card", {"b"}, [&] { pointAt(list->rowRect(QStringLiteral("b")).topLeft() + QPoint(30, 10)); }},
        {"the pointer over its join button", {"b"}, [&] { pointAt(dialog->joinButtonRect(QStringLiteral("b")).center()); }},
        {"the pointer gone", {"b"}, [&] { pointAt(QPoint(-5, -5)); }},
        {"another theme", {"a", "b"}, [&] { prepareRender(ThemeId::greenWhite, host->size()); }},
        {"a reply: joined, a new name", {"a", "b"}, [&] {
             type(dialog, QStringLiteral("x"));
             platform.clock.advance(350ms);
             settle();
         }},
        {"another channel's join running", {"b"}, [&] {
             // Long enough for the join to be still running while the cards are compared.
             joinDelay = 500ms;
             spawn(dialog->join(dialog->rows().at(0)), "test: join");
             QCoreApplication::processEvents();
         }},
    };
    for (const Step& step : steps) {
        // Pictures from before the change guard against a step that alters nothing, which would
        // make the comparison with a fresh paint pass for no reason.
        std::map<std::string, QImage> before;
        for (const char* row : step.rows) before[row] = shown(row);
        step.change();
        for (const char* row : step.rows) {
            // Taken before fresh(), which throws the cached cards away; the other way round both
            // pictures would be fresh paints.
            const QImage kept = shown(row);
            EXPECT_NE(kept, before[row]) << step.what << ": card " << row << " did not change";
            EXPECT_EQ(kept, fresh(row)) << step.what << ": card " << row << " is not what a fresh paint gives";
        }
    }
    // Waits out the 500 ms join, so that it does not end during teardown.
    settle(600ms);
}

TEST_F(DiscoverTest, Renders) {
    signIn();
    QJsonArray many;
    // Mixes the kinds of card: 1, 5 and 9 are joined, 0, 3, 6 and 9 have a description, so 9 has
    // both. Member counts run from 40 to 1107, which varies the width of the line.
    for (int i = 0; i < 12; ++i) {
        many.append(channelJson(QStringLiteral("c%1").arg(i), QStringLiteral("کانال شمارهٔ %1").arg(i), 40 + i * 97, i % 4 == 1,
                                i % 3 == 0 ? std::optional<QString>(QStringLiteral("جای دورهمی و بازی‌های شبانه با دوستان؛ هر شب از ساعت نه"))
                                           : std::nullopt));
    }
    // A channel with no name, to see how its card is drawn.
    many.append(channelJson(QStringLiteral("empty"), QString(), 1));
    answers[QString()] = many;
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        for (QSize size : {QSize(1180, 760), QSize(940, 640)}) {
            // The theme and size are set before opening, so the dialog is laid out for them from
            // the start. The size's width ends the picture's name, which keeps the two sizes
            // apart.
            prepareRender(id, size);
            DiscoverDialog* dialog = openDiscover();
            settle();
            render(QStringLiteral("discovery_dialog_%1_%2").arg(themeIdName(id)).arg(size.width()));
            dialog->dismiss();
            test::deleteLater();
        }
    }
}

}  // namespace
}  // namespace vell
