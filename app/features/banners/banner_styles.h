#pragma once

#include "ui/kit_styles.h"

#include <QColor>

namespace vell {

// AdBanner: the card of one advertisement.
struct AdBannerStyle {
    double maxWidth = 460;       // a banner that does not take its parent's whole width
    double radius = 18;          // the card's corners; its content is clipped to them
    double fillAlpha = 0.05;     // of `fill`
    double borderWidth = 1;
    double imageAspect = 2.0;    // width over height of the picture
    int imageDecodeWidth = 600;  // pictures are decoded at this width
    double paddingX = 14;        // around the texts
    double paddingY = 12;
    double titleSize = 13.5;
    double titleWeight = 800;
    double labelSize = 11;       // "تبلیغ"
    double labelGap = 8;         // between the title and the label
    double bodySize = 12.5;
    double bodyGap = 4;          // between the title row and the body
    int bodyLines = 2;
    Millis rotation{30'000};     // the next ad of the placement
    PaletteRole fill = &LumvanePalette::text;
    PaletteRole border = &LumvanePalette::border;
    PaletteRole title = &LumvanePalette::text;
    PaletteRole muted = &LumvanePalette::textMuted;  // the label and the body
};

// UpdateBanner: the floating card at the window's bottom-left corner.
struct UpdateBannerStyle {
    double width = 340;
    double margin = 20;               // from the window's left and bottom edges
    QMarginsF padding{16, 16, 16, 16};
    double radius = 22;
    double glowAlpha = 0.35;          // of `accent`, the panel's glow
    double tileSize = 40;             // the icon tile
    double tileRadius = 12;
    double tileIconSize = 22;
    double headlineGap = 12;          // tile to headline
    double headlineSize = 14;
    double headlineWeight = 800;
    double sectionGap = 12;           // between the card's rows
    double noteSize = 12.5;
    double noteDot = 6;               // the accent dot before a note
    double noteDotGap = 8;
    double noteGap = 4;               // between two notes
    int maxNotes = 3;
    double lineSize = 12.5;           // the error line
    double barHeight = 8;
    double percentSize = 12;
    double percentGap = 6;
    Millis barDuration{250};          // to each new download fraction
    double buttonHeight = 42;
    double laterWidth = 92;
    double buttonGap = 8;
    Millis switchDuration{450};       // the card coming or going
    double slideX = 0.15;             // starts this share of its width further left
    double slideY = 0.25;             // and this share of its height lower
    double shadowReach = 48;          // room kept for the panel's shadow around the card
    PaletteRole glow = &LumvanePalette::accent;
    PaletteRole onTile = &LumvanePalette::onAccent;
    PaletteRole headline = &LumvanePalette::text;
    PaletteRole muted = &LumvanePalette::textMuted;   // notes and the error line
    PaletteRole dot = &LumvanePalette::accent;
    PaletteRole track = &LumvanePalette::border;
    PaletteRole bar = &LumvanePalette::accent;
};

namespace st {
inline const AdBannerStyle adBanner{};
inline const UpdateBannerStyle updateBanner{};
}  // namespace st

}  // namespace vell
