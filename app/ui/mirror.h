#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QRectF>

namespace vell {

// Right to left, mirrored once. Paint code lays every rectangle out as if the interface ran
// left to right and passes it through mirrored(), which flips it inside the outer width when
// the direction is right to left. Text alignment is resolved in one place, visualAlignment(),
// so nothing is mirrored twice.

inline QRectF mirrored(const QRectF& rect, double outerWidth,
                       Qt::LayoutDirection direction = QGuiApplication::layoutDirection()) {
    if (direction != Qt::RightToLeft) return rect;
    return QRectF(outerWidth - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

inline QRect mirrored(const QRect& rect, int outerWidth,
                      Qt::LayoutDirection direction = QGuiApplication::layoutDirection()) {
    if (direction != Qt::RightToLeft) return rect;
    return QRect(outerWidth - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

// A horizontal position flipped inside the outer width (a point, not a rectangle).
inline double mirroredX(double x, double outerWidth,
                        Qt::LayoutDirection direction = QGuiApplication::layoutDirection()) {
    return direction == Qt::RightToLeft ? outerWidth - x : x;
}

// `rect` flipped inside `outer` (both in the same coordinates).
inline QRectF mirroredIn(const QRectF& rect, const QRectF& outer,
                         Qt::LayoutDirection direction = QGuiApplication::layoutDirection()) {
    return mirrored(rect.translated(-outer.left(), 0), outer.width(), direction).translated(outer.left(), 0);
}

// A horizontal step towards the end edge: +1 left to right, -1 right to left.
inline double endward(Qt::LayoutDirection direction = QGuiApplication::layoutDirection()) {
    return direction == Qt::RightToLeft ? -1.0 : 1.0;
}

// The absolute horizontal alignment of a logical one: AlignLeading (= AlignLeft) is the start
// edge and AlignTrailing (= AlignRight) the end edge; with Qt::AlignAbsolute the side is kept as
// written. Vertical bits pass unchanged. Auto follows the application.
Qt::Alignment visualAlignment(Qt::Alignment alignment, Qt::LayoutDirection direction = Qt::LayoutDirectionAuto);

}  // namespace vell
