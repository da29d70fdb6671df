#pragma once

#include "ui/kit_styles.h"

#include <optional>

namespace vell {

// A count on a pill: unread messages on a row, a tab or the direct-messages button.
struct BadgeStyle {
    double height = 20;
    double minWidth = 20;       // a single digit makes a circle
    double padding = 6;         // left and right of the digits
    double textSize = 11;
    double textWeight = 800;
    PaletteRole fill = &LumvanePalette::accent;      // the pill
    PaletteRole text = &LumvanePalette::onAccent;    // the digits, unless textColor is set
    std::optional<QColor> textColor;                 // a fixed color for the digits (white on danger)
    PaletteRole ring = &LumvanePalette::background2; // a ring around the pill; none when ringWidth is 0
    double ringWidth = 0;
    int maxCount = 99;          // larger counts show this number
};

namespace st {
// On rows and tab chips: an accent pill with the count in onAccent.
inline const BadgeStyle unreadBadge{};
// Over a button's corner: white digits on the danger color, ringed in the second background.
inline const BadgeStyle alertBadge = derive(unreadBadge, [](BadgeStyle& s) {
    s.height = 18;
    s.minWidth = 18;
    s.padding = 5;
    s.textSize = 10.5;
    s.fill = &LumvanePalette::danger;
    s.textColor = QColor(0xFFFFFFFF);
    s.ringWidth = 2;
});
}  // namespace st

}  // namespace vell
