#pragma once

#include "ui/avatar.h"
#include "ui/game_chip.h"
#include "ui/kit_styles.h"
#include "ui/text_style.h"

namespace vell {

// The members panel: its heading and the member rows with their marks and menus.
struct MembersPanelStyle {
    double padding = 12;
    double headingHeight = 48;
    NamedTextStyle heading = st::heading;
    double rowHeight = 50;
    double rowGameHeight = 58;     // with a game chip under the name
    double rowRadius = 12;
    double rowPadX = 6;
    double avatarSize = 32;
    double gap = 8;                // avatar to name, name to mark
    double markSize = 15;
    double chipGap = 2;
    double menuSize = 28;          // the menu button's circle
    double menuIconSize = 18;
    double offlineOpacity = 0.5;   // a whole offline row
    double hoverAlpha = 0.05;      // of `text`, under the pointer
    double disabledAlpha = 0.4;    // the menu button while a channel switch is in progress
    NamedTextStyle name = st::label.withWeight(700);
    QColor ownerMark{0xFFFFC857};  // the owner's star
    PaletteRole adminMark = &LumvanePalette::accent;
    PaletteRole menuIcon = &LumvanePalette::textMuted;
    QColor privateLock{0xFFFBBF24};  // before a private room's menu entry
    const GameChipStyle& chip = st::gameChipCompact;
    const AvatarStyle& avatar = st::avatar;
    PopupMenuStyle menu = derive(st::popupMenu, [](PopupMenuStyle& s) {
        s.itemHeight = 48;
        s.width = 230;
    });
};

namespace st {
inline const MembersPanelStyle membersPanel{};
}  // namespace st

}  // namespace vell
