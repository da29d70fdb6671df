#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <utility>
#include <vector>

namespace vell {

// How much of each device pixel a glass panel's rounded outline covers (as an antialiased clip to
// it would), with the span of each row it covers whole, so only the pixels outside that span are
// cut by it.
struct OutlineCoverage {
    QImage alpha;                          // Format_Alpha8
    std::vector<std::pair<int, int>> whole;  // per row: the first and last fully covered pixel (first > last: none)
};

// The rounded rectangle of `size` logical pixels with corners of `radius`, at `dpr`, its top left
// corner `phase` device pixels into a picture of `pixels`.
OutlineCoverage outlineCoverage(const QSize& pixels, const QSizeF& size, double radius, double dpr, const QPointF& phase);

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

// Renders `look` into all of `face` (Format_ARGB32_Premultiplied, device pixels). The copy and the
// fill are composed on the copy's own pixels and the result stretched, which is exact to well
// within a level (the fill is linear and the copy is blurred far beyond a pixel) and writes each
// pixel of the picture once. The same as drawing the scaled copy and then the gradient over it,
// both as one layer clipped to the outline.
void composeGlassFace(QImage& face, const GlassFaceLook& look, const OutlineCoverage& outline);

}  // namespace vell
