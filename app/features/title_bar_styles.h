#pragma once

#include "ui/style_basics.h"

#include <QColor>

namespace vell {

// The title bar's caption buttons (minimise, maximise, close) and its theme button.
struct CaptionButtonStyle {
    double width = 44;
    double height = 48;
    double iconSize = 19;
    double focusRadius = 10;
    bool fillsOver = true;                                  // the box fills under the pointer
    bool danger = false;                                    // the close button: red box, white icon
    QColor dangerFill{0xFFE5484D};
    QColor dangerIcon{0xFFFFFFFF};
    PaletteRole icon = &LumvanePalette::textMuted;          // icon (also under the pointer but danger)
    PaletteRole fillOver = &LumvanePalette::panelStrong;    // box under the pointer
    PaletteRole focusRing = &LumvanePalette::accent;        // keyboard focus
    Millis hoverDuration{140};
};

namespace st {

inline const CaptionButtonStyle captionButton{};
inline const CaptionButtonStyle captionMaximize = derive(captionButton, [](CaptionButtonStyle& s) { s.iconSize = 16; });
inline const CaptionButtonStyle captionClose = derive(captionButton, [](CaptionButtonStyle& s) { s.danger = true; });
inline const CaptionButtonStyle themeButton = derive(captionButton, [](CaptionButtonStyle& s) { s.fillsOver = false; });

}  // namespace st

}  // namespace vell
