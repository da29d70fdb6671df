#pragma once

#include "ui/kit_styles.h"

namespace vell {

// Slider: a thin track with a round thumb; the part from the start edge to the thumb is active.
struct SliderStyle {
    double height = 28;         // the widget; the track is centred in it
    double trackHeight = 3;
    double thumbRadius = 6;
    double haloRadius = 0;      // a ring around the thumb while pressed; 0 for none
    double haloAlpha = 0.2;
    PaletteRole active = &LumvanePalette::accent;    // the track up to the thumb
    PaletteRole thumb = &LumvanePalette::accent;     // the thumb (and its halo)
    PaletteRole inactive = &LumvanePalette::border;  // the rest of the track
    double thumbOverScale = 1.15;  // the thumb grows a little under the pointer
    double disabledOpacity = 0.45;
    PaletteRole focusRing = &LumvanePalette::accent;
    Millis hoverDuration{120};
};

// LevelMeter: a bar that fills from the start edge with a live level.
struct LevelMeterStyle {
    double height = 4;
    double radius = 2;
    PaletteRole track = &LumvanePalette::border;  // the empty bar
    bool gradientFill = true;                     // the fill in accentGradient, else in `fill`
    PaletteRole fill = &LumvanePalette::accent;
    Millis duration{110};                         // a change of the level glides this long
};

namespace st {
// A participant's playback volume on a stage tile, a device volume, the overlay's scale.
inline const SliderStyle slider{};
// With a halo while pressed, for settings rows.
inline const SliderStyle settingsSlider = derive(slider, [](SliderStyle& s) {
    s.trackHeight = 4;
    s.thumbRadius = 8;
    s.haloRadius = 14;
});
inline const LevelMeterStyle levelMeter{};
}  // namespace st

}  // namespace vell
