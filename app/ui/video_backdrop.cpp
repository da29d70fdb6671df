/*
 * Plays an animated image behind a window's content. QMovie decodes each frame, the frameChanged
 * handler keeps it in _image and reports it through frameMoved(), and renderFrame() composes
 * background, picture and veil. The application state, held in _paused, decides whether the clip
 * runs. The veil layer outlives single frames and is rebuilt when its size, pixel ratio or palette
 * serial differs.
 */
#include "ui/video_backdrop.h"

#include "ui/palette_scope.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMovie>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace vell {

VideoBackdrop::VideoBackdrop(const QString& asset, QWidget* parent) : Backdrop(parent) {
    // Read before setAsset(), which passes _paused on to the new movie.
    _paused = QGuiApplication::applicationState() != Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setApplicationState(state); });
    setAsset(asset);
}

VideoBackdrop::~VideoBackdrop() = default;

void VideoBackdrop::setAsset(const QString& asset) {
    if (asset == _asset && _movie) return;
    _asset = asset;
    // The old movie lives until the event loop deletes it, so it can be replaced from within its
    // own signal. The check in the handler below drops what it still emits meanwhile.
    if (_movie) _movie->deleteLater();
    _movie = new QMovie(QStringLiteral(":/") + asset, QByteArray(), this);
    // Frames are decoded as they come: at the window's size a cached clip would hold megabytes per frame.
    _movie->setCacheMode(QMovie::CacheNone);
    connect(_movie, &QMovie::frameChanged, this, [this, movie = _movie] {
        if (movie != _movie) return;
        _image = movie->currentImage();
        frameMoved();
    });
    if (!_movie->isValid()) return;  // a loading error shows nothing but the veiled background
    // start() goes first because QMovie ignores a pause while it is not running.
    _movie->start();
    _movie->setPaused(_paused);
}

void VideoBackdrop::setApplicationState(Qt::ApplicationState state) {
    const bool paused = state != Qt::ApplicationActive;
    // A change between two states that are both not active, such as inactive to hidden, ends here.
    if (paused == _paused) return;
    _paused = paused;
    if (_movie && _movie->isValid()) _movie->setPaused(paused);
    frameAdvanced();
}

QRegion VideoBackdrop::renderFrame(QImage& target, const QRegion&) {
    QPainter p(&target);
    const QSizeF size = QSizeF(target.size()) / target.devicePixelRatio();
    const LumvanePalette& palette = paletteOf(this);
    const QColor b = palette.background;
    const QRectF box(QPointF(0, 0), size);
    p.fillRect(box, withAlpha(b, 1));
    if (!_image.isNull()) {
        // Cover: scaled to fill, cropped, aspect kept.
        const QSizeF image = _image.size();
        // The larger ratio covers the box. A 1920 x 1080 image in 1180 x 760 has ratios 0.615 and
        // 0.704; 0.704 draws it about 1351 x 760, starting at x = -86, so both sides are cropped
        // alike.
        const double scale = std::max(size.width() / image.width(), size.height() / image.height());
        const QSizeF drawn = image * scale;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn), _image);
    }
    // The veil and the vignette change only with the size and the palette: drawn once into one
    // layer, laid over every frame.
    if (_veil.size() != target.size() || _veil.devicePixelRatio() != target.devicePixelRatio() || _veilSerial != palette.serial) {
        _veil = QImage(target.size(), QImage::Format_ARGB32_Premultiplied);
        _veil.setDevicePixelRatio(target.devicePixelRatio());
        _veil.fill(Qt::transparent);
        _veilSerial = palette.serial;
        QPainter v(&_veil);
        QLinearGradient veil(QPointF(0, 0), QPointF(0, size.height()));
        veil.setColorAt(0, withAlpha(b, 0.8));
        veil.setColorAt(0.38, withAlpha(b, 0.64));
        veil.setColorAt(0.7, withAlpha(b, 0.72));
        veil.setColorAt(1, withAlpha(b, 0.88));
        v.fillRect(box, veil);
        // At 1180 x 760 the radius is 836, so the tint begins 460 from the centre: the middle of
        // the top edge (380 away) stays clear, and the corners (702 away) are darkened most.
        QRadialGradient vignette(box.center(), 1.1 * std::min(size.width(), size.height()));
        vignette.setColorAt(0.55, Qt::transparent);
        vignette.setColorAt(1, withAlpha(b, 0.55));
        v.fillRect(box, vignette);
    }
    p.drawImage(QPointF(0, 0), _veil);
    return target.rect();
}

}  // namespace vell
