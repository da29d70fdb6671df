#pragma once

#include "ui/avatar.h"
#include "ui/badge_styles.h"
#include "ui/chip_styles.h"
#include "ui/kit_styles.h"
#include "ui/round_icon_button.h"
#include "ui/text_style.h"

#include <QColor>

namespace vell {

// The direct list: heading, tabs, search and its rows.
struct DirectListStyle {
    double padding = 10;             // around the list's contents
    double gap = 10;                 // between heading, tabs, search and body
    double tabGap = 8;               // between the two tab chips
    NamedTextStyle heading = st::title;
    // Half of the sidebar each: tighter than a filter chip, so the label keeps room beside a badge.
    ChipStyle tab = derive(st::filterChip, [](ChipStyle& s) {
        s.padding = 6;
        s.iconSize = 16;
        s.iconGap = 4;
        s.badgeGap = 4;
    });
    double convRowHeight = 60;
    double resultRowHeight = 54;
    double callRowHeight = 64;
    double rowInset = 8;             // from a row's edge to its content
    double rowRadius = 14;
    double rowGap = 10;              // between avatar, text and the trailing pieces
    double convAvatar = 36;
    double resultAvatar = 34;
    double callAvatar = 38;
    double moreSize = 28;            // the row's more button (horizontal dots)
    double moreIconSize = 18;
    double moreHoverAlpha = 0.1;     // of `text`, behind the more button under the pointer
    double blockMarkSize = 14;       // the block mark after a blocked user's name
    double markGap = 5;              // between the name and its block mark
    double measureSlack = 1;         // added to a measured text's width, so rounding never elides it
    double resultIconSize = 18;      // the chat bubble at the end of a result row
    double callBadge = 18;           // the status badge over the call row's avatar
    double callBadgeOut = 3;         // how far it stands beyond the avatar
    double callBadgeIcon = 12;
    double callBadgeEdge = 1;
    double callButton = 34;          // the call-again button
    double callButtonIcon = 16;
    double selectedAlpha = 0.16;     // of `accent`, a selected row
    double hoverAlpha = 0.05;        // of `text`, a hovered row
    double emptyIconSize = 40;       // the calls tab's empty phone
    NamedTextStyle name = st::label.withWeight(700);
    NamedTextStyle nameUnread = st::label.withWeight(800);
    NamedTextStyle preview = st::caption.withWeight(400);
    NamedTextStyle previewUnread = st::caption.withColor(&LumvanePalette::text).withWeight(700);
    NamedTextStyle username = st::caption;
    NamedTextStyle callStatus = st::caption.withWeight(600);
    NamedTextStyle callDate = st::fine;
    NamedTextStyle emptyTitle = st::body.withWeight(700);
    NamedTextStyle emptyHint = st::muted;
    BadgeStyle unread = st::unreadBadge;
    PaletteRole selected = &LumvanePalette::accent;
    PaletteRole hover = &LumvanePalette::text;
    PaletteRole muted = &LumvanePalette::textMuted;
    PaletteRole danger = &LumvanePalette::danger;
    PaletteRole accent = &LumvanePalette::accent;
    PaletteRole badgeEdge = &LumvanePalette::border;  // the call row's status badge (filled with solidSurface)
    QColor answered{0xFF34D399};     // an answered call's status line and icon
    int imageDecodeWidth = 96;       // avatars in rows are decoded at this width
};

// The header of a direct chat and its blocked banner.
struct DirectChatStyle {
    double padding = 12;             // around the header row
    double gap = 10;
    double avatar = 34;
    double buttonSize = 40;          // the call and more buttons
    NamedTextStyle name = st::title;
    NamedTextStyle username = st::caption;
    double bannerRadius = 12;
    double bannerPadding = 10;       // at the start side
    double bannerPaddingY = 5;       // above, below and at the end side (the text button has its own)
    double bannerEdge = 1;
    double bannerFillAlpha = 0.12;   // of `danger`
    double bannerEdgeAlpha = 0.4;    // of `danger`
    double bannerIconSize = 18;
    NamedTextStyle bannerText = st::caption.withColor(&LumvanePalette::danger).withWeight(600);
    PaletteRole danger = &LumvanePalette::danger;
};

// The ringing card at the top centre of the home screen.
struct CallOverlayStyle {
    double top = 14;                 // below the home screen's top edge
    double maxWidth = 460;
    double radius = 24;
    double paddingX = 16;
    double paddingY = 14;
    double avatar = 46;
    double gap = 12;                 // after the avatar
    double buttonGap = 10;           // between decline and accept
    double buttonSize = 46;
    NamedTextStyle name{15, 800};
    NamedTextStyle status{12.5, 500, 1.55, &LumvanePalette::textMuted};
    PaletteRole glow = &LumvanePalette::success;  // an incoming call's panel glow
    // The accept disc: the success color with a white phone of 22 px.
    RoundIconButtonStyle accept = derive(st::roundIconButton, [](RoundIconButtonStyle& s) {
        s.danger = &LumvanePalette::success;
        s.iconScale = 22.0 / 46.0;
    });
};

namespace st {
inline const DirectListStyle directList{};
inline const DirectChatStyle directChat{};
inline const CallOverlayStyle callOverlay{};
}  // namespace st

}  // namespace vell
