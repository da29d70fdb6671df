#pragma once

#include "ui/kit_styles.h"

#include <QString>

namespace vell {

// ErrorBanner and InfoBanner: a rounded, tinted box with an icon at the start and wrapped text.
struct BannerStyle {
    double radius = 14;
    double paddingX = 14;
    double paddingY = 11;
    double iconSize = 18;
    double iconGap = 10;
    double gapAbove = 0;        // space kept over the box while a message shows (inside the widget)
    double gapBelow = 0;        // space kept under the box (inside the widget)
    double textSize = 13;
    double textHeight = 1.6;
    double textWeight = 600;
    PaletteRole tint = &LumvanePalette::accent;   // icon, fill at fillAlpha, border at borderAlpha
    double fillAlpha = 0.10;
    double borderAlpha = 0.40;
    PaletteRole text = &LumvanePalette::text;     // the message
    QString icon;               // empty: the banner's own icon
    Millis fadeDuration{220};   // error: cross-fade to a new message
    Millis sizeDuration{260};   // error: growing in and out
};

namespace st {
// A note in the accent color.
inline const BannerStyle infoBanner{};
// A form's last failure, in the danger color.
inline const BannerStyle errorBanner = derive(infoBanner, [](BannerStyle& s) {
    s.tint = &LumvanePalette::danger;
    s.fillAlpha = 0.12;
    s.borderAlpha = 0.5;
    s.text = &LumvanePalette::danger;
    s.icon = QStringLiteral("error_outline");
    s.gapBelow = 12;
});
}  // namespace st

}  // namespace vell
