#include "features/auth/sign_in_views.h"

#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/motion.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/run_while_shown.h"
#include "ui/text_block.h"
#include "ui/tick_while_shown.h"

#include "core/palette.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/text.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace vell {

namespace {

constexpr double bannerRadius = 14;
constexpr double bannerPadX = 14;
constexpr double bannerPadY = 11;
constexpr double bannerIcon = 18;
constexpr double bannerIconGap = 10;
constexpr double bannerGapBelow = 12;

TextStyle bannerText(const QColor& color) {
    return appTextStyle(13, {.color = color, .height = 1.6, .weight = 600});
}

double bannerTextWidth(int width) {
    return std::max(1.0, width - 2 * bannerPadX - bannerIcon - bannerIconGap);
}

// The box of a banner holding `text`, its icon at the start, in `tint`.
void paintBanner(QWidget* widget, QPainter& painter, const QRectF& box, const QString& text, const QString& icon,
                 const QColor& tint, double fill, double border, const QColor& textColor, double opacity) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    QColor fillColor = tint;
    fillColor.setAlphaF(fill);
    QColor borderColor = tint;
    borderColor.setAlphaF(border);
    painter.setPen(QPen(borderColor, 1));
    painter.setBrush(fillColor);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), bannerRadius, bannerRadius);
    const Qt::LayoutDirection direction = widget->layoutDirection();
    const QRectF iconBox(box.left() + bannerPadX, box.top() + bannerPadY + 2, bannerIcon, bannerIcon);
    const QRectF textBox(iconBox.right() + bannerIconGap, box.top() + bannerPadY, bannerTextWidth(int(box.width())),
                         box.height() - 2 * bannerPadY);
    const QRectF iconRect = mirroredIn(iconBox, box, direction);
    const QRectF textRect = mirroredIn(textBox, box, direction);
    paintIcon(painter, iconRect, icon, tint, bannerIcon);
    paintText(painter, textRect, text, bannerText(textColor),
              {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .direction = widget->layoutDirection()});
    painter.setOpacity(1.0);
}

int bannerHeight(const QString& text, int width) {
    const double textHeight = measureText(text, bannerText(Qt::black), bannerTextWidth(width)).height();
    return int(std::ceil(std::max(textHeight, bannerIcon + 4) + 2 * bannerPadY));
}

}  // namespace

// --- FormErrorBanner ---

FormErrorBanner::FormErrorBanner(QWidget* parent)
    : QWidget(parent),
      _fade(fadeDuration, this),
      _heightShown(sizeDuration, curves::easeOutCubic(), 0.0, this, [this] {
          updateGeometry();
          update();
      }) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _fade.setValue(1.0);
    connect(&_fade, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    followPalette(this);
}

FormErrorBanner::~FormErrorBanner() = default;

void FormErrorBanner::setMessage(const std::optional<QString>& message) {
    if (message == _message) return;
    _previous = _message;
    _message = message;
    _fade.restart();
    _heightShown.setTarget(_targetHeight(width()));
    updateGeometry();
    update();
}

int FormErrorBanner::_targetHeight(int width) const {
    if (!_message) return 0;
    return bannerHeight(*_message, std::max(width, 1)) + int(bannerGapBelow);
}

int FormErrorBanner::heightForWidth(int width) const {
    if (!_heightShown.isRunning()) return _targetHeight(width);
    return int(std::lround(_heightShown.value()));
}

QSize FormErrorBanner::sizeHint() const {
    return {320, heightForWidth(width() > 0 ? width() : 320)};
}

void FormErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    const LumvanePalette& palette = paletteOf(this);
    const double v = _fade.value();
    const auto paintOne = [&](const QString& text, double opacity) {
        if (opacity <= 0) return;
        const QRectF box(0, 0, width(), bannerHeight(text, width()));
        paintBanner(this, painter, box, text, QStringLiteral("error_outline"), palette.danger, 0.12, 0.5, palette.danger,
                    opacity);
    };
    if (_previous && v < 1.0) paintOne(*_previous, 1.0 - v);
    if (_message) paintOne(*_message, _previous ? v : std::max(v, 0.0));
}

// --- InfoBanner ---

InfoBanner::InfoBanner(QString text, QString icon, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _icon(std::move(icon)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followPalette(this);
}

int InfoBanner::heightForWidth(int width) const {
    return bannerHeight(_text, std::max(width, 1));
}

QSize InfoBanner::sizeHint() const {
    return {320, heightForWidth(width() > 0 ? width() : 320)};
}

void InfoBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const LumvanePalette& palette = paletteOf(this);
    paintBanner(this, painter, QRectF(rect()), _text, _icon, palette.accent, 0.10, 0.40, palette.text, 1.0);
}

// --- OrDivider ---

OrDivider::OrDivider(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followPalette(this);
}

QSize OrDivider::sizeHint() const {
    return {240, 24};
}

void OrDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const LumvanePalette& palette = paletteOf(this);
    const TextStyle style = appTextStyle(12.5, {.color = palette.textMuted, .weight = 600});
    const double textWidth = measureText(_text, style).width();
    const double gap = 12;
    const double line = std::max(0.0, (width() - textWidth - 2 * gap) / 2);
    const double y = height() / 2.0;
    painter.setPen(QPen(palette.border, 1));
    painter.drawLine(QPointF(0, y), QPointF(line, y));
    painter.drawLine(QPointF(width() - line, y), QPointF(width(), y));
    paintText(painter, QRectF(line + gap, 0, textWidth, height()), _text, style,
              {.alignment = Qt::AlignHCenter | Qt::AlignVCenter});
}

// --- FormHeader ---

QWidget* makeFormHeader(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new TextBlock(title, [](const LumvanePalette& p) {
        return appTextStyle(26, {.color = p.text, .height = 1.35, .weight = 900});
    }));
    column->addWidget(new TextBlock(subtitle, [](const LumvanePalette& p) {
        return appTextStyle(13.5, {.color = p.textMuted, .height = 1.7});
    }));
    return header;
}

// --- LinkText ---

LinkText::LinkText(QString text, std::function<void()> onTap, double size, QWidget* parent)
    : AbstractButton(parent),
      _text(std::move(text)),
      _size(size),
      _overShown(hoverDuration, curves::easeOut(), 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setClickedCallback(std::move(onTap));
    followPalette(this);
}

LinkText::~LinkText() = default;

QSize LinkText::sizeHint() const {
    const QSizeF size = measureText(_text, appTextStyle(_size, {.weight = 700}));
    return {int(std::ceil(size.width())) + 4, int(std::ceil(size.height()))};
}

void LinkText::onStateChanged(State, Source) {
    _overShown.setTarget(isOver() ? 1.0 : 0.0);
}

void LinkText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const LumvanePalette& palette = paletteOf(this);
    const double h = _overShown.value();
    const QColor color = lerpColor(palette.accent, palette.accent2, h);
    paintText(painter, rect(), _text, appTextStyle(_size, {.color = color, .weight = 700}),
              {.alignment = Qt::AlignHCenter | Qt::AlignVCenter});
    if (h > 0) {
        QColor line = palette.accent2;
        line.setAlphaF(h);
        painter.setPen(QPen(line, 1));
        const double y = height() / 2.0 + _size * 0.75;
        painter.drawLine(QPointF(2, y), QPointF(width() - 2, y));
    }
    if (isFocusVisible()) paintFocusRing(painter, QRectF(rect()), 6, palette.accent);
}

// --- Spinner ---

Spinner::Spinner(double size, QWidget* parent) : QWidget(parent), _size(size), _turn(Animation::Millis(900), this) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&_turn, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    repeatWhileShown(this, _turn, false);
    followPalette(this);
}

QSize Spinner::sizeHint() const {
    const int side = int(std::ceil(_size));
    return {side, side};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(2.0, _size / 9);
    const QRectF box = QRectF(0, 0, _size, _size).adjusted(stroke, stroke, -stroke, -stroke);
    QPen pen(paletteOf(this).accent, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const int start = int(-_turn.value() * 360 * 16);
    painter.drawArc(box.translated((width() - _size) / 2, (height() - _size) / 2), start, 270 * 16);
}

// --- ResendCode ---

ResendCode::ResendCode(Resend onResend, int seconds, Clock& clock, QWidget* parent)
    : QWidget(parent), _onResend(std::move(onResend)), _seconds(seconds), _clock(clock), _left(seconds) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _faces = new Switcher({.duration = Animation::Millis(250), .transition = fadeTransition, .sizeDuration = Animation::Millis(250)});
    column->addWidget(_faces);
    _showFace();
}

QString ResendCode::countdownText(int left) {
    return QStringLiteral("ارسال دوباره‌ی کد تا ") + toPersianDigits(left) + QStringLiteral(" ثانیه دیگر");
}

QString ResendCode::face() const {
    if (_left >= 1) return QStringLiteral("count");
    return _busy ? QStringLiteral("busy") : QStringLiteral("link");
}

void ResendCode::showEvent(QShowEvent*) {
    if (_started) return;
    _started = true;
    _start();
}

void ResendCode::_start() {
    _left = _seconds;
    // Counts only while on screen: hidden in the tray it neither wakes nor counts.
    if (!_ticker) _ticker = new TickWhileShown(this, _clock, std::chrono::seconds(1), [this] { _tick(); });
    _ticker->setWanted(true);
    _ticker->restart();
    _showFace();
}

void ResendCode::_tick() {
    if (_left > 1) {
        --_left;
    } else {
        _ticker->setWanted(false);
        _left = 0;
    }
    _showFace();
}

void ResendCode::_showFace() {
    const QString key = face();
    const auto centred = [](QWidget* child) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->addStretch();
        layout->addWidget(child);
        layout->addStretch();
        return row;
    };
    if (key == QStringLiteral("count")) {
        if (_faces->key() == key && _countdown) {
            _countdown->setText(countdownText(_left));
            return;
        }
        _faces->switchTo(key, [&] {
            _countdown = new TextBlock(countdownText(_left), [](const LumvanePalette& p) {
                return appTextStyle(12.5, {.color = p.textMuted, .weight = 500});
            }, {.alignment = Qt::AlignHCenter | Qt::AlignVCenter});
            return centred(_countdown);
        });
    } else if (key == QStringLiteral("busy")) {
        _countdown = nullptr;
        _faces->switchTo(key, [&] { return centred(new Spinner(18)); });
    } else {
        _countdown = nullptr;
        _faces->switchTo(key, [&] { return centred(new LinkText(QStringLiteral("ارسال دوباره‌ی کد"), [this] { resend(); }, 13)); });
    }
}

void ResendCode::resend() {
    if (face() != QStringLiteral("link")) return;
    spawn(_resend());
}

QCoro::Task<void> ResendCode::_resend() {
    const auto alive = _life.watch();
    _busy = true;
    _showFace();
    bool ok = true;
    try {
        co_await _onResend();
    } catch (...) {
        // A failed resend says nothing; the link comes back at once.
        ok = false;
    }
    if (!alive) co_return;
    _busy = false;
    if (ok) {
        _start();
    } else {
        _showFace();
    }
}

// --- Phone field ---

AppField* makePhoneField(AppFieldOptions extra, QWidget* parent) {
    extra.label = QStringLiteral("شماره‌ی موبایل");
    extra.hint = QStringLiteral("09121234567");
    extra.icon = QStringLiteral("smartphone");
    extra.keyboardType = KeyboardType::phone;
    extra.maxLength = 14;
    // ASCII and Persian digits and "+" only; everything else is dropped as it is typed or pasted.
    extra.inputFormatters.insert(extra.inputFormatters.begin(), [](const EditValue&, const EditValue& next) {
        EditValue kept;
        for (int i = 0; i < next.text.size(); ++i) {
            const QChar c = next.text.at(i);
            const bool allowed = (c >= u'0' && c <= u'9') || (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9) || c == u'+';
            if (allowed) kept.text.append(c);
            if (i < next.caret && allowed) ++kept.caret;
        }
        return kept;
    });
    return new AppField(std::move(extra), parent);
}

// --- Steps ---

void stepTransition(OutsetEffect& effect, double v, bool, QSizeF size) {
    effect.setOpacity(v);
    // Always from the left, in both writing directions.
    const double slide = -0.08 * size.width() * (1.0 - curves::easeOutCubic().valueForProgress(v));
    effect.setTranslation(QPointF(slide, 0));
}

StepArea::StepArea(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _steps = new Switcher({.duration = duration, .transition = stepTransition, .sizeDuration = duration});
    column->addWidget(_steps);
    _shake = new Shake(_steps, 0);
}

void StepArea::setShakeCount(int count) {
    _shake->setTrigger(count);
}

}  // namespace vell
