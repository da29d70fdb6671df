#pragma once

#include "ui/kit_styles.h"

namespace vell {

// Switch: a pill track with a round thumb that slides to the end edge when on.
struct SwitchStyle {
    double trackWidth = 40;
    double trackHeight = 22;
    double thumbInset = 3;  // between the track's edge and the thumb
    PaletteRole trackOn = &LumvanePalette::accent;       // track while on
    PaletteRole thumbOn = &LumvanePalette::onAccent;     // thumb while on
    PaletteRole trackOff = &LumvanePalette::text;        // track while off, at trackOffAlpha
    double trackOffAlpha = 0.12;
    PaletteRole trackOffBorder = &LumvanePalette::border;  // hairline of the track while off
    PaletteRole thumbOff = &LumvanePalette::textMuted;   // thumb while off
    double overLighten = 0.08;  // white laid over the track under the pointer
    double disabledOpacity = 0.45;
    PaletteRole focusRing = &LumvanePalette::accent;     // keyboard focus ring
    Millis checkDuration{160};
    Millis hoverDuration{120};
};

// Checkbox and radio: a box (rounded square or circle) before an optional label.
struct CheckStyle {
    double box = 18;
    double radius = 5;          // half of `box` for a circle
    double borderWidth = 1.6;
    double dot = 0;             // radio: the inner dot's diameter; 0 draws a check mark instead
    double gap = 10;            // between the box and the label
    double labelSize = 13.5;
    double labelWeight = 600;
    double height = 28;         // the clickable row
    PaletteRole border = &LumvanePalette::textMuted;   // box outline while off
    PaletteRole borderOver = &LumvanePalette::accent;  // box outline under the pointer
    PaletteRole fillOn = &LumvanePalette::accent;      // box fill (check) or outline and dot (radio) while on
    PaletteRole mark = &LumvanePalette::onAccent;      // check mark
    PaletteRole label = &LumvanePalette::text;         // label
    double disabledOpacity = 0.45;
    PaletteRole focusRing = &LumvanePalette::accent;
    Millis checkDuration{140};
    Millis hoverDuration{120};
};

namespace st {
inline const SwitchStyle toggleSwitch{};
inline const CheckStyle checkbox{};
inline const CheckStyle radio = derive(checkbox, [](CheckStyle& s) {
    s.radius = s.box / 2;
    s.dot = 8;
});
}  // namespace st

}  // namespace vell
