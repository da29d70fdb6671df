/*
 * Shows one network picture over a fallback, with a cross-fade when it first arrives. A change of
 * address, fit, decode width, size or visibility goes to _maybeLoad, which decides whether a
 * decode is due and starts the coroutine _load. That stores the image and state, and paintEvent
 * draws them, from a kept picture where it can. _attempt links the steps: a load whose number is
 * no longer current drops its result.
 */
#include "ui/image_view.h"

#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"

#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vell {

// The style is held by reference, so it must outlive the view.
ImageView::ImageView(const ImageViewStyle& style, QWidget* parent)
    : QWidget(parent), _st(style), _fade(style.fadeIn, this) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&_fade, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    followPalette(this);
}

ImageView::~ImageView() = default;

void ImageView::setUrl(const QString& url) {
    if (url == _url) return;
    _url = url;
    _image = QImage();
    _requested = QSize();
    _fade.setValue(0);
    // _maybeLoad may return without starting a load, so the number is raised here too; otherwise a
    // load still running for the old address could store its picture.
    ++_attempt;
    _waiting = false;
    _setState(NetworkImages::isAllowed(QUrl(url)) ? State::loading : State::failed);
    _maybeLoad();
    update();
}

void ImageView::setFit(NetworkImages::Fit fit) {
    if (fit == _fit) return;
    _fit = fit;
    // Clearing the box lets _maybeLoad decode again at an unchanged size. The old picture stays
    // up, drawn with the new fit, until the new one arrives.
    _requested = QSize();
    _maybeLoad();
    update();
}

void ImageView::setDecodeWidth(std::optional<int> pixels) {
    if (pixels == _decodeWidth) return;
    _decodeWidth = pixels;
    _requested = QSize();
    _maybeLoad();
}

void ImageView::setFallback(Fallback fallback) {
    _fallback = std::move(fallback);
    update();
}

void ImageView::setFallbackKey(QByteArray key) {
    if (key == _fallbackKey) return;
    _fallbackKey = std::move(key);
    update();
}

QSize ImageView::_wantedDecodeSize() const {
    if (_decodeWidth) return QSize(std::max(1, *_decodeWidth), NetworkImages::maxSide);
    const double dpr = devicePixelRatioF();
    const double side = 2 * _st.inset;
    // A view 100 wide with an inset of 4 at ratio 1.5 asks for 92 * 1.5 = 138 pixels. An inset
    // that eats the whole view gives 0 or less, which _maybeLoad takes as empty.
    return QSize(int(std::ceil((width() - side) * dpr)), int(std::ceil((height() - side) * dpr)));
}

// Loads once the view is shown with a size, again when it grows past what was decoded; a
// smaller view keeps the picture it has.
void ImageView::_maybeLoad() {
    if (!NetworkImages::isAllowed(QUrl(_url))) return;
    // A fixed width needs no layout, so it loads even while the view is hidden.
    if (!_decodeWidth && (!isVisible() || size().isEmpty())) return;
    const QSize wanted = _wantedDecodeSize();
    if (wanted.isEmpty()) return;
    // After a request of 200 by 100, 150 by 100 returns here and 200 by 120 loads. The box also
    // stays after a failure, so the same size is not tried again by itself.
    if (!_requested.isEmpty() && wanted.width() <= _requested.width() && wanted.height() <= _requested.height()) return;
    _requested = wanted;
    const int attempt = ++_attempt;
    // Must be set before spawn, since _load can finish inside that call and clear it.
    _waiting = true;
    spawn(_load(_url, wanted, attempt), "image view load");
    // A picture in the loader's cache arrived within the call above: it shows without fading.
    if (!_waiting && _state == State::loaded) _fade.setValue(1);
}

QCoro::Task<void> ImageView::_load(QString url, QSize fit, int attempt) {
    QPointer<ImageView> self(this);
    // A fixed width is a width: the height follows the picture, whatever the view's fit.
    const NetworkImages::Fit mode = _decodeWidth ? NetworkImages::Fit::within : _fit;
    QCoro::Task<std::optional<QImage>> loading = NetworkImages::shared().load(QUrl(url), fit, mode);
    std::optional<QImage> image = co_await std::move(loading);
    // The view may be gone after the wait, so self is tested before any member is read.
    if (!self || attempt != self->_attempt) co_return;
    self->_waiting = false;
    if (!image || image->isNull()) {
        // A larger decode that failed leaves the smaller picture in place.
        if (self->_image.isNull()) self->_setState(State::failed);
        self->update();
        co_return;
    }
    // Only the first picture of an address starts the fade; a larger decode just takes its place.
    const bool first = self->_image.isNull();
    self->_image = *image;
    self->_setState(State::loaded);
    if (first) self->_fade.restart();
    self->update();
}

void ImageView::_setState(State state) {
    if (state == _state) return;
    _state = state;
    Q_EMIT stateChanged(state);
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _maybeLoad();
}

void ImageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _maybeLoad();
}

void ImageView::_paintFallback(QPainter& painter, const QRectF& rect) const {
    if (_fallback) {
        _fallback(painter, rect);
        return;
    }
    const LumvanePalette& palette = paletteOf(this);
    painter.fillRect(rect, palette.*_st.placeholder);
    if (_state != State::failed) return;
    // A box 30 by 60 gets a mark of at most 15. Below 8, as in a box under 16 on a side, none is
    // drawn.
    const double side = std::min({_st.failedMarkSize, rect.width() * 0.5, rect.height() * 0.5});
    if (side >= 8) paintIcon(painter, rect, _st.failedIcon, scaleAlpha(palette.*_st.failedMark, _st.failedMarkAlpha), side);
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double shown = _image.isNull() ? 0.0 : _fade.value();
    // At rest the view is one picture, kept: painted on every frame of a moving backdrop, it would
    // cut itself to its shape and scale its picture each time.
    const bool fallbackKept = !_fallback || !_fallbackKey.isEmpty();
    if (shown >= 1.0 || (shown <= 0.0 && fallbackKept)) {
        const LumvanePalette& palette = paletteOf(this);
        QByteArray key("imageView;");
        if (shown >= 1.0) {
            key += QByteArray::number(_image.cacheKey()) + ';' + QByteArray::number(int(_fit));
        } else {
            // A custom fallback counts only through its key, so the key has to change with what it
            // paints.
            key += _fallback ? _fallbackKey : QByteArray::number(int(_state));
            key += ';' + QByteArray::number(palette.serial);
        }
        key << _st.inset << _st.radius << double(_st.circle);
        drawCached(painter, QPointF(0, 0), QSizeF(size()), key, [&](QPainter& q) { _paintShown(q, shown); });
        return;
    }
    _paintShown(painter, shown);
}

void ImageView::_paintShown(QPainter& painter, double shown) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(_st.inset, _st.inset, -_st.inset, -_st.inset);
    QPainterPath clip;
    if (_st.circle) {
        const double d = std::min(box.width(), box.height());
        clip.addEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
    } else {
        clip.addRoundedRect(box, _st.radius, _st.radius);
    }
    // A clip the painter already has is narrowed, not replaced.
    painter.setClipPath(clip, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (shown < 1.0) {
        // At 0.25 the fallback is drawn at 0.75 and the picture over it at 0.25.
        painter.setOpacity(1.0 - shown);
        _paintFallback(painter, box);
    }
    if (shown > 0.0) {
        painter.setOpacity(shown);
        const QSizeF picture = _image.size();
        // A 200 by 100 picture in a 100 by 100 box is drawn 200 by 100 to cover it, losing 50 on
        // each side, or 100 by 50 to lie within.
        QSizeF drawn = picture.scaled(box.size(), _fit == NetworkImages::Fit::cover ? Qt::KeepAspectRatioByExpanding
                                                                                     : Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        painter.drawImage(target, _image);
    }
    painter.restore();
}

}  // namespace vell
