/*
 * Turns a logical horizontal alignment into a side of the screen, with the vertical bits set apart
 * first and joined again at the end.
 */
#include "ui/mirror.h"

namespace vell {

Qt::Alignment visualAlignment(Qt::Alignment alignment, Qt::LayoutDirection direction) {
    if (direction == Qt::LayoutDirectionAuto) direction = QGuiApplication::layoutDirection();
    const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
    Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignAbsolute) return (h & ~Qt::AlignAbsolute) | vertical;
    // No horizontal bit means the start edge, so AlignTop alone becomes AlignRight | AlignTop
    // right to left.
    if (!h) h = Qt::AlignLeading;
    if (direction == Qt::RightToLeft) {
        if (h & Qt::AlignLeft) h = (h & ~Qt::AlignLeft) | Qt::AlignRight;
        else if (h & Qt::AlignRight) h = (h & ~Qt::AlignRight) | Qt::AlignLeft;
    }
    return h | vertical;
}

}  // namespace vell
