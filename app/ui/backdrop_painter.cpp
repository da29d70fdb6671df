#include "ui/backdrop_painter.h"

#include <QLinearGradient>
#include <QPainter>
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

// An image of `size` cleared to transparent, reusing `image`'s memory when it has that size.
void prepare(QImage& image, const QSize& size, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    if (image.size() != size || image.format() != format) image = QImage(size, format);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
}

// Blends the premultiplied `src` at coverage `cover` (0 to 256) over one 32-bit pixel.
inline void blendPixel(quint32& dst, quint32 src, quint32 cover) {
    if (cover == 0) return;
    if (cover < 256) src = ((((src >> 8) & 0x00ff00ff) * cover) & 0xff00ff00) | ((((src & 0x00ff00ff) * cover) >> 8) & 0x00ff00ff);
    const quint32 inverse = 255 - (src >> 24);
    auto channel = [&](int shift) {
        const quint32 d = (dst >> shift) & 0xff, s = (src >> shift) & 0xff;
        return (std::min<quint32>(255, s + (d * inverse + 127) / 255)) << shift;
    };
    dst = channel(24) | channel(16) | channel(8) | channel(0);
}

inline quint32 premultiplied(const QColor& c) { return qPremultiply(c.rgba()); }

// A device-pixel rectangle of `colour`, its partly covered edge pixels blended by coverage, so
// a line that moves by a fraction of a pixel moves smoothly.
void blendRect(QImage& image, const QRectF& r, quint32 colour) {
    const QRectF area = r.intersected(QRectF(0, 0, image.width(), image.height()));
    if (area.isEmpty()) return;
    const int x0 = int(std::floor(area.left())), x1 = int(std::ceil(area.right()));
    const int y0 = int(std::floor(area.top())), y1 = int(std::ceil(area.bottom()));
    auto cover = [](double lo, double hi, int i) { return std::clamp(std::min(hi, i + 1.0) - std::max(lo, double(i)), 0.0, 1.0); };
    for (int y = y0; y < y1; ++y) {
        const double cy = cover(area.top(), area.bottom(), y);
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = x0; x < x1; ++x) blendPixel(row[x], colour, quint32(std::lround(256 * cy * cover(area.left(), area.right(), x))));
    }
}

// Draws the painter's world in device pixels (for blits of cached device-size images, which are
// then plain copies) or in logical pixels.
void deviceSpace(QPainter& p, double dpr) { p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr)); }
void logicalSpace(QPainter& p) { p.setWorldTransform(QTransform()); }

// Qt's raster engine hands a fill of 96 spans (rows) or more to its thread pool, which costs far
// more than it saves for the few large fills of a frame, and much more again on a busy machine;
// `draw` runs once per band of 90 device rows of `area` (device pixels), clipped to it, in the
// painter's current coordinates.
template <typename Draw>
void inBands(QPainter& p, const QRectF& area, double dpr, Draw draw) {
    constexpr int rows = 90;
    const QRect whole = area.toAlignedRect();
    if (whole.isEmpty()) return;
    const QTransform world = p.worldTransform();
    p.save();
    for (int y = whole.top(); y <= whole.bottom(); y += rows) {
        deviceSpace(p, dpr);
        p.setClipRect(QRect(whole.left(), y, whole.width(), std::min(rows, whole.bottom() + 1 - y)));
        p.setWorldTransform(world);
        draw();
    }
    p.restore();
}

// A circle outline of `radius` and `width` (device pixels) around `c`, antialiased, blended
// straight into the pixels: a few thousand pixels, where a stroked path would be a large fill.
void blendRing(QImage& image, const QPointF& c, double radius, double width, quint32 colour) {
    const double half = width / 2, outer = radius + half + 0.5, inner = std::max(0.0, radius - half - 0.5);
    const int y0 = std::max(0, int(std::floor(c.y() - outer))), y1 = std::min(image.height() - 1, int(std::ceil(c.y() + outer)));
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - c.y();
        if (std::abs(dy) > outer) continue;
        const double xo = std::sqrt(outer * outer - dy * dy);
        const double xi = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0.0;
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        auto span = [&](double from, double to) {
            const int a = std::max(0, int(std::floor(from))), b = std::min(image.width() - 1, int(std::ceil(to)));
            for (int x = a; x <= b; ++x) {
                const double d = std::abs(std::hypot(x + 0.5 - c.x(), dy) - radius);
                const double coverage = std::clamp(half + 0.5 - d, 0.0, 1.0);
                blendPixel(row[x], colour, quint32(std::lround(256 * coverage)));
            }
        };
        span(c.x() - xo, c.x() - xi);
        span(c.x() + xi, c.x() + xo);
    }
}

// Fills `image` with a radial gradient of `stops` (positions 0 to 1 of `radius`, device
// pixels) around `c`, the last stop continuing beyond the radius; over the pixels when
// `blend`, else replacing them. Through a table by squared distance: Qt's radial gradients
// take several nanoseconds a pixel, and the sprites here are millions of pixels.
void radialFill(QImage& image, const QPointF& c, double radius, const QGradientStops& stops, bool blend) {
    constexpr int steps = 4096;
    std::vector<quint32> table(steps + 1);
    for (int i = 0; i <= steps; ++i) {
        const double t = std::sqrt(double(i) / steps);
        auto after = std::find_if(stops.begin(), stops.end(), [&](const QGradientStop& s) { return s.first >= t; });
        QColor colour;
        if (after == stops.begin()) colour = after->second;
        else if (after == stops.end()) colour = stops.back().second;
        else {
            const auto before = after - 1;
            colour = lerpColor(before->second, after->second, (t - before->first) / std::max(1e-9, after->first - before->first));
        }
        table[i] = premultiplied(colour);
    }
    const bool clear = (table[steps] >> 24) == 0;
    QRect area = image.rect();
    if (clear) area &= QRectF(c.x() - radius - 1, c.y() - radius - 1, 2 * radius + 2, 2 * radius + 2).toAlignedRect();
    const double scale = steps / (radius * radius);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        const double dy = y + 0.5 - c.y(), dy2 = dy * dy;
        for (int x = area.left(); x <= area.right(); ++x) {
            const double dx = x + 0.5 - c.x();
            const quint32 colour = table[std::min<qint64>(steps, qint64((dx * dx + dy2) * scale))];
            if (blend) blendPixel(row[x], colour, 256);
            else row[x] = colour;
        }
    }
}

QGradientStops orbStops(const LumvanePalette& pal, int k) {
    const double a = orbs[k].a * (pal.isDark ? 0.34 : 0.55);
    const QColor colour = k == 0 ? pal.glow1 : k == 1 ? pal.glow2 : pal.accent;
    return {{0, withAlpha(colour, a)}, {0.45, withAlpha(colour, 0.55 * a)}, {1, withAlpha(colour, 0)}};
}

// The dot field of one canvas and palette: lattice points 34 apart with their alphas.
struct Dot {
    QPointF at;
    double alpha;
};

std::vector<Dot> dotField(const LumvanePalette& pal, double w, double h) {
    std::vector<Dot> dots;
    const double l = std::max(w, h);
    const QPointF centre(w / 2, h / 2);
    const double peak = pal.isDark ? 0.10 : 0.09;
    for (double x = -34; x < w + 34; x += 34) {
        for (double y = -34; y < h + 34; y += 34) {
            const double d = std::hypot(x - centre.x(), y - centre.y()) / (0.62 * l);
            if (d > 1) continue;
            dots.push_back({{x, y}, (1 - d) * peak});
        }
    }
    return dots;
}

// A filled antialiased disc of `radius` around `c` (device pixels) straight into the pixels:
// QPainter rasterises every small ellipse as a path, tens of microseconds each.
void blendDisc(QImage& image, const QPointF& c, double radius, quint32 colour) {
    if (radius <= 0 || (colour >> 24) == 0) return;
    const int x0 = std::max(0, int(std::floor(c.x() - radius - 1))), x1 = std::min(image.width() - 1, int(std::ceil(c.x() + radius + 1)));
    const int y0 = std::max(0, int(std::floor(c.y() - radius - 1))), y1 = std::min(image.height() - 1, int(std::ceil(c.y() + radius + 1)));
    const double inner = std::max(0.0, radius - 0.5), inner2 = inner * inner, outer = radius + 0.5, outer2 = outer * outer;
    for (int y = y0; y <= y1; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        const double dy = y + 0.5 - c.y();
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - c.x(), d2 = dx * dx + dy * dy;
            if (d2 >= outer2) continue;
            if (d2 <= inner2) {
                blendPixel(row[x], colour, 256);
                continue;
            }
            blendPixel(row[x], colour, quint32(std::lround(256 * std::clamp(outer - std::sqrt(d2), 0.0, 1.0))));
        }
    }
}

void blendDisc(QImage& image, const QPointF& logicalCentre, double logicalRadius, double dpr, const QColor& colour) {
    blendDisc(image, logicalCentre * dpr, logicalRadius * dpr, premultiplied(colour));
}

// The dots as antialiased discs of radius 0.9, moved by `shift` (logical): at the exact
// sub-pixel place, a few pixels each.
void splatDots(QImage& image, const std::vector<Dot>& dots, const QPointF& shift, double dpr, const QColor& ink) {
    for (const Dot& dot : dots) blendDisc(image, dot.at + shift, 0.9, dpr, withAlpha(ink, dot.alpha));
}

// The grid's lines, 52 apart, every fourth stronger: one logical pixel wide, snapped to whole
// device pixels so they stay crisp at any scale.
void drawGrid(QImage& image, const LumvanePalette& pal, double w, double h, double dpr) {
    const quint32 strong = premultiplied(withAlpha(pal.accent2, 0.11)), faint = premultiplied(withAlpha(pal.accent2, 0.055));
    const int thickness = std::max(1, int(dpr));
    const int width = std::min(image.width(), int(std::ceil(w * dpr)));
    const int height = std::min(image.height(), int(std::ceil(h * dpr)));
    auto snapped = [&](double v) { return int(std::floor(v * dpr)); };
    int n = 0;
    for (double x = 0; x <= w; x += 52, ++n) {
        const quint32 colour = n % 4 == 0 ? strong : faint;
        const int left = snapped(x);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int i = left; i < std::min(width, left + thickness); ++i) blendPixel(row[i], colour, 256);
        }
    }
    n = 0;
    for (double y = 0; y <= h; y += 52, ++n) {
        const quint32 colour = n % 4 == 0 ? strong : faint;
        const int top = snapped(y);
        for (int j = top; j < std::min(height, top + thickness); ++j) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(j));
            for (int i = 0; i < width; ++i) blendPixel(row[i], colour, 256);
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

// The embers' rising glow, its first stop at `alpha`; above 0.85 of the height it is transparent.
void drawRise(QPainter& p, const LumvanePalette& pal, double w, double h, double dpr, double alpha) {
    QLinearGradient rise(QPointF(w / 2, h), QPointF(w / 2, 0));
    rise.setColorAt(0, withAlpha(pal.glow1, alpha));
    rise.setColorAt(0.38, withAlpha(pal.glow2, 0.1));
    rise.setColorAt(0.85, Qt::transparent);
    const QRectF lit(0, 0.15 * h, w, 0.85 * h);
    inBands(p, QRectF(lit.topLeft() * dpr, lit.size() * dpr), dpr, [&] { p.fillRect(lit, rise); });
}

void drawTacticalGlows(QImage& image, const LumvanePalette& pal, double w, double h, double dpr) {
    const double s = std::min(w, h);
    radialFill(image, QPointF(0.15 * w, 0.2 * h) * dpr, 0.7 * s * dpr,
               {{0, withAlpha(pal.glow1, 0.32)}, {1, withAlpha(pal.glow1, 0)}}, true);
    radialFill(image, QPointF(0.9 * w, 0.95 * h) * dpr, 0.6 * s * dpr,
               {{0, withAlpha(pal.glow2, 0.22)}, {1, withAlpha(pal.glow2, 0)}}, true);
}

// Rings (straight into the pixels) and ticks around `c`.
void drawRings(QPainter& p, QImage& image, double dpr, const LumvanePalette& pal, const QPointF& c, double s) {
    for (double radius : {0.16 * s, 0.27 * s, 0.40 * s})
        blendRing(image, c * dpr, radius * dpr, dpr, premultiplied(withAlpha(pal.accent2, 0.22)));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(pal.accent, 0.5), 1.4));
    const double tickRadius = 0.27 * s;
    for (int k = 0; k < 12; ++k) {
        const double a = k * twoPi / 12;
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(c + dir * (tickRadius - 6), c + dir * (tickRadius + 6));
    }
    p.setPen(Qt::NoPen);
}

// How far the trail's slice reaches behind the origin along -x, as a share of its radius:
// -cos of its 0.28 turn.
const double trailBack = std::max(0.0, -std::cos(0.28 * 2 * M_PI));

// The trail behind an arm along +x, around the painter's origin.
void drawTrail(QPainter& p, const LumvanePalette& pal, double disc) {
    p.setPen(Qt::NoPen);
    p.setBrush(sweepGradient(pal.accent));
    // Only the trail has any colour; the rest of the disc is transparent.
    p.drawPie(QRectF(-disc, -disc, 2 * disc, 2 * disc), 0, qRound(0.28 * 360 * 16));
}

// The parts of a frame drawn from the palette and the canvas alone, for one key.
struct Key {
    QSize device;
    double dpr = 0;
    quint64 serial = 0;
    bool operator==(const Key&) const = default;
};

struct Layers {
    Key key;
    bool valid = false;
    quint64 used = 0;
    QImage still;    // base gradient; for the radar also its glows and grid, for embers its glow at its faintest
    QImage stillHigh;  // embers: the base with its glow at its brightest
    QImage orbs[3];  // one radial sprite per orb
    QImage trail;    // the radar trail, arm along +x from trailOrigin
    QPointF trailOrigin;
    QImage vignette;
    std::vector<Dot> dots;
};

struct LayerCache {
    Layers slots[2];
    quint64 uses = 0;
    int dotRecordings = 0;
    int gridRecordings = 0;
};

LayerCache& cache() {
    static LayerCache c;
    return c;
}

void build(Layers& c, const LumvanePalette& pal, const Key& key) {
    LayerCache& all = cache();
    const double dpr = key.dpr;
    const double w = key.device.width() / dpr, h = key.device.height() / dpr, s = std::min(w, h);
    prepare(c.still, key.device, QImage::Format_RGB32);
    // Painted in logical pixels at the ratio, kept at ratio 1 to be blitted pixel for pixel.
    c.still.setDevicePixelRatio(dpr);
    {
        QPainter l(&c.still);
        l.setRenderHint(QPainter::Antialiasing, true);
        l.setPen(Qt::NoPen);
        inBands(l, QRectF(c.still.rect()), dpr, [&] { drawBase(l, pal, w, h); });
    }
    c.still.setDevicePixelRatio(1.0);
    if (pal.backdropStyle == BackdropStyle::tactical) drawTacticalGlows(c.still, pal, w, h, dpr);
    c.dots.clear();
    switch (pal.backdropStyle) {
    case BackdropStyle::embers: {
        c.stillHigh = c.still.copy();
        for (auto [image, alpha] : {std::pair{&c.still, 0.40}, std::pair{&c.stillHigh, 0.52}}) {
            image->setDevicePixelRatio(dpr);
            QPainter rise(image);
            rise.setRenderHint(QPainter::Antialiasing, true);
            drawRise(rise, pal, w, h, dpr, alpha);
            rise.end();
            image->setDevicePixelRatio(1.0);
        }
        break;
    }
    case BackdropStyle::tactical: {
        drawGrid(c.still, pal, w, h, dpr);
        ++all.gridRecordings;
        // Only the box of the trail's slice (the arm along +x, the trail above it on screen):
        // a rotated blit costs by its area.
        const double disc = 0.4 * s * dpr;
        c.trailOrigin = QPointF(std::ceil(trailBack * disc) + 2, std::ceil(disc) + 2);
        prepare(c.trail, QSize(int(c.trailOrigin.x() + std::ceil(disc)) + 2, int(c.trailOrigin.y()) + 2));
        QPainter t(&c.trail);
        t.setRenderHint(QPainter::Antialiasing, true);
        t.translate(c.trailOrigin);
        drawTrail(t, pal, disc);
        break;
    }
    default: {
        for (int k = 0; k < 3; ++k) {
            const double r = 1.55 * orbs[k].r * s * dpr;
            const int side = int(std::ceil(2 * r)) + 2;
            prepare(c.orbs[k], QSize(side, side));
            radialFill(c.orbs[k], QPointF(side / 2.0, side / 2.0), r, orbStops(pal, k), false);
        }
        c.dots = dotField(pal, w, h);
        ++all.dotRecordings;
        break;
    }
    }
    prepare(c.vignette, key.device);
    const QColor edge = pal.isDark ? QColor(0, 0, 0, qRound(0.45 * 255)) : withAlpha(pal.background2, 0.28);
    radialFill(c.vignette, QPointF(w / 2, h / 2) * dpr, 1.15 * s * dpr, {{0, Qt::transparent}, {0.55, Qt::transparent}, {1, edge}}, false);
    c.key = key;
    c.valid = true;
}

// The cached layers of `key`, made on first use in the slot used least recently: two slots
// hold both palettes of a cross-fade.
const Layers& layersFor(const LumvanePalette& pal, const Key& key) {
    LayerCache& c = cache();
    const quint64 use = ++c.uses;
    for (Layers& slot : c.slots) {
        if (slot.valid && slot.key == key) {
            slot.used = use;
            return slot;
        }
    }
    Layers& oldest = c.slots[0].used <= c.slots[1].used ? c.slots[0] : c.slots[1];
    build(oldest, pal, key);
    oldest.used = use;
    return oldest;
}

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

int BackdropPainter::dotFieldRecordings() { return cache().dotRecordings; }
int BackdropPainter::gridRecordings() { return cache().gridRecordings; }

void BackdropPainter::paint(QPainter& painter, const QSizeF& size) const {
    if (size.isEmpty()) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    render(image);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
}

void BackdropPainter::renderCrossFade(QImage& target, QImage& scratch, const BackdropPainter& from,
                                      const BackdropPainter& to, double amount) {
    if (amount >= 1.0) {
        to.render(target);
        return;
    }
    from.render(target);
    if (amount <= 0.0) return;
    if (scratch.size() != target.size() || scratch.format() != QImage::Format_RGB32)
        scratch = QImage(target.size(), QImage::Format_RGB32);
    scratch.setDevicePixelRatio(target.devicePixelRatio());
    to.render(scratch);
    QPainter p(&target);
    const double dpr = target.devicePixelRatio();
    deviceSpace(p, dpr);
    p.setOpacity(amount);
    // Pixel for pixel (an image's own ratio would scale it once more).
    const QRectF all(target.rect());
    inBands(p, all, dpr, [&] { p.drawImage(all, scratch, all); });
}

void BackdropPainter::render(QImage& target) const {
    const LumvanePalette& pal = _palette;
    const double dpr = target.devicePixelRatio();
    const double w = target.width() / dpr, h = target.height() / dpr, s = std::min(w, h);
    // Dots, discs, rings and lines go straight into 32-bit pixels.
    Q_ASSERT(target.depth() == 32);
    if (w <= 0 || h <= 0 || target.depth() != 32) return;
    const Layers& cached = layersFor(pal, {target.size(), dpr, pal.serial});
    const BackdropStyle style = pal.backdropStyle == BackdropStyle::embers || pal.backdropStyle == BackdropStyle::tactical
                                    ? pal.backdropStyle
                                    : BackdropStyle::orbs;

    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const QRectF whole(target.rect());
    auto dot = [&](const QPointF& c, double r, const QColor& colour) { blendDisc(target, c, r, dpr, colour); };

    // 1. The base (with the radar's glows and grid).
    deviceSpace(p, dpr);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    inBands(p, whole, dpr, [&] { p.drawImage(QPoint(0, 0), cached.still); });
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    logicalSpace(p);

    // 2. The look.
    if (style == BackdropStyle::orbs) {
        for (int k = 0; k < 3; ++k) {
            // Whole device pixels keep each blit a plain copy; the soft orbs have no edge to show it.
            const QPointF centre = orbCentre(k, {w, h}, _time, _parallax);
            const QImage& sprite = cached.orbs[k];
            deviceSpace(p, dpr);
            const QPoint at(qRound(centre.x() * dpr - sprite.width() / 2.0), qRound(centre.y() * dpr - sprite.height() / 2.0));
            inBands(p, QRectF(QRect(at, sprite.size())).intersected(whole), dpr, [&] { p.drawImage(at, sprite); });
            logicalSpace(p);
        }
        splatDots(target, cached.dots, QPointF(-10 * _parallax.x(), -8 * _parallax.y()), dpr,
                  pal.isDark ? QColor(Qt::white) : pal.text);
        const double k = pal.isDark ? 0.22 : 0.30;
        for (const Particle& q : _particles) {
            const double y = frac(q.y - q.speed * _time);
            const QPointF c((q.x + 0.012 * std::sin(0.4 * _time + q.phase)) * w + 14 * q.depth * _parallax.x(),
                            y * h + 10 * q.depth * _parallax.y());
            const double alpha = k * (0.35 + 0.65 * (0.5 + 0.5 * std::sin(1.4 * _time + q.phase)));
            dot(c, q.radius, withAlpha(lerpColor(pal.accent, pal.accent2, q.phase / twoPi), alpha));
        }
    } else if (style == BackdropStyle::embers) {
        const double t = _time;
        // The glow is linear in its breathing alpha, and so is its blend over the base: the still
        // holds it at its faintest, the second still at its brightest, mixed by the alpha.
        const double glow = 0.46 + 0.06 * std::sin(0.9 * t);
        deviceSpace(p, dpr);
        p.setOpacity(std::clamp((glow - 0.40) / 0.12, 0.0, 1.0));
        const double top = std::floor(0.15 * h * dpr);
        const QRectF lit(0, top, whole.width(), whole.height() - top);
        inBands(p, lit, dpr, [&] { p.drawImage(lit, cached.stillHigh, lit); });
        p.setOpacity(1.0);
        logicalSpace(p);
        QLinearGradient shaftFill(QPointF(0, 0), QPointF(0, h));
        shaftFill.setColorAt(0, withAlpha(pal.accent2, 0.07));
        shaftFill.setColorAt(1, Qt::transparent);
        p.setBrush(shaftFill);
        for (int i = 0; i < 2; ++i) {
            const double cx = (0.28 + 0.44 * i) * w + 60 * std::sin(2.4 * i + 0.11 * t) + 20 * _parallax.x();
            // The quadrilateral (cx - 40, 0), (cx + 40, 0), (cx + 40 - 0.45 H, H), (cx - 40 - 0.45 H, H),
            // drawn as slices of 30 rows: a slice stays under the size the raster engine hands to its
            // thread pool. Slices meet on whole rows, so their antialiased edges leave no seam.
            const double rows = 30 / dpr;
            for (double y0 = 0; y0 < h; y0 += rows) {
                const double y1 = std::min(y0 + rows, h);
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
            dot(c, 4.25 * q.radius, withAlpha(hue, 0.1 * fade * flicker));
            dot(c, 1.25 * q.radius, withAlpha(hue, 0.85 * fade * flicker));
        }
    } else {
        const QPointF m(0.5 * w + 18 * _parallax.x(), 0.52 * h + 12 * _parallax.y());
        const double disc = 0.4 * s;
        const double theta = sweepAngle(_time);
        drawRings(p, target, dpr, pal, m, s);
        // The cross-hair moves with M by fractions of a pixel.
        const quint32 hair = premultiplied(withAlpha(pal.accent2, 0.16));
        blendRect(target, QRectF(m.x() * dpr - dpr / 2, 0, dpr, h * dpr), hair);
        blendRect(target, QRectF(0, m.y() * dpr - dpr / 2, w * dpr, dpr), hair);
        QTransform turn;
        turn.translate(m.x(), m.y());
        turn.rotateRadians(theta);  // positive angles turn clockwise on screen
        turn.scale(1 / dpr, 1 / dpr);
        turn.translate(-cached.trailOrigin.x(), -cached.trailOrigin.y());
        // The sprite's edges are transparent, so its outline needs no antialiasing.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRectF reach(m.x() - disc - 3, m.y() - disc - 3, 2 * disc + 6, 2 * disc + 6);
        inBands(p, QRectF(reach.topLeft() * dpr, reach.size() * dpr).intersected(whole), dpr, [&] {
            p.setWorldTransform(turn);
            p.drawImage(QPointF(0, 0), cached.trail);
        });
        p.restore();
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
            dot(c, 2 + 7 * strength, withAlpha(pal.accent, 0.18 * strength));
            dot(c, 2.4, withAlpha(pal.accent, 0.9 * strength));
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
        p.setPen(Qt::NoPen);
    }

    // 3. The vignette, over everything.
    deviceSpace(p, dpr);
    inBands(p, whole, dpr, [&] { p.drawImage(QPoint(0, 0), cached.vignette); });
}

}  // namespace vell
