#pragma once

#include "ui/popup_menu.h"

namespace vell::st {

// The title bar's theme menu: wider rows with a palette swatch.
inline const PopupMenuStyle themeMenu = derive(popupMenu, [](PopupMenuStyle& s) {
    s.width = 260;
    s.itemHeight = 46;
    s.padding = 8;
    s.radius = 18;
    s.itemInset = 16;
    s.iconSize = 26;
    s.iconGap = 12;
    s.labelWeight = 700;
});

}  // namespace vell::st
