#include "ui/glass_face.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace vell;

namespace {

// A small opaque copy whose colour changes from pixel to pixel in every channel, as a blurred
// backdrop does, brighter towards its right and bottom edges.
QImage smoothCopy(QSize size) {
    QImage copy(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int r = 20 + 200 * x / std::max(1, size.width() - 1);
            const int g = 40 + 160 * y / std::max(1, size.height() - 1);
            const int b = 128 + int(60 * std::sin(0.1 * x + 0.08 * y));
            copy.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return copy;
}

// The same look drawn with QPainter: the copy's part under the panel scaled over it and the
// gradient over that, as one layer, then drawn through an antialiased clip to the outline. (The
// layer's own edge pixels are whole or empty, without antialiasing.)
QImage painted(QSize pixels, const GlassFaceLook& look, double radius) {
    const QRectF box(QPointF(0, 0), look.size);
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter q(&layer);
        q.translate(look.phase);
        q.scale(look.dpr, look.dpr);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.drawImage(box, *look.blurred, QRectF(look.origin * look.scale, look.size * look.scale));
        QLinearGradient fill(box.topRight(), box.bottomLeft());
        fill.setColorAt(0, look.from);
        fill.setColorAt(1, look.to);
        q.fillRect(box, fill);
    }
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(look.phase);
    p.scale(look.dpr, look.dpr);
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);
    p.setClipPath(outline);
    p.resetTransform();
    p.drawImage(0, 0, layer);
    return out;
}

// The largest difference of a channel (alpha included) between two pictures, and where; only
// where `coverage` is full when `wholeOnly`.
std::pair<int, QPoint> largestDifference(const QImage& a, const QImage& b, const QImage& coverage, bool wholeOnly) {
    std::pair<int, QPoint> worst{0, {}};
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (wholeOnly && coverage.constScanLine(y)[x] != 255) continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                    std::abs(qAlpha(p) - qAlpha(q))});
            if (d > worst.first) worst = {d, QPoint(x, y)};
        }
    }
    return worst;
}

}  // namespace

// The composed face shows what painting the copy and the fill as one clipped layer shows, within
// three levels (the raster engine truncates its interpolation and its blends, reading up to a level
// lower at each, where the face rounds): at whole and half device pixels, at 1 and 1.5, with a faint and a dense fill, and
// for a panel at the backdrop's edge, where the copy's edge pixels repeat. At a fraction of a pixel
// the reference's straight edges are not antialiased: there only the pixels the outline covers
// whole are compared (the corners are, at whole pixels).
TEST(GlassFace, ShowsWhatDrawingTheCopyAndTheFillThroughTheOutlineShows) {
    const QImage copy = smoothCopy({137, 88});
    const double scale = 137.0 / 1180;
    struct Case {
        const char* name;
        double dpr;
        QPointF phase;
        QPointF origin;
        QSizeF size;
        QColor from, to;
    } cases[] = {
        {"dark fill at 1", 1.0, {0, 0}, {700, 60}, {440, 600}, QColor(255, 255, 255, 0x20), QColor(255, 255, 255, 0x14)},
        {"dark fill at 1.5, half pixels", 1.5, {0.5, 0.5}, {87.3, 121.6}, {520, 151}, QColor(255, 255, 255, 0x10),
         QColor(255, 255, 255, 0x0a)},
        {"dense light fill at 1.5", 1.5, {0.25, 0.75}, {300, 200}, {300, 200}, QColor(255, 255, 255, 0xb8), QColor(255, 255, 255, 0x72)},
        {"at the backdrop's top left edge", 1.0, {0, 0}, {0, 0}, {200, 160}, QColor(200, 240, 255, 0x26), QColor(200, 240, 255, 0x17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize pixels(int(std::ceil(c.size.width() * c.dpr)) + 2, int(std::ceil(c.size.height() * c.dpr)) + 2);
        const GlassFaceLook look{&copy, scale, c.origin, c.size, c.dpr, c.phase, c.from, c.to};
        const OutlineCoverage outline = outlineCoverage(pixels, c.size, 26, c.dpr, c.phase);
        QImage face(pixels, QImage::Format_ARGB32_Premultiplied);
        face.fill(Qt::red);  // every pixel is written
        GlassFace prepared;
        prepared.prepare(look, pixels);
        ASSERT_TRUE(prepared.isReady());
        prepared.paint(face, QPoint(0, 0), face.rect(), outline, {}, false);
        const bool whole = c.phase == QPointF(0, 0);
        const auto [most, at] = largestDifference(face, painted(pixels, look, 26), outline.alpha, !whole);
        EXPECT_LE(most, 3) << "at " << at.x() << "," << at.y();
        // Inside the outline it is opaque, outside it nothing.
        EXPECT_EQ(qAlpha(face.pixel(pixels.width() / 2, pixels.height() / 2)), 255);
        EXPECT_EQ(face.pixel(0, 0), 0u);
    }
}

// Where the outline covers a pixel whole is where its mask is full, row by row; the corners' rows
// are cut at both ends and a row outside the outline has no whole span.
TEST(GlassFace, OutlineCoverageKnowsWhereEachRowIsWhole) {
    const OutlineCoverage outline = outlineCoverage({63, 43}, QSizeF(40, 27), 10, 1.5, QPointF(0.5, 0.5));
    for (int y = 0; y < 43; ++y) {
        const auto [first, last] = outline.whole[size_t(y)];
        const uchar* row = outline.alpha.constScanLine(y);
        for (int x = 0; x < 63; ++x) {
            const bool inSpan = first <= last && x >= first && x <= last;
            if (inSpan) {
                EXPECT_EQ(row[x], 255) << x << "," << y;
            }
            if (x < first || x > last) {
                EXPECT_LT(row[x], 255) << x << "," << y;
            }
        }
    }
    EXPECT_GT(outline.whole[0].first, outline.whole[0].second) << "the first row is only partly covered";
    EXPECT_GT(outline.whole[21].second - outline.whole[21].first, outline.whole[3].second - outline.whole[3].first)
        << "a middle row is wider than a corner's";
}
