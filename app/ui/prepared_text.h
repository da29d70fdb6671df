#pragma once

#include "ui/text_style.h"

#include <QColor>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace vell {

// Text shaped once and kept as compact glyph runs, so painting it never shapes again: a font
// index, a colour slot and, per glyph, its 16-bit index and its advance from the previous glyph
// in 1/64 px (a vertical offset only where the shaper gave one). About 4 bytes a glyph, where a
// kept QTextLayout drops its glyphs after the layout and shapes again on every draw.
class PreparedText {
public:
    // A range of characters and the colour slot its glyphs take when drawn.
    struct Span {
        int from = 0;
        int length = 0;
        std::uint8_t colour = 0;
    };

    PreparedText() = default;
    // The glyphs of a laid-out layout, each span's in its colour slot; characters outside every
    // span are dropped. The layout's lines must be placed already; enable its cache before laying
    // it out (QTextLayout::setCacheEnabled) so its glyphs are not shaped twice.
    static PreparedText fromLayout(const QTextLayout& layout, std::span<const Span> spans);
    // One span over the whole text, slot 0.
    static PreparedText fromLayout(const QTextLayout& layout);

    // Adds `other`'s glyphs as group `group` (each group is drawn at its own origin), in the colour
    // slot `colour` when given, else in their own slots. One text can so hold a row's every line.
    void append(const PreparedText& other, std::uint8_t group, std::optional<std::uint8_t> colour = std::nullopt);

    // Draws the glyphs with their top-left layout origin at `at`; slot i takes colours[i] (the
    // last colour for slots past the end).
    void draw(QPainter& painter, QPointF at, std::span<const QColor> colours) const {
        draw(painter, std::span(&at, 1), colours);
    }
    void draw(QPainter& painter, QPointF at, const QColor& colour) const { draw(painter, at, std::span(&colour, 1)); }
    // Group g drawn at origins[g]; groups without an origin are not drawn.
    void draw(QPainter& painter, std::span<const QPointF> origins, std::span<const QColor> colours) const;

    bool isEmpty() const { return _runs.empty(); }
    int glyphCount() const;
    // The heap this text holds (runs and glyph data), for budgets.
    std::size_t heapBytes() const;

private:
    struct Run {
        std::uint32_t first = 0;      // into _data: indexes, then x steps, then y offsets if any;
                                      // for a wide run, into _wide
        std::uint16_t count = 0;
        std::uint16_t font = 0;       // into the shared font table
        std::uint8_t colour = 0;
        std::uint8_t group = 0;
        bool hasOffsets = false;      // y offsets follow the x steps
        bool wide = false;            // does not fit 16 bits: kept whole as Qt gave it
        float x = 0;                  // the first glyph's position
        float y = 0;
    };
    void _add(const QGlyphRun& run, std::uint8_t colour);

    std::vector<Run> _runs;
    std::vector<std::uint16_t> _data;
    std::vector<QGlyphRun> _wide;
};

// `text` laid out as paintText lays it out in `rect`, prepared: draw it at rect.topLeft() and it
// paints the same glyphs at the same places, without shaping. Keep it while the text, the style,
// the rectangle's size and the direction stay the same.
PreparedText prepareText(const QString& text, const TextStyle& style, QSizeF size,
                         const TextLayoutOptions& options = {});

}  // namespace vell
