#include "features/channel/join_by_code_dialog.h"

#include "ui/banners.h"
#include "ui/fields.h"
#include "ui/round_icon_button.h"

#include "core/api.h"

#include "features/channel/dialog_fixture.h"
#include "support/run_task.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QLineEdit>

#include <deque>
#include <set>
#include <variant>

namespace vell {
namespace {

using Answer = std::optional<VoiceChannel>;

TEST(ParseInviteCode, CodesAndLinks) {
    struct Case {
        QString text;
        QString code;
    };
    const Case cases[] = {
        {QStringLiteral("  abc123 \t"), QStringLiteral("abc123")},
        {QStringLiteral("https://vell.example/channels/join/Xy7Pq"), QStringLiteral("Xy7Pq")},
        {QStringLiteral("https://vell.example/channels/join/Xy7Pq/"), QStringLiteral("Xy7Pq")},
        {QStringLiteral("https://vell.example/channels/join/Xy7Pq?ref=chat/x"), QStringLiteral("Xy7Pq")},
        {QStringLiteral("https://vell.example/channels/join/Xy7Pq#top"), QStringLiteral("Xy7Pq")},
        {QStringLiteral("vell.example\\channels\\join\\Xy7Pq\\"), QStringLiteral("Xy7Pq")},
        {QStringLiteral("  / // /  "), QString()},
        {QString(), QString()},
        // A piece with spaces inside keeps them; only its ends are trimmed.
        {QStringLiteral("/join/ a b /"), QStringLiteral("a b")},
        // Persian digits are the code's own characters: passed on as typed.
        {QStringLiteral("https://vell.example/channels/join/کد۱۲۳"), QStringLiteral("کد۱۲۳")},
        // A link with no code after "/channels/join/" holds no code (it is never sent as "join").
        {QStringLiteral("https://vell.example/channels/join/"), QString()},
        {QStringLiteral("https://vell.example/channels/join"), QString()},
        {QStringLiteral("https://vell.example/channels/join/?x=1"), QString()},
        // A bare "join" is a code someone may have been given.
        {QStringLiteral("join"), QStringLiteral("join")},
    };
    for (const Case& c : cases) EXPECT_EQ(parseInviteCode(c.text), c.code) << c.text.toStdString();
}

// A join function whose calls the test answers one by one.
struct ScriptedJoin {
    struct Call {
        QString code;
        std::shared_ptr<std::optional<std::variant<VoiceChannel, std::exception_ptr>>> answer;
    };
    std::deque<Call> calls;

    JoinByCodeDialog::Join function() {
        return [this](QString code) -> QCoro::Task<VoiceChannel> {
            auto answer = std::make_shared<std::optional<std::variant<VoiceChannel, std::exception_ptr>>>();
            calls.push_back({code, answer});
            while (!answer->has_value()) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (auto* error = std::get_if<std::exception_ptr>(&**answer)) std::rethrow_exception(*error);
            co_return std::get<VoiceChannel>(**answer);
        };
    }
    void succeed(const QString& name) {
        VoiceChannel channel;
        channel.id = QStringLiteral("c-") + name;
        channel.name = name;
        *calls.back().answer = channel;
    }
    template <class E>
    void fail(E error) {
        *calls.back().answer = std::make_exception_ptr(error);
    }
};

class JoinByCodeTest : public test::DialogTest {
protected:
    JoinByCodeDialog* openJoin() { return open<JoinByCodeDialog>(showJoinByCode(host.get(), join.function()), answer); }
    void settle() {
        for (int i = 0; i < 20; ++i) QTest::qWait(2);
    }
    ScriptedJoin join;
    std::optional<Answer> answer;
};

TEST_F(JoinByCodeTest, AnEmptyCodeSaysSoAndSendsNothing) {
    JoinByCodeDialog* dialog = openJoin();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), dialog->codeField()->input());
    EXPECT_EQ(dialog->errorText(), QString());
    for (const QString& text : {QString(), QStringLiteral(" / / "), QStringLiteral("https://vell.example/channels/join/")}) {
        dialog->codeField()->setText(text);
        dialog->joinButton()->click();
        settle();
        EXPECT_EQ(dialog->errorText(), QStringLiteral("کد یا لینک دعوت را وارد کن")) << text.toStdString();
        EXPECT_TRUE(dialog->codeField()->hasError());
    }
    EXPECT_TRUE(join.calls.empty());
    // Typing takes the error away at once.
    test::typeText(dialog->codeField()->input(), QStringLiteral("a"));
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_FALSE(dialog->codeField()->hasError());
}

// The error line slides in and out: the dialog grows to make room for it over the line's glide
// instead of jumping, and shrinks back the same way once the line goes.
TEST_F(JoinByCodeTest, TheErrorLineGlidesInAndOut) {
    Animation::setInstantForTests(false);
    JoinByCodeDialog* dialog = openJoin();
    ASSERT_NE(dialog, nullptr);
    const int bare = dialog->height();
    EXPECT_EQ(dialog->errorLine()->height(), 0);

    dialog->joinButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->errorText(), QStringLiteral("کد یا لینک دعوت را وارد کن"));
    // Just set, the line has not taken its room yet; then it grows to its whole height.
    EXPECT_LT(dialog->height(), bare + 10);
    // Frames for well over the glide's 160 ms.
    std::set<int> heights;
    for (int i = 0; i < 60; ++i) {
        QTest::qWait(10);
        heights.insert(dialog->height());
    }
    const int full = dialog->errorLine()->heightForWidth(dialog->errorLine()->width());
    EXPECT_EQ(dialog->errorLine()->height(), full);
    EXPECT_EQ(dialog->height(), bare + full);
    // It passed through heights in between: a glide, not a jump.
    EXPECT_GE(heights.size(), 3u);
    EXPECT_GE(full, 10 + 20);  // the gap above and one line of text

    // Typing removes the error at once; the room it took goes over the same glide.
    test::typeText(dialog->codeField()->input(), QStringLiteral("a"));
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_GT(dialog->height(), bare);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->height() == bare; }));
}

TEST_F(JoinByCodeTest, JoinsWithTheParsedCodeAndClosesWithTheChannel) {
    JoinByCodeDialog* dialog = openJoin();
    ASSERT_NE(dialog, nullptr);
    dialog->codeField()->setText(QStringLiteral(" https://vell.example/channels/join/Ab12/?via=x "));
    QTest::keyClick(dialog->codeField()->input(), Qt::Key_Return);
    settle();
    ASSERT_EQ(join.calls.size(), 1u);
    EXPECT_EQ(join.calls.front().code, QStringLiteral("Ab12"));
    // Busy: the field, paste, cancel and the button are inactive; the button shows its ring.
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_TRUE(dialog->joinButton()->isBusy());
    EXPECT_TRUE(dialog->joinButton()->isDisabled());
    EXPECT_TRUE(dialog->cancelButton()->isDisabled());
    EXPECT_FALSE(dialog->codeField()->isEnabled());
    // A second submit while busy sends nothing more.
    dialog->joinButton()->click();
    QTest::keyClick(dialog->codeField()->input(), Qt::Key_Return);
    settle();
    EXPECT_EQ(join.calls.size(), 1u);
    join.succeed(QStringLiteral("تیم"));
    settle();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->name, QStringLiteral("تیم"));
}

TEST_F(JoinByCodeTest, AFailureIsShownUnderTheFieldAndTheCodeCanBeTriedAgain) {
    struct Case {
        const char* what;
        std::function<void(ScriptedJoin&)> fail;
        QString shown;
    };
    const Case cases[] = {
        {"the server's message", [](ScriptedJoin& j) { j.fail(ApiException(QStringLiteral("کد دعوت معتبر نیست"), 404)); },
         QStringLiteral("کد دعوت معتبر نیست")},
        {"no session", [](ScriptedJoin& j) { j.fail(ApiException(QStringLiteral("نشست تمام شده؛ دوباره وارد شو"))); },
         QStringLiteral("نشست تمام شده؛ دوباره وارد شو")},
        {"an empty message", [](ScriptedJoin& j) { j.fail(ApiException(QString(), 500)); },
         QStringLiteral("پیوستن ممکن نشد؛ کد را بررسی کن")},
        {"another failure's text", [](ScriptedJoin& j) { j.fail(std::runtime_error("timeout")); }, QStringLiteral("timeout")},
    };
    JoinByCodeDialog* dialog = openJoin();
    ASSERT_NE(dialog, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog->codeField()->setText(QStringLiteral("wrong1"));
        dialog->joinButton()->click();
        settle();
        c.fail(join);
        settle();
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(dialog->isOpen());
        EXPECT_FALSE(dialog->isBusy());
        EXPECT_FALSE(dialog->joinButton()->isDisabled());
        EXPECT_EQ(dialog->errorText(), c.shown);
        EXPECT_EQ(dialog->codeField()->text(), QStringLiteral("wrong1"));  // kept as typed
        // Back in the field, so the code can be corrected by typing at once.
        EXPECT_EQ(QApplication::focusWidget(), dialog->codeField()->input());
    }
    dialog->codeField()->setText(QStringLiteral("right1"));
    dialog->joinButton()->click();
    settle();
    EXPECT_EQ(dialog->errorText(), QString());
    join.succeed(QStringLiteral("درست"));
    settle();
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    EXPECT_EQ(join.calls.back().code, QStringLiteral("right1"));
}

TEST_F(JoinByCodeTest, PasteFillsTheFieldTrimmedOrSaysThereIsNothing) {
    JoinByCodeDialog* dialog = openJoin();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->pasteButton()->toolTip().isEmpty(), false);
    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    dialog->pasteButton()->click();
    EXPECT_EQ(dialog->errorText(), QStringLiteral("چیزی برای چسباندن در کلیپ‌بورد نیست"));
    dialog->codeField()->setText(QStringLiteral("old"));
    QGuiApplication::clipboard()->setText(QStringLiteral("  https://vell.example/channels/join/Zz9  "));
    dialog->pasteButton()->click();
    EXPECT_EQ(dialog->codeField()->text(), QStringLiteral("https://vell.example/channels/join/Zz9"));
    EXPECT_EQ(dialog->codeField()->input()->cursorPosition(), dialog->codeField()->text().size());
    EXPECT_EQ(dialog->errorText(), QString());
    // Pasting does not join.
    settle();
    EXPECT_TRUE(join.calls.empty());
}

TEST_F(JoinByCodeTest, ClosedWhileJoiningGivesNoneAndShowsNothingLater) {
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        JoinByCodeDialog* dialog = openJoin();
        ASSERT_NE(dialog, nullptr);
        dialog->codeField()->setText(QStringLiteral("abc123"));
        dialog->joinButton()->click();
        settle();
        ASSERT_FALSE(join.calls.empty());
        // The barrier closes it even while busy.
        test::tapBarrier(dialog);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, std::nullopt);
        test::deleteLater();
        if (succeeds) {
            join.succeed(QStringLiteral("دیر"));
        } else {
            join.fail(ApiException(QStringLiteral("نه"), 400));
        }
        settle();
        EXPECT_EQ(openDialog<JoinByCodeDialog>(), nullptr);
        EXPECT_EQ(*answer, std::nullopt);
    }
}

TEST_F(JoinByCodeTest, Renders) {
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        for (QSize size : {QSize(1180, 760), QSize(940, 640)}) {
            prepareRender(id, size);
            JoinByCodeDialog* dialog = openJoin();
            ASSERT_NE(dialog, nullptr);
            dialog->joinButton()->click();  // the error line
            settle();
            render(QStringLiteral("join_by_code_dialog_%1_%2").arg(themeIdName(id)).arg(size.width()));
            dialog->dismiss();
            test::deleteLater();
        }
    }
    prepareRender(ThemeId::official, QSize(940, 640));
    JoinByCodeDialog* dialog = openJoin();
    ASSERT_NE(dialog, nullptr);
    dialog->codeField()->setText(QStringLiteral("abc123"));
    dialog->joinButton()->click();
    settle();
    render(QStringLiteral("join_by_code_dialog_busy"));
    join.succeed(QStringLiteral("x"));
    settle();
}

}  // namespace
}  // namespace vell
