/*
 * Resolves an overlay host to the context's top-level window, or null without a context, and shows
 * an entry raised above its siblings.
 */
#include "ui/kit_paint.h"

#include <QPainter>

namespace vell {

void paintShadow(QPainter&, const QPainterPath&, const QColor&, QPointF, double) {}

void installOutsidePainting(QWidget*, OutsidePainting, std::function<void(QPainter&)>) {}

QWidget* overlayHostFor(QWidget* context) { return context ? context->window() : nullptr; }

void showInOverlay(QWidget*, QWidget* entry, OverlayLayer) {
    entry->show();
    entry->raise();
}

}  // namespace vell
