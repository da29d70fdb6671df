#include "ui/pixel_cache.h"

#include "ui/pixel_blend.h"
#include "ui/vector_registers.h"

#include <QCache>
#include <QColor>
#include <QPainter>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vell {
namespace {

// A picture and its pixels that are not clear: over a frame that changes under it, a picture is
// laid again with every frame, and most of a label's picture is clear.
struct KeptPicture {
    QImage image;
    PixelRuns runs;
};

// Cost in kilobytes: about 48 MB of pictures, the least recently drawn go first.
QCache<QByteArray, KeptPicture>& cache() {
    static QCache<QByteArray, KeptPicture> pictures(48 * 1024);
    return pictures;
}

int paints = 0;

// Beyond this many pieces of a clip, one slower draw is cheaper than a copy per piece.
constexpr int maxClipParts = 16;

void paintDirectly(QPainter& painter, const QPointF& topLeft, const std::function<void(QPainter&)>& paint, double opacity) {
    painter.save();
    painter.translate(topLeft);
    painter.setOpacity(painter.opacity() * opacity);
    paint(painter);
    painter.restore();
}

// The raster engine hands a large picture's copy to its thread pool in parts; for pictures of a
// tile's size waking the pool costs more than the copy. Strips under its threshold stay on the
// painting thread. Its span fills split any draw of 96 rows or more, however narrow (a shadow's
// side), so a strip also stays under that many rows.
constexpr qsizetype stripPixels = 32 * 1024;
constexpr int stripRows = 64;

// Copies `part` of the image to the same place, the painter in device pixels with the image's
// top left corner at (0, 0). Drawn through explicit rectangles of equal size, so the image's own
// device pixel ratio scales nothing.
void drawInStrips(QPainter& painter, const QImage& image, const QRect& part) {
    const QRect source = part & image.rect();
    if (source.isEmpty()) return;
    const int rows = std::clamp(int(stripPixels / std::max(1, source.width())), 1, stripRows);
    for (int y = source.top(); y <= source.bottom(); y += rows) {
        const QRect strip(source.left(), y, source.width(), std::min(rows, source.bottom() + 1 - y));
        painter.drawImage(QRectF(strip), image, QRectF(strip));
    }
}

void drawInStrips(QPainter& painter, const QImage& image) { drawInStrips(painter, image, image.rect()); }

// The device pixel nearest `at`.
QPoint devicePixel(const QPointF& at) { return QPoint(int(std::floor(at.x() + 0.5)), int(std::floor(at.y() + 0.5))); }

// Lays `image` (premultiplied, or opaque and copied) with its top left corner at device pixel
// `pixel` straight into the painter's pixels, within `parts` (device pixels; all of the image
// when empty) and what the paint reaches, when the painter writes its pixels plainly: no
// strips, no thread pool and no clip to set. False when it does not (the caller draws through
// the painter). `runs`, the image's pixels that are not clear, are laid instead where all of them
// are within reach.
bool layDirectly(QPainter& painter, const QImage& image, QPoint pixel, const QRegion& parts = {}, const PixelRuns* runs = nullptr) {
    const bool opaqueImage = image.format() == QImage::Format_RGB32;
    if (!opaqueImage && image.format() != QImage::Format_ARGB32_Premultiplied) return false;
    QImage* target = writablePixels(painter);
    if (!target) return false;
    const QRect placed(pixel, image.size());
    const QRegion allowed = withinPaint(painter, parts.isEmpty() ? QRegion(placed) : parts & placed) & target->rect();
    // An opaque target's pixels may leave their alpha byte unset.
    const quint32 opaque = target->format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
    // Qt may just have painted.
    clearUpperVectors();
    if (runs && !opaqueImage && (QRegion(runs->bounds().translated(pixel) & target->rect()) - allowed).isEmpty()) {
        runs->layOver(*target, pixel);
        return true;
    }
    uchar* const outBits = target->bits();
    const qsizetype outStride = target->bytesPerLine();
    const uchar* const inBits = image.constBits();
    const qsizetype inStride = image.bytesPerLine();
    // Row by row through each band of the region's rectangles, so the pixels are walked once,
    // in the order they lie in memory.
    for (auto band = allowed.begin(); band != allowed.end();) {
        auto next = band;
        while (next != allowed.end() && next->top() == band->top()) ++next;
        for (int y = band->top(); y <= band->bottom(); ++y) {
            auto* outRow = reinterpret_cast<quint32*>(outBits + y * outStride);
            const auto* inRow = reinterpret_cast<const quint32*>(inBits + (y - pixel.y()) * inStride) - pixel.x();
            for (auto r = band; r != next; ++r) {
                if (opaqueImage) {
                    std::memcpy(outRow + r->left(), inRow + r->left(), size_t(r->width()) * 4);
                } else {
                    blendOver(outRow + r->left(), inRow + r->left(), r->width(), opaque);
                }
            }
        }
        band = next;
    }
    return true;
}

// Whether an image of `ratio` is drawn scaled through `device`: a render into a device of another
// ratio than the widget's screen, or a rotating transform.
bool drawnScaled(const QTransform& device, double ratio) {
    return device.type() > QTransform::TxScale || std::abs(device.m11() - ratio) > 1e-6 || std::abs(device.m22() - ratio) > 1e-6;
}

// `region` (the painter's coordinates) in device pixels, where rectangles that meet at a fraction
// of a pixel overlap: the union holds each pixel once (laid twice, a translucent pixel would be
// added to itself).
QRegion devicePixelsOf(const QTransform& device, const QRegion& region) {
    QRegion parts;
    for (const QRect& part : region) parts += device.mapRect(QRectF(part)).toAlignedRect();
    return parts;
}

}  // namespace

QByteArray& operator<<(QByteArray& key, const QColor& color) {
    key += QByteArray::number(color.rgba(), 16);
    key += ';';
    return key;
}

QByteArray& operator<<(QByteArray& key, double value) {
    key += QByteArray::number(value, 'g', 6);
    key += ';';
    return key;
}

int pixelCachePaints() { return paints; }

std::optional<ImagePlace> imagePlace(QPainter& painter, const QPointF& topLeft, double ratio, const QRegion& region) {
    const QTransform device = painter.deviceTransform();
    if (drawnScaled(device, ratio)) return std::nullopt;
    return ImagePlace{devicePixel(device.map(topLeft)), devicePixelsOf(device, region)};
}

void drawImageCopy(QPainter& painter, const QPointF& topLeft, const QImage& image, const QRegion& region, const PixelRuns* runs) {
    if (image.isNull()) return;
    const QTransform device = painter.deviceTransform();
    if (drawnScaled(device, image.devicePixelRatio())) {
        painter.save();
        if (!region.isEmpty()) painter.setClipRegion(region, Qt::IntersectClip);
        painter.drawImage(topLeft, image);
        painter.restore();
        return;
    }
    const QPoint pixel = devicePixel(device.map(topLeft));
    const QRegion parts = devicePixelsOf(device, region);
    if (!region.isEmpty() && parts.isEmpty()) return;
    if (layDirectly(painter, image, pixel, parts, runs)) return;
    painter.save();
    painter.setWorldTransform(QTransform::fromTranslate(pixel.x(), pixel.y()) * device.inverted() * painter.worldTransform());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (region.isEmpty()) {
        drawInStrips(painter, image);
    } else {
        for (const QRect& part : parts) drawInStrips(painter, image, part.translated(-pixel));
    }
    painter.restore();
}

DevicePlace devicePlace(const QPointF& at) {
    DevicePlace place{QPoint(int(std::floor(at.x())), int(std::floor(at.y()))), {}};
    place.phase = QPointF(std::round((at.x() - place.pixel.x()) * 8) / 8, std::round((at.y() - place.pixel.y()) * 8) / 8);
    if (place.phase.x() >= 1) place.pixel.rx() += 1, place.phase.rx() = 0;
    if (place.phase.y() >= 1) place.pixel.ry() += 1, place.phase.ry() = 0;
    return place;
}

void drawCached(QPainter& painter, const QPointF& topLeft, const QSizeF& size, const QByteArray& key,
                const std::function<void(QPainter&)>& paint, double opacity) {
    if (size.isEmpty() || opacity <= 0) return;
    const QTransform device = painter.deviceTransform();
    const double sx = device.m11();
    const double sy = device.m22();
    if (device.type() > QTransform::TxScale || sx <= 0 || std::abs(sx - sy) > 1e-6) {
        return paintDirectly(painter, topLeft, paint, opacity);
    }
    const auto [pixel, phase] = devicePlace(device.map(topLeft));
    QByteArray full = key;
    full << size.width() << size.height() << sx << phase.x() << phase.y();
    KeptPicture* picture = cache().object(full);
    if (!picture) {
        // One device pixel more each way for the phase and an edge between two pixels.
        auto* made = new KeptPicture{QImage(int(std::ceil(size.width() * sx)) + 2, int(std::ceil(size.height() * sy)) + 2,
                                            QImage::Format_ARGB32_Premultiplied),
                                     {}};
        made->image.setDevicePixelRatio(sx);
        made->image.fill(Qt::transparent);
        {
            QPainter p(&made->image);
            p.translate(phase.x() / sx, phase.y() / sy);
            paint(p);
        }
        // Drawn back one image pixel to one device pixel (the image is not shared yet, so this
        // copies nothing).
        made->image.setDevicePixelRatio(1.0);
        made->runs = PixelRuns(made->image);
        ++paints;
        const qsizetype cost = std::max<qsizetype>(1, (made->image.sizeInBytes() + made->runs.bytes()) / 1024);
        if (!cache().insert(full, made, cost)) {
            // Larger than the whole cache: painted directly.
            return paintDirectly(painter, topLeft, paint, opacity);
        }
        picture = cache().object(full);
    }
    const QImage* image = &picture->image;
    painter.save();
    // A world transform that leaves only a move by whole device pixels.
    painter.setWorldTransform(QTransform::fromTranslate(pixel.x(), pixel.y()) * device.inverted() * painter.worldTransform());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setOpacity(painter.opacity() * opacity);
    if (layDirectly(painter, *image, pixel, {}, &picture->runs)) {
        painter.restore();
        return;
    }
    // Under a clip of several rectangles the engine would fill span by span (through its thread
    // pool), even where the picture meets only one of them; a clip of one rectangle at a time
    // keeps each part a plain copy.
    const QRegion system = painter.paintEngine() ? painter.paintEngine()->systemClip() : QRegion();
    const QRect target(pixel, image->size());
    const bool split = system.rectCount() > 1 && !painter.hasClipping();
    const QRegion parts = split ? system & target : QRegion();
    if (split && parts.isEmpty()) {
        painter.restore();
        return;
    }
    if (split && parts.rectCount() <= maxClipParts) {
        for (const QRect& part : parts) drawInStrips(painter, *image, part.translated(-pixel));
        painter.restore();
        return;
    }
    drawInStrips(painter, *image);
    painter.restore();
}

void drawCachedAtRest(QPainter& painter, bool gliding, const QPointF& topLeft, const QSizeF& size, const QByteArray& key,
                      const std::function<void(QPainter&)>& paint) {
    if (!gliding) {
        drawCached(painter, topLeft, size, key, paint);
        return;
    }
    painter.save();
    painter.translate(topLeft);
    paint(painter);
    painter.restore();
}

}  // namespace vell
