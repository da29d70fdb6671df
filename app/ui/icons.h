#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace vell {

// The rounded Material icons bundled under :/icons. `name` is the icon's name with or without
// the "_rounded" suffix ("close_rounded" and "close" are the same icon).
bool hasIcon(const QString& name);

// The icon `size` logical pixels square, filled with `color`, at the device pixel ratio `dpr`.
// Cached; an unknown name gives an empty pixmap.
QPixmap icon(const QString& name, const QColor& color, double size, double dpr = 1.0);

// Paints the icon centred in `rect`, `size` square, at the painter device's pixel ratio.
void paintIcon(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, double size);

// A body of `body`, rounded by `radius` (a circle once that is half its side), filled with
// `fill`, and the icon centred on it, `iconSize` square.
void paintIconBody(QPainter& painter, const QRectF& body, double radius, const QColor& fill, const QString& name,
                   const QColor& iconColor, double iconSize);
// The same from a kept picture (drawCached): a button at rest, or one repainted with every frame
// of a moving backdrop, copies it instead of filling it again through the raster engine's
// thread pool.
void drawIconBody(QPainter& painter, const QRectF& body, double radius, const QColor& fill, const QString& name,
                  const QColor& iconColor, double iconSize);

// A QIcon for menus and buttons of Qt's own widgets.
QIcon iconSet(const QString& name, const QColor& color, double size);

}  // namespace vell
