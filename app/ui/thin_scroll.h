#pragma once

class QScrollArea;

namespace vell {

// A transparent scroll area with a thin neutral vertical bar, as every scrolling view of the kit has.
void useThinScrollBar(QScrollArea* area);

}  // namespace vell
