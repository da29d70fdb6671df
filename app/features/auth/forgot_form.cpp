#include "features/auth/forgot_form.h"

#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"

#include "core/api.h"
#include "core/palette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVBoxLayout>

namespace vell {

namespace {

// The check badge of the last step: grows from nothing with an elastic ease when shown.
class SuccessBadge : public QWidget {
public:
    static constexpr double side = 84;
    SuccessBadge() : _grow(Animation::Millis(700), this) {
        setFixedSize(int(side) + 40, int(side) + 40);
        connect(&_grow, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
        followPalette(this);
    }

protected:
    void showEvent(QShowEvent*) override { _grow.restart(); }
    void paintEvent(QPaintEvent*) override {
        static const QEasingCurve elastic = [] {
            QEasingCurve curve(QEasingCurve::OutElastic);
            curve.setPeriod(0.4);
            return curve;
        }();
        const double scale = elastic.valueForProgress(_grow.value());
        if (scale <= 0) return;
        const LumvanePalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        const QRectF circle(-side / 2, -side / 2, side, side);
        QColor glow = palette.accent;
        for (int ring = 3; ring >= 1; --ring) {
            glow.setAlphaF(0.10 * (4 - ring) / 3.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(circle.adjusted(-4.0 * ring, -4.0 * ring, 4.0 * ring, 4.0 * ring));
        }
        painter.setBrush(accentGradient(palette, circle));
        painter.drawEllipse(circle);
        paintIcon(painter, circle.adjusted(20, 20, -20, -20), QStringLiteral("check"), palette.onAccent, side - 40);
    }

private:
    Animation _grow;
};

}  // namespace

ForgotForm::ForgotForm(ApiClient& api, std::function<void()> onBack, Clock& clock, QWidget* parent)
    : SignInForm(api, clock, parent), _onBack(std::move(onBack)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(revealed(makeFormHeader(QStringLiteral("بازیابی رمز عبور"),
                                              QStringLiteral("کد بازیابی را روی شماره‌ی ثبت‌شده‌ی حسابت می‌فرستیم.")),
                               0, clock));
    column->addWidget(_steps);
    _backLink = centred(new LinkText(QStringLiteral("بازگشت به ورود"), [this] {
        if (auto back = _onBack) back();
    }, 13));
    column->addWidget(_backLink);
    showStep();
}

void ForgotForm::showStep() {
    switch (step()) {
        case 0: _steps->switchTo(QStringLiteral("s0"), [this] { return makePhoneStep(QStringLiteral("ارسال کد بازیابی")); }); break;
        case 1: _steps->switchTo(QStringLiteral("s1"), [this] { return _codeStep(); }); break;
        default: _steps->switchTo(QStringLiteral("s2"), [this] { return _success(); }); break;
    }
    _backLink->setVisible(step() < 2);
}

QCoro::Task<void> ForgotForm::requestCode(QString number) { return _api.requestPasswordReset(std::move(number)); }

QString ForgotForm::badNumberText() const { return QStringLiteral("شماره‌ی موبایلِ ثبت‌شده روی حسابت را وارد کن"); }

QWidget* ForgotForm::_codeStep() {
    auto* password = new AppField({.label = QStringLiteral("رمز عبور تازه"),
                                   .icon = QStringLiteral("lock_reset"),
                                   .obscure = true,
                                   .onSubmitted = [this](const QString&) { launch(confirm()); },
                                   .textInputAction = TextInputAction::done});
    bindText(password, _newPassword);
    return makeCodeStep({.onCompleted = {},  // five digits do not submit: the password comes next
                         .buttonLabel = QStringLiteral("تغییر رمز"),
                         .buttonIcon = QStringLiteral("check_circle"),
                         .onPressed = [this] { launch(confirm()); },
                         .backLink = std::nullopt,
                         .extra = password});
}

QWidget* ForgotForm::_success() {
    auto* step = new QWidget;
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(formInset, 4, formInset, 16);
    column->setSpacing(12);
    column->addWidget(centred(new SuccessBadge));
    column->addWidget(new TextBlock(QStringLiteral("رمز عبورت عوض شد"), [](const LumvanePalette& p) {
        return appTextStyle(20, {.color = p.text, .weight = 800});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true}));
    column->addWidget(new TextBlock(QStringLiteral("حالا با رمز تازه وارد شو."), [](const LumvanePalette& p) {
        return appTextStyle(13.5, {.color = p.textMuted});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true}));
    auto* button = new PrimaryButton(QStringLiteral("رفتن به ورود"));
    button->setIcon(QStringLiteral("login"));
    button->setButtonHeight(54);
    button->setClickedCallback([this] {
        if (auto back = _onBack) back();
    });
    column->addWidget(button);
    return step;
}

QCoro::Task<void> ForgotForm::confirm() {
    if (ignoresPress()) co_return;
    const QString number = normalizePhone(_phone).value_or(QString());
    if (_codeText.size() != 5) {
        _state.fail(QStringLiteral("کد ۵ رقمی را کامل وارد کن"));
        co_return;
    }
    if (_newPassword.size() < 8) {
        _state.fail(QStringLiteral("رمز تازه دست‌کم ۸ نویسه باشد"));
        co_return;
    }
    const auto alive = _life.watch();
    ApiClient& api = _api;
    const QString code = _codeText;
    const QString password = _newPassword;
    AsyncFormState::Action action = [&api, number, code, password]() -> QCoro::Task<void> {
        co_await api.confirmPasswordReset(number, code, password);
    };
    const bool ok = co_await _state.run(std::move(action));
    if (!alive) co_return;
    if (ok) {
        _done = true;
        showStep();
    } else {
        clearCode();
        keepFailureWhileEmpty(_codeText);
    }
}

}  // namespace vell
