#include "features/channel/discovery_dialog.h"

#include "ui/fields.h"

#include "core/vell_app.h"

#include "features/channel/dialog_fixture.h"
#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QUrlQuery>
#include <QLineEdit>

#include <map>

namespace vell {
namespace {

using namespace std::chrono_literals;

QJsonObject channelJson(const QString& id, const QString& name, int members = 3, bool joined = false,
                        std::optional<QString> description = std::nullopt) {
    QJsonObject json{{"id", id}, {"name", name}, {"memberCount", members}, {"joined", joined}};
    if (description) json["description"] = *description;
    return json;
}

class DiscoverTest : public test::DialogTest {
protected:
    void SetUp() override {
        test::DialogTest::SetUp();
        platform.http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "me"}}));
        platform.http.on("GET", "/channels/discover", [this](const test::RecordedRequest& request) {
            const QString query = QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QStringLiteral("q"));
            queries.push_back(request.query().isEmpty() ? QStringLiteral("<all>") : query);
            if (failure) return test::ScriptedReply::json(failure, QJsonObject{{"message", "جست‌وجو نشد"}});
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
                joins.push_back(path.section(QLatin1Char('/'), 2, 2));
                if (joinFailure) return test::ScriptedReply::json(joinFailure, QJsonObject{{"message", "این کانال پر است"}});
                return test::ScriptedReply::json(200, QJsonObject{{"id", joins.back()}, {"name", "کانال تازه"}}).after(joinDelay);
            }
            return test::ScriptedReply::empty(404);
        });
        app = std::make_unique<VellApp>(platform.platform());
    }
    void TearDown() override {
        if (app) app->dispose();
        test::drainEvents();
        test::DialogTest::TearDown();
        app.reset();
    }
    void signIn() {
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}));
    }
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
    // Lets replies in flight arrive.
    void settle(std::chrono::milliseconds at_least = 0ms) {
        QElapsedTimer t;
        t.start();
        std::size_t seen = 0;
        for (int quiet = 0; quiet < 15 || t.elapsed() < at_least.count();) {
            test::pumpEventsOnce();
            QTest::qWait(1);
            if (platform.http.requests().size() == seen) {
                ++quiet;
            } else {
                seen = platform.http.requests().size();
                quiet = 0;
            }
        }
        test::drainEvents();
    }
    void type(DiscoverDialog* dialog, const QString& text) { dialog->searchField()->input()->insert(text); }
    QStringList shownIds(DiscoverDialog* dialog) const {
        QStringList ids;
        for (const DiscoverChannel& c : dialog->rows().rows()) ids << c.id;
        return ids;
    }

    test::FakePlatform platform;
    std::unique_ptr<VellApp> app;
    std::map<QString, QJsonArray> answers;  // by query ("" for the whole list)
    std::map<QString, std::chrono::milliseconds> delays;
    int failure = 0;
    int joinFailure = 0;
    std::chrono::milliseconds joinDelay = 0ms;
    QStringList queries;
    QStringList joins;
    std::vector<VoiceChannel> joined;
    bool closedWhenJoined = false;
};

TEST(DiscoverTables, MemberLine) {
    EXPECT_EQ(discoverMemberLine(1200), QStringLiteral("۱۲۰۰ عضو"));
    EXPECT_EQ(discoverMemberLine(0), QStringLiteral("۰ عضو"));
}

TEST_F(DiscoverTest, OpensWithTheWholeListAndShowsEachTile) {
    signIn();
    answers[QString()] = {channelJson("a", "گیمرها", 1200, false, QStringLiteral("برای همه")), channelJson("b", "", 2, true),
                          QStringLiteral("not an object")};
    DiscoverDialog* dialog = openDiscover();
    EXPECT_EQ(dialog->title(), QStringLiteral("کانال‌های عمومی"));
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

TEST_F(DiscoverTest, TypingWaitsForTheTextToRestThenSearchesOnce) {
    signIn();
    answers[QStringLiteral("abc")] = {channelJson("x", "abc team")};
    DiscoverDialog* dialog = openDiscover();
    settle();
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
    test::pumpEventsOnce();
    type(dialog, QStringLiteral("c"));
    // Meanwhile the old list stays.
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("all")});
    platform.clock.advance(350ms);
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
    ASSERT_TRUE(test::waitUntil([&] { return queries.count(QStringLiteral("ab")) == 2; }));
    answers[QStringLiteral("ab")] = {channelJson("fresh", "ab")};
    type(dialog, QStringLiteral("x"));
    dialog->searchField()->input()->backspace();
    platform.clock.advance(350ms);
    settle(600ms);
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("fresh")});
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
    dialog->dismiss();
    test::deleteLater();

    signIn();
    dialog = openDiscover();
    settle();
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("هنوز کانال عمومی‌ای نیست."));
    // Spaces only ask for the whole list, and the empty answer reads the same.
    type(dialog, QStringLiteral("   "));
    platform.clock.advance(350ms);
    settle();
    EXPECT_EQ(queries.last(), QStringLiteral("<all>"));
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("هنوز کانال عمومی‌ای نیست."));
    dialog->searchField()->setText(QStringLiteral("zz"));
    platform.clock.advance(350ms);
    settle();
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("کانالی با این نام پیدا نشد."));

    // A failed search shows the server's message; the next good one shows its list.
    answers[QStringLiteral("ok")] = {channelJson("k", "ok")};
    failure = 500;
    dialog->searchField()->setText(QStringLiteral("ok"));
    platform.clock.advance(350ms);
    settle();
    EXPECT_EQ(dialog->body(), DiscoverDialog::Body::error);
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("جست‌وجو نشد"));
    EXPECT_FALSE(dialog->isLoading());
    failure = 0;
    type(dialog, QStringLiteral(" "));  // the query goes out trimmed
    platform.clock.advance(350ms);
    settle();
    EXPECT_EQ(dialog->body(), DiscoverDialog::Body::list);
    EXPECT_EQ(shownIds(dialog), QStringList{QStringLiteral("k")});
}

TEST_F(DiscoverTest, JoinsOneAtATime) {
    signIn();
    answers[QString()] = {channelJson("a", "اول"), channelJson("b", "دوم")};
    DiscoverDialog* dialog = openDiscover();
    settle();
    const auto clickJoin = [&](const char* id) {
        const QPoint at = dialog->joinButtonRect(QLatin1String(id)).center();
        QTest::mouseMove(dialog->list(), at);
        QTest::mouseClick(dialog->list(), Qt::LeftButton, {}, at);
    };

    // A refused join: the server's message as an error toast, the buttons active again.
    joinFailure = 403;
    joinDelay = 0ms;
    clickJoin("a");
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
    spawn(dialog->join(dialog->rows().at(0)), "test: join");
    test::pumpEventsOnce();
    dialog->dismiss();
    settle(400ms);
    EXPECT_EQ(joins, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(joined.empty());
    EXPECT_TRUE(Toast::current() == nullptr || !Toast::current()->message().contains(QStringLiteral("پیوستی")));
}

TEST_F(DiscoverTest, Renders) {
    signIn();
    QJsonArray many;
    for (int i = 0; i < 12; ++i) {
        many.append(channelJson(QStringLiteral("c%1").arg(i), QStringLiteral("کانال شمارهٔ %1").arg(i), 40 + i * 97, i % 4 == 1,
                                i % 3 == 0 ? std::optional<QString>(QStringLiteral("جای دورهمی و بازی‌های شبانه با دوستان؛ هر شب از ساعت نه"))
                                           : std::nullopt));
    }
    many.append(channelJson(QStringLiteral("empty"), QString(), 1));
    answers[QString()] = many;
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        for (QSize size : {QSize(1180, 760), QSize(940, 640)}) {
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
