/*
 * Paints soft shadows and glows by blurring a white rounded shape, tinting it and stretching it
 * over the target. paintBoxShadow and paintGlow reduce their input to paintBlurredRoundedRect,
 * which gets a mask from blurredRoundedMask and colours it; blurImage does the blur as three pairs
 * of box passes. Masks and tinted masks are kept in two static caches shared by all callers,
 * without a lock, so painting through here belongs on one thread. Mask and painter must agree on
 * maskPadding, or the shadow would be misplaced.
 */
#include "ui/shadows.h"

#include "ui/vector_registers.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vell {

namespace {

// Masks are blurred at no more than this sigma in pixels; larger blurs are made smaller first.
constexpr double maxWorkingSigma = 6.0;

}  // namespace

// Widths of three box blurs approximating a Gaussian of `sigma`.
std::array<int, 3> blurBoxSizes(double sigma) {
    // For sigma 6 the ideal width is the root of 145, about 12.04. That floors to 12 and drops to
    // the odd 11, with 13 as the upper size; m is 1.5, rounded to 2, so the passes are 11, 11 and
    // 13 wide.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    // Widths must be odd so that a window has a centre pixel and does not shift the picture.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? lower : upper;
    return sizes;
}

namespace {

// One box pass over 4-byte pixels, all channels; what lies beyond the edges counts as
// transparent. Rows are read in order in both directions (a column pass keeps one running sum
// per column), which keeps a frame-sized blur within a millisecond or two. Each average is the sum
// times the window's inverse, rounded: with an odd window no sum lies half way between two levels,
// so a float's error never turns it.
void boxPass(const uchar* src, uchar* dst, int width, int height, qsizetype stride, int radius, bool horizontal) {
    // The divisor stays the full window even at the edges, where fewer pixels are summed; this is
    // what makes the outside count as transparent.
    const int window = 2 * radius + 1;
#if defined(__SSE2__)
    const __m128 inverse = _mm_set1_ps(1.0f / float(window));
    const __m128i zero = _mm_setzero_si128();
    // Four 32-bit sums to four bytes of one pixel.
    auto average = [&](__m128i sum) {
        // Converts to the nearest integer. An average lies between 0 and 255, so the saturating
        // packs only narrow it and never clip.
        const __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), inverse));
        return _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
    };
    auto pixel = [&](const uchar* p) {
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(p)), zero), zero);
    };
    if (horizontal) {
        for (int line = 0; line < height; ++line) {
            const uchar* s = src + line * stride;
            uchar* d = dst + line * stride;
            __m128i sum = zero;
            // The window of pixel 0 reaches from -radius to radius; only the part inside the line
            // is summed.
            for (int i = 0; i <= radius && i < width; ++i) sum = _mm_add_epi32(sum, pixel(s + i * 4));
            for (int i = 0; i < width; ++i) {
                *reinterpret_cast<int*>(d + i * 4) = _mm_cvtsi128_si32(average(sum));
                // After pixel i is written the window slides by one: with radius 5 at i = 10,
                // pixel 16 enters and pixel 5 leaves. The leaving pixel is read again from src, so
                // src and dst must be different buffers.
                const int add = i + radius + 1, sub = i - radius;
                if (add < width) sum = _mm_add_epi32(sum, pixel(s + add * 4));
                if (sub >= 0) sum = _mm_sub_epi32(sum, pixel(s + sub * 4));
            }
        }
        return;
    }
    const int values = width * 4;
    // Sixteen bytes (four pixels) at a time, the sums of each column kept between the rows.
    const int whole = values / 16 * 16;
    // One running sum per byte of a row. Bytes that do not fill a block of sixteen go to `rest`: a
    // width of 10 is 40 bytes, 32 in blocks and 8 here.
    std::vector<qint32> sums(size_t(whole), 0);
    std::vector<int> rest(size_t(values - whole), 0);
    auto widen = [&](const uchar* p, __m128i* out) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        // The four outputs hold bytes 0 to 3, 4 to 7, 8 to 11 and 12 to 15; the packing further
        // down relies on this order.
        out[0] = _mm_unpacklo_epi16(lo, zero);
        out[1] = _mm_unpackhi_epi16(lo, zero);
        out[2] = _mm_unpacklo_epi16(hi, zero);
        out[3] = _mm_unpackhi_epi16(hi, zero);
    };
    auto addRow = [&](const uchar* row, bool plus) {
        for (int k = 0; k < whole; k += 16) {
            __m128i v[4];
            widen(row + k, v);
            auto* s = reinterpret_cast<__m128i*>(&sums[size_t(k)]);
            for (int q = 0; q < 4; ++q) {
                const __m128i kept = _mm_loadu_si128(s + q);
                _mm_storeu_si128(s + q, plus ? _mm_add_epi32(kept, v[q]) : _mm_sub_epi32(kept, v[q]));
            }
        }
        for (int k = whole; k < values; ++k) rest[size_t(k - whole)] += plus ? row[k] : -int(row[k]);
    };
    // Fills the sums with the rows that row 0 can see; the rows above the image add nothing.
    for (int y = 0; y <= radius && y < height; ++y) addRow(src + y * stride, true);
    const float scalarInverse = 1.0f / float(window);
    for (int y = 0; y < height; ++y) {
        uchar* d = dst + y * stride;
        for (int k = 0; k < whole; k += 16) {
            const auto* s = reinterpret_cast<const __m128i*>(&sums[size_t(k)]);
            auto level = [&](int q) { return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(s + q)), inverse)); };
            const __m128i lo = _mm_packs_epi32(level(0), level(1)), hi = _mm_packs_epi32(level(2), level(3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_packus_epi16(lo, hi));
        }
        for (int k = whole; k < values; ++k) d[k] = uchar(std::lround(float(rest[size_t(k - whole)]) * scalarInverse));
        // The same slide as in the row pass, by whole rows, and only after row y has been written.
        if (y + radius + 1 < height) addRow(src + (y + radius + 1) * stride, true);
        if (y - radius >= 0) addRow(src + (y - radius) * stride, false);
    }
#else
    // The inverse as a fixed-point number with 24 fraction bits, and half a unit added before the
    // shift to round. For window 11 it is 1525201; a full sum of 2805 then gives 255, so solid
    // areas stay solid.
    const quint64 inverse = ((quint64(1) << 24) + window / 2) / window;
    auto average = [inverse](int sum) { return uchar((quint64(sum) * inverse + (quint64(1) << 23)) >> 24); };
    if (horizontal) {
        for (int line = 0; line < height; ++line) {
            const uchar* s = src + line * stride;
            uchar* d = dst + line * stride;
            int sum[4] = {0, 0, 0, 0};
            for (int i = 0; i <= radius && i < width; ++i)
                for (int c = 0; c < 4; ++c) sum[c] += s[i * 4 + c];
            for (int i = 0; i < width; ++i) {
                for (int c = 0; c < 4; ++c) d[i * 4 + c] = average(sum[c]);
                const int add = i + radius + 1, sub = i - radius;
                if (add < width)
                    for (int c = 0; c < 4; ++c) sum[c] += s[add * 4 + c];
                if (sub >= 0)
                    for (int c = 0; c < 4; ++c) sum[c] -= s[sub * 4 + c];
            }
        }
        return;
    }
    const int values = width * 4;
    std::vector<int> sums(values, 0);
    for (int y = 0; y <= radius && y < height; ++y) {
        const uchar* row = src + y * stride;
        for (int k = 0; k < values; ++k) sums[k] += row[k];
    }
    for (int y = 0; y < height; ++y) {
        uchar* d = dst + y * stride;
        for (int k = 0; k < values; ++k) d[k] = average(sums[k]);
        if (y + radius + 1 < height) {
            const uchar* row = src + (y + radius + 1) * stride;
            for (int k = 0; k < values; ++k) sums[k] += row[k];
        }
        if (y - radius >= 0) {
            const uchar* row = src + (y - radius) * stride;
            for (int k = 0; k < values; ++k) sums[k] -= row[k];
        }
    }
#endif
}

// The fields are quarter-pixel integers made by q(), so equality and hashing are exact. A field
// added here must also go into operator== and qHash, or different masks could be taken for one
// another.
struct MaskKey {
    int w, h, r, s, d;
    bool operator==(const MaskKey& o) const { return w == o.w && h == o.h && r == o.r && s == o.s && d == o.d; }
};
size_t qHash(const MaskKey& k, size_t seed = 0) { return qHashMulti(seed, k.w, k.h, k.r, k.s, k.d); }

QCache<MaskKey, QImage>& maskCache() {
    // Cost in kilobytes; about 16 MB of masks.
    static QCache<MaskKey, QImage> cache(16 * 1024);
    return cache;
}

// Tinted masks by the mask's cache key and the colour; cost in kilobytes, about 16 MB.
QCache<std::pair<qint64, QRgb>, QImage>& tintCache() {
    static QCache<std::pair<qint64, QRgb>, QImage> cache(16 * 1024);
    return cache;
}

// Quantised to a quarter pixel so near-equal sizes share a mask.
int q(double v) { return int(std::lround(v * 4.0)); }

}  // namespace

// Zero or less gives sigma 0, which paints a sharp shape without a mask. A radius of 12 gives
// about 7.43.
double blurSigma(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0; }

// Room for the blur to fade out on each side, in the unit of sigma: 7.43 gives 23.
double maskPadding(double sigma) { return std::ceil(3.0 * sigma); }

void blurImage(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) return;
    // The passes average four bytes per pixel. Premultiplied colour is needed because plain colour
    // would let transparent neighbours bleed theirs into the edge.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    const qsizetype stride = image.bytesPerLine();
    std::vector<uchar> scratch(size_t(stride) * h);
    // bits() detaches shared image data, so copies held elsewhere keep their pixels. It must come
    // after the conversion, which replaces the buffer.
    uchar* data = image.bits();
    // Qt may just have painted.
    clearUpperVectors();
    for (int size : blurBoxSizes(sigma)) {
        const int radius = (size - 1) / 2;
        if (radius <= 0) continue;
        // Rows go into scratch and columns come back, so each round ends with the result in the
        // image and a skipped size leaves it there.
        boxPass(data, scratch.data(), w, h, stride, radius, true);
        boxPass(scratch.data(), data, w, h, stride, radius, false);
    }
}

QImage blurredRoundedMask(const QSizeF& size, double radius, double sigma, double dpr) {
    const MaskKey key{q(size.width()), q(size.height()), q(radius), q(sigma), q(dpr)};
    // Returns a QImage that shares its pixels, so it stays valid after the cache drops the entry.
    if (QImage* hit = maskCache().object(key)) return *hit;

    const double pad = maskPadding(sigma);
    // Device pixels per logical pixel in the mask; below dpr when the blur is wide.
    const double scale = sigma * dpr > maxWorkingSigma ? maxWorkingSigma / sigma : dpr;
    // With sigma 12 at dpr 2 the product 24 exceeds 6, so the scale is 0.5. A box 100 wide with
    // padding 36 on each side becomes 86 pixels instead of 344, blurred at sigma 6.
    const int w = std::max(1, int(std::ceil((size.width() + 2 * pad) * scale)));
    const int h = std::max(1, int(std::ceil((size.height() + 2 * pad) * scale)));
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and they would be blurred into the mask.
    mask.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before blurImage works on the
        // pixels.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(pad, pad, size.width(), size.height()), radius, radius);
    }
    blurImage(mask, sigma * scale);
    mask.setDevicePixelRatio(scale);
    // The cache owns the new copy and may delete it at once if it costs too much, so the local
    // mask is returned. Its pixel ratio is set before this, so a hit carries it too. Small masks
    // still cost 1.
    maskCache().insert(key, new QImage(mask), std::max<qsizetype>(1, mask.sizeInBytes() / 1024));
    return mask;
}

void paintBlurredRoundedRect(QPainter& painter, const QRectF& box, double radius, const QColor& color, double sigma,
                             double maskDpr) {
    if (box.isEmpty() || color.alpha() == 0) return;
    if (sigma <= 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(box, radius, radius);
        painter.restore();
        return;
    }
    // An explicit maskDpr wins, then the ratio of the painter's device, then 1.
    const double dpr = maskDpr > 0 ? maskDpr : painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage mask = blurredRoundedMask(box.size(), radius, sigma, dpr);
    // The colour where the mask has coverage; kept, since a shadow is painted again with every
    // repaint that reaches it, however small.
    const std::pair<qint64, QRgb> tintKey{mask.cacheKey(), color.rgba()};
    QImage tinted;
    if (QImage* hit = tintCache().object(tintKey)) {
        tinted = *hit;
    } else {
        tinted = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        // Filled solid first; DestinationIn then multiplies it by the mask's alpha, so a colour at
        // half alpha under half coverage ends at a quarter.
        tinted.fill(color);
        {
            QPainter p(&tinted);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QImage plain = mask;
            // Drawn pixel for pixel: with its own ratio of 2 the mask would cover only half of the
            // tinted image in each direction.
            plain.setDevicePixelRatio(1.0);
            p.drawImage(0, 0, plain);
        }
        tintCache().insert(tintKey, new QImage(tinted), std::max<qsizetype>(1, tinted.sizeInBytes() / 1024));
    }
    const double pad = maskPadding(sigma);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the box plus padding in the painter's units and the source is the whole image
    // in pixels, so a mask made at a reduced scale is stretched back to full size.
    painter.drawImage(QRectF(box.left() - pad, box.top() - pad, box.width() + 2 * pad, box.height() + 2 * pad), tinted,
                      QRectF(0, 0, tinted.width(), tinted.height()));
    painter.restore();
}

void paintBoxShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow, double maskDpr) {
    // Spread grows the shape on each side and rounds its corners by as much: 4 turns a 100 by 40
    // box with radius 8 into 108 by 48 with radius 12. A negative spread may leave nothing to
    // paint.
    const QRectF rect = box.translated(shadow.offset).adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    paintBlurredRoundedRect(painter, rect, std::max(0.0, radius + shadow.spread), shadow.color, blurSigma(shadow.blurRadius), maskDpr);
}

void paintGlow(QPainter& painter, const QPointF& centre, double radius, const QColor& color, double sigma) {
    // A square whose corner radius is half its side is a circle, so glows share the masks and
    // tints of shadows.
    paintBlurredRoundedRect(painter, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), radius, color,
                            sigma);
}

}  // namespace vell
