#pragma once

#include "ui/badge_styles.h"
#include "ui/kit_styles.h"

namespace vell {

// ChoiceChip and FilterChip: a rounded box with an optional icon and a label, chosen or not.
struct ChipStyle {
    double height = 36;
    double radius = 12;
    double padding = 14;        // inner spacing left and right
    double iconSize = 16;
    double iconGap = 6;
    double labelSize = 12.5;
    double labelWeight = 700;
    PaletteRole fillOn = &LumvanePalette::accent;        // chosen: fill, at fillOnAlpha
    double fillOnAlpha = 1.0;
    PaletteRole fillOff = &LumvanePalette::text;         // not chosen: fill, at fillOffAlpha
    double fillOffAlpha = 0.06;
    PaletteRole borderOn = &LumvanePalette::border;      // chosen: outline, at borderOnAlpha
    double borderOnAlpha = 1.0;
    PaletteRole borderOff = &LumvanePalette::border;     // not chosen: outline, at borderOffAlpha
    double borderOffAlpha = 1.0;
    double borderWidth = 1;     // 0 for none
    PaletteRole labelOn = &LumvanePalette::onAccent;     // chosen: label
    PaletteRole labelOff = &LumvanePalette::text;        // not chosen: label
    PaletteRole iconOn = &LumvanePalette::onAccent;      // chosen: icon
    PaletteRole iconOff = &LumvanePalette::textMuted;    // not chosen: icon
    double overLighten = 0.06;  // the text color laid over the box under the pointer
    BadgeStyle badge = st::unreadBadge;
    double badgeGap = 6;        // between the label and the badge
    double disabledOpacity = 0.45;
    PaletteRole focusRing = &LumvanePalette::accent;
    Millis duration{160};
};

namespace st {
// One of several, exactly one chosen (a room's kind, a display, a corner): filled with the accent.
inline const ChipStyle choiceChip{};
// A tab or a filter: tinted with the accent and edged in it while chosen, plain otherwise; a
// count badge after the label.
inline const ChipStyle filterChip = derive(choiceChip, [](ChipStyle& s) {
    s.height = 38;
    s.labelSize = 13;
    s.labelWeight = 800;
    s.iconSize = 17;
    s.fillOnAlpha = 0.2;
    s.fillOffAlpha = 0;
    s.borderOn = &LumvanePalette::accent;
    s.borderOnAlpha = 0.5;
    s.borderOffAlpha = 0;
    s.labelOn = &LumvanePalette::text;
    s.labelOff = &LumvanePalette::textMuted;
    s.iconOn = &LumvanePalette::accent;
});
}  // namespace st

}  // namespace vell
