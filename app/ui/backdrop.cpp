#include "ui/backdrop.h"

#include "ui/backdrop_painter.h"
#include "ui/glass.h"
#include "ui/outset_effect.h"
#include "ui/palette_watch.h"
#include "ui/pixel_blend.h"
#include "ui/pixel_cache.h"
#include "ui/shadows.h"

#include <QBackingStore>
#include <QGraphicsEffect>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vell {

namespace {
std::vector<QPointer<Backdrop>>& liveBackdrops() {
    static std::vector<QPointer<Backdrop>> list;
    return list;
}
}  // namespace

Backdrop::Backdrop(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    followPalette(this, [this] { frameAdvanced(); });
    auto& list = liveBackdrops();
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    list.emplace_back(this);
}

Backdrop::~Backdrop() {
    auto& list = liveBackdrops();
    list.erase(std::remove_if(list.begin(), list.end(), [this](const QPointer<Backdrop>& b) { return !b || b == this; }),
               list.end());
}

Backdrop* Backdrop::under(const QWidget* widget) {
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    for (const auto& b : liveBackdrops()) {
        if (b && b->window() == window) return b.data();
    }
    return nullptr;
}

namespace {
// The pixels a painter writes into, as the serial of their image (a pixmap's too on the raster
// engine); 0 for any other device.
qint64 paintedPixels(QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return 0;
    // The low half counts the image's changes.
    return static_cast<const QImage*>(device)->cacheKey() >> 32;
}

// Whether each of `a` is the same shadow as `b`'s at its place, its box and clip a few pixels
// away at most; a held face at the same place exactly, as the box's children paint where it is.
bool aStepAway(const std::vector<CastShadow>& a, const std::vector<CastShadow>& b) {
    const auto near = [](const QRectF& p, const QRectF& q) {
        constexpr double step = 3;
        return std::abs(p.left() - q.left()) <= step && std::abs(p.top() - q.top()) <= step &&
               std::abs(p.right() - q.right()) <= step && std::abs(p.bottom() - q.bottom()) <= step;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const CastShadow& x, const CastShadow& y) {
        if (x.fill || y.fill) return x == y;
        return x.owner == y.owner && x.radius == y.radius && x.shadows == y.shadows && near(x.box, y.box) && near(x.clip, y.clip);
    });
}
}  // namespace

bool Backdrop::holdsShadowsOf(const void* owner, QPainter& painter) const {
    if (_paintedInto == 0 || paintedPixels(painter) != _paintedInto) return false;
    return std::any_of(_held.begin(), _held.end(), [owner](const CastShadow& c) { return c.owner == owner; });
}

bool Backdrop::holdsFillOf(const void* owner, QPainter& painter) const {
    if (!_laidOneToOne || _paintedInto == 0 || paintedPixels(painter) != _paintedInto) return false;
    return _holdsFill(owner);
}

bool Backdrop::_holdsFill(const void* owner) const {
    return std::any_of(_layers.fills.begin(), _layers.fills.end(), [owner](const HeldLayers::Fill& f) { return f.owner == owner; });
}

QRect Backdrop::areaOf(const QWidget* widget) const {
    return {widget->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)), widget->size()};
}

bool Backdrop::repaintsWithNextFrame(const QWidget* widget) const {
    if (!widget || !isMoving() || widget->window() != window()) return false;
    const QRect area = areaOf(widget);
    return rect().contains(area) && !coveredByGlass().intersects(area);
}

const QImage& Backdrop::frame() { return _frameOver(nullptr); }

QSize Backdrop::_deviceSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1)); }

QSize Backdrop::_startFrame() {
    const double dpr = devicePixelRatioF();
    const QSize device = _deviceSize();
    const bool resized = device != _device || dpr != _dpr;
    // What is cast on it is looked up at every use: a shadow that went, came or changed makes the
    // frame anew at once. One whose box took a step of a few pixels (a box gliding to a new
    // height) waits for the next frame of a moving backdrop, a frame's time at most, rather than
    // making a frame for each step: meanwhile the frame shows it a step behind.
    std::vector<CastShadow> cast = takesShadows() ? OuterShadow::castOn(*this) : std::vector<CastShadow>{};
    const bool now = _frameStale || resized || !isMoving() || !aStepAway(cast, _held);
    if (now && (cast != _held || (resized && !cast.empty()))) {
        _held = std::move(cast);
        _layers = _held.empty() ? HeldLayers() : BackdropPainter::heldLayers(_held, device, dpr);
        _frameStale = true;
    }
    if (_frameStale || resized) {
        _device = device;
        _dpr = dpr;
        _rendered = QRegion();
        _frameStale = false;
    }
    return device;
}

const QImage& Backdrop::_frameOver(const QRegion* area) {
    const QSize device = _startFrame();
    if (_frame.size() != device || _frame.devicePixelRatio() != _dpr) {
        if (_frame.size() != device) _frame = QImage(device, QImage::Format_RGB32);
        _frame.setDevicePixelRatio(_dpr);
        _rendered = QRegion();
    }
    const QRegion missing = (area ? *area & _frame.rect() : QRegion(_frame.rect())) - _rendered;
    if (!missing.isEmpty()) _rendered += renderFrame(_frame, missing);
    return _frame;
}

const Backdrop::Blurred& Backdrop::blurred(double sigma) {
    const int key = qRound(sigma * 10);
    auto found = _blurred.find(key);
    if (found != _blurred.end()) return found->second;
    Blurred copy;
    // A wide blur keeps nothing finer than a fraction of its sigma: the copy is made just fine
    // enough for about 3 pixels of sigma.
    copy.scale = std::clamp(3.0 / std::max(sigma, 1.0), 1.0 / 16, blurScale);
    const QSize small(std::max(1, int(std::ceil(width() * copy.scale))), std::max(1, int(std::ceil(height() * copy.scale))));
    // Glass shows the backdrop without the shadows around it: made small without the frame where
    // the backdrop can, so nothing under settled glass is rendered for it.
    QImage shrunk(small, QImage::Format_RGB32);
    if (!renderSmall(shrunk, _deviceSize(), devicePixelRatioF())) {
        Q_ASSERT(_held.empty());
        // Nearest sampling is enough: the copy is blurred far more than it loses.
        shrunk = frame().scaled(small, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    shrunk.setDevicePixelRatio(1.0);
    // The blur counts what lies beyond the edges as transparent; the window's edge pixels are
    // repeated outwards first so panels at the edge do not fade.
    const double smallSigma = sigma * copy.scale;
    const int pad = int(std::ceil(3 * smallSigma));
    QImage padded(small + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&padded);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const int w = small.width(), h = small.height();
        p.drawImage(QRect(pad, pad, w, h), shrunk);
        p.drawImage(QRect(0, pad, pad, h), shrunk, QRect(0, 0, 1, h));
        p.drawImage(QRect(pad + w, pad, pad, h), shrunk, QRect(w - 1, 0, 1, h));
        p.drawImage(QRect(pad, 0, w, pad), shrunk, QRect(0, 0, w, 1));
        p.drawImage(QRect(pad, pad + h, w, pad), shrunk, QRect(0, h - 1, w, 1));
        p.fillRect(QRect(0, 0, pad, pad), QColor::fromRgba(shrunk.pixel(0, 0)));
        p.fillRect(QRect(pad + w, 0, pad, pad), QColor::fromRgba(shrunk.pixel(w - 1, 0)));
        p.fillRect(QRect(0, pad + h, pad, pad), QColor::fromRgba(shrunk.pixel(0, h - 1)));
        p.fillRect(QRect(pad + w, pad + h, pad, pad), QColor::fromRgba(shrunk.pixel(w - 1, h - 1)));
    }
    blurImage(padded, smallSigma);
    copy.image = padded.copy(pad, pad, small.width(), small.height());
    return _blurred.emplace(key, std::move(copy)).first->second;
}

void Backdrop::repaintWithNextFrame(QWidget* widget, std::function<void()> repaint) {
    Backdrop* backdrop = under(widget);
    if (!backdrop || !backdrop->isMoving()) {
        repaint();
        return;
    }
    auto& waiting = backdrop->_waitingRepaints;
    const auto same = std::find_if(waiting.begin(), waiting.end(), [widget](const auto& w) { return w.first == widget; });
    if (same != waiting.end()) {
        same->second = std::move(repaint);
    } else {
        waiting.emplace_back(widget, std::move(repaint));
    }
}

void Backdrop::repaintWaiting() {
    for (auto& [widget, repaint] : std::exchange(_waitingRepaints, {})) {
        if (widget) repaint();
    }
}

void Backdrop::frameAdvanced() {
    repaintWaiting();
    _blurred.clear();
    _blurAge = 0;
    _frameStale = true;
    update();
    Q_EMIT frameChanged();
}

void Backdrop::frameMoved() {
    if (_blurred.empty()) {
        frameAdvanced();
        return;
    }
    repaintWaiting();
    _frameStale = true;
    if (++_blurAge < blurEvery) {
        update(QRegion(rect()) - coveredByGlass());
        Q_EMIT frameChanged();
        return;
    }
    // The blurred copies are renewed. A settled panel whose look stands for its new copy keeps
    // it and is left out of the repaint, all but its edge and rounded corners, where the frame
    // shows through.
    _blurred.clear();
    _blurAge = 0;
    QRegion kept;
    for (GlassPanel* panel : settledGlass()) {
        if (panel->keepsLookOver(blurred(panel->options().blur))) kept += interiorOf(panel);
    }
    update(QRegion(rect()) - kept);
    Q_EMIT frameChanged();
}

std::vector<GlassPanel*> Backdrop::_glassOver() const {
    std::vector<GlassPanel*> over;
    for (GlassPanel* panel : GlassPanel::all()) {
        if (panel->window() == window() && Backdrop::under(panel) == this) over.push_back(panel);
    }
    return over;
}

std::vector<GlassPanel*> Backdrop::settledGlass() const {
    std::vector<GlassPanel*> settledPanels;
    const QWidget* top = window();
    for (GlassPanel* panel : _glassOver()) {
        if (panel->options().noBlur || !panel->isVisible()) continue;
        // Drawn through a fade, a move or a scale, its own or one around it, the panel is not
        // opaque where it stands: only a settled one (its own effect at most clipping) counts.
        bool settled = true;
        for (const QWidget* w = panel; w && w != top && settled; w = w->parentWidget()) {
            const QGraphicsEffect* effect = w->graphicsEffect();
            if (!effect || !effect->isEnabled()) continue;
            const auto* outset = qobject_cast<const OutsetEffect*>(effect);
            settled = w == panel && outset && outset->isSettled();
        }
        if (settled) settledPanels.push_back(panel);
    }
    return settledPanels;
}

QRegion Backdrop::coveredByGlass() const {
    QRegion covered;
    for (const GlassPanel* panel : settledGlass()) {
        // All of its box: the few backdrop pixels that show at its rounded corners (and through
        // its antialiased edge) are renewed with the blurred copy, a few frames later. Any
        // repaint of the panel draws its whole border again, so it gets none in between.
        const QRect box = areaOf(panel);
        covered += panel->visibleRegion().translated(box.topLeft()) & box;
    }
    return covered;
}

QRegion Backdrop::interiorOf(const GlassPanel* panel) const {
    const QRect box = areaOf(panel);
    const int r = int(std::ceil(panel->options().radius));
    QRegion corners(QRect(box.topLeft(), QSize(r, r)));
    corners += QRect(box.topRight() - QPoint(r - 1, 0), QSize(r, r));
    corners += QRect(box.bottomLeft() - QPoint(0, r - 1), QSize(r, r));
    corners += QRect(box.bottomRight() - QPoint(r - 1, r - 1), QSize(r, r));
    return (panel->visibleRegion().translated(box.topLeft()) & box.adjusted(1, 1, -1, -1)) - corners;
}

std::vector<HeldLayers::Over> Backdrop::_keptChildrenWithin(const std::vector<GlassPanel*>& glass, const QRegion& within, QPoint placed,
                                                             std::vector<OutsetEffect*>& effects) {
    std::vector<HeldLayers::Over> over;
    const double dpr = _dpr;
    for (GlassPanel* panel : glass) {
        OutsetEffect* effect = panel->outerShadow()->effect();
        const QWidget* underlay = panel->outerShadow()->underlay();
        if (!underlay || !panel->isVisible() || !_holdsFill(underlay)) continue;
        // Its children are laid here only at whole device pixels and when all of the panel is renewed.
        const QPointF origin = QPointF(areaOf(panel).topLeft()) * dpr;
        const QPoint pixel = origin.toPoint();
        if (origin != QPointF(pixel)) continue;
        const QSize pixels = panel->size() * dpr;
        if (!(QRegion(QRect(pixel, pixels)) - within).isEmpty()) continue;
        // The effect knows its place in the window's pixels, where the frame lies at `placed`.
        if (const PixelRuns* runs = effect->keptChildrenAt(placed + pixel, pixels)) {
            over.push_back({runs, pixel});
            effects.push_back(effect);
        }
    }
    return over;
}

void Backdrop::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    _paintedInto = paintedPixels(p);
    // Settled glass paints its look over all of its interior: the frame there is neither
    // rendered nor copied.
    QRegion shown = event->region();
    for (const GlassPanel* panel : settledGlass()) shown -= interiorOf(panel);
    const std::optional<ImagePlace> place = imagePlace(p, QPointF(0, 0), devicePixelRatioF(), shown);
    _laidOneToOne = place.has_value();
    if (shown.isEmpty()) return;
    // The frame lays the children the glass it holds keeps only in the window's own paint.
    const std::vector<GlassPanel*> glass = _glassOver();
    for (GlassPanel* panel : glass) panel->outerShadow()->effect()->setLaidByFrame(false);
    if (place && rendersInParts()) {
        // Rendered straight into the window's pixels where it shows: no frame of the window's
        // size is written and copied again on every frame.
        if (QImage* target = writablePixels(p)) {
            const QSize device = _startFrame();
            const QRect placed(place->pixel, device);
            if (target->rect().contains(placed)) {
                QImage pixels(target->bits() + placed.top() * target->bytesPerLine() + placed.left() * 4, device.width(),
                              device.height(), target->bytesPerLine(), QImage::Format_RGB32);
                pixels.setDevicePixelRatio(_dpr);
                const QRegion within = withinPaint(p, place->pixels).translated(-place->pixel) & pixels.rect();
                QBackingStore* store = window()->backingStore();
                std::vector<OutsetEffect*> keeping;
                if (store && store->paintDevice() == target) _layers.over = _keptChildrenWithin(glass, within, placed.topLeft(), keeping);
                renderFrame(pixels, within);
                // Each glass whose children the frame laid draws nothing more in this paint.
                for (size_t i = 0; i < _layers.over.size(); ++i) keeping[i]->setLaidByFrame(_layers.over[i].laid);
                _layers.over.clear();
                return;
            }
        }
    }
    // One device pixel of the frame per pixel of the screen, rendered and copied only where shown.
    if (!place) {
        const QImage& whole = frame();
        if (_layers.fills.empty()) {
            drawImageCopy(p, QPointF(0, 0), whole, shown);
            return;
        }
        // Scaled, a held face would not meet what its box holds (a child clipped to its corners):
        // the frame without what it holds, and the boxes paint their faces and shadows.
        _paintedInto = 0;
        QImage bare(whole.size(), QImage::Format_RGB32);
        bare.setDevicePixelRatio(whole.devicePixelRatio());
        _holding = false;
        renderFrame(bare, bare.rect());
        _holding = true;
        drawImageCopy(p, QPointF(0, 0), bare, shown);
        return;
    }
    const QRegion read = place->pixels.translated(-place->pixel);
    drawImageCopy(p, QPointF(0, 0), _frameOver(&read), shown);
}

void Backdrop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frameAdvanced();
}

}  // namespace vell
