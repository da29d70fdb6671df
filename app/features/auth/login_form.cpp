#include "features/auth/login_form.h"

#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/kit.h"

#include "core/api.h"

#include <QVBoxLayout>

namespace vell {

LoginForm::LoginForm(ApiClient& api, Actions actions, std::optional<QString> linkHint, Clock& clock, QWidget* parent,
                     FormDraft* draft)
    : SignInForm(api, clock, parent, draft), _actions(std::move(actions)), _email(_draft.email) {
    makeTabbedPage({.title = QStringLiteral("خوش برگشتی!"),
                            .subtitle = QStringLiteral("وارد حسابت شو تا بازی‌ها، فارسی‌سازها و هم‌بازی‌هایت آماده باشند."),
                            .banner = linkHint,
                            .tabs = {QStringLiteral("ایمیل و رمز"), QStringLiteral("کد پیامکی")},
                            .tabIcons = {QStringLiteral("alternate_email"), QStringLiteral("sms")},
                            .steamLabel = QStringLiteral("ورود با استیم"),
                            .onSteam = _actions.onSteam,
                            .lineText = QStringLiteral("حساب نداری؟ "),
                            .lineLink = QStringLiteral("ثبت‌نام کن"),
                            .onLineLink = _actions.onRegister});
    showStep();
}

void LoginForm::showStep() {
    if (tab() == 0) {
        _steps->switchTo(QStringLiteral("pw"), [this] { return _passwordStep(); });
        return;
    }
    showMobileTab(QStringLiteral("sms"), [this] { return makePhoneStep(QStringLiteral("ارسال کد ورود")); },
                  [this] { return _otpStep(); });
}

QWidget* LoginForm::_passwordStep() {
    QVBoxLayout* column = nullptr;
    QWidget* step = newStep(column);
    AppField* email = makeEmailField(_email);
    auto* password = new AppField({.label = QStringLiteral("رمز عبور"),
                                   .icon = QStringLiteral("lock"),
                                   .obscure = true,
                                   .onSubmitted = [this](const QString&) { launch(loginPassword()); },
                                   .textInputAction = TextInputAction::done});
    bindText(password, _password);
    _passwordField = password;
    column->addWidget(email);
    column->addWidget(password);
    auto* forgot = new LinkText(QStringLiteral("رمز عبورم را فراموش کرده‌ام"), [this] {
        if (auto go = _actions.onForgot) go();
    }, 12.5);
    auto* forgotRow = new QWidget;
    auto* row = new QHBoxLayout(forgotRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(forgot);  // the end of the line: the left side in right to left
    column->addWidget(forgotRow);
    addPrimary(column, QStringLiteral("ورود"), QStringLiteral("login"), [this] { launch(loginPassword()); });
    return step;
}

QWidget* LoginForm::_otpStep() {
    return makeCodeStep({.onCompleted = [this] { launch(verifyOtp()); },
                         .buttonLabel = QStringLiteral("تأیید و ورود"),
                         .buttonIcon = QStringLiteral("verified"),
                         .onPressed = [this] { launch(verifyOtp()); },
                         .backLink = QStringLiteral("شماره را عوض می‌کنم")});
}

QCoro::Task<void> LoginForm::loginPassword() {
    // Enter and a click together: the second press meets the running request, or the password
    // its failure emptied; either way the failure's reason stays.
    if (ignoresPress()) co_return;
    const QString email = _email.trimmed();
    const QString password = _password;
    if (email.isEmpty() || password.isEmpty()) {
        _state.fail(QStringLiteral("ایمیل و رمز عبور را وارد کن"));
        co_return;
    }
    const auto alive = _life.watch();
    ApiClient& api = _api;
    TokenRequest login = [&api, email, password] { return api.loginWithEmail(email, password); };
    const bool ok = co_await signIn(std::move(login), _actions.onTokens);
    if (!ok && alive && _passwordField) {
        _password.clear();
        _passwordField->setText(QString());
        keepFailureWhileEmpty(_password);
    }
}

QCoro::Task<void> LoginForm::verifyOtp() {
    ApiClient& api = _api;
    return verifyCode([&api](QString number, QString code) { return api.verifyOtp(number, code); }, _actions.onTokens);
}

}  // namespace vell
