#include "ui/thin_scroll.h"

#include <QScrollArea>
#include <QScrollBar>

namespace vell {

void useThinScrollBar(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    if (area->widget()) area->widget()->setAutoFillBackground(false);
    // Only the bar is styled, so the fields inside keep the kit's own painting.
    styleThinScrollBar(area->verticalScrollBar());
}

void styleThinScrollBar(QScrollBar* bar) {
    // Neutral grey reads on every palette.
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 90); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

}  // namespace vell
