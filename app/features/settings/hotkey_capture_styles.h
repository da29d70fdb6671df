#pragma once

#include "ui/dialog_frame.h"
#include "ui/text_style.h"

namespace vell {

// The box of the hotkey capture: what was pressed, large and left to right.
struct CaptureBoxStyle {
    double height = 76;
    double radius = 16;
    double borderWidth = 1.2;
    PaletteRole edge = &LumvanePalette::accent;
    double edgeAlpha = 0.6;
    PaletteRole fill = &LumvanePalette::accent;
    double fillAlpha = 0.08;  // faint
    double padding = 12;  // left and right, inside the edge
    NamedTextStyle label{22, 800, 1.3, &LumvanePalette::accent};
    NamedTextStyle waiting{16, 600, 1.3, &LumvanePalette::textMuted};
};

namespace st {

inline const CaptureBoxStyle captureBox{};
// The capture is a small dialog with a 340 wide body.
inline const DialogFrameStyle captureDialog = derive(smallDialog, [](DialogFrameStyle& s) { s.width = 340; });
inline const double captureHelpGap = 14;  // box to the help line
inline const NamedTextStyle captureHelp = st::muted;

}  // namespace st

}  // namespace vell
