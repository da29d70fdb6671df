#pragma once

#include "ui/kit_styles.h"
#include "ui/style_basics.h"

#include "core/palette.h"

namespace vell {

// A dropdown's box: the chosen entry's label (and detail) with an arrow at the end edge.
struct DropdownStyle {
    double height = 44;
    double radius = 12;
    double paddingX = 14;
    double fillAlpha = 0.05;       // of `fill`
    double overAlpha = 0.04;       // more of `fill` under the pointer
    double borderWidth = 1;
    double labelSize = 13.5;
    double labelWeight = 600;
    double detailSize = 11.5;
    double detailGap = 8;
    double arrowSize = 20;
    double disabledOpacity = 0.5;
    double menuGap = 4;            // between the box and its menu
    PaletteRole fill = &LumvanePalette::text;
    PaletteRole border = &LumvanePalette::border;
    PaletteRole text = &LumvanePalette::text;
    PaletteRole detail = &LumvanePalette::textMuted;
    PaletteRole arrow = &LumvanePalette::textMuted;
    PaletteRole focusRing = &LumvanePalette::accent;
    PopupMenuStyle menu = st::popupMenu;  // its width follows the box
};

namespace st {
inline const DropdownStyle dropdown{};
}  // namespace st

}  // namespace vell
