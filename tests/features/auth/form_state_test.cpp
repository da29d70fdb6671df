/*
 * Checks the rules behind the sign-in forms in three layers: pure text checks, the state that runs
 * one request at a time, and the countdown before a code can be sent again. The text checks are
 * plain calls compared with expected values. The request tests hold a coroutine open on a
 * Completion, look at the state while it is pending, then release it and read the shared result.
 * The countdown runs on a manual clock, so its seconds pass by calls to advance and not by
 * waiting.
 */
#include "features/auth/form_state.h"
#include "features/auth/sign_in_views.h"

#include "core/api.h"
#include "base/tasks.h"

#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

using namespace vell;

namespace {

TEST(SignInRules, NormalizePhone) {
    const QString hint = QStringLiteral("09121234567");
    struct Case {
        QString input;
        std::optional<QString> expected;
    };
    // Persian and Arabic digits fold to ASCII, spaces and dashes drop out, and the prefixes +98,
    // 0098, 98 or none become a leading 0. "98912123456" has the 11 digits of a local number, but
    // after 98 just nine remain, so it is refused.
    const Case cases[] = {
        {hint, hint},
        {QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷"), hint},
        {QStringLiteral("٠٩١٢١٢٣٤٥٦٧"), hint},
        {QStringLiteral("+98 912 123 4567"), hint},
        {QStringLiteral("00989121234567"), hint},
        {QStringLiteral("989121234567"), hint},
        {QStringLiteral("9121234567"), hint},
        {QStringLiteral("0912-123-4567"), hint},
        {QStringLiteral("98912123456"), std::nullopt},
        {QStringLiteral("++989121234567"), std::nullopt},
        {QStringLiteral("08121234567"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizePhone(c.input), c.expected) << c.input.toStdString();
}

TEST(SignInRules, UsernamesAndEmails) {
    const QString problem = QStringLiteral("نام کاربری باید ۳ تا ۳۰ حرف انگلیسی، عدد یا _ باشد");
    EXPECT_EQ(usernameError(QStringLiteral("ab")), problem);
    EXPECT_EQ(usernameError(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(usernameError(QString(30, u'a')), std::nullopt);
    // Both ends of the range are inclusive: 3 and 30 pass, 2 and 31 fail.
    EXPECT_EQ(usernameError(QString(31, u'a')), problem);
    EXPECT_EQ(usernameError(QStringLiteral("ab cd")), problem);
    // Three letters long, so the length passes and the alphabet alone refuses it.
    EXPECT_EQ(usernameError(QStringLiteral("آرش")), problem);
    EXPECT_EQ(usernameError(QStringLiteral("gamer_42")), std::nullopt);

    // The domain needs a dot with text on both sides, and the address one @ and no space.
    EXPECT_TRUE(looksLikeEmail(QStringLiteral("a@b.co")));
    EXPECT_FALSE(looksLikeEmail(QStringLiteral("a@localhost")));
    EXPECT_FALSE(looksLikeEmail(QStringLiteral("a@b@c.co")));
    EXPECT_FALSE(looksLikeEmail(QStringLiteral("a b@c.co")));
    EXPECT_FALSE(looksLikeEmail(QStringLiteral("a@.co")));
    EXPECT_FALSE(looksLikeEmail(QStringLiteral("a@b.")));
    EXPECT_EQ(codePrompt(QStringLiteral("09121234567")), QStringLiteral("کد ۵ رقمی که به ۰۹۱۲۱۲۳۴۵۶۷ پیامک شد را وارد کن"));
}

// Turns a Completion into a Task that runTask can drive. The parameter is taken by value, so the
// coroutine frame keeps its own handle.
template <typename T>
QCoro::Task<T> awaitCompletion(Completion<T> completion) {
    co_return co_await completion;
}

QCoro::Task<void> waitFor(Completion<void> release) {
    co_await release;
}

// Suspends once before throwing, so the failure reaches run() from the event loop, after the
// request has really been pending.
QCoro::Task<void> failWith(std::exception_ptr error) {
    Completion<void> later;
    QTimer::singleShot(1, [later]() mutable { later.setValue(); });
    co_await later;
    std::rethrow_exception(error);
}

TEST(AsyncFormState, FailuresBecomeTheErrorLine) {
    struct Case {
        std::exception_ptr error;
        QString expected;
    };
    // An ApiException shows its own text. Anything else gets the general line, even a thrown int,
    // which a handler for std::exception alone would miss.
    const Case cases[] = {
        {std::make_exception_ptr(ApiException(QStringLiteral("کد درست نیست"), 400)), QStringLiteral("کد درست نیست")},
        {std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("مشکلی پیش آمد؛ دوباره تلاش کن")},
        {std::make_exception_ptr(42), QStringLiteral("مشکلی پیش آمد؛ دوباره تلاش کن")},
    };
    for (const Case& c : cases) {
        AsyncFormState state;
        const auto error = c.error;
        AsyncFormState::Action action = [error] { return failWith(error); };
        const bool ok = test::runTask(state.run(action));
        EXPECT_FALSE(ok);
        EXPECT_FALSE(state.busy());
        EXPECT_EQ(state.error(), c.expected);
        EXPECT_EQ(state.shakeCount(), 1);
    }
}

TEST(AsyncFormState, OneRequestAtATime) {
    AsyncFormState state;
    state.fail(QStringLiteral("قبلی"));
    Completion<void> release;
    AsyncFormState::Action held = [release] { return waitFor(release); };
    // run() starts at once, so busy is already set on the next line, before the event loop turns.
    Completion<bool> first = shareResult(state.run(held));
    EXPECT_TRUE(state.busy());
    EXPECT_EQ(state.error(), std::nullopt);  // a new request clears the line

    // A second run while busy changes nothing and never starts.
    bool secondStarted = false;
    AsyncFormState::Action second = [&]() -> QCoro::Task<void> {
        secondStarted = true;
        co_return;
    };
    EXPECT_FALSE(test::runTask(state.run(second)));
    EXPECT_FALSE(secondStarted);
    // A validation failure meanwhile leaves busy on.
    state.fail(QStringLiteral("کد ۵ رقمی را کامل وارد کن"));
    EXPECT_TRUE(state.busy());
    // One shake from the failure before the request and one from this one; the refused run adds
    // none.
    EXPECT_EQ(state.shakeCount(), 2);

    release.setValue();
    // The outcome follows the action alone: the validation failure shown meanwhile does not turn
    // it into false.
    EXPECT_TRUE(test::runTask(awaitCompletion(first)));
    EXPECT_FALSE(state.busy());
}

TEST(AsyncFormState, ClosedFormIsLeftAlone) {
    auto* state = new AsyncFormState;
    Completion<void> release;
    AsyncFormState::Action held = [release] { return waitFor(release); };
    Completion<bool> done = shareResult(state->run(held));
    delete state;  // the form closes during the request
    release.setValue();
    // run() resumes after its object is gone, so past the await it may not touch members before
    // knowing the object still lives. The caller still gets the action's result.
    EXPECT_TRUE(test::runTask(awaitCompletion(done)));
}

TEST(ResendCode, CountsDownThenOffersTheLink) {
    Animation::setInstantForTests(true);
    test::ManualClock clock;
    // Declared after the clock, so the host and the widget it owns are destroyed while the clock
    // still exists.
    test::ThemedHost host;
    auto* column = new QVBoxLayout(&host);
    int resends = 0;
    bool failNext = true;
    auto* resend = new ResendCode([&]() -> QCoro::Task<void> {
        ++resends;
        if (failNext) throw ApiException(QStringLiteral("نشد"));
        co_return;
    }, 60, clock);
    column->addWidget(resend);
    host.show();
    QApplication::processEvents();

    EXPECT_EQ(resend->secondsLeft(), 60);
    EXPECT_EQ(resend->face(), QStringLiteral("count"));
    EXPECT_EQ(ResendCode::countdownText(60), QStringLiteral("ارسال دوباره‌ی کد تا ۶۰ ثانیه دیگر"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(resend->secondsLeft(), 59);
    // Hidden in the tray the countdown waits, with no timer, and goes on when shown.
    const std::size_t timers = clock.pendingTimers();
    host.hide();
    // Compared with the count taken while visible, so exactly one timer must have been given up.
    EXPECT_EQ(clock.pendingTimers(), timers - 1);
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(resend->secondsLeft(), 59);
    host.show();
    QApplication::processEvents();
    // 59 seconds were left when hidden and the 30 hidden ones do not count, so 58 more leave 1.
    clock.advance(std::chrono::seconds(58));
    EXPECT_EQ(resend->secondsLeft(), 1);
    resend->resend();  // not offered yet
    EXPECT_EQ(resends, 0);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(resend->face(), QStringLiteral("link"));
    EXPECT_EQ(clock.pendingTimers(), timers - 1) << "the ended countdown keeps no timer";

    resend->resend();  // fails silently: the link is back at once
    ASSERT_TRUE(test::waitUntil([&] { return !resend->isBusy(); }));
    // One call in total: the press during the countdown never reached the action.
    EXPECT_EQ(resends, 1);
    EXPECT_EQ(resend->face(), QStringLiteral("link"));

    failNext = false;
    resend->resend();
    // Success, unlike failure, starts a full new countdown.
    ASSERT_TRUE(test::waitUntil([&] { return resend->face() == QStringLiteral("count"); }));
    EXPECT_EQ(resend->secondsLeft(), 60);
    Animation::setInstantForTests(false);
}

}  // namespace
