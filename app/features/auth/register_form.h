/*
 * Declares the registration form: the base supplies the page and the code exchange, while this
 * class supplies its steps, its checks and the API call for each tab.
 */
#pragma once

#include "features/auth/sign_in_form.h"

namespace vell {

// A new account by mobile (confirmed by a code) or by e-mail and password.
class RegisterForm : public SignInForm {
    Q_OBJECT
public:
    struct Actions {
        OnTokens onTokens;
        std::function<void()> onSteam;
        std::function<void()> onLogin;
    };

    RegisterForm(ApiClient& api, Actions actions, Clock& clock = Clock::system(), QWidget* parent = nullptr,
                 FormDraft* draft = nullptr);

    QCoro::Task<void> sendOtp();
    QCoro::Task<void> registerPhone();
    QCoro::Task<void> registerEmail();

protected:
    void showStep() override;

private:
    QWidget* _detailsStep();
    QWidget* _otpStep();
    QWidget* _emailStep();
    AppField* _referralField(std::function<void()> onSubmit);

    Actions _actions;
    // These four refer into the base's draft, so their text outlives the form when the caller
    // passed a draft.
    QString& _username;
    QString& _referral;
    QString& _email;
    QString& _emailUsername;
    QString _password;
};

}  // namespace vell
