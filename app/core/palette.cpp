/*
 * Holds the fixed table of colour themes and the colour arithmetic for blending and deriving from
 * them. allPalettes builds the table once, and the lookups and the animated and static lists read
 * from it. Each palette made by make or LumvanePalette::lerp draws a new serial from one shared
 * counter, so a serial marks one built palette and its copies, while sameValues compares the
 * contents without it. Names for ids and styles come from arrays indexed by the enum value, so
 * their order has to match the enums.
 */
#include "core/palette.h"


#include <algorithm>
#include <atomic>
#include <cmath>

namespace vell {

namespace {

// Shared by table building and blending; atomic so that two threads cannot draw the same number.
std::atomic<quint64> nextSerial{1};

// Relaxed order is enough because only the uniqueness of the number matters; no other data is
// published through it.
quint64 takeSerial() { return nextSerial.fetch_add(1, std::memory_order_relaxed); }

// Reads the top byte as alpha, which QColor::fromRgb would ignore: 0x0FFFFFFF is white at 15/255,
// about 6 % opaque.
QColor c(quint32 argb) { return QColor::fromRgba(argb); }

// The rows of buildTable fill these fields by position. All of them are QColor, so two swapped
// fields or values still compile and merely show the wrong colours.
struct Colours {
    QColor background, background2, panel, panelStrong, border, text, textMuted;
    QColor accent, accent2, onAccent, glow1, glow2, danger, success;
};

// Copies the colours by field name, which ties the positional rows to the palette's own fields,
// and gives the result its own serial.
LumvanePalette make(ThemeId id, QString name, QString subtitle, bool isDark, Colours k, bool animated,
                    BackdropStyle style, std::optional<QString> videoAsset, std::optional<QString> coverAsset) {
    LumvanePalette p;
    p.id = id;
    p.name = std::move(name);
    p.subtitle = std::move(subtitle);
    p.isDark = isDark;
    p.background = k.background;
    p.background2 = k.background2;
    p.panel = k.panel;
    p.panelStrong = k.panelStrong;
    p.border = k.border;
    p.text = k.text;
    p.textMuted = k.textMuted;
    p.accent = k.accent;
    p.accent2 = k.accent2;
    p.onAccent = k.onAccent;
    p.glow1 = k.glow1;
    p.glow2 = k.glow2;
    p.danger = k.danger;
    p.success = k.success;
    p.animated = animated;
    p.backdropStyle = style;
    p.videoAsset = std::move(videoAsset);
    p.coverAsset = std::move(coverAsset);
    p.serial = takeSerial();
    return p;
}

// One row per theme: id, name, subtitle, dark flag, the colours in the order of Colours, animated
// flag, backdrop style, then video and cover asset. In the first row the eighth colour,
// 0xFF53D8FB, is therefore the accent. The rows with BackdropStyle::video carry both assets, the
// others neither. A row too few would compile and leave a default palette at the end of the array.
std::array<LumvanePalette, themeCount> buildTable() {
    return {
        make(ThemeId::official, QStringLiteral("رسمی کوروانتین"), QStringLiteral("همان حال\u200Cوهوای سایت"), true,
             {c(0xFF060912), c(0xFF0C1324), c(0x0FFFFFFF), c(0x1FFFFFFF), c(0x24FFFFFF), c(0xFFF2F6FF), c(0xFF9AA8C6), c(0xFF53D8FB), c(0xFF7C3AED), c(0xFF031219), c(0xFF12B5C8), c(0xFF7C3AED), c(0xFFFF6B7A), c(0xFF34D399)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::greenWhite, QStringLiteral("سبز و سفید"), QStringLiteral("روشن، تازه و آرام"), false,
             {c(0xFFF4FBF6), c(0xFFE3F5EA), c(0xB8FFFFFF), c(0xEBFFFFFF), c(0x2E0B5D2E), c(0xFF0B2A1A), c(0xFF557566), c(0xFF16A34A), c(0xFF0EA5A0), c(0xFFFFFFFF), c(0xFF86EFAC), c(0xFF99F6E4), c(0xFFDC2626), c(0xFF16A34A)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::greenBlack, QStringLiteral("سبز و سیاه"), QStringLiteral("تیره، نئونی، گیمری"), true,
             {c(0xFF040705), c(0xFF0A130D), c(0x0FFFFFFF), c(0x1FFFFFFF), c(0x2434FF8A), c(0xFFEAFBF0), c(0xFF86A794), c(0xFF2BE37B), c(0xFF8CF23C), c(0xFF021208), c(0xFF16A34A), c(0xFF65A30D), c(0xFFFF6B7A), c(0xFF2BE37B)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::redWhite, QStringLiteral("قرمز و سفید"), QStringLiteral("روشن، پرانرژی و جسور"), false,
             {c(0xFFFFF6F6), c(0xFFFFE6E8), c(0xB8FFFFFF), c(0xEBFFFFFF), c(0x2E7F1D2B), c(0xFF2B0B11), c(0xFF7D555C), c(0xFFE11D48), c(0xFFF97316), c(0xFFFFFFFF), c(0xFFFDA4AF), c(0xFFFED7AA), c(0xFFB91C1C), c(0xFF16A34A)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::purple, QStringLiteral("بنفش"), QStringLiteral("رویایی و مرموز"), true,
             {c(0xFF090614), c(0xFF140B2B), c(0x10FFFFFF), c(0x20FFFFFF), c(0x26C4B5FD), c(0xFFF4F0FF), c(0xFFA79BC9), c(0xFFA78BFA), c(0xFFEC4899), c(0xFF14092E), c(0xFF7C3AED), c(0xFFDB2777), c(0xFFFF7A8A), c(0xFF34D399)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::brownCream, QStringLiteral("قهوه\u200Cای و کرم"), QStringLiteral("روشن، گرم و آرام"), false,
             {c(0xFFFBF5EA), c(0xFFF1E4CF), c(0xB8FFFFFF), c(0xEBFFFFFF), c(0x2E5A3A1E), c(0xFF2E1D12), c(0xFF7A604B), c(0xFF8B5A2B), c(0xFFC08A4B), c(0xFFFFFFFF), c(0xFFE6C9A0), c(0xFFD9A66B), c(0xFFB4372C), c(0xFF3F8F4F)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::navyOrange, QStringLiteral("سرمه\u200Cای و نارنجی"), QStringLiteral("تیره، با لهجهٔ کرم و نارنجی"), true,
             {c(0xFF070D20), c(0xFF0E1A3A), c(0x10FFF3DC), c(0x20FFF3DC), c(0x26FFF3DC), c(0xFFFFF3DC), c(0xFFB7B3AB), c(0xFFFF8A3D), c(0xFFFFC36B), c(0xFF1A0E02), c(0xFF1D3A8A), c(0xFFFF8A3D), c(0xFFFF6B7A), c(0xFF34D399)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::pinkPurple, QStringLiteral("صورتی و بنفش"), QStringLiteral("روشن، شاد و رویایی"), false,
             {c(0xFFFFF4FA), c(0xFFF6E4F8), c(0xB8FFFFFF), c(0xEBFFFFFF), c(0x2E6B2A7A), c(0xFF2B1038), c(0xFF7F5A8C), c(0xFFE0479E), c(0xFF8B5CF6), c(0xFFFFFFFF), c(0xFFF9A8D4), c(0xFFC4B5FD), c(0xFFC0263D), c(0xFF16A34A)},
             false, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::auroraVivra, QStringLiteral("شفق قطبی ✦"), QStringLiteral("متحرک"), true,
             {c(0xFF040A12), c(0xFF0A1A24), c(0x10FFFFFF), c(0x20FFFFFF), c(0x2663F5D0), c(0xFFEAFBF6), c(0xFF8FB3AE), c(0xFF3CF2C0), c(0xFF8B7CFF), c(0xFF03130F), c(0xFF14C9A0), c(0xFF6D4AFF), c(0xFFFF6B7A), c(0xFF3CF2C0)},
             true, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::neonVivra, QStringLiteral("نئون ✦"), QStringLiteral("متحرک"), true,
             {c(0xFF0A0412), c(0xFF160828), c(0x10FFFFFF), c(0x20FFFFFF), c(0x26FF5CE1), c(0xFFFBEFFF), c(0xFFB59BC9), c(0xFFFF4FD8), c(0xFF22E4FF), c(0xFF1A0314), c(0xFFE11DB5), c(0xFF0FB5D6), c(0xFFFF7A8A), c(0xFF34D399)},
             true, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::sunsetVivra, QStringLiteral("غروب ✦"), QStringLiteral("متحرک"), true,
             {c(0xFF120806), c(0xFF241210), c(0x10FFFFFF), c(0x20FFFFFF), c(0x26FFB38A), c(0xFFFFF1E8), c(0xFFC4A394), c(0xFFFF8A4C), c(0xFFFF4F8B), c(0xFF200A02), c(0xFFE5602A), c(0xFFC21B5C), c(0xFFFF6B7A), c(0xFF34D399)},
             true, BackdropStyle::orbs, std::nullopt, std::nullopt),
        make(ThemeId::dota2Vivra, QStringLiteral("دوتا ۲ ✦"), QStringLiteral("جرقه\u200Cهای آتش"), true,
             {c(0xFF090405), c(0xFF1B0B0C), c(0x10FFEFD8), c(0x20FFEFD8), c(0x33D9A441), c(0xFFF6EBDA), c(0xFFBBA28A), c(0xFFD9382A), c(0xFFE6AE3C), c(0xFFFFF6E6), c(0xFF9B1A12), c(0xFFB87818), c(0xFFFF7B6B), c(0xFF63C382)},
             true, BackdropStyle::embers, std::nullopt, std::nullopt),
        make(ThemeId::cs2Vivra, QStringLiteral("کانتر ۲ ✦"), QStringLiteral("رادار تاکتیکی"), true,
             {c(0xFF080B10), c(0xFF121A26), c(0x10E6EEFF), c(0x20E6EEFF), c(0x335B87C9), c(0xFFE9EFF8), c(0xFF8D9CB3), c(0xFFF2A33A), c(0xFF5B87C9), c(0xFF1B1105), c(0xFF28497A), c(0xFFB8741A), c(0xFFFF6E6E), c(0xFF72D28E)},
             true, BackdropStyle::tactical, std::nullopt, std::nullopt),
        make(ThemeId::knightVivra, QStringLiteral("شوالیه طوفان ✦"), QStringLiteral("ویدیوی زنده"), true,
             {c(0xFF0D0F10), c(0xFF1B1812), c(0x12F3E8D2), c(0x24F3E8D2), c(0x3DC9A15A), c(0xFFF6EEDF), c(0xFFBBAB90), c(0xFFE0A74B), c(0xFFB8742A), c(0xFF1B1307), c(0xFF5A4526), c(0xFF2A3A47), c(0xFFFF7B6B), c(0xFF7FCB8E)},
             true, BackdropStyle::video, QStringLiteral("assets/themes/knight.webp"), QStringLiteral("assets/themes/knight_thumb.jpg")),
        make(ThemeId::dragonVivra, QStringLiteral("اژدهای ابری ✦"), QStringLiteral("ویدیوی زنده"), true,
             {c(0xFF0B1013), c(0xFF1A2328), c(0x12E8F1F6), c(0x24E8F1F6), c(0x3D9BB4C4), c(0xFFEEF3F6), c(0xFF98AAB5), c(0xFF9CC7DE), c(0xFF6F93AB), c(0xFF08141A), c(0xFF3B4F5B), c(0xFF6B2A30), c(0xFFFF6E70), c(0xFF76D3A0)},
             true, BackdropStyle::video, QStringLiteral("assets/themes/dragon.webp"), QStringLiteral("assets/themes/dragon_thumb.jpg")),
        make(ThemeId::juggernautVivra, QStringLiteral("جاگرنات آتشین ✦"), QStringLiteral("ویدیوی زنده"), true,
             {c(0xFF090305), c(0xFF1E0A0C), c(0x12FFE9D6), c(0x24FFE9D6), c(0x3DFF8A3D), c(0xFFFBEBDD), c(0xFFC4A28E), c(0xFFFF7A1F), c(0xFFE5321E), c(0xFF1F0A02), c(0xFF9C1D0E), c(0xFF0E6F73), c(0xFFFF8070), c(0xFF55D6B7)},
             true, BackdropStyle::video, QStringLiteral("assets/themes/juggernaut.webp"), QStringLiteral("assets/themes/juggernaut_thumb.jpg")),
    };
}

// Indexed by the numeric value of ThemeId, so a new theme needs its name at the same position as
// in the enum. themeIdFromName turns the index back into an id, so a shifted entry would give
// wrong results in both directions.
const char* const themeNames[themeCount] = {
    "official",    "greenWhite", "greenBlack",  "redWhite",  "purple",   "brownCream",
    "navyOrange",  "pinkPurple", "auroraVivra", "neonVivra", "sunsetVivra", "dota2Vivra",
    "cs2Vivra",    "knightVivra", "dragonVivra", "juggernautVivra",
};

// Indexed by the numeric value of BackdropStyle, under the same rule as themeNames.
const char* const styleNames[4] = {"orbs", "embers", "tactical", "video"};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// The index is not checked: id must be one of the enumerators, not an arbitrary number cast to
// ThemeId.
QString themeIdName(ThemeId id) { return QString::fromLatin1(themeNames[static_cast<int>(id)]); }

// The inverse of themeIdName. The match is exact, so "purple" is found but "Purple" gives none,
// and the caller chooses the fallback.
std::optional<ThemeId> themeIdFromName(const QString& name) {
    for (int i = 0; i < themeCount; ++i) {
        if (name == QLatin1String(themeNames[i])) return static_cast<ThemeId>(i);
    }
    return std::nullopt;
}

QString backdropStyleName(BackdropStyle style) { return QString::fromLatin1(styleNames[static_cast<int>(style)]); }

// Puts the type before the name, as in "ThemeId.purple"; the debug operators below print this
// form.
QString toString(ThemeId id) { return QStringLiteral("ThemeId.") + themeIdName(id); }
QString toString(BackdropStyle style) { return QStringLiteral("BackdropStyle.") + backdropStyleName(style); }

QDebug operator<<(QDebug debug, ThemeId id) {
    // Restores the caller's stream settings on return; otherwise noquote would also affect what is
    // streamed after this value.
    QDebugStateSaver saver(debug);
    debug.noquote() << toString(id);
    return debug;
}

QDebug operator<<(QDebug debug, BackdropStyle style) {
    QDebugStateSaver saver(debug);
    debug.noquote() << toString(style);
    return debug;
}

const std::array<LumvanePalette, themeCount>& allPalettes() {
    // Built on the first call, with thread-safe initialisation, and never changed afterwards.
    // References into it stay valid until the program's static objects are destroyed, and each
    // theme keeps the serial it got here.
    static const std::array<LumvanePalette, themeCount> table = buildTable();
    return table;
}

// Searches by id rather than by index, so the order of the rows in buildTable does not matter
// here.
const LumvanePalette& paletteFor(ThemeId id) {
    for (const auto& p : allPalettes()) {
        if (p.id == id) return p;
    }
    return allPalettes().front();  // unreachable: every id has its entry
}

// Returns copies in table order; they keep the serials of their table entries.
std::vector<LumvanePalette> animatedPalettes() {
    std::vector<LumvanePalette> out;
    for (const auto& p : allPalettes()) {
        if (p.animated) out.push_back(p);
    }
    return out;
}

// The complement of animatedPalettes: each theme is in exactly one of the two lists.
std::vector<LumvanePalette> staticPalettes() {
    std::vector<LumvanePalette> out;
    for (const auto& p : allPalettes()) {
        if (!p.animated) out.push_back(p);
    }
    return out;
}

QColor lerpColor(const QColor& from, const QColor& to, double t) {
    // A channel going from 0.2 to 0.6 at t = 0.25 gives 0.2 * 0.75 + 0.6 * 0.25 = 0.3. A t outside
    // 0..1 overshoots, and the clamp brings the channel back into the range a colour can hold.
    auto mix = [t](double a, double b) { return clamp01(a * (1.0 - t) + b * t); };
    // Alpha is mixed like the other channels, without weighting the colours by it.
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// Replaces the alpha whatever it was before, unlike scaleAlpha, which multiplies it.
QColor withAlpha(const QColor& color, double alpha) {
    QColor out = color;
    out.setAlphaF(float(clamp01(alpha)));
    return out;
}

QColor scaleAlpha(const QColor& color, double factor) {
    QColor out = color;
    // Keeps a translucent colour in proportion: 0x1F is about 0.12, so a factor of 0.5 gives about
    // 0.06, where withAlpha with 0.5 would make it more opaque. A factor above 1 stops at fully
    // opaque.
    out.setAlphaF(float(clamp01(color.alphaF() * factor)));
    return out;
}

// Blends the colours gradually, while values that cannot be mixed, such as id, name, dark flag,
// style and assets, switch over at the midpoint.
LumvanePalette LumvanePalette::lerp(const LumvanePalette& from, const LumvanePalette& to, double t) {
    // Exactly 0.5 already takes the target. NaN fails every comparison, so it is tested for by
    // itself and counts as having arrived.
    const bool takeTo = std::isnan(t) || t >= 0.5;
    LumvanePalette out = takeTo ? to : from;
    // Agrees with takeTo: for NaN both the colours and the other values come from the target.
    // Values below 0 or above 1 pass through and are limited per channel in lerpColor.
    const double k = std::isnan(t) ? 1.0 : t;
    // out began as a copy of one end, so a colour missing from this list would jump at the
    // midpoint instead of blending. A colour added to the palette needs its line here.
    out.background = lerpColor(from.background, to.background, k);
    out.background2 = lerpColor(from.background2, to.background2, k);
    out.panel = lerpColor(from.panel, to.panel, k);
    out.panelStrong = lerpColor(from.panelStrong, to.panelStrong, k);
    out.border = lerpColor(from.border, to.border, k);
    out.text = lerpColor(from.text, to.text, k);
    out.textMuted = lerpColor(from.textMuted, to.textMuted, k);
    out.accent = lerpColor(from.accent, to.accent, k);
    out.accent2 = lerpColor(from.accent2, to.accent2, k);
    out.onAccent = lerpColor(from.onAccent, to.onAccent, k);
    out.glow1 = lerpColor(from.glow1, to.glow1, k);
    out.glow2 = lerpColor(from.glow2, to.glow2, k);
    out.danger = lerpColor(from.danger, to.danger, k);
    out.success = lerpColor(from.success, to.success, k);
    // The copy brought along the serial of one end although its colours now differ. A new one is
    // drawn even at t = 0 or 1.
    out.serial = takeSerial();
    return out;
}

// Leaves out serial on purpose: two palettes built separately with equal contents count as the
// same here. A field added to the palette has to be added here as well, or a difference in it goes
// unnoticed.
bool LumvanePalette::sameValues(const LumvanePalette& o) const {
    return id == o.id && name == o.name && subtitle == o.subtitle && isDark == o.isDark &&
           background == o.background && background2 == o.background2 && panel == o.panel &&
           panelStrong == o.panelStrong && border == o.border && text == o.text && textMuted == o.textMuted &&
           accent == o.accent && accent2 == o.accent2 && onAccent == o.onAccent && glow1 == o.glow1 &&
           glow2 == o.glow2 && danger == o.danger && success == o.success && animated == o.animated &&
           backdropStyle == o.backdropStyle && videoAsset == o.videoAsset && coverAsset == o.coverAsset;
}

QLinearGradient accentGradient(const LumvanePalette& palette, const QRectF& rect) {
    // Runs from the right edge to the left at one height, so accent is on the right and accent2 on
    // the left. The points are in the coordinates of rect, so a moved or resized rect needs a new
    // gradient.
    QLinearGradient g(QPointF(rect.right(), rect.center().y()), QPointF(rect.left(), rect.center().y()));
    g.setColorAt(0.0, palette.accent);
    g.setColorAt(1.0, palette.accent2);
    return g;
}

// Flattens the translucent panelStrong onto background2 and returns an opaque colour, for places
// where nothing may show through. In the official theme white at 31/255 lies over a green of 19,
// which gives 31 + 19 * 0.88, about 48.
QColor solidSurface(const LumvanePalette& palette) {
    const QColor over = palette.panelStrong;
    const QColor base = palette.background2;
    const double a = over.alphaF();
    // With nothing on top the result is the base itself. Returning here also keeps outA above
    // zero, which would otherwise be a division by zero when the base is fully transparent too.
    if (a <= 0.0) {
        QColor out = base;
        out.setAlphaF(1.0f);
        return out;
    }
    // The share of the base that still shows through the upper colour; with an opaque base, a and
    // b add up to 1.
    const double b = base.alphaF() * (1.0 - a);
    const double outA = a + b;
    // Dividing by the combined alpha turns the weighted sum back into a plain colour, so a
    // translucent base does not darken the result when the alpha is set to 1 below.
    auto comp = [&](double o, double s) { return clamp01((o * a + s * b) / outA); };
    return QColor::fromRgbF(float(comp(over.redF(), base.redF())), float(comp(over.greenF(), base.greenF())),
                            float(comp(over.blueF(), base.blueF())), 1.0f);
}

}  // namespace vell
