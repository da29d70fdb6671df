#pragma once

#include "ui/popup_menu.h"

#include "core/palette.h"

#include <vector>

class QPainter;
class QRectF;
class QWidget;

namespace vell {

class ThemeController;

// The title bar's theme menu: all sixteen palettes in table order, each with its swatch, a check
// on `current`. The entries' values are the ThemeId as an int.
std::vector<PopupMenuItem> themeMenuItems(ThemeId current);

// Opens the theme menu 40 below `button`, its start edge on the button's. Choosing an entry
// selects it and records the first-run choice, also when it is the current one.
PopupMenu* openThemeMenu(QWidget* button, ThemeController& theme);

// A palette's color dot: a circle from `accent` (top right) to `accent2` (bottom left), ringed
// 3 wide in its `background`, with a soft shadow of its accent.
void paintSwatch(QPainter& painter, const QRectF& rect, const LumvanePalette& palette);

}  // namespace vell
