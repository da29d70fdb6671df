/*
 * Maps a value in a range to a thumb position and back, and turns mouse and key input into new
 * values. Presses, moves and keys all end in _choose, which snaps, stores, repaints and reports;
 * setValue, setRange and setSteps store silently. Positions are computed left to right from the
 * minimum and mirrored once, so painting and hit testing share one geometry. A drag runs from
 * press to release, and owner values arriving meanwhile wait in _ownerValue.
 */
#include "ui/slider.h"

#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include "core/palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {
const QEasingCurve linear(QEasingCurve::Linear);
}  // namespace

Slider::Slider(QWidget* parent) : Slider(st::slider, parent) {}

Slider::Slider(const SliderStyle& style, QWidget* parent)
    : AbstractButton(parent), _st(style), _overShown(style.hoverDuration, linear, 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followPalette(this);
}

Slider::~Slider() = default;

// The current value is fitted to the new range without being reported. Where asserts are compiled
// out, a maximum below the minimum collapses the range to the minimum.
void Slider::setRange(double minimum, double maximum) {
    Q_ASSERT(minimum <= maximum);
    _min = minimum;
    _max = std::max(minimum, maximum);
    _value = _clampSnap(_value);
    update();
}

void Slider::setSteps(int steps) {
    _steps = std::max(0, steps);
    _value = _clampSnap(_value);
    update();
}

void Slider::setValue(double value) {
    const double v = _clampSnap(value);
    if (_dragging) {
        _ownerValue = v;
        return;
    }
    if (v == _value) return;
    _value = v;
    update();
}

void Slider::setChangedCallback(std::function<void(double)> changed) { _changed = std::move(changed); }

// Non-finite input, positive infinity included, becomes the minimum. Intervals count from the
// minimum, not from zero: with 0.7 to 1.8 in 11 steps, 1.234 lies 5.34 steps up, rounds to 5 and
// gives 1.2.
double Slider::_clampSnap(double value) const {
    if (!std::isfinite(value)) value = _min;
    double v = std::clamp(value, _min, _max);
    if (_steps > 0 && _max > _min) {
        const double step = (_max - _min) / _steps;
        v = _min + std::round((v - _min) / step) * step;
        // Multiplying the step back up can land a rounding error past the maximum.
        v = std::clamp(v, _min, _max);
    }
    return v;
}

// Room kept at both ends so the grown thumb or the halo is not cut off: 6 x 1.15 + 1 = 7.9 with
// the default style, 14 + 1 = 15 with the settings one.
double Slider::_inset() const { return std::max(_st.thumbRadius * _st.thumbOverScale, _st.haloRadius) + 1; }

QPointF Slider::thumbCentre(double value) const {
    const double inset = _inset();
    const double span = std::max(0.0, width() - 2 * inset);
    const double t = _max > _min ? (std::clamp(value, _min, _max) - _min) / (_max - _min) : 0.0;
    // Laid out left to right from the minimum, then mirrored once.
    return {mirroredX(inset + span * t, width(), layoutDirection()), height() / 2.0};
}

// The inverse of thumbCentre, so both must use the same inset and mirroring. The result is not
// snapped; _choose does that.
double Slider::_valueAt(double x) const {
    const double inset = _inset();
    const double span = width() - 2 * inset;
    if (span <= 0) return _min;
    const double ltrX = mirroredX(x, width(), layoutDirection());
    const double t = std::clamp((ltrX - inset) / span, 0.0, 1.0);
    return _min + t * (_max - _min);
}

double Slider::_keyStep() const {
    if (_steps > 0) return (_max - _min) / _steps;
    return (_max - _min) / 20;
}

void Slider::_choose(double value) {
    const double v = _clampSnap(value);
    if (v == _value) return;
    _value = v;
    update();
    // The callback may delete the slider.
    QPointer<Slider> alive(this);
    if (_changed) {
        // Called through a copy, since the callback may replace _changed or destroy it along with
        // the slider while it runs.
        auto changed = _changed;
        changed(v);
    }
    if (alive) Q_EMIT valueChangedByUser(v);
}

void Slider::onStateChanged(State, Source) {
    // A drag keeps the thumb grown even when the pointer has left the widget.
    _overShown.setTarget((isOver() || _dragging) && !isDisabled() ? 1.0 : 0.0);
    update();
}

QSize Slider::sizeHint() const { return {160, int(std::ceil(_st.height))}; }

QSize Slider::minimumSizeHint() const { return {int(std::ceil(4 * _inset())), int(std::ceil(_st.height))}; }

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || isDisabled()) return AbstractButton::mousePressEvent(event);
    // Set before setDown, so that a state change it causes already counts as a drag.
    _dragging = true;
    _ownerValue.reset();
    setDown(true, Source::mouse);
    // A press on the thumb takes hold of it where it was touched, so it does not jump by the
    // distance from its centre; a press on the track moves the thumb there.
    const QPointF thumb = thumbCentre(_value);
    const double x = event->position().x();
    _grabOffset = std::abs(x - thumb.x()) <= _st.thumbRadius * _st.thumbOverScale + 2 ? x - thumb.x() : 0.0;
    // Comes last because the callback may delete the slider; no member may be touched after it.
    if (_grabOffset == 0.0) _choose(_valueAt(x));
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    // While dragging the thumb follows the pointer also outside the widget.
    if (!_dragging) return AbstractButton::mouseMoveEvent(event);
    // Held 4 pixels right of its centre and dragged to x = 100, the thumb aims for 96.
    _choose(_valueAt(event->position().x() - _grabOffset));
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_dragging) return AbstractButton::mouseReleaseEvent(event);
    _dragging = false;
    setDown(false, Source::mouse);
    // The drag may have ended outside the widget, so hover is worked out afresh from the release
    // point.
    setOver(rect().contains(event->position().toPoint()), Source::mouse);
    if (_ownerValue) {
        // The owner's word stands once the user lets go.
        const double owner = *_ownerValue;
        _ownerValue.reset();
        if (owner != _value) {
            _value = owner;
            update();
        }
    }
}

void Slider::keyPressEvent(QKeyEvent* event) {
    if (isDisabled()) return AbstractButton::keyPressEvent(event);
    const double step = _keyStep();
    // The arrow towards the end edge increases: Right left to right, Left right to left.
    const double endwards = endward(layoutDirection());
    switch (event->key()) {
    case Qt::Key_Right: _choose(_value + step * endwards); break;
    case Qt::Key_Left: _choose(_value - step * endwards); break;
    case Qt::Key_Up: _choose(_value + step); break;
    case Qt::Key_Down: _choose(_value - step); break;
    case Qt::Key_PageUp: _choose(_value + (_max - _min) / 10); break;
    case Qt::Key_PageDown: _choose(_value - (_max - _min) / 10); break;
    case Qt::Key_Home: _choose(_min); break;
    case Qt::Key_End: _choose(_max); break;
    default: return AbstractButton::keyPressEvent(event);
    }
    // Only the event is used here, as _choose may have deleted the slider.
    event->accept();
}

void Slider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LumvanePalette& palette = paletteOf(this);
    if (isDisabled()) painter.setOpacity(_st.disabledOpacity);
    const double inset = _inset();
    const double cy = height() / 2.0;
    const double th = _st.trackHeight;
    const QPointF thumb = thumbCentre(_value);
    // Undoes the mirroring in thumbCentre, because the active part is laid out left to right and
    // mirrored when drawn.
    const double ltrThumb = mirroredX(thumb.x(), width(), layoutDirection());
    const QRectF whole(inset, cy - th / 2, std::max(0.0, width() - 2 * inset), th);
    const QRectF activeLtr(inset, cy - th / 2, std::max(0.0, ltrThumb - inset), th);

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.*_st.inactive);
    painter.drawRoundedRect(whole, th / 2, th / 2);
    painter.setBrush(palette.*_st.active);
    painter.drawRoundedRect(mirrored(activeLtr, width(), layoutDirection()), th / 2, th / 2);

    if (_st.haloRadius > 0 && isDown()) {
        painter.setBrush(scaleAlpha(palette.*_st.thumb, _st.haloAlpha));
        painter.drawEllipse(thumb, _st.haloRadius, _st.haloRadius);
    }
    // Halfway through the hover tween the default thumb has radius 6 x (1 + 0.15 x 0.5) = 6.45.
    // The clamp keeps it within the size _inset allows for.
    const double r = _st.thumbRadius * (1 + (_st.thumbOverScale - 1) * std::clamp(_overShown.value(), 0.0, 1.0));
    painter.setBrush(palette.*_st.thumb);
    painter.drawEllipse(thumb, r, r);
    painter.setOpacity(1);
    if (isFocusVisible()) {
        paintFocusRing(painter, QRectF(thumb.x() - r - 3, cy - r - 3, 2 * r + 6, 2 * r + 6), r + 3, palette.*_st.focusRing);
    }
}

}  // namespace vell
