#include "ui/pixel_cache.h"

#include <QCache>
#include <QColor>
#include <QPainter>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>

namespace vell {
namespace {

// Cost in kilobytes: about 48 MB of pictures, the least recently drawn go first.
QCache<QByteArray, QImage>& cache() {
    static QCache<QByteArray, QImage> pictures(48 * 1024);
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
// painting thread.
constexpr qsizetype stripPixels = 32 * 1024;

void drawInStrips(QPainter& painter, const QImage& image) {
    const int rows = std::max(1, int(stripPixels / std::max(1, image.width())));
    if (rows >= image.height()) {
        painter.drawImage(QPoint(0, 0), image);
        return;
    }
    for (int y = 0; y < image.height(); y += rows) {
        painter.drawImage(QPoint(0, y), image, QRect(0, y, image.width(), std::min(rows, image.height() - y)));
    }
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

void paintPerClipRect(QPainter& painter, const QRegion& region, const std::function<void()>& paint) {
    if (region.isEmpty()) return;
    if (region.rectCount() > maxClipParts) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        paint();
        painter.restore();
        return;
    }
    for (const QRect& part : region) {
        painter.save();
        painter.setClipRect(part, Qt::IntersectClip);
        paint();
        painter.restore();
    }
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
    // Where the picture starts, in whole device pixels and a phase in eighths of a pixel that the
    // picture keeps inside it (so a half-pixel position looks as it did painted directly).
    const QPointF at = device.map(topLeft);
    QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
    QPointF phase(std::round((at.x() - pixel.x()) * 8) / 8, std::round((at.y() - pixel.y()) * 8) / 8);
    if (phase.x() >= 1) pixel.rx() += 1, phase.rx() = 0;
    if (phase.y() >= 1) pixel.ry() += 1, phase.ry() = 0;
    QByteArray full = key;
    full << size.width() << size.height() << sx << phase.x() << phase.y();
    QImage* image = cache().object(full);
    if (!image) {
        // One device pixel more each way for the phase and an edge between two pixels.
        auto* made = new QImage(int(std::ceil(size.width() * sx)) + 2, int(std::ceil(size.height() * sy)) + 2,
                                QImage::Format_ARGB32_Premultiplied);
        made->setDevicePixelRatio(sx);
        made->fill(Qt::transparent);
        {
            QPainter p(made);
            p.translate(phase.x() / sx, phase.y() / sy);
            paint(p);
        }
        // Drawn back one image pixel to one device pixel (the image is not shared yet, so this
        // copies nothing).
        made->setDevicePixelRatio(1.0);
        ++paints;
        const qsizetype cost = std::max<qsizetype>(1, made->sizeInBytes() / 1024);
        if (!cache().insert(full, made, cost)) {
            // Larger than the whole cache: painted directly.
            return paintDirectly(painter, topLeft, paint, opacity);
        }
        image = cache().object(full);
    }
    painter.save();
    // A world transform that leaves only a move by whole device pixels.
    painter.setWorldTransform(QTransform::fromTranslate(pixel.x(), pixel.y()) * device.inverted() * painter.worldTransform());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setOpacity(painter.opacity() * opacity);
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
        for (const QRect& part : parts) {
            painter.setClipRect(part.translated(-pixel));
            drawInStrips(painter, *image);
        }
        painter.restore();
        return;
    }
    drawInStrips(painter, *image);
    painter.restore();
}

}  // namespace vell
