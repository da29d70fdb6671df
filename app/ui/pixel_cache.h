#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QSizeF>

#include <functional>
#include <optional>

class QColor;
class QPainter;

namespace vell {

class PixelRuns;

// Pictures painted once at the device's resolution and drawn back unscaled at whole device
// pixels. Qt's raster engine hands every large anti-aliased or gradient fill to its thread pool
// and waits for it, while an unscaled image under a rectangular clip is a plain copy; so a look
// that repeats (a tile's frame, a ring at rest, a glow) is cheaper drawn from here.
//
// `key` names everything the picture depends on apart from its size and the device scale,
// which are added. `paint` draws in logical coordinates with (0, 0) at the picture's top left
// corner, within `size`. Drawn at `topLeft` (to an eighth of a device pixel) with the painter's
// opacity times `opacity`. Under a rotating or shearing transform it paints directly.
void drawCached(QPainter& painter, const QPointF& topLeft, const QSizeF& size, const QByteArray& key,
                const std::function<void(QPainter&)>& paint, double opacity = 1.0);
// The same at rest; while `gliding` (each step shown once, a picture of it never used again)
// `paint` paints directly, at `topLeft`.
void drawCachedAtRest(QPainter& painter, bool gliding, const QPointF& topLeft, const QSizeF& size, const QByteArray& key,
                      const std::function<void(QPainter&)>& paint);

// Where a kept picture of what is painted at `at` (device coordinates) goes: the whole device pixel
// it starts at, and the phase within that pixel in eighths that the picture keeps inside it, so a
// half-pixel place looks as it does painted directly.
struct DevicePlace {
    QPoint pixel;
    QPointF phase;
};
DevicePlace devicePlace(const QPointF& at);

// Draws `image`, one of its pixels to one device pixel (its device pixel ratio the device's), with
// its top left corner at the device pixel nearest `topLeft`; only within `region` (the painter's
// coordinates) when one is given. Each rectangle of the region is copied in strips, which keeps
// the copy on the painting thread: one draw under a clip of several rectangles, or of more than a
// few thousand pixels, is handed to the raster engine's thread pool. Under a transform other than
// a move and a scale of the image's ratio it draws the image as QPainter::drawImage does.
// `runs`, when given, are the image's pixels that are not clear (PixelRuns of it): laid instead of
// the image where the copy reaches all of them.
void drawImageCopy(QPainter& painter, const QPointF& topLeft, const QImage& image, const QRegion& region = {},
                   const PixelRuns* runs = nullptr);
// Where drawImageCopy lays an image of device pixel ratio `ratio` at `topLeft` to paint `region`:
// the device pixel of its top left corner and the device pixels it writes (the image's pixels it
// reads, moved by that corner); none when the painter's transform draws it scaled (and reads all
// of it). What a picture made only in part must hold before it is copied.
struct ImagePlace {
    QPoint pixel;
    QRegion pixels;
};
std::optional<ImagePlace> imagePlace(QPainter& painter, const QPointF& topLeft, double ratio, const QRegion& region);

// How many pictures `drawCached` has painted so far (tests check that a repeat is a copy).
int pixelCachePaints();

// Appends a colour to a cache key.
QByteArray& operator<<(QByteArray& key, const QColor& color);
QByteArray& operator<<(QByteArray& key, double value);

}  // namespace vell
