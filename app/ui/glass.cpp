#include "ui/glass.h"

#include "ui/backdrop.h"
#include "ui/glass_face.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_blend.h"
#include "ui/pixel_cache.h"

#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vell {

namespace {

// The part of the rounded rectangle `box` with corners of `radius` that lies at least `margin`
// inside its outline, as a few whole-pixel rectangles: the middle bands and the square within
// the corners.
QRegion interior(const QRectF& box, double radius, double margin) {
    const QRectF in = box.adjusted(margin, margin, -margin, -margin);
    if (in.isEmpty()) return {};
    const double r = std::max(0.0, std::min({radius, box.width() / 2, box.height() / 2}) - margin);
    const double corner = std::ceil(r * (1 - std::numbers::sqrt2 / 2));
    QRegion region(in.adjusted(r, 0, -r, 0).toAlignedRect());
    region += in.adjusted(0, r, 0, -r).toAlignedRect();
    region += in.adjusted(corner, corner, -corner, -corner).toAlignedRect();
    return region;
}

class ShadowUnderlay;
std::vector<ShadowUnderlay*>& liveUnderlays() {
    static std::vector<ShadowUnderlay*> list;
    return list;
}

// Paints its shadow's settled shadows around the box it leaves for the widget.
class ShadowUnderlay : public QWidget {
public:
    ShadowUnderlay(const OuterShadow& shadow, QWidget* parent) : QWidget(parent), _shadow(shadow) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        liveUnderlays().push_back(this);
    }
    ~ShadowUnderlay() override {
        auto& list = liveUnderlays();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    QMargins room;
    const OuterShadow& shadow() const { return _shadow; }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRectF box = QRectF(rect()).marginsRemoved(QMarginsF(room));
        // The shadows lie outside the box only: within it (under a child of the widget) there is
        // nothing to draw.
        const QRegion outside = event->region() - interior(box, _shadow.radius(), 0);
        if (outside.isEmpty()) return;
        QPainter p(this);
        if (_shadow.castsOnBackdrop()) {
            if (const Backdrop* backdrop = Backdrop::under(this); backdrop && backdrop->holdsShadowsOf(this, p)) return;
        }
        const double dpr = p.device()->devicePixelRatioF();
        const Key key{size(), dpr, _shadow.radius(), _shadow.shadows(), room};
        if (_image.isNull() || !(key == _key)) {
            // Kept: repainting the shadows means scaling their masks through an antialiased clip.
            _image = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            _image.setDevicePixelRatio(dpr);
            _image.fill(Qt::transparent);
            QPainter into(&_image);
            OuterShadow::paint(into, box, _shadow.radius(), _shadow.shadows());
            _key = key;
        }
        // In parts: one draw under the clip of the outside would go to the thread pool.
        drawImageCopy(p, QPointF(0, 0), _image, outside);
    }

private:
    struct Key {
        QSize size;
        double dpr = 0;
        double radius = 0;
        std::vector<BoxShadow> shadows;
        QMargins room;
        bool operator==(const Key&) const = default;
    };
    const OuterShadow& _shadow;
    QImage _image;
    Key _key;
};

// Where `widget` comes in its window's paint order: its index among its siblings and each of its
// ancestors', from the window down. A parent is painted before its children, siblings in their
// stacking order, so these compare as the paints come.
std::vector<qsizetype> paintOrderOf(const QWidget* widget) {
    std::vector<qsizetype> path;
    for (const QWidget* w = widget; w && !w->isWindow() && w->parentWidget(); w = w->parentWidget())
        path.push_back(w->parentWidget()->children().indexOf(const_cast<QWidget*>(w)));
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace

OuterShadow::OuterShadow(QWidget* target, double radius, std::vector<BoxShadow> shadows)
    : QObject(target), _target(target), _radius(radius), _shadows(std::move(shadows)) {
    _effect = new OutsetEffect(target);
    _effect->setBehind([this](QPainter& painter, const QRectF& rect) { paint(painter, rect, _radius, _shadows); });
    target->setGraphicsEffect(_effect);
    connect(_effect, &OutsetEffect::settledChanged, this, [this] { _syncUnderlay(); });
    target->installEventFilter(this);
    _updateOutset();
    _syncUnderlay();
}

OuterShadow::~OuterShadow() { delete _underlay; }

void OuterShadow::setCastOnBackdrop(bool cast) {
    if (cast == _castOnBackdrop) return;
    _castOnBackdrop = cast;
    if (_underlay) _underlay->update();
}

void OuterShadow::setCastFill(std::optional<CastFill> fill) {
    if (fill == _castFill) return;
    _castFill = std::move(fill);
    if (_underlay) _underlay->update();
}

std::vector<CastShadow> OuterShadow::castOn(const Backdrop& backdrop) {
    // With where each underlay comes in the window's paint order.
    std::vector<std::pair<std::vector<qsizetype>, CastShadow>> cast;
    const QWidget* top = backdrop.window();
    const QRect frame(backdrop.mapTo(top, QPoint(0, 0)), backdrop.size());
    for (const ShadowUnderlay* underlay : liveUnderlays()) {
        const OuterShadow& shadow = underlay->shadow();
        if (!shadow.castsOnBackdrop() || shadow.shadows().empty() || !underlay->isVisible() || underlay->window() != top) continue;
        if (Backdrop::under(underlay) != &backdrop) continue;
        // Painted straight into the window, not through an effect; within what its ancestors show.
        const QRect placed(underlay->mapTo(top, QPoint(0, 0)), underlay->size());
        QRect clip = placed;
        bool plain = true;
        for (const QWidget* w = underlay; w && w != top && plain; w = w->parentWidget()) {
            if (w->graphicsEffect() && w->graphicsEffect()->isEnabled()) plain = false;
            clip &= QRect(w->mapTo(top, QPoint(0, 0)), w->size());
        }
        if (!plain || clip.isEmpty()) continue;
        const QPoint origin = frame.topLeft();
        const QRectF box = QRectF(placed.translated(-origin)).marginsRemoved(QMarginsF(underlay->room));
        cast.emplace_back(paintOrderOf(underlay),
                          CastShadow{underlay, box, shadow.radius(), shadow.shadows(), QRectF(clip.translated(-origin)), shadow._castFill});
    }
    // In the order they are painted: a fill goes over the shadows painted before its box.
    std::stable_sort(cast.begin(), cast.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CastShadow> sorted;
    sorted.reserve(cast.size());
    for (auto& [order, c] : cast) sorted.push_back(std::move(c));
    return sorted;
}

void OuterShadow::setRadius(double radius) {
    if (radius == _radius) return;
    _radius = radius;
    if (_effect) _effect->update();
    if (_underlay) _underlay->update();
}

void OuterShadow::setShadows(std::vector<BoxShadow> shadows) {
    if (shadows == _shadows) return;
    _shadows = std::move(shadows);
    _updateOutset();
    if (_effect) _effect->update();
    _syncUnderlay();
    if (_underlay) _underlay->update();
}

bool OuterShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _target) {
        switch (event->type()) {
            case QEvent::ParentChange:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                _syncUnderlay();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                _placeUnderlay();
                break;
            case QEvent::ZOrderChange:
                if (_underlay && _underlay->isVisible()) _underlay->stackUnder(_target);
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// A widget that is a window of its own has no sibling to paint under it: its effect keeps
// painting the shadows.
void OuterShadow::_syncUnderlay() {
    if (!_target || !_effect) return;
    QWidget* parent = _target->isWindow() ? nullptr : _target->parentWidget();
    _effect->setOwnerPaintsWhileSettled(parent != nullptr);
    const bool wanted = parent && _effect->isSettled() && !_shadows.empty() && !_target->isHidden();
    if (!wanted) {
        if (_underlay) _underlay->hide();
        return;
    }
    const bool placed = _underlay && _underlay->parentWidget() == parent;
    if (!_underlay) {
        _underlay = new ShadowUnderlay(*this, parent);
    } else if (!placed) {
        _underlay->setParent(parent);
    }
    _placeUnderlay();
    if (!placed || _underlay->isHidden()) {
        _underlay->stackUnder(_target);
        _underlay->show();
    }
}

void OuterShadow::_placeUnderlay() {
    if (!_underlay || !_effect || !_target) return;
    auto* underlay = static_cast<ShadowUnderlay*>(_underlay.data());
    const QMarginsF outset = _effect->outset();
    underlay->room = QMargins(int(outset.left()), int(outset.top()), int(outset.right()), int(outset.bottom()));
    underlay->setGeometry(_target->geometry().marginsAdded(underlay->room));
}

void OuterShadow::_updateOutset() {
    if (!_effect) return;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const BoxShadow& s : _shadows) {
        const double tail = maskPadding(blurSigma(s.blurRadius)) + s.spread;
        left = std::max(left, tail - s.offset.x());
        right = std::max(right, tail + s.offset.x());
        top = std::max(top, tail - s.offset.y());
        bottom = std::max(bottom, tail + s.offset.y());
    }
    auto cap = [](double v) { return std::clamp(std::ceil(v), 0.0, reach); };
    _effect->setOutset(QMarginsF(cap(left), cap(top), cap(right), cap(bottom)));
    _placeUnderlay();
}

void OuterShadow::paint(QPainter& painter, const QRectF& box, double radius, const std::vector<BoxShadow>& shadows) {
    if (shadows.empty() || box.isEmpty()) return;
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(box.adjusted(-reach, -reach, reach, reach));
    outside.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outside, Qt::IntersectClip);
    for (const BoxShadow& shadow : shadows) paintBoxShadow(painter, box, radius, shadow);
    painter.restore();
}

// ---------------------------------------------------------------------------------------------

bool GlassPanel::paddingClearsCorners(const QMarginsF& padding, double radius) {
    // The child's corner at (x, y) from the panel's lies within the rounded corner of `radius`.
    const auto inside = [radius](double x, double y) {
        const double dx = std::max(0.0, radius - x);
        const double dy = std::max(0.0, radius - y);
        return dx * dx + dy * dy <= radius * radius;
    };
    return inside(padding.left(), padding.top()) && inside(padding.right(), padding.top()) &&
           inside(padding.left(), padding.bottom()) && inside(padding.right(), padding.bottom());
}

std::vector<BoxShadow> GlassPanel::shadowsFor(const LumvanePalette& palette, const std::optional<QColor>& glow) {
    std::vector<BoxShadow> list;
    list.push_back({palette.isDark ? withAlpha(Qt::black, 0.45) : withAlpha(palette.text, 0.12), QPointF(0, 24), 50, 0});
    if (glow) list.push_back({withAlpha(*glow, palette.isDark ? 0.26 : 0.22), QPointF(0, 0), 40, -4});
    return list;
}

std::pair<QColor, QColor> GlassPanel::fillFor(const LumvanePalette& palette, bool strong, bool noBlur) {
    const QColor fill = strong ? palette.panelStrong : palette.panel;
    return {fill, scaleAlpha(fill, noBlur ? 0.85 : 0.62)};
}

namespace {
std::vector<GlassPanel*>& livePanels() {
    static std::vector<GlassPanel*> list;
    return list;
}

// A picture of the panel in device pixels: a pixel more each way for the phase and an edge between
// two pixels.
QSize picturePixels(QSize size, double dpr) {
    return {int(std::ceil(size.width() * dpr)) + 2, int(std::ceil(size.height() * dpr)) + 2};
}

// Clears a picture of the panel, keeping its memory while the size holds; returns its size.
QSize clearPicture(QImage& picture, QSize size, double dpr) {
    const QSize pixels = picturePixels(size, dpr);
    if (picture.size() != pixels) picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(1.0);
    picture.fill(Qt::transparent);
    return pixels;
}

// The pixels of the blurred copy a look at `origin` over the backdrop samples: the panel's box at the
// copy's scale, and a pixel more each way for the stretch between their centres.
QRect copyPixelsUnder(const Backdrop::Blurred& copy, QPointF origin, QSizeF size) {
    return QRectF(origin * copy.scale, size * copy.scale).toAlignedRect().adjusted(-1, -1, 1, 1) & copy.image.rect();
}

// Whether no channel of `a` and `b` differs by more than `levels` within `area` (of both).
bool withinLevels(const QImage& a, const QImage& b, const QRect& area, int levels) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* p = reinterpret_cast<const quint32*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const quint32*>(b.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (p[x] == q[x]) continue;
            for (int shift = 0; shift < 32; shift += 8) {
                if (std::abs(int((p[x] >> shift) & 0xff) - int((q[x] >> shift) & 0xff)) > levels) return false;
            }
        }
    }
    return true;
}
}  // namespace

const std::vector<GlassPanel*>& GlassPanel::all() { return livePanels(); }

bool GlassPanel::keepsLookOver(const Backdrop::Blurred& copy) {
    const qint64 key = copy.image.cacheKey();
    if (!_look.isReady() || _lookCopy.isNull()) return false;
    if (key == _lookCopy.cacheKey() || key == _lookKeptOver) return true;
    const Backdrop* backdrop = Backdrop::under(this);
    if (!backdrop || copy.image.size() != _lookCopy.size()) return false;
    // Measured against the copy the look was made from, so small moves never add up.
    if (copyPixelsUnder(copy, _placeOver(*backdrop), QSizeF(size())) != _lookSamples ||
        !withinLevels(_lookCopy, copy.image, _lookSamples, heldLevels)) {
        return false;
    }
    _lookKeptOver = key;
    return true;
}

QPointF GlassPanel::_placeOver(const Backdrop& backdrop) const {
    return mapTo(window(), QPoint(0, 0)) - backdrop.mapTo(window(), QPoint(0, 0));
}

GlassPanel::GlassPanel(QWidget* child, GlassOptions options, QWidget* parent)
    : QWidget(parent), _child(child), _options(std::move(options)) {
    livePanels().push_back(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(_options.padding.toMargins());
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    _shadow = new OuterShadow(this, _options.radius, {});
    // Blurred glass covers its box, and the frame's shadows go on under it; glass without the blur
    // leaves its fill to the frame with them.
    _shadow->setCastOnBackdrop(_options.castOnBackdrop);
    // Children (a list that scrolls, an image at the edge) stay inside the rounded corners. A
    // padding that keeps them clear of the corners needs no clip, and without one the settled
    // blurred panel has no graphics effect at all.
    if (!paddingClearsCorners(_options.padding, _options.radius)) _shadow->effect()->setClipRadius(_options.radius);
    // Over a frame that holds its face, the children need not paint again with every frame.
    if (_options.noBlur && _options.castOnBackdrop) _shadow->effect()->setKeepsChildrenWhile([this](QPainter& p) { return _faceIsHeld(p); });
    followPalette(this, [this] { _onPalette(); });
    if (PaletteScope::find(this)) _onPalette();
}

GlassPanel::~GlassPanel() {
    auto& list = livePanels();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void GlassPanel::_onPalette() {
    const LumvanePalette& palette = paletteOf(this);
    _shadow->setShadows(shadowsFor(palette, _options.glow));
    // Without the blur its face is the same wherever it sits, and a moving backdrop may hold it.
    if (_options.noBlur) {
        const auto [from, to] = fillFor(palette, _options.strong, true);
        _shadow->setCastFill(CastFill{from, to, palette.border, borderWidth});
    }
    update();
}

bool GlassPanel::_faceIsHeld(QPainter& painter) const {
    const Backdrop* backdrop = Backdrop::under(this);
    const QWidget* underlay = _shadow->underlay();
    return backdrop && underlay && backdrop->holdsFillOf(underlay, painter);
}

void GlassPanel::paintEvent(QPaintEvent* event) {
    const LumvanePalette& palette = paletteOf(this);
    const QRectF box(rect());
    if (_options.noBlur) {
        QPainter p(this);
        // Its face is in the frame under it, also when its children are kept as a picture.
        if (_shadow->effect()->isMakingKeptPicture() || _faceIsHeld(p)) return;
        // Without the backdrop the panel is the same picture wherever it sits: kept, since its
        // clipped fill is enough spans for the engine to hand to its thread pool on every repaint.
        const auto [from, to] = fillFor(palette, _options.strong, true);
        QByteArray key("glassPanel;");
        key << from << to << palette.border << _options.radius;
        drawCached(p, QPointF(0, 0), box.size(), key, [&](QPainter& q) { _paintPanel(q, palette, false); });
        return;
    }
    QPainter p(this);
    // Over the backdrop the panel's look (the blurred copy under it, the fill and the border) is
    // made ready once per look, and every paint writes the part it repaints straight into the
    // window's pixels: a child's repaint (a caret) and a moving backdrop's renewal of the blurred
    // copy alike.
    if (Backdrop* backdrop = Backdrop::under(this)) {
        const QTransform device = p.deviceTransform();
        if (device.type() <= QTransform::TxScale && device.m11() > 0 && std::abs(device.m11() - device.m22()) < 1e-6) {
            const Backdrop::Blurred& copy = backdrop->blurred(_options.blur);
            const QPointF origin = _placeOver(*backdrop);
            const auto [from, to] = fillFor(palette, _options.strong, false);
            const double dpr = device.m11();
            const auto [pixel, phase] = devicePlace(device.map(QPointF(0, 0)));
            const qint64 copyKey = copy.image.cacheKey();
            QByteArray key;
            key << copy.scale << origin.x() << origin.y() << from << to << palette.border << _options.radius << dpr
                << phase.x() << phase.y() << box.width() << box.height();
            // The look holds over the copy it was made from, and over a later one it was kept over.
            const bool sameCopy = copyKey == _lookCopy.cacheKey() || copyKey == _lookKeptOver;
            if (key != _faceKey || !_look.isReady() || !sameCopy) {
                ++_faceRenders;
                _look.prepare({&copy.image, copy.scale, origin, QSizeF(size()), dpr, phase, from, to}, picturePixels(size(), dpr));
                _face = QImage();
                _faceKey = key;
                _lookCopy = copy.image;
                _lookSamples = copyPixelsUnder(copy, origin, QSizeF(size()));
                _lookKeptOver = 0;
            }
            const OutlineCoverage& outline = _outlineCoverage(dpr, phase);
            const OutlineBorder& border = _borderPicture(palette, dpr, phase);
            // In device pixels from here: what this paint reaches.
            QRegion reached;
            for (const QRect& r : event->region()) reached += device.mapRect(QRectF(r)).toAlignedRect();
            p.save();
            p.setWorldTransform(device.inverted() * p.worldTransform());
            if (QImage* target = writablePixels(p)) {
                // Straight into the window's pixels, only where this paint may reach.
                const QRegion allowed = withinPaint(p, reached & QRect(pixel, _look.pixels()));
                for (const QRect& part : allowed) _look.paint(*target, pixel, part.translated(-pixel), outline, border, true);
            } else {
                // Into a device of another kind (a grab, a printer): from a picture of the whole look.
                if (_face.isNull()) {
                    _face = QImage(_look.pixels(), QImage::Format_ARGB32_Premultiplied);
                    _look.paint(_face, QPoint(0, 0), _face.rect(), outline, border, false);
                }
                drawImageCopy(p, QPointF(pixel), _face, reached);
            }
            p.restore();
            return;
        }
    }
    // A repaint well inside the outline (under a child) covers whole pixels of the fill and none
    // of the border: no clip to the rounded shape (it would be built for the whole panel) and no
    // border.
    const bool within = (event->region() - interior(box, _options.radius, 2)).isEmpty();
    _paintPanel(p, palette, within);
}

void GlassPanel::hideEvent(QHideEvent* event) {
    // A hidden panel (a closed page, a dialog put away) keeps no picture of its look.
    _look = {};
    _face = QImage();
    _faceKey.clear();
    _lookCopy = QImage();
    _lookKeptOver = 0;
    _border = {};
    _borderKey.clear();
    _outline = {};
    _outlineKey.clear();
    QWidget::hideEvent(event);
}

const OutlineCoverage& GlassPanel::_outlineCoverage(double dpr, const QPointF& phase) {
    QByteArray key;
    key << _options.radius << dpr << phase.x() << phase.y() << double(width()) << double(height());
    if (key != _outlineKey || _outline.alpha.isNull()) {
        _outline = outlineCoverage(picturePixels(size(), dpr), QSizeF(size()), _options.radius, dpr, phase);
        _outlineKey = key;
    }
    return _outline;
}

const OutlineBorder& GlassPanel::_borderPicture(const LumvanePalette& palette, double dpr, const QPointF& phase) {
    QByteArray key;
    key << palette.border << _options.radius << dpr << phase.x() << phase.y() << double(width()) << double(height());
    if (key != _borderKey || _border.picture.isNull()) {
        ++_borderRenders;
        // A stroke is handed to the raster engine's thread pool whatever the clip: once per look.
        QImage picture;
        clearPicture(picture, size(), dpr);
        {
            QPainter q(&picture);
            q.translate(phase);
            q.scale(dpr, dpr);
            strokeGlassBorder(q, QRectF(rect()), _options.radius, palette.border, borderWidth);
        }
        _border = outlineBorder(std::move(picture));
        _borderKey = key;
    }
    return _border;
}

void GlassPanel::_paintPanel(QPainter& p, const LumvanePalette& palette, bool within) const {
    const QRectF box(rect());
    const auto [from, to] = fillFor(palette, _options.strong, _options.noBlur);
    if (_options.noBlur && !within) {
        paintPlainGlassFace(p, box, _options.radius, from, to, palette.border, borderWidth);
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(box, _options.radius, _options.radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Within any clip the painter has (a strip of the face).
    if (!within) p.setClipPath(shape, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (!_options.noBlur) {
        if (Backdrop* backdrop = Backdrop::under(this)) {
            const Backdrop::Blurred& copy = backdrop->blurred(_options.blur);
            const QPointF origin = _placeOver(*backdrop);
            const QRectF source(origin * copy.scale, box.size() * copy.scale);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(box, copy.image, source);
        }
    }
    p.fillRect(box, glassFill(box, from, to));
    p.restore();
    if (!within) strokeGlassBorder(p, box, _options.radius, palette.border, borderWidth);
}

}  // namespace vell
