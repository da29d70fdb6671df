#include "ui/outset_effect.h"

#include "ui/pixel_blend.h"
#include "ui/pixel_cache.h"
#include "ui/vector_registers.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vell {

namespace {

// What lies outside the rounded rectangle of `rect` with corners of `radius` in its corner
// `corner` (0 to 3: top left, top right, bottom right, bottom left), with a pixel beyond `rect`
// for pixels it covers only in part. The curve is the one QPainterPath::addRoundedRect draws.
QPainterPath outsideCorner(const QRectF& rect, double radius, int corner) {
    const double r = radius, e = 1;
    QPainterPath path;
    path.moveTo(0, r);
    path.lineTo(-e, r);
    path.lineTo(-e, -e);
    path.lineTo(r, -e);
    path.lineTo(r, 0);
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    path.closeSubpath();
    const bool right = corner == 1 || corner == 2, bottom = corner >= 2;
    const QTransform place(right ? -1 : 1, 0, 0, bottom ? -1 : 1, right ? rect.right() : rect.left(),
                           bottom ? rect.bottom() : rect.top());
    return place.map(path);
}

// Scales each pixel of `image` (premultiplied) by the coverage in `mask` (an alpha map) at the
// same place, `offset` being where the image's top left corner lies in the mask.
void keepOutside(QImage& image, const QImage& mask, QPoint offset) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* cover = mask.constScanLine(y + offset.y()) + offset.x();
        for (int x = 0; x < image.width(); ++x) {
            const uint c = cover[x];
            if (c == 255) continue;
            // Each channel times c / 255, rounded as Qt's own blending rounds it.
            line[x] = byteMul(line[x], c);
        }
    }
}

}  // namespace

// The coverage of `outside` (device pixels) over `square`, rasterised once for each place and
// size it takes.
const QImage& OutsetEffect::_cornerMask(int corner, const QPainterPath& outside, const QRect& square) {
    const QPointF origin = outside.boundingRect().topLeft() - QPointF(square.topLeft());
    const QSizeF extent = outside.boundingRect().size();
    QByteArray key;
    key << double(square.width()) << double(square.height()) << origin.x() << origin.y() << extent.width() << extent.height();
    KeptMask& kept = _cornerMasks[std::size_t(corner)];
    if (kept.key == key && !kept.mask.isNull()) return kept.mask;
    kept.mask = QImage(square.size(), QImage::Format_Alpha8);
    kept.mask.fill(0);
    {
        QPainter p(&kept.mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(outside.translated(-QPointF(square.topLeft())), Qt::black);
    }
    kept.key = key;
    return kept.mask;
}

OutsetEffect::OutsetEffect(QObject* parent) : QGraphicsEffect(parent) { _refresh(); }

OutsetEffect* OutsetEffect::of(QWidget* widget) {
    if (!widget) return nullptr;
    if (QGraphicsEffect* existing = widget->graphicsEffect()) return qobject_cast<OutsetEffect*>(existing);
    auto* effect = new OutsetEffect(widget);
    widget->setGraphicsEffect(effect);
    return effect;
}

void OutsetEffect::setMotion(const QObject* owner, double opacity, const QPointF& translation) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    auto found = std::find_if(_motions.begin(), _motions.end(), [&](const Motion& m) { return m.owner == owner; });
    if (found == _motions.end()) {
        _motions.push_back({owner, opacity, translation});
        connect(owner, &QObject::destroyed, this, [this, owner] { clearMotion(owner); });
    } else {
        if (found->opacity == opacity && found->translation == translation) return;
        found->opacity = opacity;
        found->translation = translation;
    }
    updateBoundingRect();
    _refresh();
    update();
}

void OutsetEffect::clearMotion(const QObject* owner) {
    const auto gone = std::remove_if(_motions.begin(), _motions.end(), [&](const Motion& m) { return m.owner == owner; });
    if (gone == _motions.end()) return;
    _motions.erase(gone, _motions.end());
    updateBoundingRect();
    _refresh();
    update();
}

double OutsetEffect::totalOpacity() const {
    double opacity = _opacity;
    for (const Motion& m : _motions) opacity *= m.opacity;
    return opacity;
}

QPointF OutsetEffect::totalTranslation() const {
    QPointF translation = _translation;
    for (const Motion& m : _motions) translation += m.translation;
    return translation;
}

bool OutsetEffect::isSettled() const { return totalOpacity() >= 1.0 && totalTranslation().isNull() && _scale == 1.0; }

void OutsetEffect::_refresh() {
    const bool settled = isSettled();
    const bool own = _above || _clipRadius > 0 || _paintsBehind() || _keepWhile;
    setEnabled(!settled || own);
    if (const bool reaches = _reachesOut(); reaches != _reachedOut) {
        _reachedOut = reaches;
        updateBoundingRect();
    }
    if (settled != _wasSettled) {
        _wasSettled = settled;
        Q_EMIT settledChanged(settled);
    }
}

void OutsetEffect::setOwnerPaintsWhileSettled(bool on) {
    if (on == _ownerPaints) return;
    _ownerPaints = on;
    _refresh();
    update();
}

bool OutsetEffect::_paintsBehind() const { return _behind && !(_ownerPaints && isSettled()); }

bool OutsetEffect::_reachesOut() const { return !isSettled() || _paintsBehind() || _above; }

void OutsetEffect::setOutset(const QMarginsF& outset) {
    if (outset == _outset) return;
    _outset = outset;
    updateBoundingRect();
}

void OutsetEffect::setBehind(Painter painter) {
    _behind = std::move(painter);
    _refresh();
    update();
}

void OutsetEffect::setBehindWhile(bool glowing, Painter painter) {
    if (glowing == bool(_behind)) return;
    setBehind(glowing ? std::move(painter) : Painter{});
}

void OutsetEffect::setAbove(Painter painter) {
    _above = std::move(painter);
    _refresh();
    update();
}

void OutsetEffect::setClipRadius(double radius) {
    radius = std::max(0.0, radius);
    if (radius == _clipRadius) return;
    _clipRadius = radius;
    _kept = {};
    _refresh();
    update();
}

void OutsetEffect::setKeepsChildrenWhile(std::function<bool(QPainter&)> may) {
    _keepWhile = std::move(may);
    _kept = {};
    _refresh();
    update();
}

void OutsetEffect::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == _opacity) return;
    _opacity = opacity;
    _refresh();
    update();
}

void OutsetEffect::setTranslation(const QPointF& translation) {
    if (translation == _translation) return;
    _translation = translation;
    updateBoundingRect();
    _refresh();
    update();
}

void OutsetEffect::setScale(double scale) {
    if (scale == _scale) return;
    _scale = scale;
    updateBoundingRect();
    _refresh();
    update();
}

QTransform OutsetEffect::transformFor(const QRectF& rect) const {
    QTransform t;
    const QPointF moved = totalTranslation();
    t.translate(moved.x(), moved.y());
    if (_scale != 1.0) {
        const QPointF c = rect.center();
        t.translate(c.x(), c.y());
        t.scale(_scale, _scale);
        t.translate(-c.x(), -c.y());
    }
    return t;
}

QRectF OutsetEffect::boundingRectFor(const QRectF& sourceRect) const {
    // Settled, clipping and no more, it draws nothing beyond the widget: a repaint around it (a
    // moving backdrop's frame) does not draw it.
    const QRectF grown = _reachesOut() ? sourceRect.marginsAdded(_outset) : sourceRect;
    // Qt also asks for a part of the widget (a child's repaint): it scales about the centre of
    // the whole widget, not of that part.
    const QWidget* widget = _target();
    return transformFor(widget ? QRectF(widget->rect()) : sourceRect).mapRect(grown);
}

QWidget* OutsetEffect::_target() const {
    auto* widget = qobject_cast<QWidget*>(parent());
    return widget && widget->graphicsEffect() == this ? widget : nullptr;
}

// Renders into _rendered only what this paint reaches: the paint engine's system clip, which
// Qt sets to the region being repainted before it asks the effect to draw, mapped back through
// the device transform and the effect's own move and scale. Outside it nothing is drawn, so
// the rest of the pixmap may be stale; a move or a scale marks its whole area dirty, so all of
// it is renewed then. False when the region cannot be told.
bool OutsetEffect::_renderPart(QPainter* painter, const QTransform& moved) {
    QWidget* widget = _target();
    QPaintEngine* engine = painter->paintEngine();
    if (!widget || !engine) return false;
    // A window paints into an image, its backing store. Anything else (a grab into a pixmap)
    // renders all of the widget, as Qt's own source pixmap does.
    if (!painter->device() || painter->device()->devType() != QInternal::Image) return false;
    const QRegion clip = engine->systemClip();
    bool invertible = false;
    const QTransform toWidget = (moved * painter->deviceTransform()).inverted(&invertible);
    if (clip.isEmpty() || !invertible) return false;
    QRegion renew;
    // Pixels more on each side for antialiased edges, rounding at fractional scales and the
    // smooth sampling of a scaled pixmap.
    const int more = moved.isIdentity() ? 1 : 2;
    for (const QRect& r : clip) renew += toWidget.mapRect(QRectF(r)).toAlignedRect().adjusted(-more, -more, more, more);
    renew &= widget->rect();

    const qreal dpr = painter->device()->devicePixelRatio();
    if (_rendered.deviceIndependentSize().toSize() != widget->size() || _rendered.devicePixelRatio() != dpr) {
        _rendered = QImage(widget->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        _rendered.setDevicePixelRatio(dpr);
        renew = QRegion(widget->rect());
    }
    if (renew.isEmpty()) return true;
    {
        QPainter clear(&_rendered);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.setClipRegion(renew);
        clear.fillRect(widget->rect(), Qt::transparent);
    }
    // Inside draw() Qt paints the widget itself, not through this effect again. A region is
    // rendered with its top left at the target offset, so that goes where it is.
    widget->render(&_rendered, renew.boundingRect().topLeft(), renew, QWidget::DrawChildren);
    return true;
}

// Settled, and painting into the window's backing store (not under a shared painter: a render
// into a pixmap, or inside another effect's copy), the widget and its children draw themselves
// straight into the window, as they would with no effect. So no offscreen copy, and no
// QWidget::render, which in Qt 6.4 first walks every widget of the window however small the
// part. The clip then puts back, through the rounded corners, what lay under them. False when
// this paint is not such a one.
bool OutsetEffect::_drawInPlace(QPainter* painter) {
    QWidget* widget = _target();
    if (!isSettled() || !_windowPixels(painter)) return false;
    QPaintDevice* device = painter->device();
    QPaintEngine* engine = painter->paintEngine();
    _rendered = QImage();

    const QRectF rect(widget->rect());
    const QTransform world = painter->worldTransform();
    const QTransform toDevice = painter->deviceTransform();
    const qreal dpr = device->devicePixelRatio();
    const QTransform inDevice = QTransform::fromScale(1 / dpr, 1 / dpr);
    // In device pixels; Qt sets it to the part being repainted before it asks the effect to draw.
    const QRegion reached = engine->systemClip();
    if (_paintsBehind()) {
        painter->save();
        _behind(*painter, rect);
        painter->restore();
    }
    struct Corner {
        QRegion part;
        QRect at;
        QImage under;
    };
    std::vector<Corner> corners;
    const double r = std::min({_clipRadius, rect.width() / 2, rect.height() / 2});
    if (r > 0) {
        const auto* image = static_cast<const QImage*>(device);
        for (int c = 0; c < 4; ++c) {
            const QPainterPath outside = toDevice.map(outsideCorner(rect, r, c));
            const QRect square = outside.boundingRect().toAlignedRect() & image->rect();
            QRegion part = reached.isEmpty() ? QRegion(square) : reached & square;
            if (part.isEmpty()) continue;
            const QRect at = part.boundingRect();
            // What lay under the corner, kept where the rounded outline leaves it: through the
            // coverage of the outside, as an antialiased clip to it would keep it.
            QImage under = image->copy(at).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            under.setDevicePixelRatio(1);
            keepOutside(under, _cornerMask(c, outside, square), at.topLeft() - square.topLeft());
            corners.push_back({std::move(part), at, std::move(under)});
        }
    }
    // Qt paints the widget through painters of its own on this device; a nested effect's would
    // not begin while this one is active.
    painter->end();
    drawSource(painter);
    if (!painter->begin(device)) return true;
    // Qt cleared the system clip after the widget: the rest keeps to the part being repainted.
    const auto keepTo = [&](const QRegion& region) {
        painter->setWorldTransform(inDevice);
        if (!region.isEmpty()) painter->setClipRegion(region);
        painter->setWorldTransform(world);
    };
    // No clip path: one antialiased clip is rasterised afresh on every paint, for each corner.
    for (const Corner& corner : corners) {
        painter->save();
        keepTo(corner.part);
        painter->setWorldTransform(inDevice);
        painter->drawImage(corner.at.topLeft(), corner.under);
        painter->restore();
    }
    if (_above) {
        painter->save();
        keepTo(reached);
        _above(*painter, rect);
        painter->restore();
    }
    return true;
}

// Settled, over a frame that holds the widget's face, and repainting all of the widget into the
// window's backing store at the window's own pixel grid (a picture made at another phase would
// not match the children painted in place): lays the kept picture of the children, made anew
// when Qt marked anything in the widget for repaint. False when this paint is not such a one.
bool OutsetEffect::_drawKept(QPainter* painter) {
    if (!_keepsNow()) return false;
    QImage* image = _windowPixels(painter);
    if (!image) return false;
    // The frame under it laid the picture with its rows, in this paint.
    if (std::exchange(_laidByFrame, false)) {
        ++_kept.paints;
        return true;
    }
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return false;
    QWidget* widget = _target();
    const qreal dpr = image->devicePixelRatio();
    const QTransform toDevice = painter->deviceTransform();
    if (toDevice.type() > QTransform::TxScale || std::abs(toDevice.m11() - dpr) > 1e-9 || std::abs(toDevice.m22() - dpr) > 1e-9)
        return false;
    const QPointF origin = toDevice.map(QPointF(0, 0));
    const QPoint pixel(int(std::lround(origin.x())), int(std::lround(origin.y())));
    if (std::abs(origin.x() - pixel.x()) > 1e-6 || std::abs(origin.y() - pixel.y()) > 1e-6) return false;
    // The pixmap Qt makes of the widget is this size.
    const QSize pixels = widget->size() * dpr;
    // A repaint of a part (a caret) paints in place, as ever.
    const QRegion reached = painter->paintEngine()->systemClip();
    if (!reached.isEmpty() && !(QRegion(QRect(pixel, pixels) & image->rect()) - reached).isEmpty()) return false;
    if (!_keepWhile(*painter)) return false;

    if (!_keptIsCurrent(pixels)) {
        if (!_kept.source.isNull()) {
            // Renewed right after it was made: the children change with the frames; wait longer
            // each time they still do.
            _lastWait = _kept.paints < 2 ? std::clamp(2 * _lastWait, 4, 64) : 0;
            _waitBeforeKeeping = _lastWait;
            _kept = {};
        }
        if (_waitBeforeKeeping > 0) {
            --_waitBeforeKeeping;
            return false;
        }
        if (!_makeKept(painter, pixels)) return false;
    }
    _kept.pixel = pixel;
    ++_kept.paints;
    clearUpperVectors();
    _kept.runs.layOver(*image, pixel);
    return true;
}

const PixelRuns* OutsetEffect::keptChildrenAt(QPoint pixel, QSize pixels) const {
    if (!_keepsNow() || _waitBeforeKeeping > 0) return nullptr;
    return _keptIsCurrent(pixels) && _kept.pixel == pixel ? &_kept.runs : nullptr;
}

bool OutsetEffect::_keepsNow() const { return _keepWhile && isSettled() && !_paintsBehind() && !_above; }

bool OutsetEffect::_keptIsCurrent(QSize pixels) const {
    return !_kept.source.isNull() && !_kept.source.isDetached() && _kept.pixels == pixels;
}

QImage* OutsetEffect::_windowPixels(QPainter* painter) const {
    QWidget* widget = _target();
    QPaintDevice* device = painter->device();
    if (!widget || !device || !painter->paintEngine() || device->devType() != QInternal::Image) return nullptr;
    QBackingStore* store = widget->window()->backingStore();
    return store && store->paintDevice() == device ? static_cast<QImage*>(device) : nullptr;
}

bool OutsetEffect::_makeKept(QPainter* painter, QSize pixels) {
    QWidget* widget = _target();
    // Room in the cache for pictures of the whole window, so that keeping them does not push each
    // other out.
    const QSize window = widget->window()->size() * painter->device()->devicePixelRatio();
    const qint64 windowKb = qint64(window.width()) * window.height() * 4 / 1024;
    if (QPixmapCache::cacheLimit() < 2 * windowKb + 10240) QPixmapCache::setCacheLimit(int(2 * windowKb + 10240));
    _makingKept = true;
    QPoint offset;
    QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    _makingKept = false;
    // Not held by the cache, it could not tell when to renew: paint in place for a while.
    if (source.isNull() || source.isDetached() || !offset.isNull() || source.size() != pixels) {
        _waitBeforeKeeping = 64;
        return false;
    }
    QImage picture = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRectF rect(widget->rect());
    if (const double r = std::min({_clipRadius, rect.width() / 2, rect.height() / 2}); r > 0) {
        // The clip to the rounded corners, antialiased as Qt clips to a path.
        QPainter clip(&picture);
        clip.setRenderHint(QPainter::Antialiasing);
        clip.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        for (int c = 0; c < 4; ++c) clip.fillPath(outsideCorner(rect, r, c), Qt::black);
    }
    _kept = {std::move(source), {}, pixels, PixelRuns(picture), 0};
    ++_keptPictures;
    return true;
}

void OutsetEffect::draw(QPainter* painter) {
    const double opacity = totalOpacity();
    if (opacity <= 0.0) return;
    if (_drawKept(painter)) return;
    if (_drawInPlace(painter)) return;
    const QRectF rect = sourceBoundingRect(Qt::LogicalCoordinates);
    // Otherwise from a rendered pixmap, also when nothing moves: drawSource() under a shared
    // painter (QWidget::render, and so inside another effect's pixmap, such as a Reveal around a
    // form with buttons) places the widget at twice its offset. The pixmap also keeps a faded
    // or moved widget one layer.
    QPoint offset;
    QPixmap pixmap;
    const QTransform moved = transformFor(rect);
    const bool part = _renderPart(painter, moved);
    if (!part) {
        _rendered = QImage();
        // What sourcePixmap() would render, without its cache: drawSource() in place draws a
        // cached pixmap while there is one, into a painter that is not active.
        if (QWidget* widget = _target()) {
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
            pixmap = QPixmap(widget->size() * dpr);
            pixmap.setDevicePixelRatio(dpr);
            pixmap.fill(Qt::transparent);
            widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        } else {
            pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        }
    }
    const auto drawWidget = [&] {
        if (part) {
            painter->drawImage(QPointF(0, 0), _rendered);
        } else {
            painter->drawPixmap(offset, pixmap);
        }
    };
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * opacity);
    painter->setTransform(moved, true);
    // Settled, the owner paints it (inside a fading parent's copy, the owner's sibling is in it).
    if (_paintsBehind()) {
        painter->save();
        _behind(*painter, rect);
        painter->restore();
    }
    if (_clipRadius > 0) {
        painter->save();
        QPainterPath shape;
        shape.addRoundedRect(rect, _clipRadius, _clipRadius);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(shape, Qt::IntersectClip);
        drawWidget();
        painter->restore();
    } else {
        drawWidget();
    }
    if (_above) {
        painter->save();
        _above(*painter, rect);
        painter->restore();
    }
    painter->restore();
}

}  // namespace vell
