#pragma once

#include <QColor>

class QScrollArea;
class QScrollBar;

namespace vell {

// The painted thin bar: what a scroll area inside a graphics effect (a glass panel, a card's
// shadow) takes, where a style-sheeted bar breaks the painting of the views after it.
struct PaintedScrollBarStyle {
    double width = 10;             // the bar's room at the area's end edge
    double thumbWidth = 4;
    double thumbInset = 2;         // from the slider's ends
    QColor thumb{128, 128, 128, 90};  // neutral grey reads on every palette
};

namespace st {
inline const PaintedScrollBarStyle paintedScrollBar{};
}  // namespace st

// A transparent scroll area with a thin neutral vertical bar, as every scrolling view of the kit has.
void useThinScrollBar(QScrollArea* area);
// The same thin bar for a scroll bar of one's own (the painted list's).
void styleThinScrollBar(QScrollBar* bar);
// A transparent scroll area with the painted thin bar (no style sheet), for areas inside a
// glass panel or any other view with a graphics effect.
void usePaintedThinScrollBar(QScrollArea* area, const PaintedScrollBarStyle& style = st::paintedScrollBar);

}  // namespace vell
