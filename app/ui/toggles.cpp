/*
 * Draws the on/off controls and turns clicks into requests to their owner. A click passes
 * requestedValue() to the owner's callback; when the button's state changes, onStateChanged()
 * sends two tweens, one for checked and one for hover, to their new targets. Their frames call
 * update(), and the paint methods mix colours and positions from the tweens' current values, not
 * from isChecked(). Thumb, box and label are laid out left to right and then mirrored. Size hints,
 * rectangles and painting use the same style numbers, so a change to one has to be followed in the
 * others.
 */
#include "ui/toggles.h"

#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

const QEasingCurve linear(QEasingCurve::Linear);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Toggle

Toggle::Toggle(Millis checkDuration, Millis hoverDuration, QWidget* parent)
    : AbstractButton(parent),
      _checkedShown(checkDuration, curves::easeOutCubic(), 0.0, this, [this] { update(); }),
      _overShown(hoverDuration, linear, 0.0, this, [this] { update(); }) {
    followPalette(this);
    // There is no callback yet to answer a click; setRequestCallback() enables the control.
    setDisabled(true);
}

// Each call sets the disabled state anew from whether there is a callback, so an owner that wants
// the control disabled despite having one must call setDisabled() after this.
void Toggle::setRequestCallback(Request request) {
    if (request) {
        // Reads the value at the click, so a request always asks against what is shown.
        setClickedCallback([this, request = std::move(request)] { request(requestedValue()); });
    } else {
        setClickedCallback({});
    }
    setDisabled(!hasClickedCallback());
}

// Runs for hover and other state changes too, so the checked flag is compared with the old state
// before its tween is touched.
void Toggle::onStateChanged(State was, Source) {
    const bool checkedChanged = was.testFlag(StateFlag::checked) != isChecked();
    if (checkedChanged) {
        // A value set while the control is not on screen shows at once, not as a late glide.
        if (isVisible()) {
            _checkedShown.setTarget(isChecked() ? 1.0 : 0.0);
        } else {
            _checkedShown.jumpTo(isChecked() ? 1.0 : 0.0);
        }
    }
    // Losing the pointer and being disabled both send the highlight back to 0; an unchanged target
    // leaves a running glide alone.
    _overShown.setTarget(isOver() && !isDisabled() ? 1.0 : 0.0);
    update();
}

// ---------------------------------------------------------------------------------------------
// Switch

Switch::Switch(QWidget* parent) : Switch(st::toggleSwitch, parent) {}

// The style is copied, so the caller's need not outlive the switch.
Switch::Switch(const SwitchStyle& style, QWidget* parent)
    : Toggle(style.checkDuration, style.hoverDuration, parent), _st(style) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const {
    return {int(std::ceil(_st.trackWidth)), int(std::ceil(_st.trackHeight))};
}

QRectF Switch::_trackRect() const {
    return QRectF((width() - _st.trackWidth) / 2, (height() - _st.trackHeight) / 2, _st.trackWidth, _st.trackHeight);
}

// With the default style the thumb is 22 - 2 * 3 = 16 across and travels 40 - 6 - 16 = 18, so in a
// widget 40 wide its left edge goes from 3 (off) to 21 (on), and is at 12 halfway.
QRectF Switch::thumbRect() const {
    const QRectF track = _trackRect();
    const double d = _st.trackHeight - 2 * _st.thumbInset;
    const double travel = _st.trackWidth - 2 * _st.thumbInset - d;
    const double t = std::clamp(checkedShown(), 0.0, 1.0);
    // Off at the start edge, on at the end edge; laid out left to right, then mirrored once.
    const QRectF ltr(track.left() + _st.thumbInset + travel * t, track.top() + _st.thumbInset, d, d);
    return mirrored(ltr, width(), layoutDirection());
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LumvanePalette& palette = paletteOf(this);
    if (isDisabled()) painter.setOpacity(_st.disabledOpacity);
    const double t = std::clamp(checkedShown(), 0.0, 1.0);
    const QRectF track = _trackRect();
    const double r = track.height() / 2;

    // Off, the track is the text colour at 0.12 alpha; both colour and alpha move to the accent as
    // t goes to 1.
    QColor fill = lerpColor(scaleAlpha(palette.*_st.trackOff, _st.trackOffAlpha), palette.*_st.trackOn, t);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, r, r);
    if (overShown() > 0) {
        painter.setBrush(QColor::fromRgbF(1, 1, 1, float(_st.overLighten * overShown())));
        painter.drawRoundedRect(track, r, r);
    }
    // The hairline fades out as the switch turns on. The half pixel inset keeps the 1 wide stroke
    // inside the track's edge.
    if (t < 1) {
        painter.setPen(QPen(scaleAlpha(palette.*_st.trackOffBorder, 1 - t), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(lerpColor(palette.*_st.thumbOff, palette.*_st.thumbOn, t));
    painter.drawEllipse(thumbRect());
    // Undoes the disabled opacity so that the focus ring is drawn at full strength.
    painter.setOpacity(1);
    if (isFocusVisible()) paintFocusRing(painter, track.adjusted(-3, -3, 3, 3), r + 3, palette.*_st.focusRing);
}

// ---------------------------------------------------------------------------------------------
// Checkbox, Radio

Checkbox::Checkbox(const QString& label, QWidget* parent) : Checkbox(label, st::checkbox, parent) {}

Checkbox::Checkbox(const QString& label, const CheckStyle& style, QWidget* parent)
    : Toggle(style.checkDuration, style.hoverDuration, parent), _st(style), _label(label) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The size hint depends on the label, so the layout has to be told as well as the painting.
void Checkbox::setLabel(const QString& label) {
    _label = label;
    updateGeometry();
    update();
}

// The 4 is the two pixels kept on each side of the row for the focus ring. Without a label the
// default style gives 22 x 28.
QSize Checkbox::sizeHint() const {
    double w = _st.box + 4;
    if (!_label.isEmpty()) {
        w += _st.gap + measureText(_label, appTextStyle(_st.labelSize, {.weight = _st.labelWeight})).width();
    }
    return {int(std::ceil(w)), int(std::ceil(std::max(_st.height, _st.box + 4)))};
}

QRectF Checkbox::boxRect() const {
    // Two pixels of room for the focus ring around the box.
    const QRectF ltr(2, (height() - _st.box) / 2, _st.box, _st.box);
    return mirrored(ltr, width(), layoutDirection());
}

void Checkbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LumvanePalette& palette = paletteOf(this);
    if (isDisabled()) painter.setOpacity(_st.disabledOpacity);
    const double t = std::clamp(checkedShown(), 0.0, 1.0);
    const QRectF box = boxRect();
    const QColor border = lerpColor(palette.*_st.border, palette.*_st.borderOver, overShown());
    const QColor on = palette.*_st.fillOn;
    // The pen is centred on its path, so the outline is inset by half its width and the radius
    // shrinks by the same amount. For the default radio, 18 - 1.6 gives 16.4 and 9 - 0.8 gives
    // 8.2, still exactly a circle.
    const double half = _st.borderWidth / 2;
    const QRectF outline = box.adjusted(half, half, -half, -half);
    const double r = std::max(0.0, _st.radius - half);

    // The style's dot, not the class, picks the look: a Radio given a style with a dot of 0 gets a
    // check mark.
    if (_st.dot > 0) {
        // Radio: the outline turns to the accent and a dot grows in the middle.
        painter.setPen(QPen(lerpColor(border, on, t), _st.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline, r, r);
        if (t > 0) {
            const double d = _st.dot * t;
            painter.setPen(Qt::NoPen);
            painter.setBrush(on);
            painter.drawEllipse(box.center(), d / 2, d / 2);
        }
    } else {
        painter.setPen(QPen(lerpColor(border, on, t), _st.borderWidth));
        painter.setBrush(scaleAlpha(on, t));
        painter.drawRoundedRect(outline, r, r);
        if (t > 0) {
            // The check mark is drawn the same way in both directions (a mark, not text).
            QPainterPath mark;
            const double s = _st.box;
            // Fractions of the box, so the mark scales with it: at 18 it runs from (4.68, 9.36)
            // through (7.74, 12.42) to (13.5, 6.12), with a pen 2 wide.
            mark.moveTo(box.left() + s * 0.26, box.top() + s * 0.52);
            mark.lineTo(box.left() + s * 0.43, box.top() + s * 0.69);
            mark.lineTo(box.left() + s * 0.75, box.top() + s * 0.34);
            QPen pen(scaleAlpha(palette.*_st.mark, t), std::max(1.6, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(mark);
        }
    }
    if (!_label.isEmpty()) {
        // Starts after the box and gap and stops 2 short of the far edge, which leaves exactly the
        // measured text width at the size hint: 100 wide gives 30 to 98. A narrower row elides the
        // label, and the width never goes below 0.
        const QRectF ltrText(2 + _st.box + _st.gap, 0, std::max(0.0, width() - _st.box - _st.gap - 4), height());
        paintText(painter, mirrored(ltrText, width(), layoutDirection()), _label,
                  appTextStyle(_st.labelSize, {.color = palette.*_st.label, .weight = _st.labelWeight}),
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = layoutDirection()});
    }
    painter.setOpacity(1);
    if (isFocusVisible()) paintFocusRing(painter, box.adjusted(-2, -2, 2, 2), _st.radius + 2, palette.*_st.focusRing);
}

Radio::Radio(const QString& label, QWidget* parent) : Radio(label, st::radio, parent) {}

// Differs from a checkbox only in its style and in requestedValue(), which stays true even when it
// is already chosen.
Radio::Radio(const QString& label, const CheckStyle& style, QWidget* parent) : Checkbox(label, style, parent) {}

}  // namespace vell
