#pragma once

#include "features/auth/sign_in_form.h"

#include <optional>

namespace vell {

class SlidingTabs;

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
              QWidget* parent = nullptr);

    int tab() const { return _tab; }
    void setTab(int tab);
    bool otpSent() const { return _otpSent; }

    QCoro::Task<void> loginPassword();
    QCoro::Task<void> sendOtp();
    QCoro::Task<void> verifyOtp();

private:
    void _showStep();
    QWidget* _passwordStep();
    QWidget* _phoneStep();
    QWidget* _otpStep();

    Actions _actions;
    SlidingTabs* _tabs;
    Switcher* _sms = nullptr;
    int _tab = 0;
    bool _otpSent = false;
    QString _email;
    QString _password;
    QString _phone;
    QPointer<AppField> _passwordField;
};

}  // namespace vell
