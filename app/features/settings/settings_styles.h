#pragma once

#include "ui/progress_styles.h"
#include "ui/style_basics.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QColor>

namespace vell {

// The settings dialog: the section list beside the content.
struct SettingsDialogStyle {
    int bodyHeight = 600;          // the body's wanted height; the dialog shrinks it with the window
    int minBodyHeight = 220;       // below this the frame's own scrolling takes over
    int navWidth = 210;            // the section list
    int dividerWidth = 1;          // between the list and the content, in `divider`
    int contentGap = 18;           // from the divider to the content on both sides
    int entryHeight = 44;
    int entryGap = 4;              // between entries
    double entryRadius = 12;
    double entryInset = 12;        // from the entry's edges to its icon and label
    double entryIconSize = 20;
    double entryIconGap = 10;
    double selectedAlpha = 0.16;   // of `accent`, behind the selected entry
    double overAlpha = 0.06;       // of `text`, behind an entry under the pointer
    int headingGap = 14;           // the section's heading to its first view
    int viewGap = 12;              // between a section's views
    PaletteRole divider = &LumvanePalette::border;
    PaletteRole selected = &LumvanePalette::accent;
    PaletteRole selectedLabel = &LumvanePalette::text;
    PaletteRole label = &LumvanePalette::textMuted;
};

// A sub-heading inside a section and the one-line switch row.
struct SettingsRowStyle {
    int titleTopGap = 8;           // extra space above a sub-heading
    int switchGap = 14;            // between the texts and the switch
    int textGap = 2;               // title to subtitle
    NamedTextStyle heading = st::heading.withColor(&LumvanePalette::accent);
    NamedTextStyle title = st::label;
    NamedTextStyle subtitle = st::caption;
    NamedTextStyle note = st::caption;
};

// The account section's profile block.
struct ProfileBlockStyle {
    double avatarSize = 64;
    double badgeSize = 24;         // the camera badge on the photo's bottom end corner
    double badgeRing = 2;          // in `badgeRingColor`
    double badgeIconSize = 14;
    int nameMaxLength = 40;
    int gap = 14;
    PaletteRole badgeFill = &LumvanePalette::accent;
    PaletteRole badgeRingColor = &LumvanePalette::background2;
    PaletteRole badgeIcon = &LumvanePalette::onAccent;
    NamedTextStyle userName = st::caption;
    ProgressStyle busy = derive(st::spinner, [](ProgressStyle& s) {
        s.size = 14;
        s.stroke = 2;
        s.color = &LumvanePalette::onAccent;
    });
};

// The voice section's boxes and chips.
struct VoiceSectionStyle {
    double boxRadius = 12;
    double boxPadding = 12;
    double statusIconSize = 20;
    double noiseFillAlpha = 0.12;    // of `success` (on) or `textMuted` (off)
    double noiseBorderAlpha = 0.40;
    double dropdownFillAlpha = 0.05; // of `text`
    double recommendFillAlpha = 0.08;   // of `accent`
    double recommendBorderAlpha = 0.35;
    double chipFillAlpha = 0.07;     // of `text`
    double chipPaddingX = 10;
    double chipHeight = 28;
    double chipIconSize = 15;
    double noteIconSize = 15;
    int noteGap = 6;
    PaletteRole noiseOn = &LumvanePalette::success;
    PaletteRole noiseOff = &LumvanePalette::textMuted;
    NamedTextStyle chipText = st::captionStrong.withColor(&LumvanePalette::text);
    NamedTextStyle noteText = st::body;
    NamedTextStyle status = st::label.withWeight(700);
    NamedTextStyle deviceCaption = st::caption;
    NamedTextStyle missing = st::error;
};

// The appearance section's theme cards.
struct ThemeTileStyle {
    int width = 150;
    double radius = 18;
    double padding = 8;
    double fillAlpha = 0.05;         // of the current `text`
    double borderWidth = 1;
    double selectedBorderWidth = 2;
    double stripRadius = 12;
    int stripHeight = 52;
    int coverStripHeight = 64;       // with a cover picture
    double coverShade = 0.28;        // black over the cover
    double dotSize = 18;
    double dotGap = 6;
    double dotBottom = 6;            // with a cover: the dots' distance from the strip's bottom
    double dotOutlineAlpha = 0.40;   // black, around each dot over a cover
    double markSize = 26;
    double markAlpha = 0.35;         // of the card palette's `accent`
    double checkSize = 18;
    int textGap = 8;                 // strip to name
    int cardGap = 12;                // between cards and between lines
    Millis frameDuration{160};
    NamedTextStyle name = st::label.withWeight(800);
    NamedTextStyle subtitle = st::fine;
};

// The feedback section's stars and the app section's footer.
struct FeedbackStyle {
    double starSize = 28;
    int starGap = 2;
    QColor star{0xFFFFC857};         // the rating stars, filled and outlined
    int categoryWidth = 180;         // the category dropdown
    int textMinLines = 3;
    int textLines = 6;               // the text field grows to this, then scrolls
    int maxLength = 2000;
    int minLength = 3;               // shorter texts (trimmed) are not sent
    NamedTextStyle footer = st::fine;
};

namespace st {
inline const SettingsDialogStyle settingsDialog{};
inline const SettingsRowStyle settingsRow{};
inline const ProfileBlockStyle profileBlock{};
inline const VoiceSectionStyle voiceSection{};
inline const ThemeTileStyle themeTile{};
inline const FeedbackStyle feedback{};
}  // namespace st

}  // namespace vell
