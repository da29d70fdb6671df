#pragma once

#include "ui/style_basics.h"

#include <QColor>

namespace vell {

// The kit's looks as plain data: sizes and radii in logical pixels, colors by palette role,
// durations. One struct per widget family, its values in `st` below; a variant is the base
// with a few fields changed:
//   inline const ButtonStyle dialogPrimary = derive(st::primaryButton, [](ButtonStyle& s) {
//       s.height = 44;
//       s.radius = 16;
//   });
// Paint code reads `_st.radius`, never a bare number.

// PrimaryButton and GhostButton.
struct ButtonStyle {
    double height = 44;
    double radius = 16;
    double padding = 20;  // inner spacing left and right
    double iconSize = 19;
    double iconGap = 9;
    double labelSize = 14;
    double labelWeight = 700;
    PaletteRole text = &LumvanePalette::text;              // label, icon and busy dots
    QColor fixedText{};                                    // a fixed label color instead of `text` when valid (white on danger)
    bool gradientFill = false;                             // body filled with accentGradient instead of `fill`
    PaletteRole fill = &LumvanePalette::panel;             // body at rest
    PaletteRole fillOver = &LumvanePalette::panelStrong;   // body under the pointer
    PaletteRole border = &LumvanePalette::border;          // hairline at rest; none when borderWidth is 0
    PaletteRole borderOver = &LumvanePalette::accent;      // hairline under the pointer, at borderOverAlpha
    double borderWidth = 1;
    double borderOverAlpha = 0.6;
    PaletteRole glow = &LumvanePalette::accent;            // shadow under the body; none when glowAlpha is 0
    double glowAlpha = 0;
    double glowAlphaOver = 0;
    double glowBlur = 0;
    double glowBlurOver = 0;
    double glowOffsetY = 0;
    double scaleOver = 1.0;   // growth under the pointer (enabled only)
    double scaleDown = 1.0;   // size while pressed
    double disabledOpacity = 1.0;
    PaletteRole focusRing = &LumvanePalette::accent;       // keyboard focus ring
    Millis hoverDuration{180};    // fill, border and glow
    Millis scaleDuration{160};
    Millis opacityDuration{200};
    Millis busyDuration{220};     // label to dots and back
    Millis dotsCycle{900};
};

// SteamButton: Steam's own colors, the same in every palette.
struct SteamButtonStyle {
    double height = 52;
    double radius = 16;
    double padding = 20;
    double markSize = 22;
    double gap = 10;
    double labelSize = 14.5;
    double labelWeight = 700;
    QColor dark{0xFF1B2838};         // gradient ends, left and right in absolute terms
    QColor mid{0xFF2A475E};          // gradient middle
    QColor blue{0xFF66C0F4};         // border and glow under the pointer
    QColor borderRest{QColor::fromRgba(0x3366C0F4)};
    QColor text{0xFFC7D5E0};         // label and mark
    double glowAlpha = 0.35;
    double glowBlur = 24;
    double glowOffsetY = 8;
    Millis hoverDuration{200};
};

// AppField.
struct FieldStyle {
    double labelSize = 12.5;
    double labelWeight = 600;
    double labelGap = 7;           // between the label and the box
    double boxHeight = 52;
    double radius = 16;
    double iconSize = 20;
    double iconInset = 14;         // from the start edge to the icon
    double revealInset = 6;        // from the end edge to the reveal button
    double revealSize = 40;        // the reveal button's square; a round highlight under the pointer
    double revealHoverAlpha = 0.06;  // of `text`, the highlight
    double textInset = 14;         // inner spacing of the input, left and right
    double textSize = 15;
    double hintSize = 14;
    double hintAlpha = 0.65;
    double caretWidth = 1.8;
    double borderWidth = 1;
    double borderFocusWidth = 1.6;
    double borderOverAlpha = 0.35;
    double glowAlpha = 0.22;
    double glowBlur = 22;
    double glowSpread = -2;
    double counterSize = 11.5;     // the character counter under the box
    double counterGap = 5;
    PaletteRole label = &LumvanePalette::textMuted;        // label, icon at rest and counter
    PaletteRole focus = &LumvanePalette::accent;           // label, icon, border, caret and glow when focused
    PaletteRole fill = &LumvanePalette::panel;             // box at rest
    PaletteRole fillFocus = &LumvanePalette::panelStrong;  // box when focused
    PaletteRole border = &LumvanePalette::border;          // box hairline at rest
    PaletteRole text = &LumvanePalette::text;              // typed text
    PaletteRole hint = &LumvanePalette::textMuted;         // hint, at hintAlpha
    Millis labelDuration{180};
    Millis boxDuration{200};
    Millis revealDuration{180};    // the new eye scaling in
    Millis revealHoverDuration{150};
    Millis caretBlink{800};        // each way: fade out, fade in
};

// The cells of OtpField.
struct OtpCellStyle {
    double width = 54;
    double height = 62;
    double radius = 16;
    double gap = 12;               // at least, between cells
    double borderWidth = 1.2;
    double borderActiveWidth = 1.8;
    double filledBorderAlpha = 0.5;
    double glowAlpha = 0.28;
    double glowBlur = 20;
    double glowSpread = -2;
    double activeScale = 1.06;     // an empty active cell
    double digitSize = 26;
    double caretWidth = 2;
    double caretHeight = 26;
    PaletteRole fill = &LumvanePalette::panel;             // empty cell
    PaletteRole fillFilled = &LumvanePalette::panelStrong; // cell with a digit
    PaletteRole border = &LumvanePalette::border;          // empty cell's hairline
    PaletteRole accent = &LumvanePalette::accent;          // active border, glow, caret, filled border
    PaletteRole digit = &LumvanePalette::text;
    Millis cellDuration{220};
    Millis swapDuration{200};
    Millis caretBlink{800};
};

// Toast.
struct ToastStyle {
    double maxWidth = 520;
    double padX = 18;
    double padY = 13;
    double radius = 18;
    double iconSize = 22;
    double iconGap = 11;
    double textSize = 14;
    double textWeight = 700;
    double bottomGap = 28;         // from the window's bottom edge
    double rise = 30;              // how far it rises while entering
    double startScale = 0.92;
    double borderAlpha = 0.6;      // of the kind color
    double shadowAlpha = 0.3;
    double shadowBlur = 28;
    double shadowOffsetY = 10;
    QColor cardDark{0xFF111826};   // card on a dark palette
    QColor cardLight{0xFFFFFFFF};  // card on a light palette
    PaletteRole text = &LumvanePalette::text;
    Millis enter{300};
    Millis exit{420};
    Millis dismissAfter{3200};
};

// SlidingTabs.
struct TabsStyle {
    double height = 48;
    double padding = 4;            // inside the track, every side
    double radius = 16;
    double indicatorRadius = 12;
    double iconSize = 17;
    double iconGap = 6;
    double labelSize = 13.5;
    double labelWeight = 600;
    double labelWeightSelected = 800;
    double shadowAlpha = 0.35;
    double shadowBlur = 16;
    double shadowOffsetY = 5;
    PaletteRole track = &LumvanePalette::panel;            // track fill
    PaletteRole border = &LumvanePalette::border;          // track hairline
    PaletteRole shadow = &LumvanePalette::accent;          // indicator shadow
    PaletteRole label = &LumvanePalette::textMuted;        // unselected icon and label
    PaletteRole labelSelected = &LumvanePalette::onAccent; // selected icon and label
    PaletteRole focusRing = &LumvanePalette::accent;       // keyboard focus on a cell
    Millis slide{380};
    Millis labelChange{250};
};

// PopupMenu (the text fields' menu; a screen's menu derives from it).
struct PopupMenuStyle {
    double width = 200;
    double itemHeight = 40;
    double padding = 6;            // above the first and below the last item
    double radius = 14;
    double itemInset = 14;         // from the menu's sides to an item's content
    double iconSize = 18;
    double iconGap = 10;
    double checkSize = 18;
    double separatorHeight = 9;    // a separator's row; its hairline runs through the middle
    double labelSize = 13.5;
    double labelWeight = 600;
    double detailSize = 11.5;      // an entry's detail text after its label, in `detail`
    double detailGap = 8;
    double margin = 8;             // the least distance from the window's edges
    double disabledAlpha = 0.38;
    double hoverAlpha = 0.06;      // of `text`, behind the item under the pointer
    double shadowAlphaDark = 0.45;
    double shadowAlphaLight = 0.18;
    double shadowBlur = 24;
    double shadowOffsetY = 8;
    QColor fillDark{0xFF111826};   // menu on a dark palette
    QColor fillLight{0xFFFFFFFF};  // menu on a light palette
    PaletteRole border = &LumvanePalette::border;  // the menu's hairline
    PaletteRole text = &LumvanePalette::text;      // labels and icons
    PaletteRole check = &LumvanePalette::accent;   // the check of the current entry
    PaletteRole danger = &LumvanePalette::danger;  // label, icon and hover wash of a destructive entry
    PaletteRole separator = &LumvanePalette::border;  // the hairline between groups
    PaletteRole detail = &LumvanePalette::textMuted;  // an entry's detail text
};

namespace st {

inline const ButtonStyle ghostButton{};

inline const ButtonStyle primaryButton = derive(ghostButton, [](ButtonStyle& s) {
    s.height = 54;
    s.radius = 18;
    s.padding = 24;
    s.iconSize = 20;
    s.iconGap = 10;
    s.labelSize = 15.5;
    s.labelWeight = 800;
    s.text = &LumvanePalette::onAccent;
    s.gradientFill = true;
    s.borderWidth = 0;
    s.glowAlpha = 0.32;
    s.glowAlphaOver = 0.55;
    s.glowBlur = 22;
    s.glowBlurOver = 34;
    s.glowOffsetY = 10;
    s.scaleOver = 1.025;
    s.scaleDown = 0.97;
    s.disabledOpacity = 0.5;
    s.focusRing = &LumvanePalette::onAccent;
    s.hoverDuration = Millis(220);
});

inline const SteamButtonStyle steamButton{};
inline const FieldStyle field{};
inline const OtpCellStyle otpCell{};
inline const ToastStyle toast{};
inline const TabsStyle tabs{};
inline const PopupMenuStyle popupMenu{};

}  // namespace st

}  // namespace vell
