/*
 * Measures, places and paints an icon and its label as one centred group; painting takes its boxes
 * from the placement function, so a caller asking for the places gets the ones drawn.
 */
#include "ui/icon_label.h"

#include "ui/icons.h"
#include "ui/mirror.h"

#include <QPainter>

#include <algorithm>

namespace vell {

double IconLabel::width() const { return (hasIcon() ? iconSize + gap : 0) + measureText(label, style).width(); }

IconLabelPlaces placeIconLabel(const QRectF& area, const IconLabel& row, Qt::LayoutDirection direction) {
    const double iconPart = row.hasIcon() ? row.iconSize + row.gap : 0;
    // In an area 100 wide, a 16 icon and a 6 gap leave 78 for a label of 120. The inner max keeps
    // the upper bound at 0 or more, as std::clamp needs.
    const double labelWidth = std::clamp(measureText(row.label, row.style).width(), 0.0,
                                         std::max(0.0, area.width() - iconPart));
    // Laid out left to right, then mirrored once.
    const double left = area.center().x() - (iconPart + labelWidth) / 2;
    const QRectF icon(left, area.center().y() - row.iconSize / 2, row.iconSize, row.iconSize);
    const QRectF label(left + iconPart, area.top(), labelWidth, area.height());
    return {mirroredIn(icon, area, direction), mirroredIn(label, area, direction)};
}

void paintIconLabel(QPainter& painter, const QRectF& area, const IconLabel& row, Qt::LayoutDirection direction) {
    const IconLabelPlaces places = placeIconLabel(area, row, direction);
    // A drawn mark wins over a named icon when both are set.
    if (row.drawIcon) row.drawIcon(painter, places.icon);
    else if (!row.icon.isEmpty()) paintIcon(painter, places.icon, row.icon, row.iconColor, row.iconSize);
    // A pixel of slack each side so rounding never elides a label that fits.
    paintText(painter, places.label.adjusted(-1, 0, 1, 0), row.label, row.style,
              {.alignment = Qt::AlignCenter, .elide = true, .direction = direction});
}

}  // namespace vell
