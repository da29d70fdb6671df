#pragma once

#include "ui/text_style.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace vell {

// The row "icon, gap, label" centred in an area, the icon at the start edge (the right one in
// right to left). Buttons, tabs and their kin paint their content with it.
struct IconLabel {
    QString icon;           // icon name; empty for none (unless drawIcon is set)
    double iconSize = 0;
    QColor iconColor;
    double gap = 0;         // between icon and label
    QString label;
    TextStyle style;
    // Paints a drawn mark in place of a named icon (the Steam mark).
    std::function<void(QPainter&, const QRectF&)> drawIcon{};

    bool hasIcon() const { return !icon.isEmpty() || bool(drawIcon); }
    // The row's natural width.
    double width() const;
};

struct IconLabelPlaces {
    QRectF icon;   // iconSize square, vertically centred
    QRectF label;  // the label's box, at most what is left of the area
};

// Where the icon and the label go inside `area`, mirrored for `direction`.
IconLabelPlaces placeIconLabel(const QRectF& area, const IconLabel& row, Qt::LayoutDirection direction);

// Paints the row; the label is one line, cut with an ellipsis when it does not fit.
void paintIconLabel(QPainter& painter, const QRectF& area, const IconLabel& row, Qt::LayoutDirection direction);

}  // namespace vell
