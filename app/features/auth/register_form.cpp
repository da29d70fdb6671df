/*
 * Builds the two-tab registration page on SignInForm and turns what was typed into API calls. The
 * mobile tab goes from details to code: sendOtp checks the username and has the base send the
 * code, then registerPhone submits that code with the account details. The e-mail tab is a single
 * step submitted by registerEmail. Fields write into the strings they are bound to, so the
 * submitting methods read members, not widgets. On both routes the tokens reach onTokens through
 * the base's signIn.
 */
#include "features/auth/register_form.h"

#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/kit.h"

#include "core/api.h"

#include <QVBoxLayout>

namespace vell {

namespace {
const QString usernameHint = QStringLiteral("مثلاً arash_gamer");
}

// The string references point into the draft that the base constructor has already chosen, so a
// form built again on the same draft starts with the earlier text and tab.
RegisterForm::RegisterForm(ApiClient& api, Actions actions, Clock& clock, QWidget* parent, FormDraft* draft)
    : SignInForm(api, clock, parent, draft),
      _actions(std::move(actions)),
      _username(_draft.username),
      _referral(_draft.referral),
      _email(_draft.email),
      _emailUsername(_draft.emailUsername) {
    makeTabbedPage({.title = QStringLiteral("ساخت حساب جدید"),
                            .subtitle = QStringLiteral("چند ثانیه وقت بگذار و وارد دنیای کوروانتین شو؛ رایگان است."),
                            .tabs = {QStringLiteral("با موبایل"), QStringLiteral("با ایمیل")},
                            .tabIcons = {QStringLiteral("smartphone"), QStringLiteral("alternate_email")},
                            .tabForgetsCode = true,  // the mobile tab always opens on its details
                            .steamLabel = QStringLiteral("ثبت‌نام با استیم"),
                            .onSteam = _actions.onSteam,
                            .lineText = QStringLiteral("حساب داری؟ "),
                            .lineLink = QStringLiteral("وارد شو"),
                            .onLineLink = _actions.onLogin});
    // The virtual call reaches this class's showStep because the base constructor has finished;
    // the base could not make it from its own constructor.
    showStep();
}

void RegisterForm::showStep() {
    // Tab 1 is the second entry of `.tabs`, the e-mail one; any other index shows the mobile tab.
    if (tab() == 1) {
        _steps->switchTo(QStringLiteral("emailTab"), [this] { return _emailStep(); });
        return;
    }
    showMobileTab(QStringLiteral("phoneTab"), [this] { return _detailsStep(); }, [this] { return _otpStep(); });
}

// Both tabs bind to the same _referral, so a referral code typed on one is there when the other is
// built. Enter ignores the field's text, as the binding has already stored it.
AppField* RegisterForm::_referralField(std::function<void()> onSubmit) {
    auto* referral = new AppField({.label = QStringLiteral("کد معرف (اختیاری)"),
                                   .icon = QStringLiteral("card_giftcard"),
                                   .hint = QStringLiteral("اگر دوستی دعوتت کرده"),
                                   .onSubmitted = [onSubmit](const QString&) { onSubmit(); },
                                   .textInputAction = TextInputAction::done,
                                   .maxLength = 20});
    bindText(referral, _referral);
    return referral;
}

QWidget* RegisterForm::_detailsStep() {
    QVBoxLayout* column = nullptr;
    QWidget* step = newStep(column);
    auto* username = new AppField({.label = QStringLiteral("نام کاربری"),
                                   .icon = QStringLiteral("person"),
                                   .hint = usernameHint,
                                   .autofocus = true,
                                   .textInputAction = TextInputAction::next,
                                   .maxLength = 30});
    bindText(username, _username);
    auto* phone = makePhoneField({.textInputAction = TextInputAction::next});
    bindText(phone, _phone);
    column->addWidget(username);
    column->addWidget(phone);
    column->addWidget(_referralField([this] { launch(sendOtp()); }));
    addPrimary(column, QStringLiteral("ارسال کد تأیید"), QStringLiteral("send"), [this] { launch(sendOtp()); });
    return step;
}

QWidget* RegisterForm::_otpStep() {
    return makeCodeStep({.onCompleted = [this] { launch(registerPhone()); },
                         .buttonLabel = QStringLiteral("ساخت حساب"),
                         .buttonIcon = QStringLiteral("rocket_launch"),
                         .onPressed = [this] { launch(registerPhone()); },
                         .backLink = QStringLiteral("برگشت و ویرایش اطلاعات")});
}

QWidget* RegisterForm::_emailStep() {
    QVBoxLayout* column = nullptr;
    QWidget* step = newStep(column);
    AppField* email = makeEmailField(_email);
    auto* username = new AppField({.label = QStringLiteral("نام کاربری"),
                                   .icon = QStringLiteral("person"),
                                   .hint = usernameHint,
                                   .textInputAction = TextInputAction::next,
                                   .maxLength = 30});
    // A string of its own, so the mobile tab's username is neither shown nor overwritten here.
    bindText(username, _emailUsername);
    auto* password = new AppField({.label = QStringLiteral("رمز عبور (حداقل ۸ نویسه)"),
                                   .icon = QStringLiteral("lock"),
                                   .obscure = true,
                                   .textInputAction = TextInputAction::next});
    bindText(password, _password);
    column->addWidget(email);
    column->addWidget(username);
    column->addWidget(password);
    column->addWidget(_referralField([this] { launch(registerEmail()); }));
    addPrimary(column, QStringLiteral("ساخت حساب"), QStringLiteral("rocket_launch"), [this] { launch(registerEmail()); });
    return step;
}

QCoro::Task<void> RegisterForm::sendOtp() {
    // Checked before a code is asked for, so the code step is not reached with a bad username.
    if (const auto problem = usernameError(_username.trimmed())) {
        _state.fail(*problem);
        co_return;
    }
    co_await sendCode();
}

// Not a coroutine itself: it copies the trimmed details and returns verifyCode's task. The request
// captures no `this`, and `&api` refers to the ApiClient, not to the local name, so it stays
// usable after this function returns, as long as the client lives.
QCoro::Task<void> RegisterForm::registerPhone() {
    ApiClient& api = _api;
    const QString username = _username.trimmed();
    const QString referral = _referral.trimmed();
    return verifyCode([&api, username, referral](QString number, QString code) {
        return api.registerWithPhone(username, number, code, referral);
    }, _actions.onTokens);
}

QCoro::Task<void> RegisterForm::registerEmail() {
    const QString email = _email.trimmed();
    const QString username = _emailUsername.trimmed();
    // The first failing check ends the call, so one problem is shown at a time, in the order of
    // the fields.
    if (!looksLikeEmail(email)) {
        _state.fail(QStringLiteral("ایمیل را درست وارد کن"));
        co_return;
    }
    if (const auto problem = usernameError(username)) {
        _state.fail(*problem);
        co_return;
    }
    // The password is not trimmed, unlike the other inputs, so spaces at its ends count: 7
    // characters fail, 8 pass.
    if (_password.size() < 8) {
        _state.fail(QStringLiteral("رمز عبور دست‌کم ۸ نویسه باشد"));
        co_return;
    }
    ApiClient& api = _api;
    const QString password = _password;
    const QString referral = _referral.trimmed();
    TokenRequest registration = [&api, email, username, password, referral] {
        return api.registerWithEmail(email, username, password, referral);
    };
    co_await signIn(std::move(registration), _actions.onTokens);
}

}  // namespace vell
