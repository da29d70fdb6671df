#include "ui/backdrop.h"

#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/shadows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <random>

namespace vell {

namespace backdrop {

double frac(double v) { return v - std::floor(v); }

double positiveMod(double v, double m) {
    double r = std::fmod(v, m);
    if (r < 0) r += m;
    // fmod of a tiny negative value plus m can round up to m itself.
    return r >= m ? 0.0 : r;
}

double sweepAngle(double t) { return positiveMod(0.55 * t, twoPi); }

double blipStrength(double theta, double bearing) {
    const double delta = positiveMod(theta - bearing, twoPi);
    return std::clamp(1.0 - delta / 3.2, 0.0, 1.0);
}

namespace {
struct Orb {
    double r, ax, ay, fx, fy, ph, a;
};
constexpr Orb orbs[3] = {
    {0.52, 0.34, 0.26, 0.13, 0.11, 0.0, 1.0},
    {0.58, 0.36, 0.28, 0.10, 0.15, 2.1, 0.9},
    {0.30, 0.28, 0.34, 0.17, 0.12, 4.2, 0.38},
};
}  // namespace

QPointF orbCentre(int k, const QSizeF& size, double t, const QPointF& parallax) {
    const Orb& o = orbs[k];
    return {size.width() * (0.5 + o.ax * std::sin(o.fx * t + o.ph)) + 26 * parallax.x(),
            size.height() * (0.5 + o.ay * std::cos(o.fy * t + 1.3 * o.ph)) + 18 * parallax.y()};
}

QConicalGradient sweepGradient(const QColor& accent) {
    // Clockwise angle phi on screen is counter-clockwise position 1 - phi / 2 pi here.
    QConicalGradient g(QPointF(0, 0), 0);
    g.setColorAt(0.0, withAlpha(accent, 0.3));
    g.setColorAt(0.28, withAlpha(accent, 0.0));
    g.setColorAt(1.0, Qt::transparent);
    return g;
}

}  // namespace backdrop

using namespace backdrop;

namespace {

void fillCircle(QPainter& p, const QPointF& c, double r, const QBrush& brush) {
    p.setBrush(brush);
    p.drawEllipse(c, r, r);
}

void fillCircle(QPainter& p, const QPointF& c, double r, const QColor& color) {
    fillCircle(p, c, r, QBrush(color));
}

QBrush radialFade(const QPointF& c, double r, const QColor& color) {
    QRadialGradient g(c, r);
    g.setColorAt(0, color);
    g.setColorAt(1, withAlpha(color, 0));
    return g;
}

// A premultiplied image of `size`, reusing `image`'s memory when it already has that size.
void prepare(QImage& image, const QSize& size, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    if (image.size() != size || image.format() != format) image = QImage(size, format);
    image.fill(Qt::transparent);
}

// The parts of a frame drawn from the palette and the canvas size alone, cached for one
// (size, palette object). They are rebuilt only once the same key comes twice in a row: during a
// cross-fade or a resize every frame has a new key, and those frames are drawn directly.
struct Layers {
    QSize size;
    quint64 serial = 0;
    bool valid = false;
    QImage still;      // base gradient; for the radar also its glows and grid
    QImage orbs[3];    // one radial sprite per orb
    QImage dots;       // the dot field, dotMargin wider on every side
    QImage rings;      // radar rings, cross-hair and ticks around a fixed centre
    QImage trail;      // the radar trail, arm along +x
    QImage vignette;
    QPicture dotPicture;
    int dotRecordings = 0;
    int gridRecordings = 0;
    // The key of the frame before, to tell a steady key from a changing one.
    QSize lastSize;
    quint64 lastSerial = 0;
};

Layers& layers() {
    static Layers cache;
    return cache;
}

constexpr int dotMargin = 16;
const QSize ringMargin(20, 14);

void recordDots(QPainter& rec, const LumvanePalette& pal, double w, double h) {
    rec.setRenderHint(QPainter::Antialiasing, true);
    rec.setPen(Qt::NoPen);
    const double l = std::max(w, h);
    const QPointF centre(w / 2, h / 2);
    const QColor ink = pal.isDark ? QColor(Qt::white) : pal.text;
    const double peak = pal.isDark ? 0.10 : 0.09;
    for (double x = -34; x < w + 34; x += 34) {
        for (double y = -34; y < h + 34; y += 34) {
            const double d = std::hypot(x - centre.x(), y - centre.y()) / (0.62 * l);
            if (d > 1) continue;
            fillCircle(rec, QPointF(x, y), 0.9, withAlpha(ink, (1 - d) * peak));
        }
    }
}

// Blends `color` over one pixel of a 32-bit premultiplied (or opaque) image.
inline void blendPixel(quint32& dst, quint32 src, quint32 inverseAlpha) {
    auto channel = [&](int shift) {
        const quint32 d = (dst >> shift) & 0xff, s = (src >> shift) & 0xff;
        return ((s + (d * inverseAlpha + 127) / 255) & 0xff) << shift;
    };
    dst = channel(24) | channel(16) | channel(8) | channel(0);
}

// The grid's 1-pixel lines, 52 apart, every fourth stronger, blended straight into the pixels:
// through QPainter each full-height line would be a fill of its own, handed to a thread pool.
void drawGrid(QImage& image, const LumvanePalette& pal, double w, double h) {
    if (image.depth() != 32) return;
    const QRgb strong = withAlpha(pal.accent2, 0.11).rgba(), faint = withAlpha(pal.accent2, 0.055).rgba();
    const quint32 premulStrong = qPremultiply(strong), premulFaint = qPremultiply(faint);
    const quint32 invStrong = 255 - qAlpha(strong), invFaint = 255 - qAlpha(faint);
    const int width = std::min(image.width(), int(w) + 1), height = std::min(image.height(), int(h) + 1);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        if (y % 52 == 0) {
            const bool isStrong = (y / 52) % 4 == 0;
            for (int x = 0; x < width; ++x) blendPixel(row[x], isStrong ? premulStrong : premulFaint, isStrong ? invStrong : invFaint);
            continue;
        }
        for (int x = 0, n = 0; x < width; x += 52, ++n) {
            const bool isStrong = n % 4 == 0;
            blendPixel(row[x], isStrong ? premulStrong : premulFaint, isStrong ? invStrong : invFaint);
        }
    }
}

void drawBase(QPainter& p, const LumvanePalette& pal, double w, double h) {
    QLinearGradient base(QPointF(w, 0), QPointF(0, h));
    base.setColorAt(0, pal.background);
    base.setColorAt(0.55, lerpColor(pal.background, pal.background2, 0.9));
    base.setColorAt(1, pal.background);
    p.fillRect(QRectF(0, 0, w, h), base);
}

void drawTacticalGlows(QPainter& p, const LumvanePalette& pal, double w, double h) {
    const double s = std::min(w, h);
    const QPointF g1(0.15 * w, 0.2 * h), g2(0.9 * w, 0.95 * h);
    fillCircle(p, g1, 0.7 * s, radialFade(g1, 0.7 * s, withAlpha(pal.glow1, 0.32)));
    fillCircle(p, g2, 0.6 * s, radialFade(g2, 0.6 * s, withAlpha(pal.glow2, 0.22)));
}

QBrush orbBrush(const LumvanePalette& pal, int k, const QPointF& c, double r) {
    const double a = orbs[k].a * (pal.isDark ? 0.34 : 0.55);
    const QColor colour = k == 0 ? pal.glow1 : k == 1 ? pal.glow2 : pal.accent;
    QRadialGradient g(c, r);
    g.setColorAt(0, withAlpha(colour, a));
    g.setColorAt(0.45, withAlpha(colour, 0.55 * a));
    g.setColorAt(1, withAlpha(colour, 0));
    return g;
}

void drawVignette(QPainter& p, const LumvanePalette& pal, double w, double h) {
    const double s = std::min(w, h);
    QRadialGradient g(QPointF(w / 2, h / 2), 1.15 * s);
    g.setColorAt(0.55, Qt::transparent);
    g.setColorAt(1, pal.isDark ? QColor(0, 0, 0, qRound(0.45 * 255)) : withAlpha(pal.background2, 0.28));
    p.fillRect(QRectF(0, 0, w, h), g);
}

// Rings, cross-hair (reaching `extent` from the canvas origin) and ticks around `c`.
void drawRadarFrame(QPainter& p, const LumvanePalette& pal, const QPointF& c, double s, const QSizeF& extent) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(pal.accent2, 0.22), 1));
    for (double radius : {0.16 * s, 0.27 * s, 0.40 * s}) p.drawEllipse(c, radius, radius);
    p.setPen(QPen(withAlpha(pal.accent2, 0.16), 1));
    p.drawLine(QPointF(c.x(), 0), QPointF(c.x(), extent.height()));
    p.drawLine(QPointF(0, c.y()), QPointF(extent.width(), c.y()));
    p.setPen(QPen(withAlpha(pal.accent, 0.5), 1.4));
    const double tickRadius = 0.27 * s;
    for (int k = 0; k < 12; ++k) {
        const double a = k * twoPi / 12;
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(c + dir * (tickRadius - 6), c + dir * (tickRadius + 6));
    }
}

// The trail behind an arm along +x, around the painter's origin.
void drawTrail(QPainter& p, const LumvanePalette& pal, double disc) {
    p.setPen(Qt::NoPen);
    p.setBrush(sweepGradient(pal.accent));
    // Only the trail has any colour; the rest of the disc is transparent.
    p.drawPie(QRectF(-disc, -disc, 2 * disc, 2 * disc), 0, qRound(0.28 * 360 * 16));
}

// Qt's raster engine hands a fill of more than about a hundred spans to its thread pool, which
// costs more than it saves for the few shapes of a frame here; `draw` runs once per band of
// `rows` rows of `area`, clipped to it.
template <typename Draw>
void inBands(QPainter& p, const QRectF& area, int rows, Draw draw) {
    // Only for an untransformed painter, whose integer clip rectangles stay plain rectangles.
    if (!p.worldTransform().isIdentity() || p.hasClipping()) {
        draw();
        return;
    }
    const QRect device = area.toAlignedRect();
    p.save();
    for (int y = device.top(); y <= device.bottom(); y += rows) {
        p.setClipRect(QRect(device.left(), y, device.width(), rows));
        draw();
    }
    p.restore();
}

QImage& softBuffer() {
    static QImage buffer;
    return buffer;
}

// Whole-canvas fills in Qt's raster engine are split over its thread pool, which costs more
// than it saves for thin shapes; the soft parts of a directly drawn frame go at half size.
constexpr double softScale = 0.5;

}  // namespace

std::vector<BackdropPainter::Particle> BackdropPainter::makeParticles() {
    std::mt19937 generator(7);
    // 53 bits from two draws; the standard's distributions differ between libraries.
    auto u = [&generator] {
        const quint64 hi = generator() >> 5, lo = generator() >> 6;
        return double((hi << 26) | lo) / double(1ull << 53);
    };
    std::vector<Particle> field;
    field.reserve(particleCount);
    for (int i = 0; i < particleCount; ++i) {
        Particle p{};
        p.x = u();
        p.y = u();
        p.radius = 0.8 + 1.8 * u();
        p.speed = 0.012 + 0.03 * u();
        p.phase = twoPi * u();
        p.depth = 0.3 + 0.9 * u();
        field.push_back(p);
    }
    return field;
}

BackdropPainter::BackdropPainter(const LumvanePalette& palette, double time, QPointF parallax,
                                 const std::vector<Particle>& particles)
    : _palette(palette), _time(time), _parallax(parallax), _particles(particles) {}

bool BackdropPainter::shouldRepaint(const BackdropPainter& old) const {
    return old._time != _time || old._palette.serial != _palette.serial || old._parallax != _parallax;
}

int BackdropPainter::dotFieldRecordings() { return layers().dotRecordings; }
int BackdropPainter::gridRecordings() { return layers().gridRecordings; }

bool BackdropPainter::_prepareLayers(const QSizeF& canvas) const {
    Layers& c = layers();
    const LumvanePalette& pal = _palette;
    const QSize key = canvas.toSize();
    if (c.valid && c.size == key && c.serial == pal.serial) return true;
    const bool steady = c.lastSize == key && c.lastSerial == pal.serial;
    c.lastSize = key;
    c.lastSerial = pal.serial;
    if (!steady) return false;

    const double w = canvas.width(), h = canvas.height(), s = std::min(w, h);
    prepare(c.still, key, QImage::Format_RGB32);
    {
        QPainter l(&c.still);
        l.setRenderHint(QPainter::Antialiasing, true);
        l.setPen(Qt::NoPen);
        drawBase(l, pal, w, h);
        if (pal.backdropStyle == BackdropStyle::tactical) {
            drawTacticalGlows(l, pal, w, h);
        }
    }
    if (pal.backdropStyle == BackdropStyle::tactical) {
        drawGrid(c.still, pal, w, h);
        ++c.gridRecordings;
    }
    switch (pal.backdropStyle) {
    case BackdropStyle::embers: break;
    case BackdropStyle::tactical: {
        prepare(c.rings, key + 2 * ringMargin);
        QPainter r(&c.rings);
        r.setRenderHint(QPainter::Antialiasing, true);
        drawRadarFrame(r, pal, QPointF(0.5 * w + ringMargin.width(), 0.52 * h + ringMargin.height()), s,
                       QSizeF(c.rings.size()));
        r.end();
        const double disc = 0.4 * s;
        const int side = int(std::ceil(2 * disc)) + 4;
        prepare(c.trail, QSize(side, side));
        QPainter t(&c.trail);
        t.setRenderHint(QPainter::Antialiasing, true);
        t.translate(side / 2.0, side / 2.0);
        drawTrail(t, pal, disc);
        break;
    }
    default: {
        for (int k = 0; k < 3; ++k) {
            const double r = 1.55 * orbs[k].r * s;
            const int side = int(std::ceil(2 * r)) + 2;
            prepare(c.orbs[k], QSize(side, side));
            QPainter o(&c.orbs[k]);
            o.setRenderHint(QPainter::Antialiasing, true);
            o.setPen(Qt::NoPen);
            const QPointF centre(side / 2.0, side / 2.0);
            fillCircle(o, centre, r, orbBrush(pal, k, centre, r));
        }
        c.dotPicture = QPicture();
        QPainter rec(&c.dotPicture);
        recordDots(rec, pal, w, h);
        rec.end();
        ++c.dotRecordings;
        prepare(c.dots, key + QSize(2 * dotMargin, 2 * dotMargin));
        QPainter d(&c.dots);
        d.drawPicture(dotMargin, dotMargin, c.dotPicture);
        break;
    }
    }
    prepare(c.vignette, key);
    {
        QPainter v(&c.vignette);
        drawVignette(v, pal, w, h);
    }
    c.size = key;
    c.serial = pal.serial;
    c.valid = true;
    return true;
}

void BackdropPainter::paint(QPainter& p, const QSizeF& size) const {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return;
    const bool cached = _prepareLayers(size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    if (cached) {
        p.drawImage(QPointF(0, 0), layers().still);
    } else {
        _paintSoft(p, w, h);
    }
    switch (_palette.backdropStyle) {
    case BackdropStyle::embers: _paintEmbers(p, w, h); break;
    case BackdropStyle::tactical: _paintTactical(p, w, h, cached); break;
    default: _paintOrbs(p, w, h, cached); break;
    }
    // A directly drawn frame has its vignette in the soft layer.
    if (cached) p.drawImage(QPointF(0, 0), layers().vignette);
    p.restore();
}

void BackdropPainter::_paintSoft(QPainter& p, double w, double h) const {
    const LumvanePalette& pal = _palette;
    QImage& soft = softBuffer();
    prepare(soft, QSize(int(std::ceil(w * softScale)), int(std::ceil(h * softScale))), QImage::Format_RGB32);
    {
        QPainter l(&soft);
        l.setRenderHint(QPainter::Antialiasing, true);
        l.setPen(Qt::NoPen);
        l.scale(double(soft.width()) / w, double(soft.height()) / h);
        drawBase(l, pal, w, h);
        if (pal.backdropStyle == BackdropStyle::tactical) {
            drawTacticalGlows(l, pal, w, h);
        } else if (pal.backdropStyle != BackdropStyle::embers) {
            const double s = std::min(w, h);
            for (int k = 0; k < 3; ++k) {
                const QPointF c = orbCentre(k, {w, h}, _time, _parallax);
                const double r = 1.55 * orbs[k].r * s;
                fillCircle(l, c, r, orbBrush(pal, k, c, r));
            }
        }
        drawVignette(l, pal, w, h);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(0, 0, w, h), soft);
    p.restore();
    if (pal.backdropStyle == BackdropStyle::tactical) {
        // Straight into the target's pixels when it is an image painted without a transform.
        auto* image = dynamic_cast<QImage*>(p.device());
        if (image && p.worldTransform().isIdentity()) drawGrid(*image, pal, w, h);
    }
}

void BackdropPainter::_paintOrbs(QPainter& p, double w, double h, bool cached) const {
    const LumvanePalette& pal = _palette;
    if (cached) {
        const Layers& c = layers();
        for (int k = 0; k < 3; ++k) {
            // Whole pixels keep each blit a plain copy; the orbs have no edges to show it.
            const QPointF centre = orbCentre(k, {w, h}, _time, _parallax);
            const QImage& sprite = c.orbs[k];
            p.drawImage(QPoint(qRound(centre.x() - sprite.width() / 2.0), qRound(centre.y() - sprite.height() / 2.0)),
                        sprite);
        }
        p.drawImage(QPoint(qRound(-10 * _parallax.x()) - dotMargin, qRound(-8 * _parallax.y()) - dotMargin), c.dots);
    } else {
        p.save();
        p.translate(-10 * _parallax.x(), -8 * _parallax.y());
        recordDots(p, pal, w, h);
        p.restore();
    }

    const double k = pal.isDark ? 0.22 : 0.30;
    for (const Particle& q : _particles) {
        const double y = frac(q.y - q.speed * _time);
        const QPointF c((q.x + 0.012 * std::sin(0.4 * _time + q.phase)) * w + 14 * q.depth * _parallax.x(),
                        y * h + 10 * q.depth * _parallax.y());
        const double alpha = k * (0.35 + 0.65 * (0.5 + 0.5 * std::sin(1.4 * _time + q.phase)));
        fillCircle(p, c, q.radius, withAlpha(lerpColor(pal.accent, pal.accent2, q.phase / twoPi), alpha));
    }
}

void BackdropPainter::_paintEmbers(QPainter& p, double w, double h) const {
    const LumvanePalette& pal = _palette;
    const double t = _time;

    QLinearGradient rise(QPointF(w / 2, h), QPointF(w / 2, 0));
    rise.setColorAt(0, withAlpha(pal.glow1, 0.46 + 0.06 * std::sin(0.9 * t)));
    rise.setColorAt(0.38, withAlpha(pal.glow2, 0.1));
    rise.setColorAt(0.85, Qt::transparent);
    // Above 0.85 of the height the glow is transparent.
    inBands(p, QRectF(0, 0.15 * h, w, 0.85 * h), 90, [&] { p.fillRect(QRectF(0, 0.15 * h, w, 0.85 * h), rise); });

    QLinearGradient shaftFill(QPointF(0, 0), QPointF(0, h));
    shaftFill.setColorAt(0, withAlpha(pal.accent2, 0.07));
    shaftFill.setColorAt(1, Qt::transparent);
    p.setBrush(shaftFill);
    for (int i = 0; i < 2; ++i) {
        const double cx = (0.28 + 0.44 * i) * w + 60 * std::sin(2.4 * i + 0.11 * t) + 20 * _parallax.x();
        // The quadrilateral (cx - 40, 0), (cx + 40, 0), (cx + 40 - 0.45 H, H), (cx - 40 - 0.45 H, H),
        // drawn as slices of 30 rows: each row of a slanted edge is several spans, and a slice
        // stays under the size the raster engine hands to its thread pool. Slices meet on whole
        // rows, so their antialiased edges leave no seam.
        for (double y0 = 0; y0 < h; y0 += 30) {
            const double y1 = std::min(y0 + 30, h);
            const QPointF slice[4] = {{cx - 40 - 0.45 * y0, y0}, {cx + 40 - 0.45 * y0, y0},
                                      {cx + 40 - 0.45 * y1, y1}, {cx - 40 - 0.45 * y1, y1}};
            p.drawPolygon(slice, 4);
        }
    }

    for (const Particle& q : _particles) {
        const double y = frac(q.y - 5.5 * q.speed * t);
        const double fade = std::clamp(1 - y, 0.0, 1.0);
        const double flicker = 0.45 + 0.55 * std::abs(std::sin(5 * t * q.depth + q.phase));
        const QPointF c((q.x + 0.035 * std::sin(0.9 * t * q.depth + q.phase)) * w + 14 * q.depth * _parallax.x(),
                        y * h + 10 * q.depth * _parallax.y());
        const QColor hue = lerpColor(pal.accent, pal.accent2, std::clamp(q.phase / twoPi, 0.0, 1.0));
        fillCircle(p, c, 4.25 * q.radius, withAlpha(hue, 0.1 * fade * flicker));
        fillCircle(p, c, 1.25 * q.radius, withAlpha(hue, 0.85 * fade * flicker));
    }
}

void BackdropPainter::_paintTactical(QPainter& p, double w, double h, bool cached) const {
    const LumvanePalette& pal = _palette;
    const double s = std::min(w, h);
    const QPointF m(0.5 * w + 18 * _parallax.x(), 0.52 * h + 12 * _parallax.y());
    const double disc = 0.4 * s;
    const double theta = sweepAngle(_time);

    if (cached) {
        const Layers& c = layers();
        // The frame moves only with M: drawn at M on whole pixels, a plain copy.
        const QPointF nominal(0.5 * w + ringMargin.width(), 0.52 * h + ringMargin.height());
        p.drawImage(QPoint(qRound(m.x() - nominal.x()), qRound(m.y() - nominal.y())), c.rings);

        QTransform turn;
        turn.translate(m.x(), m.y());
        turn.rotateRadians(theta);  // positive angles turn clockwise on screen
        turn.translate(-c.trail.width() / 2.0, -c.trail.height() / 2.0);
        // The sprite's edges are transparent, so its outline needs no antialiasing; drawn in bands
        // of rows, each fill stays small enough for the raster engine to keep it on this thread.
        const QRect reach = QRectF(m.x() - disc - 3, m.y() - disc - 3, 2 * disc + 6, 2 * disc + 6).toAlignedRect();
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QTransform base = p.worldTransform();
        for (int y = reach.top(); y <= reach.bottom(); y += 90) {
            p.setWorldTransform(base);
            p.setClipRect(QRect(reach.left(), y, reach.width(), 90));
            p.setWorldTransform(turn * base);
            p.drawImage(QPointF(0, 0), c.trail);
        }
        p.restore();
    } else {
        drawRadarFrame(p, pal, m, s, QSizeF(w, h));
        p.save();
        p.translate(m);
        p.rotate(theta * 180 / M_PI);
        drawTrail(p, pal, disc);
        p.restore();
    }
    p.setPen(QPen(withAlpha(pal.accent, 0.7), 1.6, Qt::SolidLine, Qt::FlatCap));
    const QPointF arm(std::cos(theta), std::sin(theta));
    for (double r = 0; r < disc; r += 24) p.drawLine(m + arm * r, m + arm * std::min(r + 24, disc));

    p.setPen(Qt::NoPen);
    const int blips = std::min<int>(14, int(_particles.size()));
    for (int i = 0; i < blips; ++i) {
        const Particle& q = _particles[i];
        const double strength = blipStrength(theta, q.phase);
        if (strength <= 0) continue;
        const double rho = (0.06 + 0.34 * q.x) * s;
        const QPointF c = m + rho * QPointF(std::cos(q.phase), std::sin(q.phase));
        fillCircle(p, c, 2 + 7 * strength, withAlpha(pal.accent, 0.18 * strength));
        fillCircle(p, c, 2.4, withAlpha(pal.accent, 0.9 * strength));
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(pal.accent, 0.35), 2));
    const QPointF brackets[4][3] = {
        {{22, 48}, {22, 22}, {48, 22}},
        {{w - 48, 22}, {w - 22, 22}, {w - 22, 48}},
        {{22, h - 48}, {22, h - 22}, {48, h - 22}},
        {{w - 48, h - 22}, {w - 22, h - 22}, {w - 22, h - 48}},
    };
    for (const auto& b : brackets) p.drawPolyline(b, 3);
}

// ---------------------------------------------------------------------------------------------

FrameCapTicker::FrameCapTicker(Clock& clock, QObject* context, std::function<void(Millis)> onTick, Millis frame,
                               Millis cap)
    : _clock(clock), _context(context), _onTick(std::move(onTick)), _frame(frame), _cap(cap) {}

void FrameCapTicker::start() {
    if (_started) return;
    _started = true;
    _startMs = _clock.monotonicMs();
    _lastAcceptedMs = 0;
    _arm();
}

void FrameCapTicker::setMuted(bool muted) {
    if (_muted == muted) return;
    _muted = muted;
    _arm();
}

void FrameCapTicker::_arm() {
    if (!_started || _muted) {
        _timer.cancel();
        return;
    }
    if (!_timer.isActive()) _timer = _clock.periodic(_frame, _context, [this] { _onFrame(); });
}

void FrameCapTicker::_onFrame() {
    const qint64 elapsed = _clock.monotonicMs() - _startMs;
    if (elapsed - _lastAcceptedMs < _cap.count()) return;
    _lastAcceptedMs = elapsed;
    _onTick(Millis(elapsed));
}

// ---------------------------------------------------------------------------------------------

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

const QImage& Backdrop::frame() {
    const QSize logical = size();
    if (_frameStale || _frame.size() != logical) {
        if (_frame.size() != logical) _frame = QImage(logical.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        _frame.fill(Qt::black);
        QPainter p(&_frame);
        paintFrame(p, QSizeF(logical));
        _frameStale = false;
    }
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
    // Nearest sampling is enough: the copy is blurred far more than it loses.
    const QImage shrunk = frame().scaled(small, Qt::IgnoreAspectRatio, Qt::FastTransformation);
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

void Backdrop::frameAdvanced() {
    _blurred.clear();
    _frameStale = true;
    update();
    Q_EMIT frameChanged();
}

void Backdrop::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect area = event->rect();
    p.drawImage(area.topLeft(), frame(), area);
}

void Backdrop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frameAdvanced();
}

// ---------------------------------------------------------------------------------------------

AnimatedBackdrop::AnimatedBackdrop(QWidget* parent, Clock& clock)
    : Backdrop(parent),
      _particles(BackdropPainter::makeParticles()),
      _ticker(clock, this, [this](Millis elapsed) { _tick(elapsed); }) {
    _appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setApplicationState(state); });
    qApp->installEventFilter(this);
    _ticker.start();
    _updateMute();
}

void AnimatedBackdrop::setApplicationState(Qt::ApplicationState state) {
    _appActive = state == Qt::ApplicationActive;
    _updateMute();
}

void AnimatedBackdrop::_updateMute() { _ticker.setMuted(!(_appActive && _shown)); }

void AnimatedBackdrop::showEvent(QShowEvent* event) {
    Backdrop::showEvent(event);
    _shown = true;
    _updateMute();
}

void AnimatedBackdrop::hideEvent(QHideEvent* event) {
    Backdrop::hideEvent(event);
    _shown = false;
    _updateMute();
}

void AnimatedBackdrop::hoverAt(QPointF position) {
    if (width() <= 0 || height() <= 0) return;
    _target = QPointF((position.x() / width() - 0.5) * 2, (position.y() / height() - 0.5) * 2);
}

bool AnimatedBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* move = static_cast<QMouseEvent*>(event);
        if (move->buttons() == Qt::NoButton && widget->window() == window()) {
            hoverAt(mapFromGlobal(move->globalPosition()));
        }
    }
    return false;
}

void AnimatedBackdrop::_tick(Millis elapsed) {
    _parallax += (_target - _parallax) * 0.12;
    _time = double(elapsed.count()) / 1000.0;
    frameAdvanced();
}

void AnimatedBackdrop::paintFrame(QPainter& painter, const QSizeF& size) {
    BackdropPainter(paletteOf(this), _time, _parallax, _particles).paint(painter, size);
}


// ---------------------------------------------------------------------------------------------

VideoBackdrop::VideoBackdrop(const QString& asset, QWidget* parent) : Backdrop(parent) {
    _paused = QGuiApplication::applicationState() != Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setApplicationState(state); });
    setAsset(asset);
}

VideoBackdrop::~VideoBackdrop() = default;

void VideoBackdrop::setAsset(const QString& asset) {
    if (asset == _asset && _movie) return;
    _asset = asset;
    if (_movie) _movie->deleteLater();
    _movie = new QMovie(QStringLiteral(":/") + asset, QByteArray(), this);
    _movie->setCacheMode(QMovie::CacheAll);
    connect(_movie, &QMovie::frameChanged, this, [this, movie = _movie] {
        if (movie != _movie) return;
        _image = movie->currentImage();
        frameAdvanced();
    });
    if (!_movie->isValid()) return;  // a loading error shows nothing but the veiled background
    _movie->start();
    _movie->setPaused(_paused);
}

void VideoBackdrop::setApplicationState(Qt::ApplicationState state) {
    const bool paused = state != Qt::ApplicationActive;
    if (paused == _paused) return;
    _paused = paused;
    if (_movie && _movie->isValid()) _movie->setPaused(paused);
    frameAdvanced();
}

void VideoBackdrop::paintFrame(QPainter& p, const QSizeF& size) {
    const LumvanePalette& palette = paletteOf(this);
    const QColor b = palette.background;
    const QRectF box(QPointF(0, 0), size);
    p.save();
    p.fillRect(box, withAlpha(b, 1));
    if (!_image.isNull()) {
        // Cover: scaled to fill, cropped, aspect kept.
        const QSizeF image = _image.size();
        const double scale = std::max(size.width() / image.width(), size.height() / image.height());
        const QSizeF drawn = image * scale;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn), _image);
    }
    QLinearGradient veil(QPointF(0, 0), QPointF(0, size.height()));
    veil.setColorAt(0, withAlpha(b, 0.8));
    veil.setColorAt(0.38, withAlpha(b, 0.64));
    veil.setColorAt(0.7, withAlpha(b, 0.72));
    veil.setColorAt(1, withAlpha(b, 0.88));
    p.fillRect(box, veil);
    QRadialGradient vignette(box.center(), 1.1 * std::min(size.width(), size.height()));
    vignette.setColorAt(0.55, Qt::transparent);
    vignette.setColorAt(1, withAlpha(b, 0.55));
    p.fillRect(box, vignette);
    p.restore();
}

}  // namespace vell

