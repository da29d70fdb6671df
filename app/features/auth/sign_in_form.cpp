/*
 * Provides what the sign-in forms are built from: the page layout, the step builders, and the
 * coroutines that send a code, verify it and hand over tokens. Submitted requests run through
 * _state, whose changed signal reaches _sync, which updates the current step's banner and button.
 * Each step has to start with newStep, since that points _banner at the new row and lets go of the
 * previous step's button and code field. A change of tab or of _otpSent is followed by showStep,
 * where the derived form picks the step.
 */
#include "features/auth/sign_in_form.h"

#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/text_block.h"

#include "core/api.h"
#include "core/palette.h"

#include "base/tasks.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vell {

// Members are initialised in declaration order: _ownDraft, then _draft, then _phone, each of which
// may refer to the one before. _steps has no parent until a layout takes it.
SignInForm::SignInForm(ApiClient& api, Clock& clock, QWidget* parent, FormDraft* draft)
    : QWidget(parent),
      _api(api),
      _clock(clock),
      _state(this),
      _steps(new StepArea),
      _draft(draft ? *draft : _ownDraft),
      _phone(_draft.phone) {
    connect(&_state, &AsyncFormState::changed, this, [this] { _sync(); });
}

PrimaryButton* SignInForm::primaryButton() const {
    return _primary.data();
}

OtpField* SignInForm::codeField() const {
    return _code.data();
}

void SignInForm::_sync() {
    if (_banner) _banner->setMessage(_state.error());
    if (_primary) _primary->setBusy(_state.busy());
    _steps->setShakeCount(_state.shakeCount());
}

// Serves the tab strip's callback and outside callers alike. A call for the tab already in the
// draft only sets the strip: the step, the error and a sent code stay.
void SignInForm::setTab(int tab) {
    if (_tabs) _tabs->setIndex(tab);
    if (tab == _draft.tab) return;
    _draft.tab = tab;
    if (_tabForgetsCode) _otpSent = false;
    _state.clearError();
    showStep();
}

void SignInForm::makeTabbedPage(TabbedPage page) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(revealed(makeFormHeader(page.title, page.subtitle), 0, _clock));
    if (page.banner) column->addWidget(inset(new InfoBanner(*page.banner, QStringLiteral("link"))));
    _tabForgetsCode = page.tabForgetsCode;
    _tabs = new SlidingTabs(page.tabs, page.tabIcons, _draft.tab, [this](int index) { setTab(index); });
    column->addWidget(revealed(_tabs, 80, _clock));
    // Added without inset because newStep gives each step the formInset margins itself: in a form
    // 400 px wide the step spans 400 and its fields 340.
    column->addWidget(_steps);
    column->addWidget(revealed(new OrDivider, 160, _clock));
    auto* steam = new SteamButton(page.steamLabel);
    steam->setClickedCallback([onSteam = std::move(page.onSteam)] {
        // Calling an empty std::function throws, so the check lets a page leave the action out.
        if (onSteam) onSteam();
    });
    column->addWidget(revealed(steam, 220, _clock));
    column->addWidget(revealed(makeLinkLine(page.lineText, page.lineLink, [onLink = std::move(page.onLineLink)] {
        if (onLink) onLink();
    }), 280, _clock));
}

QWidget* SignInForm::newStep(QVBoxLayout*& column) {
    auto* step = new QWidget;
    column = new QVBoxLayout(step);
    column->setContentsMargins(formInset, 4, formInset, 16);
    column->setSpacing(14);
    auto* banner = new ErrorBanner;
    // Set by hand because _sync runs only on a change; an error already in the state would
    // otherwise be missing from the new step.
    banner->setMessage(_state.error());
    column->addWidget(banner);
    _banner = banner;
    // The outgoing step may still exist, and without this _sync and codeField would go on using
    // its widgets.
    _primary = nullptr;
    _code = nullptr;
    return step;
}

PrimaryButton* SignInForm::addPrimary(QVBoxLayout* column, const QString& label, const QString& icon,
                                      std::function<void()> onPressed) {
    auto* button = new PrimaryButton(label);
    button->setIcon(icon);
    button->setButtonHeight(54);
    button->setClickedCallback(std::move(onPressed));
    // A step built during a request has to start busy, as no change may follow to tell it.
    button->setBusy(_state.busy());
    column->addWidget(button);
    _primary = button;
    return button;
}

QWidget* SignInForm::makeCodeStep(CodeStep step) {
    QVBoxLayout* column = nullptr;
    QWidget* widget = newStep(column);
    // The new field starts empty, so digits left from an earlier code step must not count.
    _codeText.clear();
    const QString number = normalizePhone(_phone).value_or(_phone);
    auto* prompt = new TextBlock(codePrompt(number), st::muted);
    prompt->setPaintCached(true);
    column->addWidget(prompt);
    // The length of 5 has to agree with the size test in verifyCode.
    auto* code = new OtpField({.onChanged = [this](const QString& text) { _codeText = text; },
                               .onCompleted = step.onCompleted ? [done = step.onCompleted](const QString&) { done(); }
                                                               : std::function<void(const QString&)>{},
                               .length = 5,
                               .autofocus = true});
    column->addWidget(code);
    if (step.extra) column->addWidget(step.extra);
    // Goes round _state, so a resend neither marks the form busy nor sets its error; ResendCode
    // shows the progress itself and swallows a failure.
    ResendCode::Resend resend = [this]() -> QCoro::Task<void> {
        const auto phone = normalizePhone(_phone);
        if (!phone) co_return;
        co_await requestCode(*phone);
    };
    column->addWidget(new ResendCode(std::move(resend), 60, _clock));
    addPrimary(column, step.buttonLabel, step.buttonIcon, std::move(step.onPressed));
    if (step.backLink) column->addWidget(centred(new LinkText(*step.backLink, [this] { backToNumber(); }, 12.5)));
    _code = code;
    return widget;
}

QWidget* SignInForm::makePhoneStep(const QString& buttonLabel, QWidget* intro) {
    QVBoxLayout* column = nullptr;
    QWidget* step = newStep(column);
    if (intro) column->addWidget(intro);
    auto* phone = makePhoneField({.onSubmitted = [this](const QString&) { launch(sendCode()); },
                                  .autofocus = true,
                                  .textInputAction = TextInputAction::done});
    bindText(phone, _phone);
    column->addWidget(phone);
    addPrimary(column, buttonLabel, QStringLiteral("send"), [this] { launch(sendCode()); });
    return step;
}

// The first send and the resend both come through here, so an override changes both.
QCoro::Task<void> SignInForm::requestCode(QString number) { return _api.requestOtp(std::move(number)); }

QString SignInForm::badNumberText() const { return QStringLiteral("شماره‌ی موبایل را مثل 09121234567 وارد کن"); }

QCoro::Task<void> SignInForm::sendCode() {
    const auto phone = normalizePhone(_phone);
    if (!phone) {
        _state.fail(badNumberText());
        co_return;
    }
    // The watch is held in the coroutine's frame, so it can still be asked after the form is
    // deleted. Past the co_await, no member may be touched until it says the form stands.
    const auto alive = _life.watch();
    const QString number = *phone;
    // Called at once, while the form stands; the request itself runs on without it.
    AsyncFormState::Action action = [this, number]() { return requestCode(number); };
    const bool ok = co_await _state.run(std::move(action));
    if (ok && alive) {
        _otpSent = true;
        showStep();
    }
}

QCoro::Task<void> SignInForm::verifyCode(CodeRequest request, OnTokens onTokens) {
    // Comes first so that a repeated press cannot replace the service's reason. After a refused
    // code the cells are empty and the press is dropped; with one new digit it goes through, and
    // the size test (1 is not 5) sets the error asking for the full code.
    if (ignoresPress()) co_return;
    const auto phone = normalizePhone(_phone);
    if (!phone || _codeText.size() != 5) {
        _state.fail(QStringLiteral("کد ۵ رقمی را کامل وارد کن"));
        co_return;
    }
    const auto alive = _life.watch();
    const QString number = *phone;
    const QString code = _codeText;
    TokenRequest verify = [request = std::move(request), number, code] { return request(number, code); };
    const bool ok = co_await signIn(std::move(verify), std::move(onTokens));
    if (!ok && alive) {
        clearCode();
        keepFailureWhileEmpty(_codeText);
    }
}

QCoro::Task<bool> SignInForm::signIn(TokenRequest request, OnTokens onTokens) {
    // This lambda is a coroutine, so its captures stay in the closure, which has to outlive the
    // task. onTokens runs inside the action, so a throw from it fails the sign-in too.
    AsyncFormState::Action action = [request = std::move(request), onTokens = std::move(onTokens)]() -> QCoro::Task<void> {
        TokenPair tokens = co_await request();
        co_await onTokens(std::move(tokens));
    };
    co_return co_await _state.run(std::move(action));
}

void SignInForm::showMobileTab(const QString& key, const std::function<QWidget*()>& numberStep,
                               const std::function<QWidget*()>& codeStep) {
    // A new inner switcher is made when there is none or the area shows another key, as after a
    // visit to the e-mail tab. Otherwise only the inner one moves between number and code.
    // _mobileTab is used right after, so switchTo has to call its builder before returning.
    if (!_mobileTab || _steps->key() != key) {
        _steps->switchTo(key, [this] {
            _mobileTab = new Switcher({.duration = StepArea::duration, .transition = stepTransition, .sizeDuration = StepArea::duration});
            return _mobileTab.data();
        });
    }
    if (_otpSent) _mobileTab->switchTo(QStringLiteral("otp"), codeStep);
    else _mobileTab->switchTo(QStringLiteral("number"), numberStep);
}

// The number stays in the draft, so bindText fills the rebuilt field with it.
void SignInForm::backToNumber() {
    _otpSent = false;
    _state.clearError();
    showStep();
}

void SignInForm::bindText(AppField* field, QString& value) {
    // Set before connecting, so the starting text is not written back. The slot keeps a reference
    // to `value`, which therefore has to outlive the field, as a draft or form member does.
    field->setText(value);
    connect(field, &AppField::textChanged, field, [&value](const QString& text) { value = text; });
}

AppField* SignInForm::makeEmailField(QString& value) {
    auto* email = new AppField({.label = QStringLiteral("ایمیل"),
                                .icon = QStringLiteral("mail"),
                                .hint = QStringLiteral("you@example.com"),
                                .keyboardType = KeyboardType::email,
                                .autofocus = true,
                                .textInputAction = TextInputAction::next});
    bindText(email, value);
    return email;
}

bool SignInForm::ignoresPress() {
    if (_state.busy()) return true;
    if (!_emptiedByFailure) return false;
    if (_emptiedByFailure->isEmpty() && _state.error()) return true;
    _emptiedByFailure = nullptr;  // typed into again, or the failure is no longer shown
    return false;
}

void SignInForm::clearCode() {
    if (_code) _code->clear();
    // Cleared separately, since the field may already be gone with its step.
    _codeText.clear();
}

void SignInForm::launch(QCoro::Task<void> task) {
    // A QCoro task starts running when it is called, so the checks before its first suspension are
    // already done here.
    spawn(std::move(task));
}

QWidget* makeLinkLine(const QString& text, const QString& link, std::function<void()> onTap, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    auto* lead = new TextBlock(text, st::body.withColor(&LumvanePalette::textMuted),
                               {.alignment = Qt::AlignLeading | Qt::AlignVCenter});
    // A picture: the card repaints it with each renewal of a moving backdrop's blurred copy.
    lead->setPaintCached(true);
    row->addWidget(lead);
    row->addWidget(new LinkText(link, std::move(onTap), 13.5));
    row->addStretch();
    return line;
}

QWidget* inset(QWidget* row) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(formInset, 0, formInset, 0);
    // Adding the row to the box's layout makes it a child of the box, which then owns it.
    layout->addWidget(row);
    return box;
}

QWidget* revealed(QWidget* child, int delayMs, Clock& clock) {
    QWidget* content = inset(child);
    new Reveal(content, {.delay = std::chrono::milliseconds(delayMs)}, clock);
    return content;
}

QWidget* centred(QWidget* child) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    // Equal stretches on both sides take the spare width and hold the child in the middle.
    row->addStretch();
    row->addWidget(child);
    row->addStretch();
    return line;
}

}  // namespace vell
