#pragma once

#include "ui/kit_styles.h"

namespace vell {

// The home screen's frame: the panels' widths, the gaps between them and their glass.
struct HomeFrameStyle {
    double inset = 14;          // around the row of panels, at the start, end and bottom (none at the top)
    double gap = 12;            // between two panels
    double railWidth = 66;
    double sidebarWidth = 272;
    double membersWidth = 250;
    double panelRadius = 22;    // every panel's glass
    double railPaddingY = 12;   // the rail's glass, above and below
    double spinnerSize = 36;    // the first load's progress ring
    double spinnerStroke = 3;
    double errorGap = 16;       // between the error text and its retry button
    double errorWidth = 420;    // the error text's column
    double errorTextSize = 15;
    PaletteRole errorText = &LumvanePalette::danger;
};

// The channel rail: the direct-messages button, the channel icons and the add button.
struct ChannelRailStyle {
    double directSize = 46;      // the direct-messages button's square
    double directRadius = 14;
    double directIconSize = 24;
    double restAlpha = 0.08;     // the buttons' fill at rest: the text color at this opacity
    double dividerWidth = 30;    // the thin line under the direct-messages button
    double dividerGap = 10;      // above and below it
    double iconFrame = 50;       // a channel's rounded frame, its 2 px border inside
    double iconFrameRadius = 16;
    double iconBorder = 2;
    double iconSize = 42;        // the channel's picture or initial tile
    double iconRadius = 13;
    int imageDecodeWidth = 96;   // channel pictures are decoded at this width
    double iconGap = 8;          // between two channel icons
    double initialSize = 17;     // the initial tile's letter
    double initialWeight = 800;
    double addSize = 44;         // the add button's circle
    double addIconSize = 24;
    double badgeOverlap = 6;     // the unread badge (the kit's alert badge) past the button's top-end corner
    Millis highlightDuration{160};  // the selected frame and the direct-mode fill
    double menuOffsetX = 8;      // the add menu above the button
    double menuOffsetY = 144;    // three 48 px entries
    PaletteRole selected = &LumvanePalette::accent;  // the selected channel's frame, the direct-mode fill
    PaletteRole onSelected = &LumvanePalette::onAccent;
    PaletteRole divider = &LumvanePalette::border;
};

// The main panel's idle and empty views, and a placeholder's card.
struct HomePanelStyle {
    double heroSize = 88;        // the tinted circle behind the large icon
    double heroIconSize = 44;
    double heroAlpha = 0.16;     // the circle's accent tint
    double titleSize = 18;
    double titleWeight = 800;
    double hintSize = 13.5;
    double gap = 14;
    double hintWidth = 420;      // the idle view's ad
    double padding = 24;
    double headerHeight = 56;    // a room chat's header row
    double headerPadding = 16;
    double headerIconSize = 22;
    double headerNameSize = 15;
    PaletteRole hero = &LumvanePalette::accent;
    PaletteRole hint = &LumvanePalette::textMuted;
};

namespace st {
inline const HomeFrameStyle homeFrame{};
inline const ChannelRailStyle channelRail{};
inline const HomePanelStyle homePanel{};
}  // namespace st

}  // namespace vell
