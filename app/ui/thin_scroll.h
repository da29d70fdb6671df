#pragma once

class QScrollArea;
class QScrollBar;

namespace vell {

// A transparent scroll area with a thin neutral vertical bar, as every scrolling view of the kit has.
void useThinScrollBar(QScrollArea* area);
// The same thin bar for a scroll bar of one's own (the painted list's).
void styleThinScrollBar(QScrollBar* bar);

}  // namespace vell
