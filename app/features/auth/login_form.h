#pragma once

#include "features/auth/sign_in_form.h"

#include <optional>

namespace vell {

// Sign-in of an existing user by e-mail and password or by a code sent to the account's mobile.
class LoginForm : public SignInForm {
    Q_OBJECT
public:
    struct Actions {
        OnTokens onTokens;
        std::function<void()> onSteam;
        std::function<void()> onRegister;
        std::function<void()> onForgot;
    };

    LoginForm(ApiClient& api, Actions actions, std::optional<QString> linkHint, Clock& clock = Clock::system(),
              QWidget* parent = nullptr, FormDraft* draft = nullptr);

    QCoro::Task<void> loginPassword();
    QCoro::Task<void> verifyOtp();

protected:
    void showStep() override;

private:
    QWidget* _passwordStep();
    QWidget* _otpStep();

    Actions _actions;
    QString& _email;
    QString _password;
    QPointer<AppField> _passwordField;
};

}  // namespace vell
