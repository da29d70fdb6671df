#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSizeF>

#include <array>
#include <utility>
#include <vector>

class QPainter;

namespace vell {

// A glass panel's fill over `box`: the diagonal gradient from `from` at its top right corner to
// `to` at its bottom left.
QLinearGradient glassFill(const QRectF& box, const QColor& from, const QColor& to);
// A glass panel's border of `width` inside the rounded outline of `box` with corners of `radius`.
void strokeGlassBorder(QPainter& painter, const QRectF& box, double radius, const QColor& color, double width);
// The face of glass without the blur, the same wherever it sits: its fill within the rounded
// outline (antialiased), then its border.
void paintPlainGlassFace(QPainter& painter, const QRectF& box, double radius, const QColor& from, const QColor& to,
                         const QColor& border, double borderWidth);

// How much of each device pixel a glass panel's rounded outline covers (as an antialiased clip to
// it would), with the span of each row it covers whole, so only the pixels outside that span are
// cut by it.
struct OutlineCoverage {
    QImage alpha;                            // Format_Alpha8
    std::vector<std::pair<int, int>> whole;  // per row: the first and last fully covered pixel (first > last: none)
};

// The rounded rectangle of `size` logical pixels with corners of `radius`, at `dpr`, its top left
// corner `phase` device pixels into a picture of `pixels`.
OutlineCoverage outlineCoverage(const QSize& pixels, const QSizeF& size, double radius, double dpr, const QPointF& phase);

// A glass panel's border over its face: the picture (premultiplied, the face's pixels) and, per
// row, where it has pixels: a span in the left half and one in the right (first > last: none).
struct OutlineBorder {
    QImage picture;
    std::vector<std::array<int, 4>> spans;
};
OutlineBorder outlineBorder(QImage picture);

// What a glass panel shows over a backdrop, in device pixels: the backdrop's blurred copy under it,
// scaled up bilinearly, the fill's linear gradient laid over it, cut to the panel's outline.
struct GlassFaceLook {
    const QImage* blurred = nullptr;  // opaque, premultiplied: the backdrop's blurred copy
    double scale = 1;                 // the copy's pixels per logical pixel of the backdrop
    QPointF origin;                   // the panel's top left corner over the backdrop, logical pixels
    QSizeF size;                      // the panel's size, logical pixels
    double dpr = 1;
    QPointF phase;                    // the panel's corner within the picture's first device pixel
    QColor from, to;                  // the fill at the top right and at the bottom left corner
};

// A look made ready to write: the copy and the fill composed on the copy's own pixels, which are
// then stretched bilinearly over the device pixels. That is exact to well within a level (the fill
// is linear and the copy is blurred far beyond a pixel), writes each pixel once, and costs little
// enough per pixel that a repaint writes what it reaches straight into the window's pixels. The
// same as drawing the scaled copy and the gradient over it as one layer clipped to the outline.
class GlassFace {
public:
    // For a picture of `pixels` (the face's device pixels; its (0, 0) the picture's top left).
    void prepare(const GlassFaceLook& look, QSize pixels);
    bool isReady() const { return _ready; }
    QSize pixels() const { return _pixels; }

    // Writes the rectangle `part` of the picture (its pixels) into `target` with the picture's
    // (0, 0) at `at`, cut to `outline`, `border` laid over it: over what `target` holds where the
    // outline covers a pixel in part (`over`), or alone, transparent outside it. `target`:
    // Format_ARGB32_Premultiplied or Format_RGB32 (opaque).
    void paint(QImage& target, QPoint at, const QRect& part, const OutlineCoverage& outline, const OutlineBorder& border,
               bool over) const;

private:
    bool _ready = false;
    QSize _pixels;
    int _columns = 0;  // grid columns
    int _rows = 0;
    int _firstRow = 0;  // the grid's first row and column in the copy
    int _firstColumn = 0;
    double _step = 1;  // copy pixels per device pixel
    double _startX = 0, _startY = 0;  // where device pixel 0's centre samples the copy
    std::vector<quint16> _grid;  // the composed look at the copy's pixel centres: 4 channels, 256ths of a level
    struct Run {
        int start, end, column, at;  // pixels [start, end) between grid columns column and column + 1, at 256ths there
    };
    std::vector<Run> _runs;  // along a row, the same on every row
};

}  // namespace vell
