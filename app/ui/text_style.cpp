/*
 * Turns text styles into fonts and uses them to measure, shape and paint plain text. A
 * NamedTextStyle resolves against a palette into a TextStyle, whose font() feeds measureText, for
 * sizes, and layOutText, for a shaped layout with its origin; paintLaidOutText draws that layout,
 * and paintText does both in one call. registerAppFonts has to run first, since measureText keeps
 * its sizes and would go on returning those taken with a substitute font.
 */
#include "ui/text_style.h"

#include "ui/laid_out_text.h"
#include "ui/mirror.h"
#include "ui/pixel_cache.h"

#include <QApplication>
#include <QCache>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

const QString primaryFamily = QStringLiteral("Vazirmatn");
const QString latinFamily = QStringLiteral("VazirmatnLatin");
// Emoji draw in colour: ahead of the system's own fallback, which would take a monochrome face.
const QString emojiFamily = QStringLiteral("Noto Color Emoji");

// Logical pixels to points at Qt's logical 96 dpi, so fractional sizes (12.5, 16.8) survive.
constexpr double pointsPerPixel = 72.0 / 96.0;

Qt::LayoutDirection resolve(Qt::LayoutDirection dir) {
    return dir == Qt::LayoutDirectionAuto ? QGuiApplication::layoutDirection() : dir;
}

}  // namespace

QFont TextStyle::font() const {
    QFont f(primaryFamily);
    f.setFamilies({primaryFamily, latinFamily, emojiFamily});
    // 12.5 px becomes 12.5 * 0.75 = 9.375 pt. The floor of 1 pt keeps a zero or negative size from
    // reaching Qt, which rejects it.
    f.setPointSizeF(std::max(1.0, size * pointsPerPixel));
    f.setWeight(QFont::Weight(std::clamp(int(std::lround(weight)), 100, 900)));
    f.setStyleStrategy(QFont::PreferAntialias);
    // The bundled faces have no italic: Qt slants the upright one.
    f.setItalic(italic);
    return f;
}

TextStyle TextStyle::withColor(const QColor& c) const {
    TextStyle s = *this;
    s.color = c;
    return s;
}
TextStyle TextStyle::withWeight(double w) const {
    TextStyle s = *this;
    s.weight = w;
    return s;
}
// Height is a multiple of the size, so the line height follows: from 14 to 20 at 1.55 it goes from
// 21.7 to 31.
TextStyle TextStyle::withSize(double v) const {
    TextStyle s = *this;
    s.size = v;
    return s;
}
TextStyle TextStyle::withHeight(double h) const {
    TextStyle s = *this;
    s.height = h;
    return s;
}
TextStyle TextStyle::withItalic(bool on) const {
    TextStyle s = *this;
    s.italic = on;
    return s;
}

TextStyle appTextStyle(double size, const TextStyleOptions& options) {
    TextStyle s;
    s.size = size;
    s.height = options.height.value_or(1.55);
    s.weight = options.weight.value_or(500.0);
    s.color = options.color;
    s.italic = options.italic;
    return s;
}

TextStyle NamedTextStyle::operator()(const LumvanePalette& palette) const {
    return appTextStyle(size, {.color = scaleAlpha(palette.*color, alpha), .height = height, .weight = weight, .italic = italic});
}

// Leaves color empty, which makes paintLaidOutText keep the painter's pen.
TextStyle NamedTextStyle::plain() const {
    return appTextStyle(size, {.height = height, .weight = weight, .italic = italic});
}

// Sets both fields: an alpha from an earlier call is replaced, with 1.0 when none is passed.
NamedTextStyle NamedTextStyle::withColor(PaletteRole role, double a) const {
    NamedTextStyle s = *this;
    s.color = role;
    s.alpha = a;
    return s;
}
NamedTextStyle NamedTextStyle::withSize(double v) const {
    NamedTextStyle s = *this;
    s.size = v;
    return s;
}
NamedTextStyle NamedTextStyle::withWeight(double w) const {
    NamedTextStyle s = *this;
    s.weight = w;
    return s;
}
NamedTextStyle NamedTextStyle::withHeight(double h) const {
    NamedTextStyle s = *this;
    s.height = h;
    return s;
}
NamedTextStyle NamedTextStyle::withItalic(bool on) const {
    NamedTextStyle s = *this;
    s.italic = on;
    return s;
}

bool registerAppFonts() {
    // -1 is not yet run, 0 a face failed, 1 all loaded. The outcome is kept, so a failed load is
    // not tried again.
    static int result = -1;
    if (result >= 0) return result == 1;
    bool ok = true;
    for (const char* face : {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"}) {
        const QString path = QStringLiteral(":/fonts/Vazirmatn-%1.ttf").arg(QLatin1String(face));
        if (QFontDatabase::addApplicationFont(path) < 0) ok = false;
    }
    // The bundled faces carry their own Latin glyphs; the fallback family resolves to them.
    QFont::insertSubstitution(latinFamily, primaryFamily);
    // The widgets' own class fonts (a tooltip's) go too: QApplication::setFont clears them.
    if (ok && qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setFont(appTextStyle(13).font());
    result = ok ? 1 : 0;
    return ok;
}

QByteArray& operator<<(QByteArray& key, const TextStyle& style) {
    return key << style.size << style.weight << double(style.italic) << style.lineHeight();
}

QSizeF measureText(const QString& text, const TextStyle& style, double maxWidth) {
    // Kept: painted rows measure their texts on every paint, and over a moving backdrop that is
    // every frame. The fonts are set once, at the start.
    static QCache<QByteArray, QSizeF> measured(4096);
    QByteArray key = text.toUtf8();
    key += ';';
    key << style << maxWidth;
    if (const QSizeF* kept = measured.object(key)) return *kept;
    QTextLayout layout(text, style.font());
    QTextOption option;
    // An infinite width means no wrapping; the lines then get 1e7, a finite width far beyond
    // ordinary text.
    option.setWrapMode(std::isfinite(maxWidth) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double width = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::isfinite(maxWidth) ? maxWidth : 1e7);
        width = std::max(width, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    // Rounded up so that a box of this width still holds the line: 40.2 gives 41. Empty text still
    // takes one line's height, 20.15 for 13 px at 1.55.
    const QSizeF size(std::ceil(width), std::max(1, lines) * style.lineHeight());
    // The cache owns the new object and may drop entries to make room, so the local copy is
    // returned.
    measured.insert(key, new QSizeF(size));
    return size;
}

LaidOutText layOutText(const QRectF& rect, const QString& text, const TextStyle& style, const TextLayoutOptions& options) {
    const QFont font = style.font();
    const Qt::LayoutDirection dir = resolve(options.direction);
    // elide wins over wrap: the text is cut to the rectangle's width first and then set as one
    // line.
    const bool oneLine = !options.wrap || options.elide;
    QString shown = text;
    if (options.elide) shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());

    auto layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
    option.setTextDirection(dir);
    // QTextLayout treats AlignLeft as absolute; start and end are resolved here, once.
    option.setAlignment(visualAlignment(options.alignment, dir) & Qt::AlignHorizontal_Mask);
    option.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);

    const double lineHeight = style.lineHeight();
    layout->beginLayout();
    int count = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(rect.width());
        // Each line box is lineHeight high with its glyphs centred in it.
        const double glyphs = line.ascent() + line.descent();
        // With a line height of 20 and glyphs 16 high the third line sits at 2 * 20 + 2 = 42.
        // Glyphs taller than the box get a negative offset and spill evenly above and below.
        line.setPosition(QPointF(0, count * lineHeight + (lineHeight - glyphs) / 2.0));
        ++count;
        // Leaves before another line is created; text past the limit is dropped without an
        // ellipsis.
        if (options.maxLines > 0 && count >= options.maxLines) break;
    }
    layout->endLayout();

    const double total = count * lineHeight;
    double top = rect.top();
    // Lines are placed from 0, so only the origin moves the block: 20 high in a 48 high rectangle
    // starts 14 down. A block taller than the rectangle overhangs equally on both sides.
    if (options.alignment & Qt::AlignVCenter) top = rect.top() + (rect.height() - total) / 2.0;
    else if (options.alignment & Qt::AlignBottom) top = rect.bottom() - total;
    return {std::move(layout), QPointF(rect.left(), top)};
}

// Draws nothing without a layout. With no color the painter's current pen is used, and save and
// restore keep a given color from leaking into later drawing.
void paintLaidOutText(QPainter& painter, const LaidOutText& text, const std::optional<QColor>& color) {
    if (!text.layout) return;
    painter.save();
    if (color) painter.setPen(*color);
    text.layout->draw(&painter, text.origin);
    painter.restore();
}

// Shapes the text anew on each call; a caller that repaints unchanged text can keep the result of
// layOutText instead.
void paintText(QPainter& painter, const QRectF& rect, const QString& text, const TextStyle& style,
               const TextLayoutOptions& options) {
    paintLaidOutText(painter, layOutText(rect, text, style, options), style.color);
}

}  // namespace vell
