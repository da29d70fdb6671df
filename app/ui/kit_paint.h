#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <functional>

class QPainter;

namespace vell {

// Soft shadow of `shape` in `color`, moved by `offset`, with a Gaussian blur of `blur`.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, QPointF offset, double blur);

struct OutsidePainting {
    double shadowMargin = 24;
};
// Lets `widget` paint up to the margin beyond its rectangle: `paint` runs before its own painting.
void installOutsidePainting(QWidget* widget, OutsidePainting options, std::function<void(QPainter&)> paint = {});

enum class OverlayLayer { dialog, toast };
QWidget* overlayHostFor(QWidget* context);
void showInOverlay(QWidget* host, QWidget* entry, OverlayLayer layer);

}  // namespace vell
