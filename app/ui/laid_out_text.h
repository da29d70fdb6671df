#pragma once

#include "ui/text_style.h"

#include <QPointF>

#include <memory>

class QTextLayout;

namespace vell {

// `text` laid out as paintText lays it out in `rect`, to be painted again and again without
// shaping it again (a block repainted on every frame of a neighbour's animation).
struct LaidOutText {
    std::shared_ptr<QTextLayout> layout;
    QPointF origin;
};
LaidOutText layOutText(const QRectF& rect, const QString& text, const TextStyle& style, const TextLayoutOptions& options = {});
// Paints laid-out text in `color` (else the painter's pen color).
void paintLaidOutText(QPainter& painter, const LaidOutText& text, const std::optional<QColor>& color);

}  // namespace vell
