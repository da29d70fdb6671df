#pragma once

#include "ui/avatar.h"
#include "ui/game_chip.h"
#include "ui/kit_styles.h"
#include "ui/round_icon_button.h"
#include "ui/text_style.h"

namespace vell {

// The channel sidebar: its header, the room rows with the people in each call.
struct ChannelSidebarStyle {
    double padding = 12;            // around the header and the list
    double headerHeight = 52;
    double headerGap = 6;           // between the header's name and its buttons
    double addSize = 28;            // the small add-room button
    double menuSize = 30;           // the channel menu's button
    NamedTextStyle name = st::title.withSize(15);
    NamedTextStyle empty = st::muted;

    double roomHeight = 40;
    double roomRadius = 12;
    double roomPadX = 10;
    double roomGap = 8;             // between a room row's parts
    double leadSize = 18;           // the emoji or the kind's icon
    double lockSize = 15;
    double chatSize = 26;           // the chat button's square
    double chatIconSize = 17;
    double highlightAlpha = 0.16;   // of `highlight`, the call's or the open chat's room
    Millis highlightDuration{140};
    NamedTextStyle roomName = st::label.withWeight(600);
    double roomNameInCallWeight = 800;
    NamedTextStyle count = st::caption;
    QColor lock{0xFFFBBF24};        // a private room's lock
    PaletteRole highlight = &LumvanePalette::accent;
    PaletteRole inCallIcon = &LumvanePalette::accent;
    PaletteRole icon = &LumvanePalette::textMuted;

    double occupantIndent = 30;     // from the row's start edge to an occupant's avatar
    double occupantHeight = 32;     // without a game
    double occupantGameHeight = 44; // with its game chip under the name
    double occupantAvatar = 22;
    double occupantGap = 8;         // avatar to name
    double chipGap = 1;             // name to chip
    NamedTextStyle occupantName = st::caption.withColor(&LumvanePalette::text);
    const GameChipStyle& chip = st::gameChipCompact;
    const AvatarStyle& avatar = st::avatar;
};

// The voice dock at the bottom of either sidebar.
struct VoiceDockStyle {
    double padding = 10;
    double gap = 6;
    double lineWidth = 1;                     // the thin line above the dock
    PaletteRole line = &LumvanePalette::border;
    double callIconSize = 16;
    NamedTextStyle callText = st::captionStrong.withColor(&LumvanePalette::success);
    double qualitySize = 15;
    double avatarSize = 34;
    double buttonSize = 34;
    double buttonGap = 2;
    NamedTextStyle name = st::label.withWeight(800);
    NamedTextStyle status = st::fine;
    PaletteRole callIcon = &LumvanePalette::success;
    ButtonStyle leave = derive(st::ghostButton, [](ButtonStyle& s) {
        s.height = 38;
        s.radius = 12;
        s.iconSize = 17;
        s.labelSize = 13.5;
        s.fill = &LumvanePalette::danger;
        s.fillOver = &LumvanePalette::danger;
        s.borderWidth = 0;
        s.fixedText = QColor(0xFFFFFFFF);
    });
};

namespace st {
inline const ChannelSidebarStyle channelSidebar{};
inline const VoiceDockStyle voiceDock{};
// The channel menu's button: a muted icon without a fill until hovered.
inline const RoundIconButtonStyle mutedIconButton = derive(roundIconButton, [](RoundIconButtonStyle& s) {
    s.text = &LumvanePalette::textMuted;
    s.restAlpha = 0;
    s.hoverAlpha = 0.1;
});
}  // namespace st

}  // namespace vell
