#include "ui/shadows.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vell {

namespace {

// Masks are blurred at no more than this sigma in pixels; larger blurs are made smaller first.
constexpr double maxWorkingSigma = 6.0;

// Widths of three box blurs approximating a Gaussian of `sigma`.
std::array<int, 3> boxSizes(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? lower : upper;
    return sizes;
}

// One box pass over 4-byte pixels, all channels; what lies beyond the edges counts as
// transparent. Rows are read in order in both directions (a column pass keeps one running sum
// per column), which keeps a frame-sized blur within a millisecond or two.
void boxPass(const uchar* src, uchar* dst, int width, int height, qsizetype stride, int radius, bool horizontal) {
    const int window = 2 * radius + 1;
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
}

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

double blurSigma(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0; }

double maskPadding(double sigma) { return std::ceil(3.0 * sigma); }

void blurImage(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    const qsizetype stride = image.bytesPerLine();
    std::vector<uchar> scratch(size_t(stride) * h);
    uchar* data = image.bits();
    for (int size : boxSizes(sigma)) {
        const int radius = (size - 1) / 2;
        if (radius <= 0) continue;
        boxPass(data, scratch.data(), w, h, stride, radius, true);
        boxPass(scratch.data(), data, w, h, stride, radius, false);
    }
}

QImage blurredRoundedMask(const QSizeF& size, double radius, double sigma, double dpr) {
    const MaskKey key{q(size.width()), q(size.height()), q(radius), q(sigma), q(dpr)};
    if (QImage* hit = maskCache().object(key)) return *hit;

    const double pad = maskPadding(sigma);
    // Device pixels per logical pixel in the mask; below dpr when the blur is wide.
    const double scale = sigma * dpr > maxWorkingSigma ? maxWorkingSigma / sigma : dpr;
    const int w = std::max(1, int(std::ceil((size.width() + 2 * pad) * scale)));
    const int h = std::max(1, int(std::ceil((size.height() + 2 * pad) * scale)));
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(pad, pad, size.width(), size.height()), radius, radius);
    }
    blurImage(mask, sigma * scale);
    mask.setDevicePixelRatio(scale);
    maskCache().insert(key, new QImage(mask), std::max<qsizetype>(1, mask.sizeInBytes() / 1024));
    return mask;
}

void paintBlurredRoundedRect(QPainter& painter, const QRectF& box, double radius, const QColor& color, double sigma) {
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
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage mask = blurredRoundedMask(box.size(), radius, sigma, dpr);
    // The colour where the mask has coverage; kept, since a shadow is painted again with every
    // repaint that reaches it, however small.
    const std::pair<qint64, QRgb> tintKey{mask.cacheKey(), color.rgba()};
    QImage tinted;
    if (QImage* hit = tintCache().object(tintKey)) {
        tinted = *hit;
    } else {
        tinted = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(color);
        {
            QPainter p(&tinted);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QImage plain = mask;
            plain.setDevicePixelRatio(1.0);
            p.drawImage(0, 0, plain);
        }
        tintCache().insert(tintKey, new QImage(tinted), std::max<qsizetype>(1, tinted.sizeInBytes() / 1024));
    }
    const double pad = maskPadding(sigma);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(box.left() - pad, box.top() - pad, box.width() + 2 * pad, box.height() + 2 * pad), tinted,
                      QRectF(0, 0, tinted.width(), tinted.height()));
    painter.restore();
}

void paintBoxShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow) {
    const QRectF rect = box.translated(shadow.offset).adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    paintBlurredRoundedRect(painter, rect, std::max(0.0, radius + shadow.spread), shadow.color, blurSigma(shadow.blurRadius));
}

void paintGlow(QPainter& painter, const QPointF& centre, double radius, const QColor& color, double sigma) {
    paintBlurredRoundedRect(painter, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), radius, color,
                            sigma);
}

}  // namespace vell
