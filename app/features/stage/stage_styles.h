/*
 * Holds the measures, opacities, durations and colours of the voice stage and its tiles, share
 * picker, spotlight and demo panel. Each struct carries its values as member defaults, and
 * namespace st has one shared constant of each for drawing code to read. Menus and chips start
 * from the kit's styles and change only some fields. Order matters at the end: tileMenu reads
 * participantTile while it is being made, so it has to come after it.
 */
#pragma once

#include "ui/chip_styles.h"
#include "ui/kit_styles.h"
#include "ui/slider_styles.h"

#include <QColor>
#include <QString>

namespace vell {

// The amber of waiting and weak states (a busy call, the leader) and of private rooms.
inline const QColor stageAmber{0xFFFFC857};
// Defined ahead of ParticipantTileStyle, whose lockColor copies it when participantTile is
// initialised.
inline const QColor privateAmber{0xFFFBBF24};

// The voice stage: header, microphone banner, connecting view, the tiles' area and the control bar.
struct VoiceStageStyle {
    double headerInsetX = 20;
    double headerTop = 16;
    double headerBottom = 8;
    double headerGap = 10;          // between the header's pieces
    double titleSize = 16;
    double titleWeight = 900;
    double subtitleSize = 11.5;
    double noiseIconSize = 18;
    double qualitySize = 18;
    double pillPadX = 10;
    double pillPadY = 5;
    double pillIconSize = 15;
    double pillGap = 5;
    double pillTextSize = 12.5;
    double pillTextWeight = 800;
    // Opacities here are fractions from 0 to 1: 0.07 is about 18 of 255.
    double pillAlpha = 0.07;        // of `text`
    double chatChipAlpha = 0.14;    // of `accent`
    double bannerInsetX = 20;
    double bannerInsetY = 4;
    double bannerPad = 12;
    double bannerRadius = 16;
    double bannerFillAlpha = 0.14;  // of `danger`
    double bannerBorderAlpha = 0.5;
    double bannerIconSize = 20;
    double bannerTextSize = 12.5;
    double bannerTextWeight = 700;
    double bannerTextHeight = 1.6;
    // The two shares are weights, so only their ratio counts: 900 left over splits into 600 for
    // the spotlight and 300 for the tiles.
    double spotlightShare = 6;      // of the height left, beside the tiles' 3
    double tilesShare = 3;
    double tilesInsetX = 24;
    double tilesTop = 10;
    // Both bottom insets keep the tiles clear of the floating bar. Buttons of 48 with 10 of
    // padding above and below make it 68 high, and barBottom lifts its top edge to 86; that leaves
    // 10 here and 24 without a spotlight. Raise these when the bar grows.
    double tilesBottomSpotlight = 96;
    double tilesBottom = 110;
    int tilesGapX = 16;
    int tilesGapY = 18;
    double emptyTextSize = 14;
    double connectingRing = 54;
    double connectingStroke = 3.5;
    double connectingGap = 20;
    double connectingTitleSize = 17;
    double connectingTitleWeight = 900;
    double connectingHintGap = 6;
    double connectingHintSize = 12.5;
    double barBottom = 18;          // the floating control bar above the stage's bottom edge
    // Less than half of the bar's 68 height, so the ends are well rounded but not full half
    // circles.
    double barRadius = 30;
    // With the push-to-talk label absent, four buttons take 4 × 48 + 3 × 10 + 2 × 14 = 250 across,
    // and three take 192.
    double barPadX = 14;
    double barPadY = 10;
    double buttonSize = 48;
    double buttonGap = 10;
    double pttGap = 12;
    double pttSize = 12;
    double pttWeight = 700;
    // A role names a member of the palette and holds no colour itself, so the same constant serves
    // whichever palette it is applied to.
    PaletteRole accent = &LumvanePalette::accent;
    PaletteRole success = &LumvanePalette::success;
    PaletteRole danger = &LumvanePalette::danger;
    PaletteRole muted = &LumvanePalette::textMuted;
    PaletteRole text = &LumvanePalette::text;
};

// A participant's tile.
struct ParticipantTileStyle {
    // tileAvatarSize works with the same 0.44, 76 and 118 written out as its own numbers, so a
    // change to these three has to be made there as well.
    double avatarScale = 0.44;      // of the width, clamped to the next two
    double avatarMin = 76;
    double avatarMax = 118;
    double discExtra = 3;           // the background2 disc around the picture
    double ringWidth = 4;
    double letterScale = 0.42;
    double letterWeight = 900;
    double ringGlowAlpha = 0.5;     // of `accent`
    double ringGlowBlur = 24;
    double badgeSize = 26;
    double badgeBorder = 2.5;
    double badgeIconSize = 15;
    double speakingScale = 1.06;
    Millis scaleDuration{200};
    Millis ringDuration{220};
    Millis frameDuration{220};
    double nameGap = 14;
    double nameSize = 15;
    double nameWeight = 800;
    double chipsGap = 7;
    int chipGap = 6;
    double statusGap = 8;
    double statusHeight = 18;
    double qualitySize = 14;
    double volumeHeight = 28;
    double volumeIconSize = 17;
    double volumeIconBox = 24;
    Millis volumeFade{140};
    double radius = 28;
    // A lone participant's avatar of 118 makes the tile at least 314 high; the smallest avatar,
    // 76, makes it 272.
    double minExtraHeight = 196;    // the tile is at least avatar + this high
    double padX = 14;
    double padTop = 20;
    double padBottom = 14;
    double speakingBorder = 2;
    double restBorder = 1;
    double speakingBorderAlpha = 0.85;
    double speakingFillTop = 0.22;     // of `accent`
    double speakingFillBottom = 0.07;  // of `accent2`
    double restFillTop = 0.075;        // of `text`
    double restFillBottom = 0.03;
    double glowAlpha = 0.32;        // of `accent`
    double glowBlur = 30;
    double glowSpread = -6;
    double menuSize = 19;
    double menuBox = 28;
    double menuShiftX = 8;          // towards the start
    double menuShiftY = 12;         // up
    double menuRestAlpha = 0.35;
    Millis menuFade{140};
    // tileMenu copies this and lockSize when it is made, so the menu's row height and icon size
    // are set from here.
    double menuItemHeight = 48;
    QString lockIcon = QStringLiteral("lock");
    QColor lockColor = privateAmber;
    double lockSize = 14;
    QColor leaderColor = stageAmber;
    PaletteRole accent = &LumvanePalette::accent;
    PaletteRole accent2 = &LumvanePalette::accent2;
    PaletteRole border = &LumvanePalette::border;
    PaletteRole text = &LumvanePalette::text;
    PaletteRole muted = &LumvanePalette::textMuted;
    PaletteRole danger = &LumvanePalette::danger;
    PaletteRole disc = &LumvanePalette::background2;
    PaletteRole letter = &LumvanePalette::onAccent;
};

// The screen-share picker.
struct SharePickerStyle {
    // Less the side padding, 716 is left for the cards: three of 216 with gaps of 12 take 672,
    // while a fourth would need 900.
    double maxWidth = 760;
    double maxHeight = 640;
    // Counted on both sides, so a window 700 wide leaves the picker 652, below its maximum.
    double margin = 24;             // from the window's edges
    double barrierAlpha = 0.87;
    double radius = 28;
    double padX = 22;
    double padY = 20;
    double titleIconSize = 22;
    double titleSize = 18;
    double titleWeight = 900;
    double headerButton = 36;
    double hintGap = 4;
    double hintSize = 12.5;
    double hintHeight = 1.8;
    double sourcesGap = 14;
    double loadingHeight = 180;
    double errorHeight = 120;
    double errorSize = 13;
    double sectionSize = 13;
    double sectionWeight = 800;
    double sectionGap = 8;
    double sectionsGap = 14;
    int tileGap = 12;
    double qualityGap = 16;
    double qualityTitleSize = 12.5;
    double qualityTitleWeight = 800;
    double qualityTitleGap = 8;
    int chipGapX = 10;
    int chipGapY = 8;
    double buttonsGap = 16;
    double buttonHeight = 48;
    int buttonGap = 12;
    // Close to 16:9, as 360 × 9 / 16 is 202.5. A card has 200 across inside its padding, so the
    // picture has 1.8 times that width to spare for dense displays.
    int thumbWidth = 360;           // asked of the lister
    int thumbHeight = 202;
    PaletteRole accent = &LumvanePalette::accent;
    PaletteRole muted = &LumvanePalette::textMuted;
    PaletteRole danger = &LumvanePalette::danger;
    PaletteRole text = &LumvanePalette::text;
    PaletteRole border = &LumvanePalette::border;
};

// A source's card in the picker.
struct SourceTileStyle {
    // tileMenu and the chips do not draw on these; the card's width decides how many fit in a row
    // of the picker.
    double width = 216;
    double pad = 8;
    double radius = 16;
    double thumbRadius = 10;
    double iconSize = 28;           // the desktop icon without a thumbnail
    double captionGap = 6;
    double captionIcon = 14;
    double nameSize = 12;
    double nameWeightChosen = 800;
    double nameWeight = 600;
    double chosenFillAlpha = 0.16;  // of `accent`
    double restFillAlpha = 0.05;    // of `text`
    double chosenBorder = 2;
    double restBorder = 1;
    Millis duration{140};
    PaletteRole accent = &LumvanePalette::accent;
    PaletteRole text = &LumvanePalette::text;
    PaletteRole muted = &LumvanePalette::textMuted;
    PaletteRole border = &LumvanePalette::border;
};

// The spotlight of a shared screen.
struct ScreenSpotlightStyle {
    double insetX = 20;
    double top = 4;
    double bottom = 10;
    double radius = 22;
    double fillAlpha = 0.55;        // black
    double shadowAlpha = 0.4;
    double shadowOffsetY = 10;
    double shadowBlur = 24;
    double ownIconSize = 46;
    double ownIconGap = 12;
    double ownTitleSize = 16;
    double ownTitleWeight = 900;
    double ownQualityGap = 4;
    double ownQualitySize = 12.5;
    double ownButtonGap = 14;
    double stopIconSize = 18;
    double stopTextSize = 13.5;
    double stopTextWeight = 800;
    // Under half of stopHeight, which gives a rounded button, not a pill.
    double stopRadius = 14;
    double stopHeight = 40;
    double barTop = 10;
    double barInsetX = 12;
    double pillPadX = 12;
    double pillPadY = 6;
    double pillIconSize = 15;
    double pillIconAlpha = 0.7;
    double pillGap = 6;
    double pillAlpha = 0.6;         // black
    double pillTextSize = 12.5;
    double pillTextWeight = 800;
    double chipsGap = 8;
    int chipGap = 6;
    double fullScreenButton = 36;
    double fullScreenInset = 8;
    double closeButton = 42;
    double closeInset = 14;
    PaletteRole accent = &LumvanePalette::accent;
    PaletteRole border = &LumvanePalette::border;
    PaletteRole muted = &LumvanePalette::textMuted;
    PaletteRole danger = &LumvanePalette::danger;
};

// The demo screen's panel.
struct StageDemoStyle {
    // StageDemo cuts this to a whole number for its layout margins and leaves the top edge at 0.
    double inset = 14;              // from the sides and the bottom edge
    double radius = 22;
};

namespace st {
inline const VoiceStageStyle voiceStage{};
inline const ParticipantTileStyle participantTile{};
inline const SharePickerStyle sharePicker{};
inline const SourceTileStyle sourceTile{};
inline const ScreenSpotlightStyle screenSpotlight{};
inline const StageDemoStyle stageDemo{};
// Row height and icon size come from participantTile, read once at initialisation; fields not set
// here keep the values of popupMenu.
inline const PopupMenuStyle tileMenu = derive(popupMenu, [](PopupMenuStyle& s) {
    s.itemHeight = participantTile.menuItemHeight;
    s.width = 240;
    s.labelSize = 13;
    s.labelWeight = 500;
    s.iconSize = participantTile.lockSize;
});
// The picker's quality: a pill filled with the accent when chosen.
inline const ChipStyle qualityChip = derive(choiceChip, [](ChipStyle& s) {
    // The radius is half the height, which makes the ends full half circles. Change the two
    // together.
    s.height = 40;
    s.radius = 20;
    s.padding = 16;
    s.labelSize = 13;
    s.labelWeight = 800;
    s.duration = Millis{140};
});
// Which share is in the spotlight: compact, no outline.
inline const ChipStyle spotlightChip = derive(choiceChip, [](ChipStyle& s) {
    // Again a radius of half the height, 13 of 26.
    s.height = 26;
    s.radius = 13;
    s.padding = 10;
    s.labelSize = 11.5;
    s.labelWeight = 700;
    // With no outline, the half-opaque background fill set below is what marks off a chip that is
    // not chosen from what lies behind it.
    s.borderWidth = 0;
    s.fillOff = &LumvanePalette::background;
    s.fillOffAlpha = 0.5;
});
// The tile's volume.
inline const SliderStyle tileSlider = slider;
}  // namespace st

}  // namespace vell
