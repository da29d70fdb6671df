/*
 * Turns bundled SVG files into tinted pixmaps and paints them, alone or on a filled body. A name
 * leads to a parsed renderer kept for the whole run, and the rendered pixmap goes into
 * QPixmapCache by name, color and pixel size. The painting functions build on that lookup, so an
 * unknown name draws no icon while a body is still filled.
 */
#include "ui/icons.h"

#include "ui/pixel_cache.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vell {

namespace {

QString baseName(const QString& name) {
    static const QString suffix = QStringLiteral("_rounded");
    return name.endsWith(suffix) ? name.left(name.size() - suffix.size()) : name;
}

// The map owns the renderer and nothing here removes an entry, so callers hold a borrowed pointer.
// A missing or invalid file is stored as null, which spares later calls another look at the file.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString base = baseName(name);
    auto it = renderers.find(base);
    if (it == renderers.end()) {
        const QString path = QStringLiteral(":/icons/%1.svg").arg(base);
        std::shared_ptr<QSvgRenderer> r;
        if (QFile::exists(path)) {
            r = std::make_shared<QSvgRenderer>(path);
            if (!r->isValid()) r.reset();
        }
        it = renderers.insert(base, r);
    }
    return it->get();
}

}  // namespace

bool hasIcon(const QString& name) { return renderer(name) != nullptr; }

QPixmap icon(const QString& name, const QColor& color, double size, double dpr) {
    QSvgRenderer* r = renderer(name);
    if (!r || size <= 0) return {};
    // A 17 icon at ratio 1.5 is 25.5 pixels and rounds to 26; a tiny one still gets 1.
    const int px = std::max(1, int(std::lround(size * dpr)));
    const QString key = QStringLiteral("vell-icon:%1:%2:%3").arg(baseName(name)).arg(color.rgba(), 8, 16).arg(px);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is converted to a pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(0, 0, px, px));
        // Tint: keep the shape's coverage, take the color.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, out);
    return out;
}

void paintIcon(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, double size) {
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = icon(name, color, size, dpr);
    if (pm.isNull()) return;
    const QRectF target(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle counts the pixmap's own pixels, not logical ones.
    painter.drawPixmap(target, pm, QRectF(0, 0, pm.width(), pm.height()));
    painter.restore();
}

void paintIconBody(QPainter& painter, const QRectF& body, double radius, const QColor& fill, const QString& name,
                   const QColor& iconColor, double iconSize) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A square body of 32 becomes a circle from radius 16 on, as 2 * 16 reaches its side.
    if (2 * radius >= std::min(body.width(), body.height())) {
        painter.drawEllipse(body);
    } else {
        painter.drawRoundedRect(body, radius, radius);
    }
    painter.restore();
    paintIcon(painter, body, name, iconColor, iconSize);
}

void drawIconBody(QPainter& painter, const QRectF& body, double radius, const QColor& fill, const QString& name,
                  const QColor& iconColor, double iconSize) {
    QByteArray key("iconBody;");
    key += name.toUtf8();
    // The key must name all that the lambda paints apart from position and size, which drawCached
    // gets as arguments.
    key << fill << iconColor << radius << iconSize;
    drawCached(painter, body.topLeft(), body.size(), key, [&](QPainter& p) {
        paintIconBody(p, QRectF(QPointF(0, 0), body.size()), radius, fill, name, iconColor, iconSize);
    });
}

QIcon iconSet(const QString& name, const QColor& color, double size) {
    QIcon out;
    // A size of 16 gives pixmaps 16 and 32 pixels wide.
    for (double dpr : {1.0, 2.0}) out.addPixmap(icon(name, color, size, dpr));
    return out;
}

}  // namespace vell
