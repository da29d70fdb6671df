#pragma once

#include "ui/style_basics.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <optional>

class QPainter;

namespace vell {

// One text style: family "Vazirmatn" with "VazirmatnLatin" as fallback, a size in logical
// pixels, a line height as a multiple of the size, a weight (100 to 900) and an optional color.
// The weight picks one of the bundled static faces; Qt 6.4 cannot set a variable font's axis.
struct TextStyle {
    double size = 14.0;
    double height = 1.55;
    double weight = 500.0;
    std::optional<QColor> color;
    bool italic = false;

    QFont font() const;
    double lineHeight() const { return size * height; }

    TextStyle withColor(const QColor& c) const;
    TextStyle withWeight(double w) const;
    TextStyle withSize(double s) const;
    TextStyle withHeight(double h) const;
    TextStyle withItalic(bool on = true) const;
};

// A style's shape for a cache key: its size, weight, slant and line height stand for its font
// (font() builds it from these), which is not built for a key. Not its colour.
QByteArray& operator<<(QByteArray& key, const TextStyle& style);

struct TextStyleOptions {
    std::optional<QColor> color = std::nullopt;
    std::optional<double> height = std::nullopt;
    std::optional<double> weight = std::nullopt;
    bool italic = false;
};

// The one factory of text styles: weight 500 and line height 1.55 unless given.
//   appTextStyle(14, {.color = palette.text, .weight = 700})
TextStyle appTextStyle(double size, const TextStyleOptions& options = {});

// A named text style of the screens' vocabulary: size, weight and line height, with its color
// as a palette role. It is a TextBlock::StyleFor as it stands (`new TextBlock(text, st::body)`);
// paint code calls it with the palette (`paintText(painter, r, text, st::caption(palette))`).
// A variant changes a field: `st::heading.withColor(&LumvanePalette::accent)`.
struct NamedTextStyle {
    double size = 13.5;
    double weight = 500;
    double height = 1.55;
    PaletteRole color = &LumvanePalette::text;
    double alpha = 1.0;  // multiplies the role's own alpha
    bool italic = false;

    TextStyle operator()(const LumvanePalette& palette) const;
    // Without a color: for measuring, or where the painter's pen gives it.
    TextStyle plain() const;

    NamedTextStyle withColor(PaletteRole role, double alpha = 1.0) const;
    NamedTextStyle withSize(double s) const;
    NamedTextStyle withWeight(double w) const;
    NamedTextStyle withHeight(double h) const;
    NamedTextStyle withItalic(bool on = true) const;
};

namespace st {

inline const NamedTextStyle titleLarge{18, 800};   // the title of a large dialog or a picker
inline const NamedTextStyle title{16, 800};        // dialog, panel and card titles
inline const NamedTextStyle heading{13, 800};      // section headings inside a dialog or panel
inline const NamedTextStyle label{13.5, 600};      // a row's name, a control's label
inline const NamedTextStyle body{13.5, 500};       // running text in `text`
// Explanations in dialogs and empty states: muted, with airy lines.
inline const NamedTextStyle prose{13.5, 500, 1.8, &LumvanePalette::textMuted};
inline const NamedTextStyle muted{13, 500, 1.55, &LumvanePalette::textMuted};          // secondary lines, hints
inline const NamedTextStyle caption{12.5, 500, 1.55, &LumvanePalette::textMuted};      // sub-lines, counters, statuses
inline const NamedTextStyle captionStrong{12.5, 700, 1.55, &LumvanePalette::textMuted};  // a small heading over a group
inline const NamedTextStyle fine{11.5, 500, 1.55, &LumvanePalette::textMuted};         // notes under a control
inline const NamedTextStyle error{12.5, 600, 1.6, &LumvanePalette::danger};            // inline error lines

}  // namespace st

// Registers the bundled faces and the fallback family and makes them the application's default
// font, so what Qt draws itself (tooltips, a plain widget) is in the app's fonts too. The entry
// point and the tests call it once after the QGuiApplication exists; later calls do nothing.
// False when a face failed to load.
bool registerAppFonts();

// How paintText lays a text out inside its rectangle.
struct TextLayoutOptions {
    // Horizontal alignment and vertical alignment of the block of lines. AlignLeading (= AlignLeft)
    // is the start edge, the right one in right to left; add Qt::AlignAbsolute for a fixed side.
    Qt::Alignment alignment = Qt::AlignLeading | Qt::AlignVCenter;
    bool wrap = false;   // wrap at the rectangle's width instead of one line
    bool elide = false;  // one line, cut with an ellipsis when too long
    int maxLines = 0;    // 0: no limit
    // LayoutDirectionAuto follows the application (right to left); typed numbers, addresses and
    // codes pass Qt::LeftToRight.
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

// Size of `text` in `style`, each line `style.lineHeight()` high, wrapped at `maxWidth`.
QSizeF measureText(const QString& text, const TextStyle& style,
                   double maxWidth = std::numeric_limits<double>::infinity());
// Paints `text` as plain text in `style` (its color, else the painter's pen color).
void paintText(QPainter& painter, const QRectF& rect, const QString& text, const TextStyle& style,
               const TextLayoutOptions& options = {});

}  // namespace vell
