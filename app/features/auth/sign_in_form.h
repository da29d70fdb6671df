#pragma once

#include "features/auth/form_state.h"
#include "features/auth/sign_in_views.h"

#include "core/vell_models.h"

#include "base/clock.h"
#include "base/tasks.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace vell {

class ApiClient;
class OtpField;
class PrimaryButton;
class SlidingTabs;

using OnTokens = std::function<QCoro::Task<void>(TokenPair)>;

// What the user typed into the login or registration form, kept by the screen so that the form
// built again (after a Steam round trip) shows it. Passwords are left out on purpose.
struct FormDraft {
    int tab = 0;
    QString email;
    QString phone;
    QString username;       // the registration by mobile
    QString emailUsername;  // the registration by e-mail
    QString referral;
};

// What the four sign-in forms share: the form state, the step area, and the current step's error
// line, primary button and code field, which follow the state.
class SignInForm : public QWidget {
    Q_OBJECT
public:
    // Without `draft` the form keeps what was typed itself; with it, in `draft`, which outlives the form.
    SignInForm(ApiClient& api, Clock& clock, QWidget* parent = nullptr, FormDraft* draft = nullptr);

    AsyncFormState& state() { return _state; }
    StepArea* steps() const { return _steps; }
    QString stepKey() const { return _steps->key(); }
    PrimaryButton* primaryButton() const;
    OtpField* codeField() const;
    // A code was sent to the mobile number: the form shows its code step.
    bool otpSent() const { return _otpSent; }
    // The tab of a tabbed page (the login and registration forms).
    int tab() const { return _draft.tab; }
    void setTab(int tab);

protected:
    // The code step: the prompt names the number, the resend control sends to it again.
    struct CodeStep {
        std::function<void()> onCompleted;    // none: the fifth digit does not submit
        QString buttonLabel;
        QString buttonIcon;
        std::function<void()> onPressed;
        std::optional<QString> backLink;      // a link below the button back to the number
        QWidget* extra = nullptr;             // a field between the code and the resend control
    };
    // The login and registration forms' page: header, an optional banner, two tabs over the
    // steps, "or", the Steam button and a line with a link, each entering in turn.
    struct TabbedPage {
        QString title;
        QString subtitle;
        std::optional<QString> banner;        // a link icon beside it
        QStringList tabs;
        QStringList tabIcons;
        bool tabForgetsCode = false;          // a change of tab leaves a code step for the number
        QString steamLabel;
        std::function<void()> onSteam;
        QString lineText;
        QString lineLink;
        std::function<void()> onLineLink;
    };
    // Lays the page out on this form; its tabs follow `setTab`.
    void makeTabbedPage(TabbedPage page);

    // What the code step verifies: the normalised number and the five digits give the tokens.
    using CodeRequest = std::function<QCoro::Task<TokenPair>(QString number, QString code)>;
    // A sign-in request: the tokens of the account.
    using TokenRequest = std::function<QCoro::Task<TokenPair>()>;

    // Shows the step the form's state asks for.
    virtual void showStep() = 0;
    // Asks the service to send a code to the normalised `number`: a sign-in code by default.
    virtual QCoro::Task<void> requestCode(QString number);
    // The error line for a number that is not a mobile one.
    virtual QString badNumberText() const;

    // A step: a column whose first row is the step's error line.
    QWidget* newStep(QVBoxLayout*& column);
    // The step's primary button, following `busy`.
    PrimaryButton* addPrimary(QVBoxLayout* column, const QString& label, const QString& icon, std::function<void()> onPressed);
    QWidget* makeCodeStep(CodeStep step);
    // A step with the mobile number field (Enter sends) and a send button, below `intro` if any.
    QWidget* makePhoneStep(const QString& buttonLabel, QWidget* intro = nullptr);
    // Normalises the number, asks the service for a code and, once it was sent and the form
    // still stands, moves to the code step. A number that is not a mobile one fails the form.
    QCoro::Task<void> sendCode();
    // Checks the number and the five digits, runs `request` and hands its tokens to `onTokens`;
    // a failure empties the code cells.
    QCoro::Task<void> verifyCode(CodeRequest request, OnTokens onTokens);
    // Runs `request` as the form's action and hands its tokens to `onTokens`; true when both
    // completed. The form may be gone when it returns.
    QCoro::Task<bool> signIn(TokenRequest request, OnTokens onTokens);
    // Leaves the code step for the number again.
    void backToNumber();
    // Shows the mobile tab under `key`: a step area of its own with `numberStep`, or the code
    // step once a code was sent.
    void showMobileTab(const QString& key, const std::function<QWidget*()>& numberStep,
                       const std::function<QWidget*()>& codeStep);
    // Keeps `value` equal to the field's text, and starts the field with it.
    static void bindText(AppField* field, QString& value);
    // The e-mail field that opens an e-mail step (focused, Enter moves on), bound to `value`.
    static AppField* makeEmailField(QString& value);
    // Empties the code cells of the current code step (nothing when none is shown).
    void clearCode();
    // A failure emptied `input` (the password, the code): while it stays empty and the failure is
    // shown, a press leaves the form as it is, so the service's reason is not replaced by the
    // line asking for the input.
    void keepFailureWhileEmpty(const QString& input) { _emptiedByFailure = &input; }
    // True for a press that must change nothing: a request runs, or the case above.
    bool ignoresPress();
    // Runs `task` as a button or a field runs it: nothing escapes.
    void launch(QCoro::Task<void> task);

    ApiClient& _api;
    Clock& _clock;
    AsyncFormState _state;
    StepArea* _steps;
    FormDraft _ownDraft;
    FormDraft& _draft;
    QString& _phone;  // the mobile number as typed
    QString _codeText;
    bool _otpSent = false;
    LifeToken _life;  // a form closed during a request is left alone when it ends

private:
    void _sync();

    QPointer<ErrorBanner> _banner;
    QPointer<PrimaryButton> _primary;
    QPointer<OtpField> _code;
    QPointer<Switcher> _mobileTab;
    SlidingTabs* _tabs = nullptr;
    bool _tabForgetsCode = false;
    const QString* _emptiedByFailure = nullptr;
};

// Steps reach `formInset` beyond the form's other rows on each side, so the glow of their buttons
// and fields is not cut at the step's edge; every other row is inset by it. All of the glass
// panel's padding: a hovered button's glow reaches farther than 12.
inline constexpr int formInset = 30;
QWidget* inset(QWidget* row);

// A centred line: muted text, then a link.
QWidget* makeLinkLine(const QString& text, const QString& link, std::function<void()> onTap, QWidget* parent = nullptr);
// `child` (inset) entering after `delayMs`, rising 24 px over 650 ms.
QWidget* revealed(QWidget* child, int delayMs, Clock& clock);
QWidget* centred(QWidget* child);

}  // namespace vell
