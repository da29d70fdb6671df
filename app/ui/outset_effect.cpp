#include "ui/outset_effect.h"

#include <QPainter>

#include <algorithm>

namespace vell {

OutsetEffect::OutsetEffect(QObject* parent) : QGraphicsEffect(parent) {}

void OutsetEffect::setOutset(const QMarginsF& outset) {
    if (outset == _outset) return;
    _outset = outset;
    updateBoundingRect();
}

void OutsetEffect::setBehind(Painter painter) {
    _behind = std::move(painter);
    update();
}

void OutsetEffect::setAbove(Painter painter) {
    _above = std::move(painter);
    update();
}

void OutsetEffect::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == _opacity) return;
    _opacity = opacity;
    update();
}

void OutsetEffect::setTranslation(const QPointF& translation) {
    if (translation == _translation) return;
    _translation = translation;
    updateBoundingRect();
    update();
}

void OutsetEffect::setScale(double scale) {
    if (scale == _scale) return;
    _scale = scale;
    updateBoundingRect();
    update();
}

QTransform OutsetEffect::_transformFor(const QRectF& rect) const {
    QTransform t;
    t.translate(_translation.x(), _translation.y());
    if (_scale != 1.0) {
        const QPointF c = rect.center();
        t.translate(c.x(), c.y());
        t.scale(_scale, _scale);
        t.translate(-c.x(), -c.y());
    }
    return t;
}

QRectF OutsetEffect::boundingRectFor(const QRectF& sourceRect) const {
    const QRectF grown = sourceRect.marginsAdded(_outset);
    return _transformFor(sourceRect).mapRect(grown);
}

void OutsetEffect::draw(QPainter* painter) {
    if (_opacity <= 0.0) return;
    const QRectF rect = sourceBoundingRect(Qt::LogicalCoordinates);
    // Always from the rendered pixmap, also when nothing moves: drawSource() under a shared
    // painter (QWidget::render, and so inside another effect's pixmap, such as a Reveal around a
    // form with buttons) places the widget at twice its offset. The pixmap also keeps a faded
    // or moved widget one layer.
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * _opacity);
    painter->setTransform(_transformFor(rect), true);
    if (_behind) {
        painter->save();
        _behind(*painter, rect);
        painter->restore();
    }
    painter->drawPixmap(offset, pixmap);
    if (_above) {
        painter->save();
        _above(*painter, rect);
        painter->restore();
    }
    painter->restore();
}

}  // namespace vell
