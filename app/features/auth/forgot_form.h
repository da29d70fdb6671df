#pragma once

#include "features/auth/sign_in_form.h"

namespace vell {

// A new password through a code sent to the account's mobile: the number, then the code with the
// new password, then a confirmation that leads back to the login form.
class ForgotForm : public SignInForm {
    Q_OBJECT
public:
    ForgotForm(ApiClient& api, std::function<void()> onBack, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    int step() const { return _step; }
    QCoro::Task<void> request();
    QCoro::Task<void> confirm();

private:
    void _showStep();
    QWidget* _numberStep();
    QWidget* _codeStep();
    QWidget* _success();

    std::function<void()> _onBack;
    QWidget* _backLink;
    int _step = 0;
    QString _phone;
    QString _newPassword;
};

}  // namespace vell
