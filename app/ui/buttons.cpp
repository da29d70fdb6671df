/*
 * Draws push buttons whose hover, press and busy looks glide between states. A state change sets
 * targets on tweens, each tween step asks for a repaint, and painting reads the tweens' current
 * values. Whatever reaches beyond a button's own rectangle, such as a glow or the hover growth,
 * goes through an OutsetEffect. Pictures that stay the same at rest are drawn from a cache, under
 * keys that must name each value the painting uses. Labels and icons are described by an IconLabel
 * row, which is also what most size hints measure.
 */
#include "ui/buttons.h"

#include "ui/icon_label.h"
#include "ui/mirror.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/shadows.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

constexpr double dotDiameter = 9;
constexpr double dotPitch = 16;  // 9 plus 3.5 of margin on both sides
constexpr double dotRise = 6;

const QEasingCurve linear(QEasingCurve::Linear);

TextStyle labelStyle(const ButtonStyle& st, const QColor& color) {
    return appTextStyle(st.labelSize, {.color = color, .weight = st.labelWeight});
}

// Not clamped: a t outside 0 to 1 goes past the ends, so callers clamp it first.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LabelButton, StyledButton

LabelButton::LabelButton(const QString& label, QWidget* parent) : AbstractButton(parent), _label(label) {}

void LabelButton::setLabel(const QString& label) {
    _label = label;
    // The label's width is part of the size hint, so the layout has to ask again.
    updateGeometry();
    update();
}

StyledButton::StyledButton(const QString& label, const ButtonStyle& style, QWidget* parent)
    : LabelButton(label, parent), _st(style) {}

void StyledButton::setIcon(const QString& icon) {
    _icon = icon;
    updateGeometry();
    update();
}

void StyledButton::setButtonHeight(double height) {
    // Changes this button's own copy of the style; other buttons made from the same style keep
    // their height.
    _st.height = height;
    updateGeometry();
    update();
}

// Measuring and painting both use this row, so the width reserved is the width drawn. The colour
// has no part in the width, which is why the size hints pass an arbitrary one.
IconLabel StyledButton::contentRow(const QColor& color) const {
    return {.icon = _icon, .iconSize = _st.iconSize, .iconColor = color, .gap = _st.iconGap, .label = label(),
            .style = labelStyle(_st, color)};
}

// ---------------------------------------------------------------------------------------------
// PrimaryButton

PrimaryButton::PrimaryButton(const QString& label, QWidget* parent) : PrimaryButton(label, st::primaryButton, parent) {}

PrimaryButton::PrimaryButton(const QString& label, const ButtonStyle& style, QWidget* parent)
    : StyledButton(label, style, parent),
      _scale(_st.scaleDuration, curves::easeOutCubic(), 1.0, this, [this] { _onFrame(); }),
      _opacity(_st.opacityDuration, linear, _st.disabledOpacity, this, [this] { _onFrame(); }),
      _glowShown(_st.hoverDuration, linear, 0.0, this, [this] { _onFrame(); }),
      _busyShown(_st.busyDuration, linear, 0.0, this, [this] { _onFrame(); }),
      _dotsCycle(_st.dotsCycle) {
    // The dots have no tween of their own, so each step of their cycle has to ask for a frame
    // itself.
    connect(&_dotsCycle, &Animation::valueChanged, this, [this] { _onFrame(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The glow and the hover growth reach beyond the button.
    _effect = new OutsetEffect(this);
    _effect->setOutset(glowReach);
    _effect->setBehind([this](QPainter& painter, const QRectF& rect) { _paintGlow(painter, rect); });
    setGraphicsEffect(_effect);
    followPalette(this);
    // A new button has no action yet and starts disabled. The effect is set up before this,
    // because a state change can start the tweens, and their callback writes to the effect.
    setDisabled(true);
    _sync();
    // Jumps instead of gliding, so the button does not fade when it first appears.
    _opacity.jumpTo(targetOpacity());
    _onFrame();
}

PrimaryButton::~PrimaryButton() = default;

// Hands the tweened values to the effect, which applies them to the whole button. The effect and
// the widget are both updated, since the glow lies outside the widget's rectangle. Opacity is
// clamped, but the scale is passed on as it is.
void PrimaryButton::_onFrame() {
    _effect->setScale(_scale.value());
    _effect->setOpacity(std::clamp(_opacity.value(), 0.0, 1.0));
    _effect->update();
    update();
}

void PrimaryButton::_paintGlow(QPainter& painter, const QRectF& rect) {
    const LumvanePalette& palette = paletteOf(this);
    const double glow = std::clamp(_glowShown.value(), 0.0, 1.0);
    // Colour strength and blur move together from the resting to the hovered glow; the offset
    // stays the same.
    const BoxShadow shadow{withAlpha(palette.*_st.glow, lerp(_st.glowAlpha, _st.glowAlphaOver, glow)),
                           QPointF(0, _st.glowOffsetY), lerp(_st.glowBlur, _st.glowBlurOver, glow), 0};
    const auto paint = [&](QPainter& p, const QRectF& box) {
        p.setRenderHint(QPainter::Antialiasing);
        paintBoxShadow(p, box, _st.radius, shadow);
    };
    // Settled at rest or fully hovered the glow is the same picture on every repaint (the glass
    // under the button renews it often); while it changes it is painted as it stands.
    if ((glow == 0.0 || glow == 1.0) && _effect->isSettled()) {
        const QRectF reach = rect.marginsAdded(glowReach);
        QByteArray key("primaryGlow;");
        // The shadow's horizontal offset and last value are constant 0 above, so they need no
        // place in the key.
        key << shadow.color << shadow.offset.y() << shadow.blurRadius << _st.radius << rect.width() << rect.height();
        // The picture starts at the corner of the reach, so the box is moved by that corner: with
        // a reach starting 30 left of the button, the box is painted 30 in from the picture's
        // edge.
        drawCached(painter, reach.topLeft(), reach.size(), key,
                   [&](QPainter& p) { paint(p, rect.translated(-reach.topLeft())); });
        return;
    }
    painter.save();
    paint(painter, rect);
    painter.restore();
}

void PrimaryButton::setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    _sync();
}

// A press wins over hovering, so a button held down under the pointer shrinks to the pressed
// scale.
double PrimaryButton::targetScale() const {
    if (isDown()) return _st.scaleDown;
    if (isOver() && isActive()) return _st.scaleOver;
    return 1.0;
}

// Only a button with neither an action nor work in progress is dimmed. A busy one stays at full
// opacity, so its dots are easy to see.
double PrimaryButton::targetOpacity() const { return (!hasAction() && !_busy) ? _st.disabledOpacity : 1.0; }

void PrimaryButton::onStateChanged(State, Source) { _sync(); }

void PrimaryButton::_sync() {
    // Disabling also lets go of a press (the base clears `down`), which calls back here.
    if (isDisabled() != !isActive()) {
        setDisabled(!isActive());
        // Leaves the targets to the nested call: it finds the disabled flag in agreement and goes
        // on past this check.
        return;
    }
    _scale.setTarget(targetScale());
    _opacity.setTarget(targetOpacity());
    _glowShown.setTarget(glowing() ? 1.0 : 0.0);
    _busyShown.setTarget(_busy ? 1.0 : 0.0);
    // Starts the dots only if they are not running, so a second call does not make them jump back.
    // They are not stopped here, because they keep moving while they fade out.
    if (_busy && !_dotsCycle.isRepeating()) _dotsCycle.repeat(false);
    update();
}

QSize PrimaryButton::sizeHint() const {
    // At least 3 x 16 = 48, so the dots fit even when the label is shorter.
    const double content = std::max(contentRow(Qt::white).width(), 3 * dotPitch);
    return QSize(int(std::ceil(content + 2 * _st.padding)), int(std::ceil(_st.height)));
}

QSize PrimaryButton::minimumSizeHint() const {
    // Room for the dots but not for the whole label, so a layout may squeeze the button below its
    // label's width.
    return QSize(int(2 * _st.padding + 3 * dotPitch), int(std::ceil(_st.height)));
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    // Stopped only once the dots have faded out completely. A running cycle would go on asking for
    // a repaint on each step.
    if (!_busy && _busyShown.value() <= 0.0 && _dotsCycle.isRepeating()) _dotsCycle.stop();
    // At rest (no ring, no dots) the body and its label are the same picture on every repaint.
    if (!_busy && _busyShown.value() <= 0.0 && !isFocusVisible()) {
        const QGradient fill = accentGradient(palette, QRectF(rect()));
        QByteArray key("primaryBody;");
        // The gradient comes from the palette, so its stops stand in the key for the accent
        // colours.
        for (const auto& [at, color] : fill.stops()) key << at << color;
        key += label().toUtf8();
        // The separators keep label and icon apart: "ab" with "c" and "a" with "bc" would
        // otherwise give the same key.
        key += ';';
        key += icon().toUtf8();
        key += ';';
        key << palette.*_st.text << _st.radius << _st.padding << _st.iconSize << _st.iconGap << _st.labelSize
            << _st.labelWeight << double(layoutDirection());
        drawCached(painter, QPointF(0, 0), QSizeF(size()), key, [this, &palette](QPainter& p) { _paintBody(p, palette); });
        return;
    }
    _paintBody(painter, palette);
}

void PrimaryButton::_paintBody(QPainter& painter, const LumvanePalette& palette) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Scale, opacity and glow are the effect's; this paints the body as it stands.
    const QRectF body(0, 0, width(), height());
    painter.fillPath(roundedRect(body, _st.radius), accentGradient(palette, body));
    if (isFocusVisible()) paintFocusRing(painter, body, _st.radius, withAlpha(palette.*_st.focusRing, 0.9));

    const QColor ink = palette.*_st.text;
    const QRectF content = body.adjusted(_st.padding, 0, -_st.padding, 0);
    const double shown = std::clamp(_busyShown.value(), 0.0, 1.0);
    // The side coming in follows the overshooting curve; the side going out fades linearly.
    const double dotsAlpha = _busy ? std::clamp(curves::easeOutBack().valueForProgress(shown), 0.0, 1.0) : shown;
    // The counterpart of the dots: halfway into busy the label is at 0.5, while on the way back it
    // follows the overshooting curve. The clamp cuts the part of the curve above 1, which is no
    // valid opacity.
    const double labelAlpha =
        _busy ? 1.0 - shown : std::clamp(curves::easeOutBack().valueForProgress(1.0 - shown), 0.0, 1.0);
    // The painter may already carry an opacity, so each side multiplies it instead of replacing
    // it.
    const double baseOpacity = painter.opacity();
    if (labelAlpha > 0.001) {
        painter.setOpacity(baseOpacity * labelAlpha);
        paintIconLabel(painter, content, contentRow(ink), layoutDirection());
    }
    if (dotsAlpha > 0.001) {
        painter.setOpacity(baseOpacity * dotsAlpha);
        const double t = _dotsCycle.value();
        // The slots start at -24, -8 and 8 from the middle, which puts the dots' centres at -16, 0
        // and 16.
        for (int i = 0; i < 3; ++i) {
            const double bounce = dotBounce(t, i);
            // Dot 0 at the start edge: laid out left to right, then mirrored.
            const QRectF slot(body.center().x() + (i - 1.5) * dotPitch, 0, dotPitch, body.height());
            // Only the horizontal place is mirrored. A bounce of 1 lifts the dot by 6, and 0
            // leaves it on the middle line.
            const QPointF c(mirrored(slot, body.width(), layoutDirection()).center().x(),
                            body.center().y() - dotRise * bounce);
            painter.setPen(Qt::NoPen);
            // A dot brightens as it rises, from 0.55 of the ink at the bottom to full strength at
            // the top.
            painter.setBrush(withAlpha(ink, 0.55 + 0.45 * bounce));
            painter.drawEllipse(c, dotDiameter / 2, dotDiameter / 2);
        }
    }
    if (!_busy && shown <= 0.0 && _dotsCycle.isRepeating()) _dotsCycle.stop();
}

// Gives a dot's height, 0 to 1, at time t of the cycle. Each dot runs 0.16 of a cycle behind the
// one before it. The first half rises and the second falls; both reach 1 at phase 0.5, so the
// movement has no jump there.
double dotBounce(double t, int index) {
    double phase = std::fmod(t - 0.16 * index, 1.0);
    // fmod keeps the sign: t = 0.1 for dot 1 gives -0.06, which becomes 0.94, near the end of its
    // fall.
    if (phase < 0) phase += 1.0;
    return phase < 0.5 ? curves::easeOut().valueForProgress(2 * phase)
                       : curves::easeIn().valueForProgress(2 - 2 * phase);
}

// ---------------------------------------------------------------------------------------------
// GhostButton

GhostButton::GhostButton(const QString& label, QWidget* parent) : GhostButton(label, st::ghostButton, parent) {}

GhostButton::GhostButton(const QString& label, const ButtonStyle& style, QWidget* parent)
    : StyledButton(label, style, parent), _overShown(_st.hoverDuration, linear, 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Starts disabled, as a new button has no action to run.
    setDisabled(true);
    followPalette(this);
}

GhostButton::~GhostButton() = default;

void GhostButton::onStateChanged(State, Source) {
    _overShown.setTarget(isOver() ? 1.0 : 0.0);
    update();
}

QSize GhostButton::sizeHint() const {
    // The width comes from the icon and label row plus the padding on both sides, rounded up so
    // the row is not cut short.
    const double content = contentRow(Qt::white).width();
    return QSize(int(std::ceil(content + 2 * _st.padding)), int(std::ceil(_st.height)));
}

// Leaves 24 between the paddings, so the label can be squeezed in a narrow layout.
QSize GhostButton::minimumSizeHint() const { return QSize(int(2 * _st.padding + 24), int(std::ceil(_st.height))); }

void GhostButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = std::clamp(_overShown.value(), 0.0, 1.0);
    // Half a pixel inwards, so a border of width 1 falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRect(body, _st.radius);
    painter.fillPath(shape, lerpColor(palette.*_st.fill, palette.*_st.fillOver, h));
    if (_st.borderWidth > 0) {
        // The hover alpha belongs to the hovered colour only, so the resting border keeps the
        // palette's own alpha and the blend runs between the two.
        painter.setPen(QPen(lerpColor(palette.*_st.border, withAlpha(palette.*_st.borderOver, _st.borderOverAlpha), h),
                            _st.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    if (isFocusVisible()) paintFocusRing(painter, QRectF(rect()), _st.radius, palette.*_st.focusRing);
    // A valid fixed colour wins over the palette's role; a default QColor is invalid and leaves
    // the choice to the palette.
    const QColor ink = _st.fixedText.isValid() ? _st.fixedText : palette.*_st.text;
    paintIconLabel(painter, QRectF(rect()).adjusted(_st.padding, 0, -_st.padding, 0),
                   contentRow(ink), layoutDirection());
}

// ---------------------------------------------------------------------------------------------
// SteamButton

SteamButton::SteamButton(const QString& label, QWidget* parent)
    : LabelButton(label, parent), _st(st::steamButton), _overShown(_st.hoverDuration, linear, 0.0, this, [this] {
          // Checked on each step, so the effect is switched off when the fade-out reaches 0, not
          // when the pointer leaves.
          _syncGlow();
          update();
      }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The hover glow reaches beyond the button, painted by the effect while there is one.
    _effect = new OutsetEffect(this);
    // The room for the glow is 32 at the sides, 24 above and 40 below; what is painted further out
    // is not covered by it.
    _effect->setOutset(QMarginsF(32, 24, 32, 40));
    setGraphicsEffect(_effect);
    _sync();
}

SteamButton::~SteamButton() = default;

void SteamButton::setBusy(bool busy) {
    _busy = busy;
    _sync();
}

// Has to run again whenever the action or the busy flag changes, as the disabled state is worked
// out from both.
void SteamButton::_sync() { setDisabled(!hasAction() || _busy); }

// The state is ignored, so the pointing hand also shows over a disabled button.
Qt::CursorShape SteamButton::cursorFor(State) const { return Qt::PointingHandCursor; }

void SteamButton::onStateChanged(State, Source) {
    _overShown.setTarget(isOver() ? 1.0 : 0.0);
    // Comes after the new target is set, because _syncGlow reads that target.
    _syncGlow();
    update();
}

// Without a glow (not hovered, none fading out) the effect has nothing to paint and switches
// off, so the glass renewing under the button repaints it directly, not through the effect.
void SteamButton::_syncGlow() {
    // Both tests are needed: at the start of a hover the value is still 0 and only the target is
    // 1, while during the fade-out the target is 0 and only the value is above it.
    _effect->setBehindWhile(_overShown.value() > 0.0 || _overShown.target() > 0.0, [this](QPainter& painter, const QRectF& rect) {
        const double h = std::clamp(_overShown.value(), 0.0, 1.0);
        if (h <= 0.0) return;
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the alpha follows the hover; blur and offset are constant, so the glow fades in
        // without moving or growing.
        paintBoxShadow(painter, rect, _st.radius,
                       {withAlpha(_st.blue, _st.glowAlpha * h), QPointF(0, _st.glowOffsetY), _st.glowBlur, 0});
    });
}

QSize SteamButton::sizeHint() const {
    const double content = _st.markSize + _st.gap + measureText(label(), appTextStyle(_st.labelSize, {.weight = _st.labelWeight})).width();
    return QSize(int(std::ceil(content + 2 * _st.padding)), int(_st.height));
}

// Room for the mark and the padding only; the label may be squeezed away.
QSize SteamButton::minimumSizeHint() const { return QSize(int(_st.markSize + 2 * _st.padding), int(_st.height)); }

void SteamButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double h = std::clamp(_overShown.value(), 0.0, 1.0);
    // At rest the button is the same picture on every repaint (the glass under it renews often).
    if (h <= 0.0 && !isFocusVisible()) {
        QByteArray key("steamButton;");
        key += label().toUtf8();
        key += ';';
        // The blue is left out because only the hovered border and the focus ring use it, and this
        // picture has neither.
        key << _st.dark << _st.mid << _st.borderRest << _st.text << _st.radius << _st.padding << _st.markSize << _st.gap
            << _st.labelSize << _st.labelWeight << double(layoutDirection());
        drawCached(painter, QPointF(0, 0), QSizeF(size()), key, [this](QPainter& p) { _paint(p, 0.0); });
        return;
    }
    _paint(painter, h);
}

void SteamButton::_paint(QPainter& painter, double h) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0, 0, width(), height());
    // Left to right in absolute terms, whatever the layout direction.
    QLinearGradient gradient(body.left(), 0, body.right(), 0);
    gradient.setColorAt(0.0, _st.dark);
    gradient.setColorAt(0.5, _st.mid);
    gradient.setColorAt(1.0, _st.dark);
    painter.fillPath(roundedRect(body, _st.radius), gradient);
    // At h = 0 this is exactly the resting border, which is what the cached picture holds.
    painter.setPen(QPen(lerpColor(_st.borderRest, _st.blue, h), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), _st.radius));
    if (isFocusVisible()) paintFocusRing(painter, body, _st.radius, _st.blue);

    const QColor text = _st.text;
    // With no icon name, drawIcon paints the mark into the space that iconSize reserves in the
    // row.
    const IconLabel row{.icon = {}, .iconSize = _st.markSize, .iconColor = text, .gap = _st.gap, .label = label(),
                        .style = appTextStyle(_st.labelSize, {.color = text, .weight = _st.labelWeight}),
                        .drawIcon = [text](QPainter& p, const QRectF& r) { paintSteamMark(p, r, text); }};
    paintIconLabel(painter, body.adjusted(_st.padding, 0, -_st.padding, 0), row, layoutDirection());
}

// ---------------------------------------------------------------------------------------------
// SteamMark

void paintSteamMark(QPainter& painter, const QRectF& rect, const QColor& color) {
    const double w = rect.width();
    const double h = rect.height();
    // Turns fractions of the rectangle into points, so the mark keeps its proportions at any size.
    const auto at = [&](double fx, double fy) { return QPointF(rect.left() + fx * w, rect.top() + fy * h); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring, its outer edge touching the square.
    const double ring = 0.09 * w;
    painter.setPen(QPen(color, ring));
    painter.setBrush(Qt::NoBrush);
    // The pen lies half on each side of the circle: at a width of 100 the ring is 9 thick and its
    // radius 45.5, so it ends at 50.
    painter.drawEllipse(rect.center(), w / 2 - ring / 2, w / 2 - ring / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(at(0.67, 0.38), 0.17 * w, 0.17 * w);
    // The hole is painted in the button's dark colour, not cut out, so on another background it
    // still shows that colour.
    painter.setBrush(st::steamButton.dark);
    painter.drawEllipse(at(0.67, 0.38), 0.08 * w, 0.08 * w);
    painter.setBrush(color);
    painter.drawEllipse(at(0.33, 0.66), 0.12 * w, 0.12 * w);
    // The arm last, so its rounded end covers part of the hole.
    painter.setPen(QPen(color, 0.1 * w, Qt::SolidLine, Qt::RoundCap));
    // The round end reaches 0.05 of the width from the disc's centre, inside the hole's 0.08, so a
    // part of the hole stays visible.
    painter.drawLine(at(0.33, 0.66), at(0.67, 0.38));
    painter.restore();
}

SteamMark::SteamMark(double size, const QColor& color, QWidget* parent)
    : QWidget(parent), _size(size), _color(color) {
    // Rounded up to whole pixels, while painting uses the exact size: a mark of 20.5 gets a widget
    // of 21 and fills 20.5 of it.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
}

QSize SteamMark::sizeHint() const { return QSize(int(std::ceil(_size)), int(std::ceil(_size))); }

void SteamMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSteamMark(painter, QRectF(0, 0, _size, _size), _color);
}

}  // namespace vell
