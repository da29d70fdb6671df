#include "ui/buttons.h"

#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/shadows.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/palette.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

using std::chrono::milliseconds;

constexpr double primaryPadding = 24;
constexpr double primaryRadius = 18;
constexpr double primaryIconSize = 20;
constexpr double primaryIconGap = 10;
constexpr double dotDiameter = 9;
constexpr double dotPitch = 16;  // 9 plus 3.5 of margin on both sides

constexpr double ghostPadding = 20;
constexpr double ghostRadius = 16;
constexpr double ghostIconSize = 19;
constexpr double ghostIconGap = 9;

constexpr double steamHeight = 52;
constexpr double steamRadius = 16;
constexpr double steamMarkSize = 22;
constexpr double steamGap = 10;
const QColor steamDark(0xFF1B2838);
const QColor steamMid(0xFF2A475E);
const QColor steamBlue(0xFF66C0F4);
const QColor steamText(0xFFC7D5E0);

TextStyle primaryLabelStyle(const QColor& color) {
    return appTextStyle(15.5, {.color = color, .weight = 800});
}
TextStyle ghostLabelStyle(const QColor& color) { return appTextStyle(14, {.color = color, .weight = 700}); }
TextStyle steamLabelStyle() { return appTextStyle(14.5, {.color = steamText, .weight = 700}); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Lays out "icon, gap, label" centred in `area` in the widget's direction (the icon at the
// start edge) and paints it. The label is cut with an ellipsis when it does not fit.
void paintIconAndLabel(QPainter& painter, const QRectF& area, Qt::LayoutDirection direction,
                       const QString& iconName, double iconSize, const QColor& iconColor, double gap,
                       const QString& label, const TextStyle& style) {
    const bool hasIconToDraw = !iconName.isEmpty();
    const double iconPart = hasIconToDraw ? iconSize + gap : 0;
    const double labelWidth =
        std::clamp(measureText(label, style).width(), 0.0, std::max(0.0, area.width() - iconPart));
    const double total = iconPart + labelWidth;
    const double left = area.center().x() - total / 2;
    const bool rtl = direction == Qt::RightToLeft;
    QRectF iconRect, labelRect;
    if (rtl) {
        iconRect = QRectF(left + total - iconSize, area.top(), iconSize, area.height());
        labelRect = QRectF(left, area.top(), labelWidth, area.height());
    } else {
        iconRect = QRectF(left, area.top(), iconSize, area.height());
        labelRect = QRectF(left + iconPart, area.top(), labelWidth, area.height());
    }
    if (hasIconToDraw) paintIcon(painter, iconRect, iconName, iconColor, iconSize);
    paintText(painter, labelRect.adjusted(-1, 0, 1, 0), label, style,
              {.alignment = Qt::AlignCenter, .elide = true, .direction = direction});
}

double labelRowWidth(const QString& icon, double iconSize, double gap, const QString& label,
                     const TextStyle& style) {
    return (icon.isEmpty() ? 0 : iconSize + gap) + measureText(label, style).width();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PrimaryButton

PrimaryButton::PrimaryButton(const QString& label, QWidget* parent) : QWidget(parent), _label(label) {
    auto repaint = [this] { _onFrame(); };
    _scale = std::make_unique<Tween>(milliseconds(160), curves::easeOutCubic(), 1.0, this, repaint);
    _opacity = std::make_unique<Tween>(milliseconds(200), QEasingCurve(QEasingCurve::Linear), 0.5, this, repaint);
    _glow = std::make_unique<Tween>(milliseconds(220), QEasingCurve(QEasingCurve::Linear), 0.0, this, repaint);
    _busyShown = std::make_unique<Tween>(milliseconds(220), QEasingCurve(QEasingCurve::Linear), 0.0, this, repaint);
    _dots = std::make_unique<Animation>(milliseconds(900));
    connect(_dots.get(), &Animation::valueChanged, this, repaint);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The glow and the hover growth reach beyond the button.
    _effect = new OutsetEffect(this);
    _effect->setOutset(QMarginsF(40, 28, 40, 50));
    _effect->setBehind([this](QPainter& painter, const QRectF& rect) { _paintGlow(painter, rect); });
    setGraphicsEffect(_effect);
    followPalette(this);
    _sync();
    _opacity->jumpTo(targetOpacity());
    _onFrame();
}

void PrimaryButton::_onFrame() {
    _effect->setScale(_scale->value());
    _effect->setOpacity(std::clamp(_opacity->value(), 0.0, 1.0));
    _effect->update();
    update();
}

void PrimaryButton::_paintGlow(QPainter& painter, const QRectF& rect) {
    const LumvanePalette& palette = paletteOf(this);
    const double glow = std::clamp(_glow->value(), 0.0, 1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBoxShadow(painter, rect, primaryRadius,
                   {withAlpha(palette.accent, lerp(0.32, 0.55, glow)), QPointF(0, 10), lerp(22, 34, glow), 0});
}

PrimaryButton::~PrimaryButton() = default;

void PrimaryButton::setLabel(const QString& label) {
    _label = label;
    updateGeometry();
    update();
}

void PrimaryButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    if (!isActive()) _pressed = false;
    _sync();
}

void PrimaryButton::setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    if (!isActive()) _pressed = false;
    _sync();
}

void PrimaryButton::setIcon(const QString& icon) {
    _icon = icon;
    updateGeometry();
    update();
}

void PrimaryButton::setButtonHeight(double height) {
    _height = height;
    updateGeometry();
    update();
}

double PrimaryButton::targetScale() const {
    if (_pressed) return 0.97;
    if (_hovered && isActive()) return 1.025;
    return 1.0;
}

double PrimaryButton::targetOpacity() const { return (!_onPressed && !_busy) ? 0.5 : 1.0; }

void PrimaryButton::_sync() {
    _scale->setTarget(targetScale());
    _opacity->setTarget(targetOpacity());
    _glow->setTarget(glowing() ? 1.0 : 0.0);
    _busyShown->setTarget(_busy ? 1.0 : 0.0);
    if (_busy && !_dots->isRepeating()) _dots->repeat(false);
    setCursor(isActive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize PrimaryButton::sizeHint() const {
    const TextStyle style = primaryLabelStyle(Qt::white);
    const double content = std::max(labelRowWidth(_icon, primaryIconSize, primaryIconGap, _label, style),
                                    3 * dotPitch);
    return QSize(int(std::ceil(content + 2 * primaryPadding)), int(std::ceil(_height)));
}

QSize PrimaryButton::minimumSizeHint() const {
    return QSize(int(2 * primaryPadding + 3 * dotPitch), int(std::ceil(_height)));
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scale, opacity and glow are the effect's; this paints the body as it stands.
    const QRectF body(0, 0, width(), height());
    const QPointF centre = body.center();
    const QPainterPath shape = roundedRect(body, primaryRadius);
    painter.fillPath(shape, accentGradient(palette, body));

    const QRectF content = body.adjusted(primaryPadding, 0, -primaryPadding, 0);
    const double shown = std::clamp(_busyShown->value(), 0.0, 1.0);
    // The side coming in follows the overshooting curve; the side going out fades linearly.
    const double dotsAlpha = _busy ? std::clamp(curves::easeOutBack().valueForProgress(shown), 0.0, 1.0) : shown;
    const double labelAlpha =
        _busy ? 1.0 - shown : std::clamp(curves::easeOutBack().valueForProgress(1.0 - shown), 0.0, 1.0);
    const double baseOpacity = painter.opacity();
    if (labelAlpha > 0.001) {
        painter.setOpacity(baseOpacity * labelAlpha);
        paintIconAndLabel(painter, content, layoutDirection(), _icon, primaryIconSize, palette.onAccent,
                          primaryIconGap, _label, primaryLabelStyle(palette.onAccent));
    }
    if (dotsAlpha > 0.001) {
        painter.setOpacity(baseOpacity * dotsAlpha);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double t = _dots->value();
        for (int i = 0; i < 3; ++i) {
            const double bounce = dotBounce(t, i);
            // Dot 0 sits at the start edge (the right one in right to left).
            const double offset = (i - 1) * dotPitch * (rtl ? -1 : 1);
            const QPointF c(centre.x() + offset, centre.y() - 6 * bounce);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(palette.onAccent, 0.55 + 0.45 * bounce));
            painter.drawEllipse(c, dotDiameter / 2, dotDiameter / 2);
        }
    }
    if (!_busy && shown <= 0.0 && _dots->isRepeating()) _dots->stop();
}

double dotBounce(double t, int index) {
    double phase = std::fmod(t - 0.16 * index, 1.0);
    if (phase < 0) phase += 1.0;
    return phase < 0.5 ? curves::easeOut().valueForProgress(2 * phase)
                       : curves::easeIn().valueForProgress(2 - 2 * phase);
}

void PrimaryButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    _sync();
}

void PrimaryButton::leaveEvent(QEvent*) {
    _hovered = false;
    _pressed = false;
    _sync();
}

void PrimaryButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _pressed = isActive();
    _tapping = true;
    _sync();
}

void PrimaryButton::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (inside == _hovered) return;
    // Dragging out counts as leaving: the press is over and no tap follows.
    _hovered = inside;
    if (!inside) {
        _pressed = false;
        _tapping = false;
    }
    _sync();
}

void PrimaryButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool tapped = _tapping && rect().contains(event->position().toPoint());
    _tapping = false;
    _pressed = false;
    _sync();
    if (tapped && isActive()) {
        // The action may change or delete this button.
        auto action = _onPressed;
        action();
    }
}

}  // namespace vell

namespace vell {

// ---------------------------------------------------------------------------------------------
// GhostButton

GhostButton::GhostButton(const QString& label, QWidget* parent) : QWidget(parent), _label(label) {
    _hover = std::make_unique<Tween>(std::chrono::milliseconds(180), QEasingCurve(QEasingCurve::Linear), 0.0, this,
                                     [this] { update(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    followPalette(this);
}

GhostButton::~GhostButton() = default;

void GhostButton::setLabel(const QString& label) {
    _label = label;
    updateGeometry();
    update();
}

void GhostButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    setCursor(_onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void GhostButton::setIcon(const QString& icon) {
    _icon = icon;
    updateGeometry();
    update();
}

void GhostButton::setButtonHeight(double height) {
    _height = height;
    updateGeometry();
    update();
}

QSize GhostButton::sizeHint() const {
    const double content = labelRowWidth(_icon, ghostIconSize, ghostIconGap, _label, ghostLabelStyle(Qt::white));
    return QSize(int(std::ceil(content + 2 * ghostPadding)), int(std::ceil(_height)));
}

QSize GhostButton::minimumSizeHint() const { return QSize(int(2 * ghostPadding + 24), int(std::ceil(_height))); }

void GhostButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = std::clamp(_hover->value(), 0.0, 1.0);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRect(body, ghostRadius);
    painter.fillPath(shape, lerpColor(palette.panel, palette.panelStrong, h));
    painter.setPen(QPen(lerpColor(palette.border, withAlpha(palette.accent, 0.6), h), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    paintIconAndLabel(painter, QRectF(rect()).adjusted(ghostPadding, 0, -ghostPadding, 0), layoutDirection(),
                      _icon, ghostIconSize, palette.text, ghostIconGap, _label, ghostLabelStyle(palette.text));
}

void GhostButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    _hover->setTarget(1.0);
}

void GhostButton::leaveEvent(QEvent*) {
    _hovered = false;
    _tapping = false;
    _hover->setTarget(0.0);
}

void GhostButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) _tapping = true;
}

void GhostButton::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (inside == _hovered) return;
    _hovered = inside;
    if (!inside) _tapping = false;
    _hover->setTarget(inside ? 1.0 : 0.0);
}

void GhostButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool tapped = _tapping && rect().contains(event->position().toPoint());
    _tapping = false;
    if (tapped && _onPressed) {
        auto action = _onPressed;
        action();
    }
}

// ---------------------------------------------------------------------------------------------
// SteamButton

SteamButton::SteamButton(const QString& label, QWidget* parent) : QWidget(parent), _label(label) {
    _hover = std::make_unique<Tween>(std::chrono::milliseconds(200), QEasingCurve(QEasingCurve::Linear), 0.0, this,
                                     [this] { update(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto* effect = new OutsetEffect(this);
    effect->setOutset(QMarginsF(32, 24, 32, 40));
    effect->setBehind([this](QPainter& painter, const QRectF& rect) {
        const double h = std::clamp(_hover->value(), 0.0, 1.0);
        if (h <= 0.0) return;
        painter.setRenderHint(QPainter::Antialiasing);
        paintBoxShadow(painter, rect, steamRadius, {withAlpha(steamBlue, 0.35 * h), QPointF(0, 8), 24, 0});
    });
    setGraphicsEffect(effect);
}

SteamButton::~SteamButton() = default;

void SteamButton::setLabel(const QString& label) {
    _label = label;
    updateGeometry();
    update();
}

void SteamButton::setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }

void SteamButton::setBusy(bool busy) { _busy = busy; }

QSize SteamButton::sizeHint() const {
    const double content = steamMarkSize + steamGap + measureText(_label, steamLabelStyle()).width();
    return QSize(int(std::ceil(content + 2 * ghostPadding)), int(steamHeight));
}

QSize SteamButton::minimumSizeHint() const { return QSize(int(steamMarkSize + 2 * ghostPadding), int(steamHeight)); }

void SteamButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = std::clamp(_hover->value(), 0.0, 1.0);
    const QRectF body(0, 0, width(), height());
    const QPainterPath shape = roundedRect(body, steamRadius);
    // Left to right in absolute terms, whatever the layout direction.
    QLinearGradient gradient(body.left(), 0, body.right(), 0);
    gradient.setColorAt(0.0, steamDark);
    gradient.setColorAt(0.5, steamMid);
    gradient.setColorAt(1.0, steamDark);
    painter.fillPath(shape, gradient);
    painter.setPen(QPen(lerpColor(QColor::fromRgba(0x3366C0F4), steamBlue, h), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), steamRadius));

    const TextStyle style = steamLabelStyle();
    const QRectF area = body.adjusted(ghostPadding, 0, -ghostPadding, 0);
    const double labelWidth =
        std::clamp(measureText(_label, style).width(), 0.0, std::max(0.0, area.width() - steamMarkSize - steamGap));
    const double total = steamMarkSize + steamGap + labelWidth;
    const double left = area.center().x() - total / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double markLeft = rtl ? left + total - steamMarkSize : left;
    const double labelLeft = rtl ? left : left + steamMarkSize + steamGap;
    paintSteamMark(painter, QRectF(markLeft, body.center().y() - steamMarkSize / 2, steamMarkSize, steamMarkSize),
                   steamText);
    paintText(painter, QRectF(labelLeft - 1, body.top(), labelWidth + 2, body.height()), _label, style,
              {.alignment = Qt::AlignCenter, .elide = true});
}

void SteamButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    _hover->setTarget(1.0);
}

void SteamButton::leaveEvent(QEvent*) {
    _hovered = false;
    _tapping = false;
    _hover->setTarget(0.0);
}

void SteamButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) _tapping = true;
}

void SteamButton::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (inside == _hovered) return;
    _hovered = inside;
    if (!inside) _tapping = false;
    _hover->setTarget(inside ? 1.0 : 0.0);
}

void SteamButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool tapped = _tapping && rect().contains(event->position().toPoint());
    _tapping = false;
    if (tapped && _onPressed && !_busy) {
        auto action = _onPressed;
        action();
    }
}

// ---------------------------------------------------------------------------------------------
// SteamMark

void paintSteamMark(QPainter& painter, const QRectF& rect, const QColor& color) {
    const double w = rect.width();
    const double h = rect.height();
    const auto at = [&](double fx, double fy) { return QPointF(rect.left() + fx * w, rect.top() + fy * h); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring, its outer edge touching the square.
    const double ring = 0.09 * w;
    painter.setPen(QPen(color, ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect.center(), w / 2 - ring / 2, w / 2 - ring / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(at(0.67, 0.38), 0.17 * w, 0.17 * w);
    painter.setBrush(steamDark);
    painter.drawEllipse(at(0.67, 0.38), 0.08 * w, 0.08 * w);
    painter.setBrush(color);
    painter.drawEllipse(at(0.33, 0.66), 0.12 * w, 0.12 * w);
    // The arm last, so its rounded end covers part of the hole.
    painter.setPen(QPen(color, 0.1 * w, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(at(0.33, 0.66), at(0.67, 0.38));
    painter.restore();
}

SteamMark::SteamMark(double size, const QColor& color, QWidget* parent)
    : QWidget(parent), _size(size), _color(color) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
}

QSize SteamMark::sizeHint() const { return QSize(int(std::ceil(_size)), int(std::ceil(_size))); }

void SteamMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSteamMark(painter, QRectF(0, 0, _size, _size), _color);
}

}  // namespace vell
