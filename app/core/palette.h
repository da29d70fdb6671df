#pragma once

#include <QColor>
#include <QDebug>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vell {

// The sixteen themes, in table order (index 0 to 15).
enum class ThemeId {
    official,
    greenWhite,
    greenBlack,
    redWhite,
    purple,
    brownCream,
    navyOrange,
    pinkPurple,
    auroraVivra,
    neonVivra,
    sunsetVivra,
    dota2Vivra,
    cs2Vivra,
    knightVivra,
    dragonVivra,
    juggernautVivra,
};
inline constexpr int themeCount = 16;

// Looks of the animated backdrop.
enum class BackdropStyle { orbs, embers, tactical, video };

// The value's name as stored in the preferences ("official", "greenWhite", ...).
QString themeIdName(ThemeId id);
// The first id whose name equals `name`, or none.
std::optional<ThemeId> themeIdFromName(const QString& name);
QString backdropStyleName(BackdropStyle style);
// Printed forms: "ThemeId.official", "BackdropStyle.orbs".
QString toString(ThemeId id);
QString toString(BackdropStyle style);
QDebug operator<<(QDebug debug, ThemeId id);
QDebug operator<<(QDebug debug, BackdropStyle style);

// One colour palette. A value record; `serial` names this particular palette object: the
// table entries and every blend made by lerp() get their own serial, and a copy keeps it.
// Caches and repaint checks compare serials ("is this another palette object"), never
// addresses and never fields.
struct LumvanePalette {
    ThemeId id = ThemeId::official;
    QString name;
    QString subtitle;
    bool isDark = true;
    QColor background;
    QColor background2;
    QColor panel;
    QColor panelStrong;
    QColor border;
    QColor text;
    QColor textMuted;
    QColor accent;
    QColor accent2;
    QColor onAccent;
    QColor glow1;
    QColor glow2;
    QColor danger;
    QColor success;
    bool animated = false;
    BackdropStyle backdropStyle = BackdropStyle::orbs;
    std::optional<QString> videoAsset;
    std::optional<QString> coverAsset;

    quint64 serial = 0;

    // A fresh palette between `from` (t = 0) and `to` (t = 1): colours blend per component,
    // every other field comes from `to` when t >= 0.5 (or t is NaN), else from `from`.
    static LumvanePalette lerp(const LumvanePalette& from, const LumvanePalette& to, double t);

    // Field-by-field equality, ignoring the serial.
    bool sameValues(const LumvanePalette& other) const;
};

// The palette of `id` (a table constant; the reference stays valid for the process).
const LumvanePalette& paletteFor(ThemeId id);
// All sixteen, in table order.
const std::array<LumvanePalette, themeCount>& allPalettes();
// The palettes with `animated` set (the last eight), in table order.
std::vector<LumvanePalette> animatedPalettes();
// The palettes without it (the first eight), in table order.
std::vector<LumvanePalette> staticPalettes();

// `accent` at the centre of the right edge of `rect` to `accent2` at the centre of its left edge.
QLinearGradient accentGradient(const LumvanePalette& palette, const QRectF& rect);
// Opaque fill for popups, menus and dialogs: `panelStrong` over `background2`, alpha forced to 1.
QColor solidSurface(const LumvanePalette& palette);

// `color` with its alpha replaced by `alpha` (0 to 1).
QColor withAlpha(const QColor& color, double alpha);
// `color` with its own alpha multiplied by `factor`.
QColor scaleAlpha(const QColor& color, double factor);
// Per-component blend of two colours (ARGB), clamped.
QColor lerpColor(const QColor& from, const QColor& to, double t);

}  // namespace vell
