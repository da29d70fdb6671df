#pragma once

#include "features/auth/sign_in_form.h"

namespace vell {

// A new password through a code sent to the account's mobile: the number, then the code with the
// new password, then a confirmation that leads back to the login form.
class ForgotForm : public SignInForm {
    Q_OBJECT
public:
    ForgotForm(ApiClient& api, std::function<void()> onBack, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    // 0 the number, 1 the code and the new password, 2 done.
    int step() const { return _done ? 2 : _otpSent ? 1 : 0; }
    QCoro::Task<void> confirm();

protected:
    void showStep() override;
    QCoro::Task<void> requestCode(QString number) override;
    QString badNumberText() const override;

private:
    QWidget* _codeStep();
    QWidget* _success();

    std::function<void()> _onBack;
    QWidget* _backLink;
    bool _done = false;
    QString _newPassword;
};

}  // namespace vell
