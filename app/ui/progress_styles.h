#pragma once

#include "ui/kit_styles.h"

namespace vell {

// Spinner and ProgressRing: an arc on a circle, turning while the amount is unknown.
struct ProgressStyle {
    double size = 18;           // the circle's outer diameter
    double stroke = 2.2;
    PaletteRole color = &LumvanePalette::accent;    // the arc
    PaletteRole track = &LumvanePalette::border;    // the rest of the circle; none when trackAlpha is 0
    double trackAlpha = 0;
    double sweepMin = 270;      // degrees of the arc while turning; the arc breathes between
    double sweepMax = 270;      // sweepMin and sweepMax when they differ
    Millis turn{900};           // one turn
    Millis progressDuration{200};  // a new amount glides this long
};

namespace st {
// The small turning arc of forms, lists and buttons.
inline const ProgressStyle spinner{};
// A ring that shows an amount, or turns with a breathing arc while the amount is unknown.
inline const ProgressStyle progressRing = derive(spinner, [](ProgressStyle& s) {
    s.sweepMin = 40;
    s.sweepMax = 280;
    s.turn = Millis(1400);
    s.trackAlpha = 0.6;
});
}  // namespace st

}  // namespace vell
