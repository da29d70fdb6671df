#pragma once

#include "ui/dialog_frame.h"
#include "ui/kit_styles.h"
#include "ui/selectable_text.h"
#include "ui/text_style.h"

#include <QColor>

namespace vell {

// The channel settings dialog: its frame, the image and text block, the access section, the
// invite box, the rooms and bans sections and the delete button.
struct ChannelSettingsStyle {
    QSize maxSize{620, 740};          // the card, at most
    double sectionGap = 20;           // above the access, rooms and bans sections
    double saveGap = 8;               // the image block to the save button
    double headingGap = 8;            // a section heading to what it heads
    double imageSize = 84;            // the channel's picture or initial tile
    double imageRadius = 22;
    int imageDecodeWidth = 200;
    double initialSize = 34;
    double initialWeight = 800;
    double badgeSize = 26;            // the camera badge on the bottom end corner
    double badgeInset = 4;
    double badgeRing = 2;
    double badgeIconSize = 14;
    double imageGap = 16;             // the image to the fields
    double fieldGap = 12;             // between the name and the description
    double saveHeight = 42;
    double switchGap = 12;            // the switch row's texts to the switch
    double inviteGap = 10;            // the access section to the invite box
    double inviteRadius = 16;
    double inviteFillAlpha = 0.05;    // of `text`
    double invitePadding = 14;
    double inviteIconSize = 17;
    double inviteIconGap = 6;
    double codeRadius = 12;
    double codeFillAlpha = 0.07;      // of `text`
    double codePaddingX = 14;
    double codePaddingY = 12;
    SelectableTextStyle code{.text = {16, 800, 1.55, &LumvanePalette::text}, .direction = Qt::LeftToRight};
    double inviteInnerGap = 8;        // the title to the code
    double inviteButtonsGap = 10;     // the code to the buttons
    double copyHeight = 40;
    double copyGap = 8;
    double addRoomHeight = 38;
    double hintGap = 6;               // the rooms hint to the list
    double emptyGap = 8;              // above and below an empty list's text
    double banRowGap = 4;             // above and below a banned user's row
    double banAvatar = 30;
    double banNameGap = 8;
    double unbanHeight = 36;
    double banSpinner = 20;
    double banSpinnerStroke = 2.4;
    double busyRing = 18;             // the header's ring while an action runs
    double busyRingStroke = 2.4;
    double dividerGap = 24;           // above the divider
    double dividerBelow = 10;
    double dividerWidth = 1;
    double deleteIconSize = 18;
    double deleteLabelSize = 13.5;
    double deleteLabelWeight = 700;
    double deletePaddingX = 18;
    double deleteHeight = 44;         // 12 above and below the label
    double deleteRadius = 14;
    NamedTextStyle heading{13, 800, 1.55, &LumvanePalette::accent};
    NamedTextStyle switchTitle{14, 600, 1.55, &LumvanePalette::text};
    NamedTextStyle switchSubtitle{12, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle accessLine{12.5, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle inviteTitle{12.5, 800, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle roomsHint{11.5, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle emptyRooms{13, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle emptyBans{12.5, 500, 1.7, &LumvanePalette::textMuted};
    NamedTextStyle banName{13.5, 600, 1.55, &LumvanePalette::text};
    PaletteRole fill = &LumvanePalette::text;        // the invite and code boxes, at their alphas
    PaletteRole border = &LumvanePalette::border;
    PaletteRole accent = &LumvanePalette::accent;    // the badge, the invite icon
    PaletteRole onAccent = &LumvanePalette::onAccent;
    PaletteRole badgeRingColor = &LumvanePalette::background2;
    PaletteRole danger = &LumvanePalette::danger;
};

// A room's row in the settings' room list.
struct SettingsRoomRowStyle {
    double height = 44;               // the box; the row adds `below`
    double below = 6;
    double radius = 14;
    double fillAlpha = 0.05;          // of `text`
    double borderWidth = 1;
    double paddingX = 6;
    double handleIcon = 20;
    double handleRoom = 36;           // the handle's icon with 8 px around it
    double emojiSlot = 28;
    double emojiSize = 18;
    double kindIconSize = 18;
    double nameGap = 6;
    double lockSize = 14;
    double lockGap = 6;
    double kindGap = 8;               // the name to the kind's label
    double buttonSize = 32;           // a compact icon button's square
    double buttonIcon = 18;
    double deleteIcon = 19;
    double buttonOverAlpha = 0.08;    // of `text`, under the pointer
    double disabledAlpha = 0.4;       // a button's icon while busy
    QColor amber{0xFFFBBF24};         // marks private rooms
    NamedTextStyle name{14, 600, 1.55, &LumvanePalette::text};
    NamedTextStyle kind{11.5, 500, 1.55, &LumvanePalette::textMuted};
    PaletteRole fill = &LumvanePalette::text;
    PaletteRole border = &LumvanePalette::border;
    PaletteRole muted = &LumvanePalette::textMuted;
    PaletteRole danger = &LumvanePalette::danger;
    PaletteRole over = &LumvanePalette::text;
};

namespace st {
inline const ChannelSettingsStyle channelSettings{};
inline const SettingsRoomRowStyle settingsRoomRow{};
inline const DialogFrameStyle channelSettingsDialog = derive(largeDialog, [](DialogFrameStyle& s) {
    s.maxSize = channelSettings.maxSize;
    s.width = channelSettings.maxSize.width() - 48;
    s.padding = QMarginsF(24, 18, 24, 24);
    s.titleSize = 18;
    s.titleWeight = 800;
    s.titleGap = 12;
});
// White on `danger`.
inline const DialogButtonStyle deleteChannelButton = derive(dialogDangerButton, [](DialogButtonStyle& s) {
    s.height = channelSettings.deleteHeight;
    s.radius = channelSettings.deleteRadius;
    s.padding = channelSettings.deletePaddingX;
    s.labelSize = channelSettings.deleteLabelSize;
    s.labelWeight = channelSettings.deleteLabelWeight;
});
}  // namespace st

}  // namespace vell
