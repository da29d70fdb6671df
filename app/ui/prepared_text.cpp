/*
 * Turns laid-out text into compact glyph numbers that can be painted again without shaping.
 * prepareText lays out a string and passes the layout to fromLayout, whose _add packs each glyph
 * run into _data, or keeps it whole in _wide when its numbers do not fit. append merges another
 * text by copying both arrays and shifting its runs' start indexes, and draw rebuilds Qt glyph
 * runs from the packed numbers. Packed runs name their font by index into one table shared by the
 * whole process.
 */
#include "ui/prepared_text.h"

#include "ui/mirror.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QList>
#include <QTextOption>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace vell {

namespace {

// The fonts of every prepared text, shared: a run keeps a small index instead of a QRawFont.
// They are few (the bundled faces at the sizes the screens use, and the emoji fallback).
std::vector<QRawFont>& fontTable() {
    static std::vector<QRawFont> fonts;
    return fonts;
}

// Searches the table linearly and appends a font it has not seen. Entries are never removed or
// reordered, because runs made earlier hold these indexes. Once the table has 65535 entries a new
// font gets -1, so a returned index fits the 16 bits of Run::font.
int fontIndex(const QRawFont& font) {
    std::vector<QRawFont>& fonts = fontTable();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] == font) return int(i);
    }
    if (fonts.size() >= std::numeric_limits<std::uint16_t>::max()) return -1;
    fonts.push_back(font);
    return int(fonts.size() - 1);
}

// Layout positions are 1/64 px fixed-point values, so these round trips are exact.
long sixtyFourths(double v) { return std::lround(v * 64.0); }

}  // namespace

PreparedText PreparedText::fromLayout(const QTextLayout& layout) {
    const Span all{0, int(layout.text().size()), 0};
    return fromLayout(layout, std::span(&all, 1));
}

PreparedText PreparedText::fromLayout(const QTextLayout& layout, std::span<const Span> spans) {
    PreparedText text;
    for (const Span& span : spans) {
        // Qt reads a negative length as the whole text, so such a span must not reach glyphRuns.
        if (span.length <= 0) continue;
        for (const QGlyphRun& run : layout.glyphRuns(span.from, span.length)) text._add(run, span.colour);
    }
    text._runs.shrink_to_fit();
    text._data.shrink_to_fit();
    return text;
}

// Packs one glyph run, or keeps it whole when a check fails. The first loop only tests, so nothing
// is written to _data until the run is known to fit.
void PreparedText::_add(const QGlyphRun& glyphRun, std::uint8_t colour) {
    const QList<quint32> indexes = glyphRun.glyphIndexes();
    const QList<QPointF> positions = glyphRun.positions();
    const qsizetype count = std::min(indexes.size(), positions.size());
    if (count == 0) return;
    Run run;
    run.colour = colour;
    run.x = float(positions[0].x());
    run.y = float(positions[0].y());
    const int font = fontIndex(glyphRun.rawFont());
    // The first position must survive the conversion to float unchanged, which multiples of 1/64
    // px do up to 262144 px. A font index of -1 also sends the run to _wide.
    bool fits = font >= 0 && count <= std::numeric_limits<std::uint16_t>::max() &&
                double(run.x) == positions[0].x() && double(run.y) == positions[0].y();
    bool offsets = false;
    for (qsizetype i = 0; fits && i < count; ++i) {
        if (indexes[i] > std::numeric_limits<std::uint16_t>::max()) fits = false;
        // Steps are differences of rounded positions, so summing them in draw adds up no rounding
        // error. Glyphs at x 10 and 18.5 give 1184 - 640 = 544. The largest step that fits is
        // 32767, just under 512 px.
        const long step = i == 0 ? 0 : sixtyFourths(positions[i].x()) - sixtyFourths(positions[i - 1].x());
        const long dy = sixtyFourths(positions[i].y()) - sixtyFourths(positions[0].y());
        if (step < std::numeric_limits<std::int16_t>::min() || step > std::numeric_limits<std::int16_t>::max() ||
            dy < std::numeric_limits<std::int16_t>::min() || dy > std::numeric_limits<std::int16_t>::max()) {
            fits = false;
        }
        if (dy != 0) offsets = true;
    }
    if (!fits) {
        // Kept as Qt gave it: larger, still never shaped again.
        run.wide = true;
        run.first = std::uint32_t(_wide.size());
        // draw does not read the count of a wide run; here it only feeds glyphCount, capped at
        // 65535.
        run.count = std::uint16_t(std::min<qsizetype>(count, std::numeric_limits<std::uint16_t>::max()));
        _wide.push_back(glyphRun);
        _runs.push_back(run);
        return;
    }
    run.font = std::uint16_t(font);
    run.count = std::uint16_t(count);
    run.hasOffsets = offsets;
    run.first = std::uint32_t(_data.size());
    // The blocks must keep the order draw reads them in. Three glyphs with first = 6 have indexes
    // at 6 to 8, steps at 9 to 11 and, if present, offsets at 12 to 14.
    for (qsizetype i = 0; i < count; ++i) _data.push_back(std::uint16_t(indexes[i]));
    for (qsizetype i = 0; i < count; ++i) {
        const long step = i == 0 ? 0 : sixtyFourths(positions[i].x()) - sixtyFourths(positions[i - 1].x());
        _data.push_back(std::uint16_t(std::int16_t(step)));
    }
    if (offsets) {
        for (qsizetype i = 0; i < count; ++i) {
            const long dy = sixtyFourths(positions[i].y()) - sixtyFourths(positions[0].y());
            _data.push_back(std::uint16_t(std::int16_t(dy)));
        }
    }
    _runs.push_back(run);
}

void PreparedText::append(const PreparedText& other, std::uint8_t group, std::optional<std::uint8_t> colour) {
    // The sizes before the copy are where the added numbers will begin. With 8 values already in
    // _data, a packed run whose first was 3 moves to 11; wide runs point into _wide and need its
    // base instead.
    const auto dataBase = std::uint32_t(_data.size());
    const auto wideBase = std::uint32_t(_wide.size());
    _data.insert(_data.end(), other._data.begin(), other._data.end());
    _wide.insert(_wide.end(), other._wide.begin(), other._wide.end());
    for (Run run : other._runs) {
        run.group = group;
        if (colour) run.colour = *colour;
        run.first += run.wide ? wideBase : dataBase;
        _runs.push_back(run);
    }
    _runs.shrink_to_fit();
    _data.shrink_to_fit();
}

void PreparedText::draw(QPainter& painter, std::span<const QPointF> origins, std::span<const QColor> colours) const {
    if (_runs.empty() || colours.empty()) return;
    const std::vector<QRawFont>& fonts = fontTable();
    const QPen pen = painter.pen();
    // No slot is -1, so the first run drawn sets the pen; later runs change it only when their
    // slot differs.
    int lastColour = -1;
    for (const Run& run : _runs) {
        if (run.group >= origins.size()) continue;
        const QPointF at = origins[run.group];
        // With two colours, a run in slot 5 is drawn in slot 1. The early return for empty colours
        // keeps this from becoming -1.
        const int slot = std::min<int>(run.colour, int(colours.size()) - 1);
        if (slot != lastColour) {
            painter.setPen(colours[std::size_t(slot)]);
            lastColour = slot;
        }
        if (run.wide) {
            painter.drawGlyphRun(at, _wide[run.first]);
            continue;
        }
        QList<quint32> indexes(run.count);
        QList<QPointF> positions(run.count);
        const std::uint16_t* glyphs = _data.data() + run.first;
        const std::uint16_t* steps = glyphs + run.count;
        const std::uint16_t* offsets = run.hasOffsets ? steps + run.count : nullptr;
        // x is a running sum whose first step is 0, so the first glyph lands on run.x. The y
        // offsets are relative to the first glyph and are not summed.
        long x = sixtyFourths(run.x);
        const long y = sixtyFourths(run.y);
        for (int i = 0; i < run.count; ++i) {
            // The cast restores the sign: a stored 65472 is -64, one pixel to the left.
            x += std::int16_t(steps[i]);
            indexes[i] = glyphs[i];
            positions[i] = QPointF(double(x) / 64.0, double(y + (offsets ? std::int16_t(offsets[i]) : 0)) / 64.0);
        }
        QGlyphRun glyphRun;
        glyphRun.setRawFont(fonts[run.font]);
        glyphRun.setGlyphIndexes(indexes);
        glyphRun.setPositions(positions);
        painter.drawGlyphRun(at, glyphRun);
    }
    painter.setPen(pen);
}

int PreparedText::glyphCount() const {
    int count = 0;
    for (const Run& run : _runs) count += run.count;
    return count;
}

// Wide runs add an index and a position per glyph on top of the vectors' capacity. The shared font
// table is not counted.
std::size_t PreparedText::heapBytes() const {
    std::size_t bytes = _runs.capacity() * sizeof(Run) + _data.capacity() * sizeof(std::uint16_t) +
                        _wide.capacity() * sizeof(QGlyphRun);
    for (const QGlyphRun& run : _wide) bytes += std::size_t(run.glyphIndexes().size()) * (sizeof(quint32) + sizeof(QPointF));
    return bytes;
}

PreparedText prepareText(const QString& text, const TextStyle& style, QSizeF size, const TextLayoutOptions& options) {
    // The same layout as paintText, kept instead of drawn.
    const QFont font = style.font();
    const Qt::LayoutDirection dir =
        options.direction == Qt::LayoutDirectionAuto ? QGuiApplication::layoutDirection() : options.direction;
    // Eliding wins over wrapping: an elided text was already cut to the width, so it must not
    // break again.
    const bool oneLine = !options.wrap || options.elide;
    const QString shown = options.elide ? QFontMetricsF(font).elidedText(text, Qt::ElideRight, size.width()) : text;

    QTextLayout layout(shown, font);
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(dir);
    // Qt gets only the horizontal part; the vertical part is applied through top below.
    option.setAlignment(visualAlignment(options.alignment, dir) & Qt::AlignHorizontal_Mask);
    option.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    const double lineHeight = style.lineHeight();
    std::vector<double> tops;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(size.width());
        // Centres the line's own height in the style's line height. With a line height of 20 and
        // ascent plus descent of 16, the first two tops are 2 and 22.
        tops.push_back(double(tops.size()) * lineHeight + (lineHeight - (line.ascent() + line.descent())) / 2.0);
        if (options.maxLines > 0 && int(tops.size()) >= options.maxLines) break;
    }
    layout.endLayout();

    // The block's height is known only once the lines exist, so they are placed in a second pass.
    // Two lines of 20 centred in a height of 60 give top = 10.
    const double total = double(tops.size()) * lineHeight;
    double top = 0;
    if (options.alignment & Qt::AlignVCenter) top = (size.height() - total) / 2.0;
    else if (options.alignment & Qt::AlignBottom) top = size.height() - total;
    for (int i = 0; i < int(tops.size()); ++i) {
        QTextLine line = layout.lineAt(i);
        // Only y changes here. This must come before fromLayout, which reads the glyph positions.
        line.setPosition(QPointF(line.position().x(), top + tops[std::size_t(i)]));
    }
    // Lines past maxLines were never made; their characters have no glyphs to keep.
    const int kept = tops.empty() ? 0 : layout.lineAt(int(tops.size()) - 1).textStart() +
                                            layout.lineAt(int(tops.size()) - 1).textLength();
    const PreparedText::Span all{0, kept, 0};
    return PreparedText::fromLayout(layout, std::span(&all, 1));
}

}  // namespace vell
