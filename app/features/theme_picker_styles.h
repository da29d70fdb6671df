#pragma once

#include "ui/style_basics.h"

#include <QColor>

namespace vell {

// The first-run picker's theme cards. Colors by role are of the current palette; the card's
// own palette gives its miniature, badge, dots and the selected border.
struct ThemeCardStyle {
    double width = 204;
    double padding = 10;
    double radius = 26;
    double borderWidth = 1;
    double borderSelectedWidth = 2.2;  // in the card palette's accent
    double miniAspect = 1.18;          // the miniature's width to height
    double miniRadius = 18;
    double lift = 10;                  // moved up when hovered or selected
    double selectedScale = 1.04;
    double badgeSide = 30;
    double badgeInset = 8;             // from the miniature's top and end edges
    double badgeIconSize = 19;
    double badgeGlowAlpha = 0.6;
    double badgeGlowBlur = 14;
    double nameSize = 15.5;
    double nameWeight = 800;
    double nameGap = 12;               // miniature to name
    double subtitleSize = 12;
    double subtitleWeight = 500;
    double subtitleGap = 2;            // name to subtitle
    double dotsGap = 10;               // subtitle to dots
    double dotSize = 14;
    double dotMargin = 3;              // left and right of each dot
    double dotBorderWidth = 0.8;
    QColor dotBorder{QColor::fromRgba(0x739E9E9E)};  // Material grey at 0.45
    double bottomGap = 6;
    double shadowSelectedAlpha = 0.45;  // the accent shadow
    double shadowOverAlpha = 0.28;
    double shadowSelectedBlur = 38;
    double shadowBlur = 26;
    double shadowOffsetY = 14;
    double shadowSpread = -4;
    double deepShadowAlphaDark = 0.35;  // the black shadow under it
    double deepShadowAlphaLight = 0.08;
    double deepShadowBlur = 24;
    double deepShadowOffsetY = 12;
    PaletteRole fill = &LumvanePalette::panel;          // body
    PaletteRole border = &LumvanePalette::border;       // hairline when not selected
    PaletteRole name = &LumvanePalette::text;
    PaletteRole subtitle = &LumvanePalette::textMuted;
    PaletteRole focusRing = &LumvanePalette::accent;    // keyboard focus
    PaletteRole focusRingSelected = &LumvanePalette::text;  // on a selected card, whose border is the accent
    Millis liftDuration{320};
    Millis badgeDuration{380};
    Millis miniLoop{5000};             // the miniature's glows sway once per loop
};

namespace st {

inline const ThemeCardStyle themeCard{};

}  // namespace st

}  // namespace vell
