// The sign-in forms driven as a user drives them, against a scripted service.
#include "features/auth/forgot_form.h"
#include "features/auth/login_form.h"
#include "features/auth/register_form.h"
#include "features/auth/steam_pending_form.h"

#include "ui/buttons.h"
#include "ui/kit.h"
#include "ui/pixel_cache.h"

#include "sign_in_support.h"

#include <QEnterEvent>
#include <QTest>

using namespace vell;
using test::ScriptedReply;

namespace {

// Gives the tests a place to collect the tokens a form hands over, and shorthands for building a
// login form, typing a code and reading what was sent. A test scripts the server first, then
// places a form, fills its fields and submits.
class SignInForms : public test::SignInFixture {
protected:
    // Stands in for the step after sign-in. The tests read the growth of received as proof that a
    // form finished, so a form that reported its tokens twice would fail the size checks.
    OnTokens recordTokens() {
        return [this](TokenPair pair) -> QCoro::Task<void> {
            received.push_back(pair);
            co_return;
        };
    }
    // The navigation callbacks are empty, since these tests look at requests and form state and
    // not at moving between forms.
    LoginForm* login(std::optional<QString> linkHint = std::nullopt) {
        return place(new LoginForm(api, {.onTokens = recordTokens(), .onSteam = [] {}, .onRegister = [] {}, .onForgot = [] {}},
                                   linkHint, clock));
    }
    // The form must already be at its code step, because codeField() is used without a null check.
    // The whole code arrives in one change, like a paste, and settle lets a submit that it
    // triggers begin.
    static void typeCode(SignInForm* form, const QString& code) {
        form->codeField()->input()->setText(code);
        settle();
    }
    // Gives the newest body sent to the path. With no request it is an empty object, so a lookup
    // yields an empty string and the comparison fails instead of the test crashing.
    QJsonObject lastBody(const QByteArray& path) const {
        const auto sent = server.requestsTo("POST", path);
        return sent.empty() ? QJsonObject() : sent.back().json().toObject();
    }

    std::vector<TokenPair> received;
};

TEST_F(SignInForms, LoginByPassword) {
    // The reply depends on the password, so one handler serves both the refused and the accepted
    // attempt.
    server.on("POST", "/auth/login", [](const test::RecordedRequest& request) {
        return request.json()["password"].toString() == QStringLiteral("right pass")
                   ? tokens()
                   : refusal(401, QStringLiteral("ایمیل یا رمز عبور درست نیست"));
    });
    LoginForm* form = login();
    EXPECT_EQ(form->stepKey(), QStringLiteral("pw"));
    auto shown = fields(form);
    ASSERT_EQ(shown.size(), 2);

    // Spaces only: refused locally, nothing sent.
    shown[0]->setText(QStringLiteral("   "));
    shown[1]->setText(QStringLiteral("x"));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("ایمیل و رمز عبور را وارد کن"));
    EXPECT_EQ(server.countOf("POST", "/auth/login"), 0);

    // A refusal shows the service's line, shakes and empties the password.
    shown[0]->setText(QStringLiteral("  arash@vell.local "));
    shown[1]->setText(QStringLiteral("wrong"));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("ایمیل یا رمز عبور درست نیست"));
    // The local refusal shook once and the service's refusal once more.
    EXPECT_EQ(form->state().shakeCount(), 2);
    EXPECT_EQ(shown[1]->text(), QString());
    // The spaces around the address are trimmed before sending.
    EXPECT_EQ(lastBody("/auth/login")["email"].toString(), QStringLiteral("arash@vell.local"));

    // A password is sent exactly as typed.
    shown[1]->setText(QStringLiteral("right pass"));
    // The address was not typed again: a refusal empties the password but leaves the e-mail in
    // place.
    submit(form);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(form->state().error(), std::nullopt);
}

// Enter in the password field and a click on the button at once, with a wrong password: one
// request, and the service's reason stays, whether the second press meets the running request
// or the password its failure emptied. Typing again makes a press count once more.
TEST_F(SignInForms, ASecondPressKeepsTheServicesReason) {
    const QString refused = QStringLiteral("ایمیل یا رمز عبور درست نیست");
    // The delay keeps the request open long enough for the second press to land while it runs.
    server.on("POST", "/auth/login", refusal(401, refused).after(std::chrono::milliseconds(100)));
    LoginForm* form = login();
    auto shown = fields(form);
    ASSERT_EQ(shown.size(), 2);
    shown[0]->setText(QStringLiteral("arash@vell.local"));
    for (const bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "during the request" : "after its failure");
        // Counted afresh in each pass, as the server's total carries over from the first pass to
        // the second.
        const int before = server.countOf("POST", "/auth/login");
        shown[1]->setText(QStringLiteral("wrong"));
        QTest::keyClick(shown[1]->input(), Qt::Key_Return);
        // In the second pass the failure must be handled first, so that the click finds the
        // emptied password and not a running request.
        if (!whileRunning) ASSERT_TRUE(test::waitUntil([&] { return !form->state().busy(); }));
        form->primaryButton()->click();
        // Both conditions matter: a starting request clears the error, so an idle form without one
        // has not yet shown the refusal.
        ASSERT_TRUE(test::waitUntil([&] { return !form->state().busy() && form->state().error().has_value(); }));
        settle();
        EXPECT_EQ(form->state().error(), refused);
        EXPECT_EQ(server.countOf("POST", "/auth/login"), before + 1);
        // A further press with the password still empty must not replace the service's reason with
        // the local request to fill in the fields.
        form->primaryButton()->click();
        settle();
        EXPECT_EQ(form->state().error(), refused);
    }
    // Once the failure is gone from view, an empty password is asked for again.
    form->setTab(1);
    form->setTab(0);
    settle();
    // The fields are looked up again after the tab changes instead of reusing the earlier
    // pointers.
    fields(form).at(1)->setText(QString());
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("ایمیل و رمز عبور را وارد کن"));
}

// Walks the mobile tab from number to code to tokens, with a refused code and a short one on the
// way.
TEST_F(SignInForms, LoginByCode) {
    server.on("POST", "/auth/otp/request", ScriptedReply::json(200, QJsonObject{{"ok", true}}));
    server.on("POST", "/auth/otp/verify", [](const test::RecordedRequest& request) {
        return request.json()["code"].toString() == QStringLiteral("24680") ? tokens()
                                                                              : refusal(400, QStringLiteral("کد درست نیست"));
    });
    LoginForm* form = login();
    form->setTab(1);
    settle();
    fields(form).at(0)->setText(QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷"));
    submit(form);
    // Typed in Persian digits, sent in the normalized ASCII form.
    EXPECT_EQ(lastBody("/auth/otp/request")["phone"].toString(), QStringLiteral("09121234567"));
    ASSERT_TRUE(form->otpSent());

    // The e-mail tab and back keep the code step.
    form->setTab(0);
    form->setTab(1);
    settle();
    ASSERT_NE(form->codeField(), nullptr);

    // The fifth digit submits at once; a refused code empties the cells.
    typeCode(form, QStringLiteral("11111"));
    // No submit call comes before this. The count rises when the server gets the request, so the
    // wait also needs busy to end before the error and the cells are read.
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf("POST", "/auth/otp/verify") == 1 && !form->state().busy(); }));
    settle();
    EXPECT_EQ(form->state().error(), QStringLiteral("کد درست نیست"));
    EXPECT_EQ(form->codeField()->code(), QString());

    // Too short: the local line, nothing sent.
    typeCode(form, QStringLiteral("246"));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("کد ۵ رقمی را کامل وارد کن"));
    // Still the one request from the refused code; three digits neither submit themselves nor pass
    // the check on submit.
    EXPECT_EQ(server.countOf("POST", "/auth/otp/verify"), 1);

    typeCode(form, QStringLiteral("24680"));
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    // The number from the first step is kept and goes with the code.
    EXPECT_EQ(lastBody("/auth/otp/verify")["phone"].toString(), QStringLiteral("09121234567"));
}

TEST_F(SignInForms, LoginShowsTheLinkHintOnlyWhenAsked) {
    EXPECT_TRUE(login()->findChildren<InfoBanner*>().isEmpty());
    LoginForm* hinted = login(QStringLiteral("برای وصل‌شدن استیم، با حساب قبلی‌ات وارد شو."));
    ASSERT_EQ(hinted->findChildren<InfoBanner*>().size(), 1);
}

TEST_F(SignInForms, BusyButtonSendsOnce) {
    server.on("POST", "/auth/otp/request", ScriptedReply::json(200, QJsonObject{{"ok", true}}).after(std::chrono::milliseconds(150)));
    LoginForm* form = login();
    form->setTab(1);
    settle();
    fields(form).at(0)->setText(QStringLiteral("09121234567"));
    // Two clicks with no event loop turn requested between them, so the second meets the request
    // the first one started. The 150 ms reply delay keeps it open.
    form->primaryButton()->click();
    form->primaryButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return form->otpSent(); }));
    EXPECT_EQ(server.countOf("POST", "/auth/otp/request"), 1);
}

// Fills the mobile tab one mistake at a time, then registers with the code that was sent.
TEST_F(SignInForms, RegisterByMobile) {
    server.on("POST", "/auth/otp/request", ScriptedReply::json(200, QJsonObject{{"ok", true}}));
    server.on("POST", "/auth/register", tokens());
    auto* form = place(new RegisterForm(api, {.onTokens = recordTokens(), .onSteam = [] {}, .onLogin = [] {}}, clock));
    auto shown = fields(form);
    ASSERT_EQ(shown.size(), 3);
    // "a b" has an allowed length, so it is the space that fails. The number is wrong too, but the
    // username is checked first and its line is the one shown.
    shown[0]->setText(QStringLiteral("a b"));
    shown[1]->setText(QStringLiteral("123"));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("نام کاربری باید ۳ تا ۳۰ حرف انگلیسی، عدد یا _ باشد"));
    // Trimmed before the check, otherwise the outer spaces would make it invalid. The next
    // complaint is therefore about the number.
    shown[0]->setText(QStringLiteral("  new_gamer "));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("شماره‌ی موبایل را مثل 09121234567 وارد کن"));
    shown[1]->setText(QStringLiteral("+98 912 555 0000"));
    shown[2]->setText(QStringLiteral("   "));
    submit(form);
    ASSERT_TRUE(form->otpSent());

    // The fifth digit sends the registration itself, with the details of the first step and the
    // code in one body.
    typeCode(form, QStringLiteral("24680"));
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    const QJsonObject body = lastBody("/auth/register");
    EXPECT_EQ(body["username"].toString(), QStringLiteral("new_gamer"));
    EXPECT_EQ(body["phone"].toString(), QStringLiteral("09125550000"));
    EXPECT_EQ(body["otpCode"].toString(), QStringLiteral("24680"));
    EXPECT_FALSE(body.contains("referralCode"));  // spaces trim to nothing

    // Changing tabs returns the mobile tab to its details.
    form->setTab(1);
    form->setTab(0);
    // Differs from the login form, which keeps its code step when the tab changes.
    EXPECT_FALSE(form->otpSent());
}

TEST_F(SignInForms, RegisterByEmailChecksInOrder) {
    server.on("POST", "/auth/register/email", tokens());
    auto* form = place(new RegisterForm(api, {.onTokens = recordTokens(), .onSteam = [] {}, .onLogin = [] {}}, clock));
    // The referral typed on the mobile tab shows on the e-mail tab.
    fields(form).at(2)->setText(QStringLiteral("FRIEND"));
    form->setTab(1);
    settle();
    auto shown = fields(form);
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[3]->text(), QStringLiteral("FRIEND"));
    struct Case {
        QString email, username, password, expected;
    };
    // Each row gets one check further. The first is wrong in all three fields and reports the
    // e-mail. The second has an e-mail that passes once trimmed, so the one-letter username is
    // reported. The third leaves just the password, at 7 characters one short of the minimum.
    const Case cases[] = {
        {"a@localhost", "x", "short", QStringLiteral("ایمیل را درست وارد کن")},
        {" a@b.co ", "x", "short", QStringLiteral("نام کاربری باید ۳ تا ۳۰ حرف انگلیسی، عدد یا _ باشد")},
        {"a@b.co", "mailer", "1234567", QStringLiteral("رمز عبور دست‌کم ۸ نویسه باشد")},
    };
    for (const Case& c : cases) {
        shown[0]->setText(c.email);
        shown[1]->setText(c.username);
        shown[2]->setText(c.password);
        submit(form);
        EXPECT_EQ(form->state().error(), c.expected);
    }
    // None of the three refusals reached the service.
    EXPECT_EQ(server.countOf("POST", "/auth/register/email"), 0);
    shown[2]->setText(QStringLiteral("        "));  // eight spaces pass and go as typed
    submit(form);
    ASSERT_EQ(received.size(), 1u);
    // Unlike the e-mail and username, the password is not trimmed, so eight spaces count as eight
    // characters.
    EXPECT_EQ(lastBody("/auth/register/email")["password"].toString(), QStringLiteral("        "));
    EXPECT_EQ(lastBody("/auth/register/email")["referralCode"].toString(), QStringLiteral("FRIEND"));
}

// Follows the reset through its steps: 0 asks for the number, 1 for the code and a new password,
// and 2 is reached once the service accepts both.
TEST_F(SignInForms, PasswordReset) {
    server.on("POST", "/auth/password-reset/request", ScriptedReply::json(200, QJsonObject{{"ok", true}}));
    server.on("POST", "/auth/password-reset/confirm", [](const test::RecordedRequest& request) {
        return request.json()["code"].toString() == QStringLiteral("24680")
                   ? ScriptedReply::json(200, QJsonObject{{"ok", true}})
                   : refusal(400, QStringLiteral("کد درست نیست یا منقضی شده است"));
    });
    int back = 0;
    auto* form = place(new ForgotForm(api, [&] { ++back; }, clock));
    fields(form).at(0)->setText(QStringLiteral("0912"));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("شماره‌ی موبایلِ ثبت‌شده روی حسابت را وارد کن"));
    fields(form).at(0)->setText(QStringLiteral("+98 912 123 4567"));
    submit(form);
    ASSERT_EQ(form->step(), 1);
    EXPECT_EQ(lastBody("/auth/password-reset/request")["phone"].toString(), QStringLiteral("09121234567"));

    // Five digits do not submit; a short password is refused locally, after the code check.
    typeCode(form, QStringLiteral("11111"));
    // This step also needs a password, so a full code must wait for submit, unlike in the login
    // and register forms.
    EXPECT_EQ(server.countOf("POST", "/auth/password-reset/confirm"), 0);
    // The code cells are reached through codeField(), so the first text field of this step is the
    // password.
    AppField* password = fields(form).at(0);
    password->setText(QStringLiteral("1234567"));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("رمز تازه دست‌کم ۸ نویسه باشد"));
    password->setText(QStringLiteral("12345678"));
    submit(form);
    EXPECT_EQ(form->state().error(), QStringLiteral("کد درست نیست یا منقضی شده است"));
    // A refused code is emptied but the new password stays, so just the code has to be typed
    // again. The last submit relies on that.
    EXPECT_EQ(form->codeField()->code(), QString());
    EXPECT_EQ(password->text(), QStringLiteral("12345678"));

    typeCode(form, QStringLiteral("24680"));
    submit(form);
    EXPECT_EQ(form->step(), 2);
    EXPECT_EQ(lastBody("/auth/password-reset/confirm")["newPassword"].toString(), QStringLiteral("12345678"));
}

// Without a persona the form falls back to a stock name, and the avatar takes its letter from that
// name.
TEST_F(SignInForms, SteamPendingWithoutPersona) {
    server.on("POST", "/auth/otp/request", ScriptedReply::json(200, QJsonObject{{"ok", true}}));
    server.on("POST", "/auth/steam/register", tokens());
    auto* form = place(new SteamPendingForm(api, QStringLiteral("steam-code"), std::nullopt,
                                            {.onTokens = recordTokens(), .onLinkExisting = [] {}, .onCancel = [] {}}, clock));
    EXPECT_EQ(form->shownName(), QStringLiteral("گیمر استیم"));
    EXPECT_EQ(form->avatar()->initial(), QStringLiteral("گ"));
    EXPECT_EQ(form->stepKey(), QStringLiteral("choose"));
    // Choosing a new account leads to the number, and a sent code moves the form from there to the
    // otp step.
    form->chooseNew();
    settle();
    fields(form).at(0)->setText(QStringLiteral("09125551111"));
    submit(form);
    ASSERT_EQ(form->stepKey(), QStringLiteral("otp"));
    typeCode(form, QStringLiteral("24680"));
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    const QJsonObject body = lastBody("/auth/steam/register");
    // Two codes are in play: this one was given to the form when it was built, while the five
    // digits typed above are the SMS code.
    EXPECT_EQ(body["code"].toString(), QStringLiteral("steam-code"));
    EXPECT_EQ(body["phone"].toString(), QStringLiteral("09125551111"));
}

// A link at rest repaints from a kept picture (the card under it renews several times a second):
// the same look again is a copy, and hovering and the focus ring each show their own look and
// leave the resting one when they end.
TEST_F(SignInForms, LinkAtRestRepaintsAsACopyThatFollowsHoverAndFocus) {
    // A text no other test paints, so its picture is new here.
    const int before = pixelCachePaints();
    auto* link = place(new LinkText(
        QStringLiteral("پیوندی که فقط این آزمون دارد"), [] {}, 13.5));
    // grab() renders the widget on the spot, so a shot is one full repaint that the paint counter
    // can be compared against.
    const auto shot = [&] { return link->grab().toImage(); };
    const QImage rest = shot();
    EXPECT_GT(pixelCachePaints(), before) << "at rest the link is a kept picture";
    const int paints = pixelCachePaints();
    // The pixels must match as well as the counter, so a stale or blank copy would not pass.
    EXPECT_EQ(shot(), rest);
    EXPECT_EQ(pixelCachePaints(), paints) << "a repaint at rest painted its picture again";

    // The events are sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), link->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(link, &enter);
    const QImage hovered = shot();
    EXPECT_NE(hovered, rest);
    // The hovered look must be stable too, or comparing it with the resting one would prove
    // little.
    EXPECT_EQ(shot(), hovered);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(shot(), rest);

    // Qt gives keyboard focus to a widget just while its window is active.
    QApplication::setActiveWindow(&host);
    settle();
    // The window's activation may have focused it already, without a ring.
    link->clearFocus();
    // The focus has to be dropped before this, because setting it on a widget that already has it
    // sends no new focus event. The Tab reason marks it as coming from the keyboard, which brings
    // up the ring.
    link->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(link->isFocusVisible());
    EXPECT_NE(shot(), rest);
    link->clearFocus();
    EXPECT_EQ(shot(), rest);
}

TEST_F(SignInForms, PhoneFieldKeepsDigitsAndPlusOnly) {
    AppField* field = place(makePhoneField({}));
    field->input()->setText(QStringLiteral("+98 ab۹١2"));
    // The space, the letters and the Arabic ١ are dropped, while the Persian ۹ and the ASCII
    // digits stay as typed; the field itself does not convert digits.
    EXPECT_EQ(field->text(), QStringLiteral("+98۹2"));
    field->input()->setText(QString(20, u'1'));
    // Cut at 14 characters, which is just enough for the longest accepted form without separators,
    // 00989121234567.
    EXPECT_EQ(field->text(), QString(14, u'1'));
}

}  // namespace
