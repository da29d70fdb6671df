#include "features/theme_picker.h"

#include "ui/brand.h"
#include "ui/buttons.h"
#include "ui/flow_layout.h"
#include "ui/glass.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/motion.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/run_while_shown.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "ui/thin_scroll.h"

#include "core/theme_controller.h"

#include <QHBoxLayout>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace vell {

namespace {

constexpr double twoPi = 6.283185307179586;

// How far the glows sway sideways at a loop position: 9 pixels either way while active, 3 at rest.
double swayOf(double progress, bool active) { return std::sin(twoPi * progress) * (active ? 9 : 3); }

// A text of the screen's column: wrapped and centred within it, `sidePadding` in from the
// screen's sides and at most the column's width.
QWidget* columnText(const QString& text, TextBlock::StyleFor style) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(ThemePickerScreen::sidePadding, 0, ThemePickerScreen::sidePadding, 0);
    auto* block = new TextBlock(text, std::move(style), {.alignment = Qt::AlignHCenter | Qt::AlignVCenter, .wrap = true});
    block->setMaximumWidth(ThemePickerScreen::maxColumnWidth);
    row->addWidget(block);
    return holder;
}

// The device pixel ratio of the pixels `painter` paints into, also when a widget is rendered into
// an image or pixmap of its own (as a graphics effect does).
double pixelRatioOf(QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    return target->devicePixelRatioF();
}

// Qt's raster engine hands a draw of more than about 96 rows, or one under a clip of several
// rectangles, to its thread pool and waits for it; for pictures of a card's size waking the pool
// costs more than the copy. So large copies go in bands of this many device rows, one
// rectangle of the repainted region at a time.
constexpr int bandRows = 64;

// Draws `image` (device pixels, ratio 1) with its top left corner at `at` in device pixels,
// leaving out `except` (device pixels that something drawn over it covers).
void drawInBands(QPainter& p, const QPoint& at, const QImage& image, QPainter::CompositionMode mode,
                 const QRegion& except = QRegion()) {
    const QTransform device = p.deviceTransform();
    const QRect target(at, image.size());
    const QPaintEngine* engine = p.paintEngine();
    QRegion parts(target);
    if (engine && !engine->systemClip().isEmpty()) parts &= engine->systemClip();
    parts -= except;
    p.save();
    // One painter unit to one device pixel.
    p.setWorldTransform(device.inverted() * p.worldTransform());
    p.setCompositionMode(mode);
    for (const QRect& part : parts) {
        for (int y = part.top(); y <= part.bottom(); y += bandRows) {
            const QRect band(part.left(), y, part.width(), std::min(bandRows, part.bottom() + 1 - y));
            p.setClipRect(band);
            p.drawImage(band.topLeft(), image, band.translated(-at));
        }
    }
    p.restore();
}

// Draws a picture of device pixels (ratio 1) painted at `ratio` at its logical size from (0, 0):
// copied in bands at the nearest whole device pixel where the painter's scale is that ratio (a
// window's paint; an image drawn there unscaled lands on whole pixels too), through the
// painter's transform otherwise (a render through a scaled effect).
bool isUnscaled(const QTransform& t, double ratio) {
    return t.type() <= QTransform::TxScale && std::abs(t.m11() - ratio) < 1e-6 && std::abs(t.m22() - ratio) < 1e-6;
}

// Where a picture drawn unscaled from the painter's (0, 0) plus `offset` (logical) lands, in
// whole device pixels.
QPoint deviceCorner(const QTransform& t, const QPointF& offset = QPointF()) {
    const QPointF at = t.map(offset);
    return QPoint(int(std::floor(at.x() + 0.5)), int(std::floor(at.y() + 0.5)));
}

// `except`: device pixels left out where the picture is copied unscaled.
void drawFrame(QPainter& p, const QImage& frame, double ratio, QPainter::CompositionMode mode,
               const QRegion& except = QRegion()) {
    if (frame.isNull() || ratio <= 0) return;
    const QTransform t = p.deviceTransform();
    if (isUnscaled(t, ratio)) {
        drawInBands(p, deviceCorner(t), frame, mode, except);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(frame.size()) / ratio), frame);
    p.restore();
}

}  // namespace

// The round check badge over a selected card's miniature, scaled from 0 to 1.
class ThemeCard::Badge : public QWidget {
public:
    static constexpr int room = 20;  // for the shadow

    Badge(const LumvanePalette& palette, const ThemeCardStyle& style, QWidget* parent)
        : QWidget(parent), _palette(palette), _st(style) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(int(_st.badgeSide) + 2 * room, int(_st.badgeSide) + 2 * room);
    }
    void setScale(double scale) {
        _scale = scale;
        update();
    }
    // Kept: the miniature under it repaints many times a second, and the badge with it.
    const QImage& picture(double dpr) {
        if (_picture.isNull() || _pictureScale != _scale || _picture.devicePixelRatio() != dpr) {
            _picture = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            _picture.setDevicePixelRatio(dpr);
            _picture.fill(Qt::transparent);
            QPainter into(&_picture);
            _paint(into);
            _pictureScale = _scale;
        }
        return _picture;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_scale <= 0.001) return;
        QPainter p(this);
        p.drawImage(QPointF(0, 0), picture(pixelRatioOf(p)));
    }

private:
    void _paint(QPainter& p) const {
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(_scale, _scale);
        const double side = _st.badgeSide;
        const QRectF circle(-side / 2.0, -side / 2.0, side, side);
        paintGlow(p, QPointF(0, 0), side / 2.0, withAlpha(_palette.accent, _st.badgeGlowAlpha), blurSigma(_st.badgeGlowBlur));
        p.setPen(Qt::NoPen);
        p.setBrush(accentGradient(_palette, circle));
        p.drawEllipse(circle);
        paintIcon(p, circle, QStringLiteral("check_rounded"), _palette.onAccent, _st.badgeIconSize);
    }

    LumvanePalette _palette;
    const ThemeCardStyle& _st;
    double _scale = 0;
    QImage _picture;
    double _pictureScale = -1;
};


// A held card as its effect would draw it: the shadows and the body through the card's move and
// scale, kept as a picture; each new frame of the miniature is laid in through the same
// transform, then the badge. A frame repaints only the miniature's scaled box.
class ThemeCard::Held : public QWidget {
public:
    Held(ThemeCard* card, QWidget* parent) : QWidget(parent), _card(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A sibling: its parent may delete it first.
        connect(this, &QObject::destroyed, card, [card] {
            card->_held = nullptr;
            card->_heldShown = false;
        });
    }

    // `outset`: how far the card's shadows reach beyond it.
    void place(const QMarginsF& outset) {
        _outset = outset;
        const QRectF card(_card->rect());
        const QRect bounds = _card->_heldTransform().mapRect(card.marginsAdded(outset)).toAlignedRect();
        setGeometry(bounds.translated(_card->pos()));
        update();
    }
    QMarginsF outset() const { return _outset; }

    void miniatureMoved() {
        MiniLumvane* mini = _card->_mini;
        const QRectF box = _card->_heldTransform().mapRect(QRectF(mini->geometry()));
        update(box.translated(_card->pos() - pos()).toAlignedRect().adjusted(-1, -1, 1, 1));
    }

protected:
    void hideEvent(QHideEvent*) override {
        _boxes.clear();
        _box = QImage();
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const double dpr = pixelRatioOf(p);
        _card->_ensureBody(paletteOf(_card), dpr);
        // The card's coordinates to this widget's, and to the device's.
        const QTransform moved = _card->_heldTransform() * QTransform::fromTranslate(_card->x() - x(), _card->y() - y());
        const QTransform device = p.deviceTransform();
        // The pictures are in whole device pixels from `base`; the part of a pixel this widget
        // starts at (at 1.5x) is painted into them, so they lie where the effect would draw.
        const QPointF origin = device.map(QPointF(0, 0));
        const QPoint base(int(std::floor(origin.x() + 1e-6)), int(std::floor(origin.y() + 1e-6)));
        const QTransform toPicture = moved * device * QTransform::fromTranslate(-base.x(), -base.y());
        const QImage& badge = _card->_badge->picture(dpr);
        const Key key{_card->_body.cacheKey(), badge.cacheKey(), _card->shadows(), size(), dpr, toPicture};
        if (_under.isNull() || !(key == _key)) {
            _key = key;
            _boxes.clear();
            _under = QImage((QSizeF(size()) * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
            _under.fill(Qt::transparent);
            {
                QPainter u(&_under);
                u.setRenderHint(QPainter::Antialiasing);
                u.setRenderHint(QPainter::SmoothPixmapTransform);
                u.setTransform(toPicture);
                OuterShadow::paint(u, QRectF(_card->rect()), _card->_st.radius, key.shadows);
                // As the effect draws the card's picture: smooth, with no antialiased edge.
                u.setRenderHint(QPainter::Antialiasing, false);
                u.drawImage(QRectF(QPointF(0, 0), QSizeF(_card->_body.size()) / dpr), _card->_body);
            }
            // The badge on its own, in the device pixels its scaled box covers.
            const QRect badgeBox = toPicture.mapRect(QRectF(_card->_badge->geometry())).toAlignedRect();
            _overAt = badgeBox.topLeft();
            _over = QImage(badgeBox.size(), QImage::Format_ARGB32_Premultiplied);
            _over.fill(Qt::transparent);
            {
                QPainter o(&_over);
                o.setRenderHint(QPainter::SmoothPixmapTransform);
                o.setTransform(toPicture * QTransform::fromTranslate(-_overAt.x(), -_overAt.y()));
                o.drawImage(QPointF(_card->_badge->pos()), badge);
            }
            // A change of the card repaints the card's own box; the picture reaches beyond it.
            if (!(QRegion(rect()) - event->region()).isEmpty()) update();
        }
        // The miniature's scaled box: the body under it, the frame through the card's transform
        // and the badge over it, composed once for each sway step and kept while the card is.
        MiniLumvane* mini = _card->_mini;
        const QRect box = toPicture.mapRect(QRectF(mini->geometry())).toAlignedRect() & QRect(QPoint(0, 0), _under.size());
        const QImage& boxImage = _boxFor(mini, box, toPicture, dpr);
        const QRegion boxDevice(box.translated(base));
        drawInBands(p, base, _under, QPainter::CompositionMode_SourceOver, boxDevice);
        drawInBands(p, base + box.topLeft(), boxImage, QPainter::CompositionMode_SourceOver);
        drawInBands(p, base + _overAt, _over, QPainter::CompositionMode_SourceOver, boxDevice);
    }

private:
    struct Key {
        qint64 body = 0, badge = 0;
        std::vector<BoxShadow> shadows;
        QSize size;
        double dpr = 0;
        QTransform moved;
        bool operator==(const Key&) const = default;
    };
    // At most this much is kept of the boxes' pictures; beyond it (a ratio of 2 and more) one box
    // is composed again for each frame.
    static constexpr qsizetype keptBoxBytes = 12 << 20;

    const QImage& _boxFor(MiniLumvane* mini, const QRect& box, const QTransform& toPicture, double dpr) {
        const int step = mini->swayStep();
        // Every step of the widest sway, of both signs.
        const qsizetype steps = 2 * qsizetype(std::ceil(swayOf(0.25, true))) + 1;
        const bool keep = steps * box.width() * box.height() * 4 <= keptBoxBytes;
        if (keep) {
            if (auto kept = _boxes.find(step); kept != _boxes.end() && kept->second.size() == box.size()) return kept->second;
        } else {
            _boxes.clear();
        }
        mini->ensureFrame(dpr);
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter b(&image);
            // In bands of rows, so that no draw leaves this thread.
            for (int y = 0; y < box.height(); y += bandRows) {
                b.resetTransform();
                b.setClipRect(QRect(0, y, box.width(), std::min(bandRows, box.height() - y)));
                b.setCompositionMode(QPainter::CompositionMode_Source);
                b.drawImage(QPoint(0, 0), _under, box);
                b.setCompositionMode(QPainter::CompositionMode_SourceOver);
                b.setRenderHint(QPainter::SmoothPixmapTransform);
                b.setTransform(toPicture * QTransform::fromTranslate(-box.x(), -box.y()));
                b.drawImage(QRectF(QPointF(mini->pos()), QSizeF(mini->frame().size()) / dpr), mini->frame());
                b.resetTransform();
                b.drawImage(_overAt - box.topLeft(), _over);
            }
        }
        if (!keep) return _box = image;
        return _boxes[step] = image;
    }

    ThemeCard* _card;
    QMarginsF _outset;
    QImage _under;  // device pixels, ratio 1
    std::map<int, QImage> _boxes;  // by sway step, for the current key
    QImage _box;
    QImage _over;
    QPoint _overAt;
    Key _key;
};

// ---------------------------------------------------------------------------------------------

MiniLumvane::MiniLumvane(const LumvanePalette& palette, const ThemeCardStyle& style, QWidget* parent)
    : QWidget(parent), _palette(palette), _radius(style.miniRadius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MiniLumvane::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    _updateIfMoved();
}

void MiniLumvane::setProgress(double progress) {
    if (progress == _progress) return;
    _progress = progress;
    _updateIfMoved();
}

void MiniLumvane::_updateIfMoved() {
    // Most ticks move the glows by less than a pixel: what is shown stays as it is. Counted
    // from the last step asked for, not from the frame: a held card shows its kept pictures
    // and may not render the frame again.
    const int step = swayStep();
    if (_askedStep && *_askedStep == step) return;
    _askedStep = step;
    if (_movedElsewhere) return _movedElsewhere();
    update();
}

void MiniLumvane::setShownElsewhere(std::function<void()> moved) {
    const bool was = bool(_movedElsewhere);
    _movedElsewhere = std::move(moved);
    const bool elsewhere = bool(_movedElsewhere);
    if (was == elsewhere) return;
    if (elsewhere) _kept.clear();
    update();
}

namespace {

// A glow of the miniature at rest and the way it sways: `sway` times the loop's offset, sideways.
struct MiniGlow {
    QPointF centre;
    double radius, sigma, sway;
    QColor colour;
};

std::array<MiniGlow, 2> miniGlows(const QSizeF& size, const LumvanePalette& q) {
    const double w = size.width(), h = size.height();
    const bool light = !q.isDark;
    return {{
        {QPointF(0.25 * w, 0.2 * h), 0.34 * w, 0.2 * w, 1.0, withAlpha(q.glow1, light ? 0.7 : 0.5)},
        {QPointF(0.82 * w, 0.78 * h), 0.36 * w, 0.22 * w, -1.0, withAlpha(q.glow2, light ? 0.65 : 0.45)},
    }};
}

QImage deviceImage(const QSize& device) {
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

void MiniLumvane::_prepareLayers(const QSize& device, double dpr) {
    const QSizeF logical = QSizeF(device) / dpr;
    // Painted in logical pixels, kept at a ratio of 1 so that composing them is plain blits.
    auto paintInto = [&](QImage& image, auto&& paintOn) {
        image.setDevicePixelRatio(dpr);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            paintOn(p);
        }
        image.setDevicePixelRatio(1.0);
    };
    _ground = deviceImage(device);
    paintInto(_ground, [&](QPainter& p) {
        QLinearGradient background(QPointF(logical.width(), 0), QPointF(0, logical.height()));
        background.setColorAt(0, _palette.background);
        background.setColorAt(1, _palette.background2);
        p.fillRect(QRectF(QPointF(0, 0), logical), background);
    });
    const auto glows = miniGlows(logical, _palette);
    // Only the part of a glow that can fall on the miniature as it sways, in device pixels
    // around the glow's centre.
    const double sway = swayOf(0.25, true) * dpr + 2;
    for (std::size_t i = 0; i < glows.size(); ++i) {
        const MiniGlow& g = glows[i];
        const int reach = int(std::ceil((g.radius + maskPadding(g.sigma)) * dpr));
        const QPointF rest = g.centre * dpr;
        const QRect part = QRectF(-rest.x() - sway, -rest.y() - 2, device.width() + 2 * sway, device.height() + 4).toAlignedRect() &
                           QRect(-reach, -reach, 2 * reach, 2 * reach);
        _glowParts[i] = part.topLeft();
        _glows[i] = deviceImage(part.size().expandedTo(QSize(1, 1)));
        paintInto(_glows[i], [&](QPainter& p) { paintGlow(p, -QPointF(part.topLeft()) / dpr, g.radius, g.colour, g.sigma); });
    }
    _panels = deviceImage(device);
    paintInto(_panels, [&](QPainter& p) { paintPanels(p, logical, _palette); });
    _shape = QImage(device, QImage::Format_Alpha8);
    _shape.fill(0);
    paintInto(_shape, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(QPointF(0, 0), logical), _radius, _radius);
    });
    _layersDpr = dpr;
}

int MiniLumvane::swayStep() const { return int(std::lround(swayOf(_progress, _active))); }

std::array<QPoint, 2> MiniLumvane::_glowSpots(double dpr) const {
    // One whole-pixel sway for both glows: they step together, so a frame moves both at once
    // rather than each glow in a tick of its own. In logical pixels, so a loop is as many
    // frames at any scale; the step lands on the nearest device pixel.
    const int step = int(std::lround(swayStep() * dpr));
    const auto glows = miniGlows(QSizeF(size()), _palette);
    std::array<QPoint, 2> spots;
    for (std::size_t i = 0; i < glows.size(); ++i) {
        const QPointF rest = glows[i].centre * dpr;
        spots[i] = QPoint(int(std::lround(rest.x())) + int(glows[i].sway) * step, int(std::lround(rest.y())));
    }
    return spots;
}

void MiniLumvane::_render(double dpr) {
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (_panels.size() != device || _layersDpr != dpr) _prepareLayers(device, dpr);
    // A frame shared with the kept ones is not painted over.
    if (_frame.size() != device || !_frame.isDetached()) _frame = QImage(device, QImage::Format_ARGB32_Premultiplied);
    _frameSpots = _glowSpots(dpr);
    {
        // Whole device pixels only: every layer is a plain blit. A glow moves by whole pixels,
        // which its blur of tens of pixels does not show. In bands, so no blit leaves the thread.
        QPainter p(&_frame);
        for (int y = 0; y < device.height(); y += bandRows) {
            p.setClipRect(QRect(0, y, device.width(), std::min(bandRows, device.height() - y)));
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, _ground);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (std::size_t i = 0; i < _frameSpots.size(); ++i)
                p.drawImage(_frameSpots[i] + _glowParts[i], _glows[i]);
            // Source-over is associative: the panels laid over at once look as drawn one by one.
            p.drawImage(0, 0, _panels);
        }
    }
    // The rounded corners: only their squares lie outside the shape.
    const int corner = cornerSide(device, dpr);
    auto cut = [&](int x0, int y0) {
        for (int y = y0; y < y0 + corner && y < device.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(_frame.scanLine(y));
            const uchar* shape = _shape.constScanLine(y);
            for (int x = x0; x < x0 + corner && x < device.width(); ++x) {
                const int cover = shape[x];
                if (cover == 255) continue;
                const QRgb c = row[x];
                auto scale = [cover](int v) { return (v * cover + 127) / 255; };
                row[x] = qRgba(scale(qRed(c)), scale(qGreen(c)), scale(qBlue(c)), scale(qAlpha(c)));
            }
        }
    };
    cut(0, 0);
    cut(device.width() - corner, 0);
    cut(0, device.height() - corner);
    cut(device.width() - corner, device.height() - corner);
    _frameDpr = dpr;
}

void MiniLumvane::ensureFrame(double dpr) {
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (_frame.size() == device && _frameDpr == dpr && _glowSpots(dpr) == _frameSpots) return;
    if (_keptSize != device || _keptDpr != dpr) {
        _kept.clear();
        _keptSize = device;
        _keptDpr = dpr;
    }
    // The frames of the sway at rest are kept: a card at rest loops through the same few. Not
    // while another widget keeps pictures of its own, nor at ratios where they grow large.
    constexpr int restSteps = 3;  // swayOf at rest, in whole pixels
    const int step = swayStep();
    const bool keep = !_movedElsewhere && std::abs(step) <= restSteps &&
                      qsizetype(2 * restSteps + 1) * device.width() * device.height() * 4 <= keptFrameBytes;
    if (keep) {
        if (auto kept = _kept.find(step); kept != _kept.end()) {
            _frame = kept->second;
            _frameSpots = _glowSpots(dpr);
            _frameDpr = dpr;
            return;
        }
    }
    _render(dpr);
    if (keep) _kept[step] = _frame;
}

QRegion MiniLumvane::opaqueRegion(double dpr) const {
    // Only an opaque background makes the frame opaque; the cut touches the corner squares only.
    if (_palette.background.alpha() != 255 || _palette.background2.alpha() != 255) return {};
    const QSize device = (QSizeF(size()) * dpr).toSize();
    const int corner = cornerSide(device, dpr);
    if (device.isEmpty() || 2 * corner >= std::min(device.width(), device.height())) return {};
    QRegion inside(QRect(0, corner, device.width(), device.height() - 2 * corner));
    inside += QRect(corner, 0, device.width() - 2 * corner, device.height());
    return inside;
}

int MiniLumvane::cornerSide(const QSize& device, double dpr) const {
    return std::min({int(std::ceil(_radius * dpr)) + 1, device.width() / 2, device.height() / 2});
}

void MiniLumvane::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    if (_movedElsewhere) return;
    QPainter p(this);
    ensureFrame(pixelRatioOf(p));
    drawFrame(p, _frame, _frameDpr, QPainter::CompositionMode_SourceOver);
}

void MiniLumvane::paint(QPainter& p, const QSizeF& size, const LumvanePalette& q, double progress, bool active) {
    paintGround(p, size, q, progress, active);
    paintPanels(p, size, q);
}

void MiniLumvane::paintGround(QPainter& p, const QSizeF& size, const LumvanePalette& q, double progress, bool active) {
    const double w = size.width(), h = size.height();
    const double s = swayOf(progress, active);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient background(QPointF(w, 0), QPointF(0, h));
    background.setColorAt(0, q.background);
    background.setColorAt(1, q.background2);
    p.fillRect(QRectF(0, 0, w, h), background);
    for (const MiniGlow& g : miniGlows(size, q)) paintGlow(p, g.centre + QPointF(g.sway * s, 0), g.radius, g.colour, g.sigma);
    p.restore();
}

void MiniLumvane::paintPanels(QPainter& p, const QSizeF& size, const LumvanePalette& q) {
    const double w = size.width(), h = size.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    auto box = [&](double x, double y, double bw, double bh, double r, const QBrush& fill, bool outline) {
        const QRectF rect(x * w, y * h, bw * w, bh * h);
        p.setBrush(fill);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect, r, r);
        if (outline) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(q.border, 0));  // hairline
            p.drawRoundedRect(rect, r, r);
        }
    };
    box(0.78, 0.08, 0.16, 0.84, 8, q.panelStrong, true);
    for (int i = 0; i < 4; ++i)
        box(0.8, 0.16 + 0.13 * i, 0.12, 0.07, 5, i == 1 ? q.accent : withAlpha(q.textMuted, 0.35), false);
    QLinearGradient hero(QPointF(0.08 * w, 0), QPointF(0.72 * w, 0));
    hero.setColorAt(0, withAlpha(q.accent2, 0.85));
    hero.setColorAt(1, withAlpha(q.accent, 0.85));
    box(0.08, 0.08, 0.64, 0.36, 10, hero, false);
    box(0.5, 0.16, 0.18, 0.05, 4, withAlpha(q.onAccent, 0.75), false);
    box(0.56, 0.24, 0.12, 0.035, 3, withAlpha(q.onAccent, 0.45), false);
    box(0.54, 0.34, 0.14, 0.07, 6, q.onAccent, false);
    const QColor pictures[3] = {q.accent, q.accent2, q.glow1};
    for (int i = 0; i < 3; ++i) {
        box(0.08 + 0.22 * i, 0.52, 0.2, 0.4, 9, q.panelStrong, true);
        box(0.095 + 0.22 * i, 0.545, 0.17, 0.22, 6, withAlpha(pictures[i], 0.55), false);
        box(0.095 + 0.22 * i, 0.8, 0.12, 0.03, 3, withAlpha(q.text, 0.7), false);
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------

MiniatureTicker::MiniatureTicker(QWidget* screen, QWidget* viewport, Millis loop, Clock& clock)
    : QObject(screen), _viewport(viewport), _loop(loop), _clock(clock) {
    // A scroll moves the content inside the viewport; a resize of either lays the cards out anew.
    viewport->installEventFilter(this);
    for (QWidget* content : viewport->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) content->installEventFilter(this);
    new RunWhileShown(screen, [this](bool running) { _setRunning(running); });
}

void MiniatureTicker::add(MiniLumvane* mini) {
    _minis.push_back(mini);
    mini->setProgress(progress());
    _wake();
}

double MiniatureTicker::progress() const {
    const qint64 loop = std::max<qint64>(1, _loop.count());
    return double(_runMs % loop) / double(loop);
}

bool MiniatureTicker::isInView(const MiniLumvane* mini) const {
    if (!mini->isVisibleTo(_viewport)) return false;
    const QRect inViewport(mini->mapTo(_viewport, QPoint(0, 0)), mini->size());
    return inViewport.intersects(_viewport->rect());
}

bool MiniatureTicker::eventFilter(QObject* watched, QEvent* event) {
    // The scroll area scrolls by moving its content inside the viewport.
    if (watched == _viewport && event->type() == QEvent::ChildAdded) {
        if (QObject* content = static_cast<QChildEvent*>(event)->child(); content->isWidgetType()) content->installEventFilter(this);
    }
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded) _wake();
    return false;
}

void MiniatureTicker::_setRunning(bool running) {
    _running = running;
    _lastMs = _clock.monotonicMs();
    if (!running) _timer.cancel();
    else _wake();
}

void MiniatureTicker::_wake() {
    if (!_running || _timer.isActive()) return;
    _timer = _clock.periodic(frame, this, [this] { _tick(); });
}

void MiniatureTicker::_tick() {
    const qint64 now = _clock.monotonicMs();
    _runMs += now - _lastMs;
    _lastMs = now;
    const double at = progress();
    bool any = false;
    for (MiniLumvane* mini : _minis) {
        if (!isInView(mini)) continue;
        any = true;
        mini->setProgress(at);
    }
    // Nothing to move: asleep until a scroll or a new layout may bring a miniature into view.
    if (!any) _timer.cancel();
}

// ---------------------------------------------------------------------------------------------

ThemeCard::ThemeCard(const LumvanePalette& palette, std::function<void()> onTap, const ThemeCardStyle& style,
                     QWidget* parent)
    : AbstractButton(parent), _st(style), _palette(palette),
      _lifted(_st.liftDuration, curves::easeOutCubic(), 0.0, this, [this] { _sync(); }),
      _grown(_st.liftDuration, curves::easeOutCubic(), 0.0, this, [this] { _sync(); }),
      _badgeShown(_st.badgeDuration, curves::easeOutBack(), 0.0, this, [this] { _sync(); }) {
    setFixedSize(sizeHint());
    setClickedCallback(std::move(onTap));
    _mini = new MiniLumvane(palette, _st, this);
    _badge = new Badge(palette, _st, this);
    _shadow = new OuterShadow(this, _st.radius, {});
    followPalette(this, [this] { _sync(); });
    _sync();
}

ThemeCard::~ThemeCard() { delete _held; }

TextStyle ThemeCard::_nameStyle(const LumvanePalette& current) const {
    return appTextStyle(_st.nameSize, {.color = current.*_st.name, .weight = _st.nameWeight});
}

TextStyle ThemeCard::_subtitleStyle(const LumvanePalette& current) const {
    return appTextStyle(_st.subtitleSize, {.color = current.*_st.subtitle, .weight = _st.subtitleWeight});
}

QSize ThemeCard::sizeHint() const {
    // Line heights do not depend on the palette; the card is sized before it sits in a scope.
    const LumvanePalette& any = paletteFor(ThemeId::official);
    const double height = _miniRect().bottom() + _st.nameGap + _nameStyle(any).lineHeight() + _st.subtitleGap +
                          _subtitleStyle(any).lineHeight() + _st.dotsGap + _st.dotSize + _st.bottomGap + _st.padding;
    return QSize(int(_st.width), int(std::ceil(height)));
}

QRectF ThemeCard::_miniRect() const {
    const double inner = _st.width - 2 * _st.padding;
    return QRectF(_st.padding, _st.padding, inner, inner / _st.miniAspect);
}

void ThemeCard::resizeEvent(QResizeEvent* event) {
    AbstractButton::resizeEvent(event);
    const QRectF mini = _miniRect();
    _mini->setGeometry(mini.toRect());
    // Over the miniature's top end corner (the left one in right to left).
    const QRectF badge = mirrored(QRectF(mini.right() - _st.badgeInset - _st.badgeSide, mini.top() + _st.badgeInset,
                                         _st.badgeSide, _st.badgeSide),
                                  width(), layoutDirection());
    _badge->move(int(badge.x()) - Badge::room, int(badge.y()) - Badge::room);
    _badge->raise();
}

std::vector<BoxShadow> ThemeCard::shadows() const {
    const bool dark = paletteOf(this).isDark;
    const double accentAlpha = _selected ? _st.shadowSelectedAlpha : isOver() ? _st.shadowOverAlpha : 0.0;
    return {
        {withAlpha(_palette.accent, accentAlpha), QPointF(0, _st.shadowOffsetY),
         _selected ? _st.shadowSelectedBlur : _st.shadowBlur, _st.shadowSpread},
        {withAlpha(Qt::black, dark ? _st.deepShadowAlphaDark : _st.deepShadowAlphaLight), QPointF(0, _st.deepShadowOffsetY),
         _st.deepShadowBlur, 0},
    };
}

void ThemeCard::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    _sync();
}

void ThemeCard::onStateChanged(State, Source) { _sync(); }

void ThemeCard::_sync() {
    _lifted.setTarget(isLifted() ? 1.0 : 0.0);
    _grown.setTarget(_selected ? 1.0 : 0.0);
    _badgeShown.setTarget(_selected ? 1.0 : 0.0);
    _mini->setActive(isLifted());
    const bool hold = _shouldHold();
    if (hold != isHeld()) _setHeld(hold);
    if (!isHeld()) {
        // The shadows read the scope's palette: a card built before it is placed under one gets
        // them when the watcher syncs it there.
        if (PaletteScope::find(this)) _shadow->setShadows(shadows());
        if (OutsetEffect* effect = _shadow->effect()) {
            effect->setTranslation(QPointF(0, -_st.lift * _lifted.value()));
            effect->setScale(1.0 + (_st.selectedScale - 1.0) * _grown.value());
        }
    }
    _badge->setScale(std::max(0.0, _badgeShown.value()));
    update();
    if (isHeld()) _held->update();
}

QTransform ThemeCard::_heldTransform() const {
    // As the effect moves and scales the card: up by the lift, then grown about its centre.
    const double scale = 1.0 + (_st.selectedScale - 1.0) * _grown.value();
    const QPointF c = QRectF(rect()).center();
    QTransform t;
    t.translate(0, -_st.lift * _lifted.value());
    t.translate(c.x(), c.y());
    t.scale(scale, scale);
    t.translate(-c.x(), -c.y());
    return t;
}

bool ThemeCard::_shouldHold() const {
    if (!_heldFromPicture || !_selected || !parentWidget() || isHidden() || !PaletteScope::find(this)) return false;
    if (_lifted.isRunning() || _grown.isRunning() || _badgeShown.isRunning()) return false;
    if (_lifted.value() != 1.0 || _grown.value() != 1.0 || _badgeShown.value() != 1.0) return false;
    const OutsetEffect* effect = _shadow->effect();
    // Nothing else moves or fades it (its entrance).
    return effect && effect->totalOpacity() >= 1.0 && (effect->totalTranslation() - effect->translation()).isNull();
}

void ThemeCard::_setHeld(bool held) {
    OutsetEffect* effect = _shadow->effect();
    if (held) {
        if (!_held) _held = new Held(this, parentWidget());
        // The outset of the held shadows, before the card's own go.
        _shadow->setShadows(shadows());
        const QMarginsF outset = effect->outset();
        _heldShown = true;
        _shadow->setShadows({});
        effect->setTranslation(QPointF());
        effect->setScale(1.0);
        _badge->hide();
        _mini->setShownElsewhere([this] { _held->miniatureMoved(); });
        _held->place(outset);
        _held->stackUnder(this);
        _held->show();
    } else {
        _heldShown = false;
        if (_held) _held->hide();
        _mini->setShownElsewhere(nullptr);
        _badge->show();
    }
}

QWidget* ThemeCard::heldPicture() const { return _held; }

void ThemeCard::setHeldFromPicture(bool on) {
    if (on == _heldFromPicture) return;
    _heldFromPicture = on;
    _sync();
}

bool ThemeCard::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (isHeld()) _held->place(_held->outset());
            break;
        case QEvent::ZOrderChange:
            if (isHeld()) _held->stackUnder(this);
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            QMetaObject::invokeMethod(this, [this] { _sync(); }, Qt::QueuedConnection);
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::LayoutDirectionChange: {
            // The ring and the texts are in the held picture, which reaches beyond the card.
            const bool handled = AbstractButton::event(event);
            if (isHeld()) _held->update();
            return handled;
        }
        default:
            break;
    }
    return AbstractButton::event(event);
}

bool ThemeCard::_ensureBody(const LumvanePalette& current, double dpr) {
    const BodyKey key{current.serial, _selected, isFocusVisible(), layoutDirection(), (QSizeF(size()) * dpr).toSize(), dpr};
    if (!_body.isNull() && key == _bodyKey) return false;
    _body = QImage(key.device, QImage::Format_ARGB32_Premultiplied);
    _body.setDevicePixelRatio(dpr);
    _body.fill(Qt::transparent);
    {
        QPainter body(&_body);
        _paintBody(body, current);
    }
    // Device pixels at a ratio of 1, so it is copied as it is.
    _body.setDevicePixelRatio(1.0);
    _bodyKey = key;
    return true;
}

void ThemeCard::paintEvent(QPaintEvent*) {
    const LumvanePalette& current = paletteOf(this);
    QPainter p(this);
    const double dpr = pixelRatioOf(p);
    // An entrance or a glide that has just ended: hold the card once its paint has settled.
    if (_shouldHold() != isHeld() && !_holdCheckQueued) {
        _holdCheckQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            _holdCheckQueued = false;
            _sync();
        }, Qt::QueuedConnection);
    }
    if (isHeld()) {
        // Shown by its picture; a change of the body renews that.
        if (_ensureBody(current, dpr)) _held->update();
        return;
    }
    _ensureBody(current, dpr);
    // The miniature covers the body within its rounded corners: no copy of the body there.
    QRegion covered;
    if (const QTransform t = p.deviceTransform(); isUnscaled(t, dpr) && _mini->isVisible() && !_mini->isShownElsewhere())
        covered = _mini->opaqueRegion(dpr).translated(deviceCorner(t, QPointF(_mini->pos())));
    drawFrame(p, _body, _bodyKey.dpr, QPainter::CompositionMode_SourceOver, covered);
}

void ThemeCard::_paintBody(QPainter& p, const LumvanePalette& current) {
    p.setRenderHint(QPainter::Antialiasing);
    const double borderWidth = _selected ? _st.borderSelectedWidth : _st.borderWidth;
    const QRectF body = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    p.setPen(QPen(_selected ? _palette.accent : current.*_st.border, borderWidth));
    p.setBrush(current.*_st.fill);
    p.drawRoundedRect(body, _st.radius, _st.radius);

    const QRectF mini = _miniRect();
    double y = mini.bottom() + _st.nameGap;
    const TextStyle nameStyle = _nameStyle(current);
    const TextStyle subtitleStyle = _subtitleStyle(current);
    const TextLayoutOptions centred{.alignment = Qt::AlignHCenter | Qt::AlignTop, .elide = true, .direction = layoutDirection()};
    paintText(p, QRectF(mini.left(), y, mini.width(), nameStyle.lineHeight()), _palette.name, nameStyle, centred);
    y += nameStyle.lineHeight() + _st.subtitleGap;
    paintText(p, QRectF(mini.left(), y, mini.width(), subtitleStyle.lineHeight()), _palette.subtitle, subtitleStyle, centred);
    y += subtitleStyle.lineHeight() + _st.dotsGap;

    // The row is symmetric, so it needs no mirroring.
    const QColor dots[4] = {_palette.background, _palette.accent, _palette.accent2, _palette.text};
    const double pitch = _st.dotSize + 2 * _st.dotMargin;
    double x = width() / 2.0 - 2 * pitch + _st.dotMargin;
    const double inset = _st.dotBorderWidth / 2;
    p.setPen(QPen(_st.dotBorder, _st.dotBorderWidth));
    for (const QColor& dot : dots) {
        p.setBrush(dot);
        p.drawEllipse(QRectF(x, y, _st.dotSize, _st.dotSize).adjusted(inset, inset, -inset, -inset));
        x += pitch;
    }
    // The selected card's border is already the accent: its ring takes another colour, just
    // inside the border, where it stands out from the card's fill (over the accent border the
    // text colour would be faint).
    if (isFocusVisible()) {
        const double inset = _selected ? _st.borderSelectedWidth : 0.0;
        paintFocusRing(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), _st.radius - inset,
                       current.*(_selected ? _st.focusRingSelected : _st.focusRing));
    }
}

// ---------------------------------------------------------------------------------------------

double ThemePickerScreen::titleSizeFor(double width) { return width >= 1000 ? 42 : 34; }


ThemePickerScreen::ThemePickerScreen(ThemeController& theme, std::function<void()> onDone, QWidget* parent, Clock& clock)
    : QWidget(parent), _theme(theme), _onDone(std::move(onDone)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    // Not a keyboard stop that shows nothing: Tab goes from card to card, scrolled into view.
    _scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(_scroll);
    _ticker = new MiniatureTicker(this, _scroll->viewport(), st::themeCard.miniLoop, clock);

    // The column (at most 1180 wide, `sidePadding` in from the sides) is a measure, not a widget:
    // every item is a child of the full-width content, so nothing that paints outside its item
    // (the button's glow, the cards' shadows) meets a parent its own size.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(0);

    auto reveal = [&clock](QWidget* child, int delayMs, QPointF offset = {0, 24}) {
        return revealed(child, {.delay = std::chrono::milliseconds(delayMs), .offset = offset}, clock);
    };
    column->addWidget(reveal(new BrandLockup(44), 0), 0, Qt::AlignHCenter);
    column->addSpacing(34);
    _title = new AnimatedGradientText(QStringLiteral("تم برنامه‌ات را انتخاب کن"),
                                      appTextStyle(42, {.height = 1.3, .weight = 900}));
    column->addWidget(reveal(_title, 120), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(reveal(columnText(QStringLiteral("ظاهر کوروانتین وِل دقیقاً مال خودت می‌شود؛ با کلیک روی هر تم همین حالا "
                                                       "نتیجه را می‌بینی."),
                                        [](const LumvanePalette& p) {
                                            return appTextStyle(15, {.color = p.textMuted, .weight = 500});
                                        }),
                             220));
    // The cards' flow spans the whole width and wraps within the column; it carries the spaces
    // above (38) and below (40), so the cards' shadows and lift are never cut off.
    auto* cards = new QWidget;
    auto* flow = new FlowLayout(cards, cardGap, cardGap);
    flow->setContentsMargins(sidePadding, 38, sidePadding, 40);
    flow->setMaxLineWidth(maxColumnWidth);
    int index = 0;
    for (const LumvanePalette& palette : staticPalettes()) {
        const ThemeId id = palette.id;
        auto* card = new ThemeCard(palette, [this, id] { pick(id); });
        flow->addWidget(card);
        _cards.push_back(card);
        _ticker->add(card->miniature());
        // On the card's own effect with its lift and shadow: 300 ms + 90 ms per card.
        reveal(card, 300 + 90 * index, {0, 40});
        ++index;
    }
    column->addWidget(cards);
    _continue = new PrimaryButton(QString(), content);
    _continue->setIcon(QStringLiteral("arrow_back_rounded"));
    _continue->setButtonHeight(54);
    _continue->setFixedWidth(320);
    _continue->setClickedCallback([this] { finish(); });
    column->addWidget(reveal(_continue, 800), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(reveal(columnText(QStringLiteral("هر وقت خواستی از دکمه‌ی پالت بالای پنجره تم را عوض کن."),
                                        [](const LumvanePalette& p) {
                                            return appTextStyle(12.5, {.color = withAlpha(p.textMuted, p.textMuted.alphaF() * 0.8),
                                                                       .weight = 500});
                                        }),
                             900));
    column->addStretch(1);
    _scroll->setWidget(content);
    // Transparent over the backdrop, with the kit's thin bar.
    useThinScrollBar(_scroll);

    followPalette(this, [this] { _sync(); });
    _sync();
}

ThemePickerScreen::~ThemePickerScreen() = default;

void ThemePickerScreen::pick(ThemeId id) {
    _theme.select(id);
    _sync();
}

void ThemePickerScreen::finish() {
    // A second press while the app flow is still switching screens records nothing again.
    if (_finished) return;
    _finished = true;
    _theme.markChosen();
    if (_onDone) _onDone();
}

void ThemePickerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _sync();
}

void ThemePickerScreen::_sync() {
    const ThemeId current = _theme.effectiveId();
    for (ThemeCard* card : _cards) card->setSelected(card->palette().id == current);
    _continue->setLabel(QStringLiteral("ادامه با تم «") + paletteFor(current).name + QStringLiteral("»"));
    // By the width the layout offers the screen itself.
    _title->setStyle(appTextStyle(titleSizeFor(width()), {.height = 1.3, .weight = 900}));
}

}  // namespace vell
