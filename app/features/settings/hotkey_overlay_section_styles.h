#pragma once

#include "ui/column.h"
#include "ui/style_basics.h"
#include "ui/text_style.h"

namespace vell {

// The hotkeys and game overlay sections of the settings dialog.
struct HotkeyOverlaySectionStyle {
    int gap = space::ml;  // between the section's blocks
    int rowGap = space::s;  // between the binding rows
    int rowSpacing = space::sm;  // label, chip and clear button in a row
    int captionGap = space::s;  // caption to its chips
    int chipSpacing = space::s;  // between the chips of a row, both ways
    double clearButtonSize = 30;
    int switchGap = space::m;  // a switch row's text to its switch
    int scaleTextWidth = 52;  // room for "۱۸۰٪"
    // The administrator box.
    double boxRadius = 16;
    double boxBorderWidth = 1;
    PaletteRole boxFill = &LumvanePalette::text;
    double boxFillAlpha = 0.05;
    PaletteRole boxBorder = &LumvanePalette::border;
    int boxPadding = space::l;
    int boxGap = space::s;  // between the box's lines
    double boxIconSize = 20;
    int boxIconGap = space::s;
    PaletteRole boxIcon = &LumvanePalette::accent;
    NamedTextStyle rowLabel = st::label;
    NamedTextStyle caption = st::captionStrong;
    NamedTextStyle boxHeading = st::heading;
};

namespace st {
inline const HotkeyOverlaySectionStyle hotkeyOverlaySection{};
}  // namespace st

}  // namespace vell
