/*
 * Shows a picture that can be zoomed and panned. Two values place it: _scale, a multiple of the
 * contained size, and _offset, from which imageRect() derives the drawn rectangle. Wheel and pinch
 * both go through zoomBy(), while a drag sets _offset directly; either way _clampOffset() follows.
 * _panning records that a press has become something other than a click.
 */
#include "ui/zoom_view.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vell {

ZoomView::ZoomView(const ZoomViewStyle& style, QWidget* parent) : QWidget(parent), _st(style) {
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void ZoomView::setImage(QImage image) {
    _image = std::move(image);
    _scale = 1;
    _offset = {};
    update();
}

// The picture's rectangle at scale 1. Small pictures are enlarged too: a view of 864 x 664 with
// margin 32 leaves 800 x 600, so a 400 x 200 picture is fitted by 2 to 800 x 400.
QRectF ZoomView::_contained() const {
    const QRectF area = QRectF(rect()).adjusted(_st.margin, _st.margin, -_st.margin, -_st.margin);
    if (_image.isNull() || area.width() <= 0 || area.height() <= 0) return {};
    const QSizeF own = QSizeF(_image.size()) / _image.devicePixelRatio();
    const double fit = std::min(area.width() / own.width(), area.height() / own.height());
    const QSizeF size = own * fit;
    return {area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height()};
}

QRectF ZoomView::imageRect() const {
    const QRectF base = _contained();
    if (base.isEmpty()) return {};
    const QSizeF size = base.size() * _scale;
    const QPointF centre = QRectF(rect()).center() + _offset;
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

void ZoomView::_clampOffset() {
    // The picture can be moved only as far as it overflows the view.
    const QSizeF size = _contained().size() * _scale;
    // The margin lets an edge be pulled that far inside the view. In a view of 864 x 664 with
    // margin 32, a picture drawn 1600 x 800 may move 400 sideways and 100 up or down; drawn 800 x
    // 400 both limits are 0, which keeps it centred.
    const double maxX = std::max(0.0, (size.width() - width()) / 2 + _st.margin);
    const double maxY = std::max(0.0, (size.height() - height()) / 2 + _st.margin);
    _offset.setX(std::clamp(_offset.x(), -maxX, maxX));
    _offset.setY(std::clamp(_offset.y(), -maxY, maxY));
}

void ZoomView::zoomBy(double factor, QPointF at) {
    const double next = std::clamp(_scale * factor, _st.minScale, _st.maxScale);
    if (next == _scale) return;
    // The point under `at` stays under it.
    const QPointF centre = QRectF(rect()).center() + _offset;
    const QPointF fromCentre = at - centre;
    // The ratio really applied, which is smaller than `factor` when the clamp cut it. With the
    // view's centre at x = 432, no offset and `at` 100 to its right, a ratio of 1.2 puts that
    // point 120 from the picture's centre, so the offset becomes -20.
    const double ratio = next / _scale;
    _scale = next;
    _offset = at - fromCentre * ratio - QRectF(rect()).center();
    _clampOffset();
    update();
}

void ZoomView::paintEvent(QPaintEvent*) {
    if (_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(imageRect(), _image);
}

void ZoomView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per wheel notch. Finer devices give fractions, and the power makes two half
    // notches zoom exactly as much as one whole.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    zoomBy(std::pow(_st.wheelFactor, notches), event->position());
    _panning = _pressed;  // a zoom during a press is no click
    event->accept();
}

void ZoomView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _pressed = true;
    _panning = false;
    _pressAt = event->position();
    _offsetAtPress = _offset;
}

void ZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) return;
    const QPointF moved = event->position() - _pressAt;
    // The threshold counts only until panning starts; after that, coming back near the press point
    // still moves the picture.
    if (!_panning && std::hypot(moved.x(), moved.y()) < _st.dragSlop) return;
    _panning = true;
    // Counted from the press, not added up move by move, so an overshoot cut by the clamp does not
    // shift the picture against the pointer on the way back.
    _offset = _offsetAtPress + moved;
    _clampOffset();
    update();
}

void ZoomView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_pressed) return;
    _pressed = false;
    if (!_panning) Q_EMIT clicked();
    _panning = false;
}

bool ZoomView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change in scale since the last event: 0.05 zooms by 1.05.
            zoomBy(1 + gesture->value(), gesture->position());
            _panning = _pressed;
            return true;
        }
    }
    // QWidget's handler dispatches the paint, wheel and mouse events to the overrides above.
    return QWidget::event(event);
}

}  // namespace vell
