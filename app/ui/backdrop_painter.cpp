#include "ui/backdrop_painter.h"

#include "ui/glass_face.h"
#include "ui/pixel_blend.h"
#include "ui/vector_registers.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <tuple>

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

}  // namespace backdrop

using namespace backdrop;

namespace {

// An image of `size` cleared to transparent, reusing `image`'s memory when it has that size
// (cleared by hand: QImage::fill leaves the upper vector registers in use, see clearUpperVectors).
void prepare(QImage& image, const QSize& size, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    if (image.size() != size || image.format() != format) image = QImage(size, format);
    image.setDevicePixelRatio(1.0);
    std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
}

// Blends the premultiplied `src` at coverage `cover` (0 to 256) over one 32-bit pixel.
inline void blendPixel(quint32& dst, quint32 src, quint32 cover) {
    if (cover == 0) return;
    if (cover < 256) src = ((((src >> 8) & 0x00ff00ff) * cover) & 0xff00ff00) | ((((src & 0x00ff00ff) * cover) >> 8) & 0x00ff00ff);
    // A premultiplied colour over a valid pixel never carries past 255.
    dst = src + byteMul(dst, 255 - (src >> 24));
}

// Coverage 0 to 1 as blendPixel takes it.
inline quint32 coverOf(double coverage) { return quint32(256 * std::clamp(coverage, 0.0, 1.0) + 0.5); }

inline quint32 premultiplied(const QColor& c) { return qPremultiply(c.rgba()); }

// The smooth parts of a frame (base gradient, glows, orbs, the embers' rise and shafts, the
// vignette) vary over hundreds of pixels: they are composed on a field of one pixel per
// fieldCell x fieldCell device pixels and stretched over the frame bilinearly, which is exact
// to within a level for them and writes each frame pixel once. Dots, particles and lines are
// then drawn at full resolution, each through the vignette at its place.
constexpr int fieldCell = 8;

QSize fieldSizeFor(const QSize& device) { return {(device.width() + fieldCell - 1) / fieldCell, (device.height() + fieldCell - 1) / fieldCell}; }

// Where device coordinate `at` falls on a field of `cells` pixels along it, in 256ths of a field
// pixel: field pixel i is the cell centred at device (i + 0.5) x fieldCell, the edges continue.
inline int fieldPlace(double at, int cells) { return std::clamp(int((at / fieldCell - 0.5) * 256), 0, (cells - 1) * 256); }

// Each channel of `a` and `b` mixed at `w` 256ths of `b`.
inline quint32 mixPixels(quint32 a, quint32 b, quint32 w) {
    const quint32 rb = (((a & 0x00ff00ff) * (256 - w) + (b & 0x00ff00ff) * w) >> 8) & 0x00ff00ff;
    const quint32 ag = (((a >> 8) & 0x00ff00ff) * (256 - w) + ((b >> 8) & 0x00ff00ff) * w) & 0xff00ff00;
    return rb | ag;
}

// A colour lookup by squared distance from a centre, as a radial gradient is drawn.
struct RadialTable {
    static constexpr int steps = 4096;
    std::vector<quint32> colours;
    QPointF centre;
    double radius = 1;
    double scale = 0;
    double clear2 = 0;  // the squared distance from the centre within which every colour is transparent

    RadialTable() = default;
    RadialTable(const QPointF& c, double r, const QGradientStops& stops) : centre(c), radius(r), scale(steps / (r * r)) {
        colours.resize(steps + 1);
        // Channels interpolated as lerpColor does, without a QColor per entry.
        struct Stop {
            double at, c[4];
        };
        std::vector<Stop> list;
        for (const QGradientStop& stop : stops)
            list.push_back({stop.first, {stop.second.redF(), stop.second.greenF(), stop.second.blueF(), stop.second.alphaF()}});
        for (int i = 0; i <= steps; ++i) {
            const double t = std::sqrt(double(i) / steps);
            auto after = std::find_if(list.begin(), list.end(), [&](const Stop& s) { return s.at >= t; });
            double c[4];
            if (after == list.begin() || after == list.end()) {
                const Stop& only = after == list.end() ? list.back() : *after;
                std::copy(only.c, only.c + 4, c);
            } else {
                const Stop& before = *(after - 1);
                const double f = (t - before.at) / std::max(1e-9, after->at - before.at);
                for (int k = 0; k < 4; ++k) c[k] = before.c[k] * (1 - f) + after->c[k] * f;
            }
            auto byte = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
            colours[i] = qPremultiply(qRgba(byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])));
        }
        const auto opaque = std::find_if(colours.begin(), colours.end(), [](quint32 colour) { return colour != 0; });
        clear2 = opaque == colours.end() ? std::numeric_limits<double>::infinity() : (opaque - colours.begin()) / scale;
    }
    quint32 at(double x, double y) const {
        const double dx = x - centre.x(), dy = y - centre.y();
        return colours[std::min<qint64>(steps, qint64((dx * dx + dy * dy) * scale))];
    }
    // Whether the disc of `r` around `c` lies where every colour is transparent.
    bool clearOver(const QPointF& c, double r) const {
        const double reach = std::hypot(c.x() - centre.x(), c.y() - centre.y()) + r;
        return reach * reach < clear2;
    }
};

// Fills `image` with `table` (whose centre and radius are in `image`'s pixels) moved to `c`,
// over the pixels when `blend`, else replacing them; a table that ends transparent touches
// only the pixels within its radius.
void radialFill(QImage& image, const QPointF& c, const RadialTable& table, bool blend) {
    const double radius = table.radius;
    const bool clear = (table.colours.back() >> 24) == 0;
    QRect area = image.rect();
    if (clear) area &= QRectF(c.x() - radius - 1, c.y() - radius - 1, 2 * radius + 2, 2 * radius + 2).toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        const double dy = y + 0.5 - c.y(), dy2 = dy * dy;
        for (int x = area.left(); x <= area.right(); ++x) {
            const double dx = x + 0.5 - c.x();
            const quint32 colour = table.colours[std::min<qint64>(RadialTable::steps, qint64((dx * dx + dy2) * table.scale))];
            if (blend) blendPixel(row[x], colour, 256);
            else row[x] = colour;
        }
    }
}

void radialFill(QImage& image, const QPointF& c, double radius, const QGradientStops& stops, bool blend) {
    radialFill(image, c, RadialTable(c, radius, stops), blend);
}

// `colour` (premultiplied) as it looks under the vignette colour `v` laid over it: blending the
// result over a vignetted background equals drawing `colour`, then the vignette.
inline quint32 throughVignette(quint32 colour, quint32 v) {
    const quint32 va = v >> 24;
    if (va == 0) return colour;
    const quint32 ca = colour >> 24;
    auto channel = [&](int shift) {
        return ((((colour >> shift) & 0xff) * (255 - va) + ((v >> shift) & 0xff) * ca + 127) / 255) << shift;
    };
    return (ca << 24) | channel(16) | channel(8) | channel(0);
}

// Interval i of a row between two field rows (padded pixels i and i + 1 of `mid`, 4 fractional bits
// per channel) into the 8 device pixels of `run` from x = 8i - 4, at weights 1/16, 3/16 ... 15/16
// of pixel i + 1.
#if defined(__SSE2__)
// Its pixels 0 to 3 and 4 to 7.
inline void stretchIntervalPixels(const qint16* mid, int i, __m128i& low, __m128i& high) {
    const qint16* a = &mid[4 * i];
    const qint16* b = &mid[4 * (i + 1)];
    // Pixel k is (16a + (b - a)(2k + 1) + 128) >> 8, which lies within 0 .. 65408: worked out in
    // 16-bit lanes, two pixels a register, it is exact modulo 2^16 and so exact. Each pair of
    // pixels is the one before plus 4 (b - a).
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i pa = _mm_unpacklo_epi64(lo, lo);
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    const __m128i diff = _mm_sub_epi16(_mm_unpacklo_epi64(hi, hi), pa);
    const __m128i four = _mm_slli_epi16(diff, 2);
    __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(pa, 4), _mm_set1_epi16(128)),
                              _mm_mullo_epi16(diff, _mm_set_epi16(3, 3, 3, 3, 1, 1, 1, 1)));
    const __m128i p01 = _mm_srli_epi16(v, 8);
    v = _mm_add_epi16(v, four);
    const __m128i p23 = _mm_srli_epi16(v, 8);
    v = _mm_add_epi16(v, four);
    const __m128i p45 = _mm_srli_epi16(v, 8);
    v = _mm_add_epi16(v, four);
    const __m128i p67 = _mm_srli_epi16(v, 8);
    low = _mm_packus_epi16(p01, p23);
    high = _mm_packus_epi16(p45, p67);
}

inline void stretchInterval(const qint16* mid, int i, quint32* run) {
    __m128i low, high;
    stretchIntervalPixels(mid, i, low, high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 4), high);
}

// Only its pixels `from` to `to` (0 to 7) into `run`, whose 8 pixels are all there to read; the
// others are written back as they are.
inline void stretchIntervalPart(const qint16* mid, int i, quint32* run, int from, int to) {
    __m128i low, high;
    stretchIntervalPixels(mid, i, low, high);
    const __m128i index = _mm_set_epi32(3, 2, 1, 0), four = _mm_set1_epi32(4);
    const __m128i after = _mm_set1_epi32(from - 1), before = _mm_set1_epi32(to + 1);
    const auto merge = [&](quint32* at, __m128i pixels, __m128i k) {
        const __m128i take = _mm_and_si128(_mm_cmpgt_epi32(k, after), _mm_cmplt_epi32(k, before));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(_mm_and_si128(take, pixels), _mm_andnot_si128(take, old)));
    };
    merge(run, low, index);
    merge(run + 4, high, _mm_add_epi32(index, four));
}
#else
inline void stretchInterval(const qint16* mid, int i, quint32* run) {
    const qint16* a = &mid[4 * i];
    const qint16* b = &mid[4 * (i + 1)];
    for (int k = 0; k < 8; ++k) {
        const int w = 2 * k + 1;
        quint32 pixel = 0;
        for (int c = 0; c < 4; ++c) pixel |= quint32((a[c] * (16 - w) + b[c] * w + 128) >> 8) << (8 * c);
        run[k] = pixel;
    }
}

inline void stretchIntervalPart(const qint16* mid, int i, quint32* run, int from, int to) {
    quint32 pixels[8];
    stretchInterval(mid, i, pixels);
    std::copy(pixels + from, pixels + to + 1, run + from);
}
#endif

#if defined(VELL_AVX2)
// Intervals i to i + count - 1 into the device pixels from x = 8i - 4 on, two at a time (a
// register holds four pixels): the arithmetic of stretchInterval in each lane. Returns how many
// it stretched.
__attribute__((target("avx2"))) int stretchIntervalsByTwo(const qint16* mid, int i, int count, quint32* out) {
    const __m256i weights = _mm256_set_epi16(3, 3, 3, 3, 1, 1, 1, 1, 3, 3, 3, 3, 1, 1, 1, 1);
    const __m256i half = _mm256_set1_epi16(128);
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        const auto pixel = [&](int at) {
            const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&mid[4 * at]));
            return _mm_unpacklo_epi64(p, p);
        };
        const __m128i a = pixel(i + k), b = pixel(i + k + 1), c = pixel(i + k + 2);
        // Lane 0 the interval from a to b, lane 1 the next one, from b to c.
        const __m256i from = _mm256_set_m128i(b, a);
        const __m256i diff = _mm256_sub_epi16(_mm256_set_m128i(c, b), from);
        const __m256i four = _mm256_slli_epi16(diff, 2);
        __m256i v = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(from, 4), half), _mm256_mullo_epi16(diff, weights));
        const __m256i p01 = _mm256_srli_epi16(v, 8);
        v = _mm256_add_epi16(v, four);
        const __m256i p23 = _mm256_srli_epi16(v, 8);
        v = _mm256_add_epi16(v, four);
        const __m256i p45 = _mm256_srli_epi16(v, 8);
        v = _mm256_add_epi16(v, four);
        const __m256i p67 = _mm256_srli_epi16(v, 8);
        const __m256i low = _mm256_packus_epi16(p01, p23), high = _mm256_packus_epi16(p45, p67);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k + 8), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return k;
}
#endif

// Intervals i to i + count - 1 into the device pixels from x = 8i - 4 on.
void stretchIntervals(const qint16* mid, int i, int count, quint32* out) {
    int k = 0;
#if defined(VELL_AVX2)
    if (count >= 2 && processorHasAvx2()) k = stretchIntervalsByTwo(mid, i, count, out);
#endif
    for (; k < count; ++k) stretchInterval(mid, i + k, out + 8 * k);
}

// Where a span lies among those written into its row just before and after it.
struct SpanSides {
    bool afterWritten = false;  // its first pixel follows the last one written
    int nextReach = 0;          // the last pixel of those written after it without a gap (its own last without them)
};

// Pixels l to r of the device row `out` of `width` pixels, between field rows `r0` and `r1` at `wy`
// sixteenths of `r1`, through `mid` (4 (fw + 2) + 8 values), for a field `fw` pixels wide.
void stretchSpan(const quint32* r0, const quint32* r1, int fw, int wy, qint16* mid, quint32* out, int width, int l, int r,
                 SpanSides sides) {
    // The intervals over the pixels, and the field columns they mix (padded pixel i is field
    // column i - 1), an even number of them where the field has them.
    const int first = (l + 4) / 8, last = std::min(fw, (r + 4) / 8);
    int from = std::max(0, first - 1), to = std::min(fw, last + 1);
    if ((to - from) % 2 != 0) {
        if (from > 0) {
            --from;
        } else if (to < fw) {
            ++to;
        }
    }
    int x = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), weight = _mm_set1_epi16(qint16(wy));
    for (; x + 2 <= to; x += 2) {
        const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + x)), zero);
        const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + x)), zero);
        const __m128i m = _mm_add_epi16(_mm_slli_epi16(a, 4), _mm_mullo_epi16(_mm_sub_epi16(b, a), weight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&mid[4 * (x + 1)]), m);
    }
#endif
    for (; x < to; ++x) {
        for (int c = 0; c < 4; ++c) {
            const int a = (r0[x] >> (8 * c)) & 0xff, b = (r1[x] >> (8 * c)) & 0xff;
            mid[4 * (x + 1) + c] = qint16(a * 16 + (b - a) * wy);
        }
    }
    for (int c = 0; c < 4; ++c) {
        if (from == 0) mid[c] = mid[4 + c];
        if (to == fw) mid[4 * (fw + 1) + c] = mid[4 * fw + c];
    }
    quint32 run[8];
    for (int i = first; i <= last; ++i) {
        const int x0 = 8 * i - 4;
        if (x0 >= l && x0 + 7 <= r) {
            // This one and those after it that lie whole within l..r.
            const int whole = std::min(last, (r - 3) / 8) - i + 1;
            stretchIntervals(mid, i, whole, out + x0);
            i += whole - 1;
            continue;
        }
        // An interval cut by the span's ends. Pixels of it just written by the span before are
        // at hand, to be written back as they are; those of the spans after are written whole
        // and then again by them. The pixels of the frame before are long out of the caches and
        // are never read.
        const int k0 = std::max(0, l - x0), k1 = std::min(7, r - x0);
        if (x0 >= 0 && x0 + 8 <= width) {
            if (k0 > 0 && sides.afterWritten) {
                stretchIntervalPart(mid, i, out + x0, k0, k1);
                continue;
            }
            if (k0 == 0 && x0 + 7 <= sides.nextReach) {
                stretchInterval(mid, i, out + x0);
                continue;
            }
        }
        stretchInterval(mid, i, run);
        for (int k = k0; k <= k1; ++k) out[x0 + k] = run[k];
    }
}

// The rows of `areas` (device pixels) cut into spans, those of areas[k] stretched from field k.
StretchCuts cutRows(const std::vector<QRegion>& areas) {
    // Each area's rectangles, walked band by band (rectangles of the same rows, left to right).
    struct Walk {
        int field;
        const QRect* band;
        const QRect* bandEnd;
        const QRect* end;
    };
    const auto bandAfter = [](const QRect* band, const QRect* end) {
        const QRect* next = band;
        while (next != end && next->top() == band->top()) ++next;
        return next;
    };
    std::vector<Walk> walks;
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (size_t k = 0; k < areas.size(); ++k) {
        if (areas[k].isEmpty()) continue;
        top = std::min(top, areas[k].boundingRect().top());
        bottom = std::max(bottom, areas[k].boundingRect().bottom());
        walks.push_back({int(k), areas[k].begin(), bandAfter(areas[k].begin(), areas[k].end()), areas[k].end()});
    }
    StretchCuts cuts;
    // The rows from y to the next one where a band of any area starts or ends are cut the same way.
    for (int y = top; y <= bottom;) {
        int next = bottom + 1;
        const size_t first = cuts.spans.size();
        for (Walk& w : walks) {
            while (w.band != w.end && w.band->bottom() < y) {
                w.band = w.bandEnd;
                w.bandEnd = bandAfter(w.band, w.end);
            }
            if (w.band == w.end) continue;
            if (w.band->top() > y) {
                next = std::min(next, w.band->top());
                continue;
            }
            next = std::min(next, w.band->bottom() + 1);
            for (const QRect* part = w.band; part != w.bandEnd; ++part) cuts.spans.push_back({part->left(), part->right(), w.field});
        }
        // Written left to right: the row's pixels in the order they lie in memory, which the
        // processor fetches ahead of the writes; spans written in the fields' order, back and
        // forth over the row, cost about twice as much.
        std::sort(cuts.spans.begin() + qsizetype(first), cuts.spans.end(),
                  [](const StretchCuts::Span& a, const StretchCuts::Span& b) { return a.left < b.left; });
        cuts.rows.push_back({y, next - 1, first, cuts.spans.size() - first});
        y = next;
    }
    return cuts;
}

// A field to stretch, and a layer of its size laid over it first, or none.
struct LayeredField {
    const QImage* field;
    const QImage* layer = nullptr;
};

// The rows of a field as stretching reads them, with its layer laid over them where it has one:
// each row laid when first read, over the columns `cuts` reads of it, and kept while the rows
// below it are read. A frame reads each once, long after the last: the rows after it are asked
// for ahead.
class FieldRows {
public:
    FieldRows(const LayeredField& source, int columnFrom, int columnTo)
        : _bits(source.field->constBits()), _stride(source.field->bytesPerLine()), _width(source.field->width()),
          _height(source.field->height()), _from(std::clamp(columnFrom, 0, _width - 1)), _to(std::clamp(columnTo, _from, _width - 1)) {
        if (source.layer && source.layer->size() == source.field->size()) {
            _layerBits = source.layer->constBits();
            _layerStride = source.layer->bytesPerLine();
            _laid.resize(2 * size_t(_width));
        }
    }
    int width() const { return _width; }
    int height() const { return _height; }

    const quint32* row(int j) {
        askAhead(j);
        const auto* plain = reinterpret_cast<const quint32*>(_bits + j * _stride);
        if (!_layerBits) return plain;
        for (int slot = 0; slot < 2; ++slot) {
            if (_laidRow[slot] == j) return _laid.data() + slot * _width;
        }
        // Rows are read top to bottom: the one above the other kept row gives way.
        const int slot = _laidRow[0] < _laidRow[1] ? 0 : 1;
        quint32* out = _laid.data() + slot * _width;
        const int count = _to - _from + 1;
        std::memcpy(out + _from, plain + _from, size_t(count) * 4);
        blendOver(out + _from, reinterpret_cast<const quint32*>(_layerBits + j * _layerStride) + _from, count);
        _laidRow[slot] = j;
        return out;
    }

private:
    void askAhead(int j) {
        if (j + 2 >= _height || j + 2 <= _asked) return;
        _asked = j + 2;
        prefetchBytes(_bits + _asked * _stride + _from * 4, (_to - _from + 1) * 4);
        if (_layerBits) prefetchBytes(_layerBits + _asked * _layerStride + _from * 4, (_to - _from + 1) * 4);
    }

    const uchar* _bits;
    qsizetype _stride;
    int _width, _height;
    int _from, _to;
    const uchar* _layerBits = nullptr;
    qsizetype _layerStride = 0;
    std::vector<quint32> _laid;  // two rows
    int _laidRow[2] = {-1, -1};
    int _asked = -1;
};

// Stretches fields[k] over the spans `cuts` gives it in `target` (RGB32, device pixels), one field
// pixel per fieldCell device pixels, sampled at the cells' centres and interpolated bilinearly
// (the edges continue). The rows are written top to bottom and `rowDone(y)` is called after each,
// while its pixels are still close at hand.
void stretchCut(const std::vector<LayeredField>& fields, const StretchCuts& cuts, QImage& target,
                const std::function<void(int)>& rowDone = {}) {
    static_assert(fieldCell == 8, "the weights below are in sixteenths of a cell of 8");
    // The field may just have been painted by Qt.
    clearUpperVectors();
    // The columns each field is read at: those of each pixel's cell and the next one each way.
    std::vector<std::pair<int, int>> columns(fields.size(), {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()});
    for (const StretchCuts::Span& span : cuts.spans) {
        auto& [from, to] = columns[size_t(span.field)];
        from = std::min(from, span.left / fieldCell - 1);
        to = std::max(to, span.right / fieldCell + 1);
    }
    // Each field's rows, the two the current row lies between, and its vertical mix.
    struct Source {
        FieldRows rows;
        int j = -1;
        const quint32* r0 = nullptr;
        const quint32* r1 = nullptr;
        std::vector<qint16> mid;
    };
    std::vector<Source> sources;
    sources.reserve(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) {
        sources.push_back({FieldRows(fields[k], columns[k].first, columns[k].second), -1, nullptr, nullptr,
                           std::vector<qint16>(4 * (fields[k].field->width() + 2) + 8)});
    }
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const QRect bounds = target.rect();
    for (const StretchCuts::Rows& group : cuts.rows) {
        const StretchCuts::Span* spans = cuts.spans.data() + group.first;
        for (int y = std::max(group.top, 0); y <= std::min(group.bottom, bounds.bottom()); ++y) {
            // (y + 0.5) / 8 - 0.5 = (2y - 7) / 16: field row j and the weight of row j + 1 in sixteenths.
            const int u = 2 * y - 7;
            const int j = u < 0 ? 0 : u / 16;
            const int wy = u < 0 ? 0 : u - 16 * j;
            auto* out = reinterpret_cast<quint32*>(bits + y * stride);
            int written = -2;  // the last pixel written into the row
            for (size_t k = 0; k < group.count; ++k) {
                const StretchCuts::Span& span = spans[k];
                const int left = std::max(span.left, 0), right = std::min(span.right, bounds.right());
                if (left > right) continue;
                Source& f = sources[size_t(span.field)];
                if (f.j != j) {
                    f.j = j;
                    f.r0 = f.rows.row(std::min(j, f.rows.height() - 1));
                    f.r1 = f.rows.row(std::min(j + 1, f.rows.height() - 1));
                }
                SpanSides sides{written == left - 1, right};
                for (size_t m = k + 1; m < group.count && spans[m].left == sides.nextReach + 1 && sides.nextReach < right + 8; ++m) {
                    sides.nextReach = spans[m].right;
                }
                stretchSpan(f.r0, f.r1, f.rows.width(), wy, f.mid.data(), out, bounds.width(), left, right, sides);
                written = right;
            }
            if (rowDone) rowDone(y);
        }
    }
}

// A field to stretch over an area of the frame.
struct Stretch {
    QImage field;
    QRegion area;
};

// Stretches each field over its area of `target`, as stretchCut does.
void stretchFields(const std::vector<Stretch>& stretches, QImage& target, const std::function<void(int)>& rowDone = {}) {
    std::vector<LayeredField> fields;
    std::vector<QRegion> areas;
    for (const Stretch& s : stretches) {
        if (s.field.isNull()) continue;
        fields.push_back({&s.field});
        areas.push_back(s.area & target.rect());
    }
    stretchCut(fields, cutRows(areas), target, rowDone);
}

void stretchField(const QImage& field, QImage& target, const QRegion& area) { stretchFields({{field, area}}, target); }

// A device-pixel rectangle of `colour`, its partly covered edge pixels blended by coverage, so
// a line that moves by a fraction of a pixel moves smoothly.
void blendRect(QImage& image, const QRectF& r, quint32 colour, const RadialTable& vignette) {
    const QRectF area = r.intersected(QRectF(0, 0, image.width(), image.height()));
    if (area.isEmpty()) return;
    const int x0 = int(std::floor(area.left())), x1 = int(std::ceil(area.right()));
    const int y0 = int(std::floor(area.top())), y1 = int(std::ceil(area.bottom()));
    auto cover = [](double lo, double hi, int i) { return std::clamp(std::min(hi, i + 1.0) - std::max(lo, double(i)), 0.0, 1.0); };
    for (int y = y0; y < y1; ++y) {
        const double cy = cover(area.top(), area.bottom(), y);
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = x0; x < x1; ++x)
            blendPixel(row[x], throughVignette(colour, vignette.at(x + 0.5, y + 0.5)),
                       coverOf(cy * cover(area.left(), area.right(), x)));
    }
}

// A circle outline of `radius` and `width` (device pixels) around `c`, antialiased, blended
// straight into the pixels: a few thousand pixels, where a stroked path would be a large fill.
void blendRing(QImage& image, const QPointF& c, double radius, double width, quint32 colour, const RadialTable& vignette) {
    const double half = width / 2, outer = radius + half + 0.5, inner = std::max(0.0, radius - half - 0.5);
    const int y0 = std::max(0, int(std::floor(c.y() - outer))), y1 = std::min(image.height() - 1, int(std::ceil(c.y() + outer)));
    // The radar's rings lie in the vignette's clear middle: no look-up per pixel there.
    const bool clear = vignette.clearOver(c, outer + 1);
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - c.y();
        if (std::abs(dy) > outer) continue;
        const double xo = std::sqrt(outer * outer - dy * dy);
        const double xi = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0.0;
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        auto span = [&](double from, double to) {
            const int a = std::max(0, int(std::floor(from))), b = std::min(image.width() - 1, int(std::ceil(to)));
            for (int x = a; x <= b; ++x) {
                const double dx = x + 0.5 - c.x(), d = std::abs(std::sqrt(dx * dx + dy * dy) - radius);
                const double coverage = std::clamp(half + 0.5 - d, 0.0, 1.0);
                if (coverage > 0) blendPixel(row[x], clear ? colour : throughVignette(colour, vignette.at(x + 0.5, y + 0.5)), coverOf(coverage));
            }
        };
        span(c.x() - xo, c.x() - xi);
        span(c.x() + xi, c.x() + xo);
    }
}

// An antialiased straight line from `a` to `b` (device pixels), `width` wide with flat ends, each
// pixel through the vignette: QPainter strokes every line as a path.
void blendLine(QImage& image, const QPointF& a, const QPointF& b, double width, quint32 colour, const RadialTable& vignette) {
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0 || (colour >> 24) == 0) return;
    const QPointF u = d / length, n(-u.y(), u.x());
    const double half = width / 2;
    const QRect box = QRectF(a, b).normalized().adjusted(-half - 1, -half - 1, half + 1, half + 1).toAlignedRect() & image.rect();
    const bool flat = std::abs(d.x()) >= std::abs(d.y());
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Along the longer axis, only the few pixels across the line at each step.
    const double reach = half / std::max(0.1, flat ? std::abs(u.x()) : std::abs(u.y())) + 1.5;
    auto put = [&](int x, int y) {
        const QPointF p(x + 0.5 - a.x(), y + 0.5 - a.y());
        const double along = p.x() * u.x() + p.y() * u.y(), across = std::abs(p.x() * n.x() + p.y() * n.y());
        const double cover = std::clamp(half + 0.5 - across, 0.0, 1.0) * std::clamp(std::min(along, length - along) + 0.5, 0.0, 1.0);
        if (cover <= 0) return;
        blendPixel(reinterpret_cast<quint32*>(bits + y * stride)[x], throughVignette(colour, vignette.at(x + 0.5, y + 0.5)),
                   coverOf(cover));
    };
    if (flat) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const double y = a.y() + (x + 0.5 - a.x()) * d.y() / d.x();
            for (int j = std::max(box.top(), int(std::floor(y - reach))); j <= std::min(box.bottom(), int(std::ceil(y + reach))); ++j) put(x, j);
        }
    } else {
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const double x = a.x() + (y + 0.5 - a.y()) * d.x() / d.y();
            for (int i = std::max(box.left(), int(std::floor(x - reach))); i <= std::min(box.right(), int(std::ceil(x + reach))); ++i) put(i, y);
        }
    }
}

// atan2 to within about 0.01 radians.
inline double fastAtan2(double y, double x) {
    const double ax = std::abs(x), ay = std::abs(y);
    const double big = std::max(ax, ay);
    if (big == 0) return 0;
    const double q = std::min(ax, ay) / big, q2 = q * q;
    double r = ((-0.0464964749 * q2 + 0.15931422) * q2 - 0.327622764) * q2 * q + q;
    if (ay > ax) r = 1.57079632679 - r;
    if (x < 0) r = 3.14159265359 - r;
    return y < 0 ? -r : r;
}

// Blends the opaque premultiplied `ink` over `count` pixels from `row`, pixel k at coverage
// (level + k step) / 65536 of 256, where that is at least 1 (as blendPixel would).
void blendFalling(quint32* row, int count, quint32 ink, qint32 level, qint32 step) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(65536 - 1), half = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i ink16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(ink)), zero);
    __m128i levels = _mm_set_epi32(level + 3 * step, level + 2 * step, level + step, level);
    const __m128i stride = _mm_set1_epi32(4 * step);
    auto blendTwo = [&](__m128i dst8, __m128i cover) {  // two pixels' 16-bit lanes
        const __m128i src = _mm_srli_epi16(_mm_mullo_epi16(ink16, cover), 8);
        const __m128i keep = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xff), 0xff));
        __m128i d = _mm_mullo_epi16(dst8, keep);
        d = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(d, _mm_srli_epi16(d, 8)), half), 8);
        return _mm_add_epi16(src, d);
    };
    for (; k + 4 <= count; k += 4, levels = _mm_add_epi32(levels, stride)) {
        // Coverage 0 where the level is under one: a blend at 0 leaves the pixel as it is.
        const __m128i covers = _mm_and_si128(_mm_srai_epi32(levels, 16), _mm_cmpgt_epi32(levels, one));
        const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(covers, covers), _mm_packs_epi32(covers, covers));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
        const __m128i lo = blendTwo(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi32(pairs, pairs));
        const __m128i hi = blendTwo(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi32(pairs, pairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < count; ++k) {
        const qint32 at = level + k * step;
        if (at >= 65536) blendPixel(row[k], ink, quint32(at >> 16));
    }
}

// The radar trail: the slice of the disc of `radius` around `c` (device pixels) behind the arm
// at `theta` (clockwise on screen), in `accent` from 0.3 at the arm fading to nothing 0.28 of a
// turn behind it. Only the slice's pixels are visited, row by row.
constexpr double trailTurn = 0.28;
void blendTrail(QImage& image, const QPointF& c, double radius, double theta, const QColor& accent, double alpha) {
    clearUpperVectors();
    const double span = trailTurn * twoPi;
    const QPointF arm(std::cos(theta), std::sin(theta)), end(std::cos(theta - span), std::sin(theta - span));
    const quint32 ink = premultiplied(withAlpha(accent, 1.0));
    const double outer = radius + 0.5, inner2 = std::max(0.0, radius - 0.5) * std::max(0.0, radius - 0.5);
    const int y0 = std::max(0, int(std::floor(c.y() - outer))), y1 = std::min(image.height() - 1, int(std::ceil(c.y() + outer)));
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - c.y();
        if (std::abs(dy) >= outer) continue;
        const double xr = std::sqrt(outer * outer - dy * dy);
        double lo = -xr, hi = xr;
        // The slice lies on the trail side of both its edges: cross(end, p) >= 0 and
        // cross(p, arm) >= 0, each a half-line of the row (one pixel of margin for the edge).
        auto clip = [&](double ax, double b) {  // ax * dx + b >= -1
            if (std::abs(ax) < 1e-12) {
                if (b < -1) hi = lo - 1;
                return;
            }
            const double at = (-1 - b) / ax;
            if (ax > 0) lo = std::max(lo, at);
            else hi = std::min(hi, at);
        };
        clip(-end.y(), end.x() * dy);  // cross(end, p) = end.x * dy - end.y * dx
        clip(arm.y(), -arm.x() * dy);  // cross(p, arm) = dx * arm.y - dy * arm.x
        if (lo > hi) continue;
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        const int x0 = std::max(0, int(std::floor(c.x() + lo))), x1 = std::min(image.width() - 1, int(std::ceil(c.x() + hi)));
        auto behindAt = [&](double dx) { return fastAtan2(dx * arm.y() - dy * arm.x(), dx * arm.x() + dy * arm.y()); };
        // The angle is exact every 8 pixels and interpolated between (to well under a hundredth
        // of a radian), except near the centre, where it turns fast.
        constexpr int chunk = 8;
        const bool nearCentre = std::abs(dy) < 3 * chunk;
        // The alpha in 256ths at the arm and its fall per radian behind it.
        const double scale = 256 * alpha * 0.3, fall = scale / span;
        // Within the rim's inner edge (no coverage to take off there).
        const double inside = std::abs(dy) * std::abs(dy) <= inner2 ? std::sqrt(inner2 - dy * dy) : -1;
        double from = 0, slope = 0;
        int chunkStart = x0 - chunk;
        int endAt = x0 - 1;  // the last chunk's end and its angle, the next chunk's start
        double endAngle = 0;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - c.x();
            const double toArm = dx * arm.y() - dy * arm.x();  // distance from the arm's line, trail side positive
            double behind;
            if (nearCentre && std::abs(dx) < 3 * chunk) {
                behind = behindAt(dx);
            } else {
                if (x - chunkStart >= chunk) {
                    chunkStart = x;
                    const int xe = std::min(x1, x + chunk);
                    from = x == endAt ? endAngle : behindAt(dx);
                    if (xe > x) {
                        endAngle = behindAt(xe + 0.5 - c.x());
                        endAt = xe;
                        slope = (endAngle - from) * (xe - x == chunk ? 1.0 / chunk : 1.0 / (xe - x));
                    } else {
                        slope = 0;
                    }
                    // Most chunks lie wholly inside the slice, clear of the rim, the arm's edge and the
                    // centre: their alpha falls linearly, in fixed point.
                    const int last = std::min(x1, x + chunk - 1);
                    const double dxLast = last + 0.5 - c.x();
                    const bool clear = !(nearCentre && std::min(std::abs(dx), std::abs(dxLast)) < 3 * chunk + 1) &&
                                       std::max(std::abs(dx), std::abs(dxLast)) <= inside && toArm >= 0.5 &&
                                       dxLast * arm.y() - dy * arm.x() >= 0.5 && from >= 0 && from + slope * (last - x) >= 0;
                    if (clear) {
                        const qint32 level = qRound((scale - fall * from + 0.5) * 65536);
                        const qint32 step = qRound(-fall * slope * 65536);
                        blendFalling(row + x, last - x + 1, ink, level, step);
                        x = last;
                        continue;
                    }
                }
                behind = from + slope * (x - chunkStart);
            }
            if (behind < -0.02 || behind >= span) continue;
            double a = alpha * 0.3 * (1 - std::max(0.0, behind) / span) * std::clamp(toArm + 0.5, 0.0, 1.0);
            const double d2 = dx * dx + dy * dy;
            if (d2 > inner2) a *= std::clamp(outer - std::sqrt(d2), 0.0, 1.0);
            if (a > 0) blendPixel(row[x], ink, coverOf(a));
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

// The device pixels a disc of `radius` around `c` may touch.
QRect discBox(const QPointF& c, double radius) {
    const int x0 = int(std::floor(c.x() - radius - 1)), y0 = int(std::floor(c.y() - radius - 1));
    return QRect(QPoint(x0, y0), QPoint(int(std::ceil(c.x() + radius + 1)), int(std::ceil(c.y() + radius + 1))));
}

// A filled antialiased disc of `radius` around `c` (device pixels) straight into the pixels
// within `clip`: QPainter rasterises every small ellipse as a path, tens of microseconds each.
void blendDisc(QImage& image, const QPointF& c, double radius, quint32 colour, const QRect& clip) {
    if (radius <= 0 || (colour >> 24) == 0) return;
    const QRect box = discBox(c, radius) & clip & image.rect();
    if (box.isEmpty()) return;
    const int x0 = box.left(), x1 = box.right(), y0 = box.top(), y1 = box.bottom();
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
            blendPixel(row[x], colour, coverOf(outer - std::sqrt(d2)));
        }
    }
}


void drawBase(QPainter& p, const LumvanePalette& pal, double w, double h) {
    QLinearGradient base(QPointF(w, 0), QPointF(0, h));
    base.setColorAt(0, pal.background);
    base.setColorAt(0.55, lerpColor(pal.background, pal.background2, 0.9));
    base.setColorAt(1, pal.background);
    // Beyond the canvas too: the field's last cells reach past its edges.
    p.fillRect(QRectF(0, 0, w, h).adjusted(-fieldCell, -fieldCell, fieldCell, fieldCell), base);
}

// The embers' rising glow, its first stop at `alpha`; above 0.85 of the height it is transparent.
void drawRise(QPainter& p, const LumvanePalette& pal, double w, double h, double alpha) {
    QLinearGradient rise(QPointF(w / 2, h), QPointF(w / 2, 0));
    rise.setColorAt(0, withAlpha(pal.glow1, alpha));
    rise.setColorAt(0.38, withAlpha(pal.glow2, 0.1));
    rise.setColorAt(0.85, Qt::transparent);
    p.fillRect(QRectF(0, 0, w, h).adjusted(-fieldCell, -fieldCell, fieldCell, fieldCell), rise);
}

void drawTacticalGlows(QImage& image, const LumvanePalette& pal, double w, double h, double dpr) {
    const double s = std::min(w, h);
    radialFill(image, QPointF(0.15 * w, 0.2 * h) * dpr, 0.7 * s * dpr,
               {{0, withAlpha(pal.glow1, 0.32)}, {1, withAlpha(pal.glow1, 0)}}, true);
    radialFill(image, QPointF(0.9 * w, 0.95 * h) * dpr, 0.6 * s * dpr,
               {{0, withAlpha(pal.glow2, 0.22)}, {1, withAlpha(pal.glow2, 0)}}, true);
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
    BackdropStyle style = BackdropStyle::orbs;
    QImage field;      // the base on the field; for the radar with its glows and the vignette
    QImage fieldHigh;  // embers: the base with its rise at its brightest (field: at its faintest)
    QImage fieldVignette;
    RadialTable orbs[3];     // on the field, centred at the origin
    RadialTable vignette;    // in device pixels, for what is drawn over the stretched field
    QImage still;            // radar: the stretched field with the grid, once its key is drawn again
    int backgrounds = 0;     // steady frames drawn for this key
    std::vector<Dot> dots;
};

// Which frame a composed field belongs to: one palette's (`b` unset), or two mixed at `amount`.
struct FieldKey {
    Key a, b;
    double ta = 0, tb = 0;
    QPointF pa, pb;
    double amount = 0;
    bool operator==(const FieldKey&) const = default;
};

struct LayerCache {
    Layers slots[2];
    quint64 uses = 0;
    int dotRecordings = 0;
    int gridRecordings = 0;
    QImage fields[2];  // the frame's field, and the second palette's during a cross-fade
    // fields[0] holds the composed field of this frame, when set: a frame rendered a part at a
    // time and its blur source compose it once.
    std::optional<FieldKey> composed;
};

LayerCache& cache() {
    static LayerCache c;
    return c;
}

BackdropStyle lookOf(const LumvanePalette& pal) {
    return pal.backdropStyle == BackdropStyle::embers || pal.backdropStyle == BackdropStyle::tactical ? pal.backdropStyle
                                                                                                      : BackdropStyle::orbs;
}

// A painter over `field` in the frame's logical pixels.
void paintOnField(QImage& field, double dpr, const std::function<void(QPainter&)>& draw) {
    QPainter p(&field);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.scale(dpr / fieldCell, dpr / fieldCell);
    draw(p);
}

// The grid's lines over the vignetted still, each pixel through the vignette at its place.
void drawGrid(QImage& image, const LumvanePalette& pal, double w, double h, double dpr, const RadialTable& vignette, double fade = 1.0) {
    clearUpperVectors();
    const quint32 strong = premultiplied(withAlpha(pal.accent2, 0.11 * fade)), faint = premultiplied(withAlpha(pal.accent2, 0.055 * fade));
    const int thickness = std::max(1, int(dpr));
    const int width = std::min(image.width(), int(std::ceil(w * dpr)));
    const int height = std::min(image.height(), int(std::ceil(h * dpr)));
    auto snapped = [&](double v) { return int(std::floor(v * dpr)); };
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto put = [&](int x, int y, quint32 colour) {
        blendPixel(reinterpret_cast<quint32*>(bits + y * stride)[x], throughVignette(colour, vignette.at(x + 0.5, y + 0.5)), 256);
    };
    int n = 0;
    for (double x = 0; x <= w; x += 52, ++n) {
        const quint32 colour = n % 4 == 0 ? strong : faint;
        const int left = snapped(x);
        for (int y = 0; y < height; ++y)
            for (int i = left; i < std::min(width, left + thickness); ++i) put(i, y, colour);
    }
    n = 0;
    for (double y = 0; y <= h; y += 52, ++n) {
        const quint32 colour = n % 4 == 0 ? strong : faint;
        const int top = snapped(y);
        for (int j = top; j < std::min(height, top + thickness); ++j)
            for (int i = 0; i < width; ++i) put(i, j, colour);
    }
}

void build(Layers& c, const LumvanePalette& pal, const Key& key) {
    LayerCache& all = cache();
    const double dpr = key.dpr;
    const double w = key.device.width() / dpr, h = key.device.height() / dpr, s = std::min(w, h);
    const double toField = dpr / fieldCell;
    c.style = lookOf(pal);
    const QSize fieldSize = fieldSizeFor(key.device);
    prepare(c.field, fieldSize);
    paintOnField(c.field, dpr, [&](QPainter& p) { drawBase(p, pal, w, h); });
    const QColor edge = pal.isDark ? QColor(0, 0, 0, qRound(0.45 * 255)) : withAlpha(pal.background2, 0.28);
    const QGradientStops vignetteStops{{0, Qt::transparent}, {0.55, Qt::transparent}, {1, edge}};
    c.vignette = RadialTable(QPointF(w / 2, h / 2) * dpr, 1.15 * s * dpr, vignetteStops);
    prepare(c.fieldVignette, fieldSize);
    radialFill(c.fieldVignette, QPointF(w / 2, h / 2) * toField, 1.15 * s * toField, vignetteStops, false);
    c.dots.clear();
    c.still = QImage();
    c.backgrounds = 0;
    switch (c.style) {
    case BackdropStyle::embers: {
        c.fieldHigh = c.field.copy();
        paintOnField(c.field, dpr, [&](QPainter& p) { drawRise(p, pal, w, h, 0.40); });
        paintOnField(c.fieldHigh, dpr, [&](QPainter& p) { drawRise(p, pal, w, h, 0.52); });
        break;
    }
    case BackdropStyle::tactical: {
        drawTacticalGlows(c.field, pal, w, h, toField);
        {
            QPainter p(&c.field);
            p.drawImage(0, 0, c.fieldVignette);
        }
        break;
    }
    default: {
        for (int k = 0; k < 3; ++k) c.orbs[k] = RadialTable(QPointF(), 1.55 * orbs[k].r * s * toField, orbStops(pal, k));
        c.dots = dotField(pal, w, h);
        ++all.dotRecordings;
        break;
    }
    }
    c.key = key;
    c.valid = true;
}

// The cached layers of `key`, made on first use in the slot used least recently: two slots
// hold both palettes of a cross-fade.
Layers& layersFor(const LumvanePalette& pal, const Key& key) {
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

// field = a + (b - a) * amount, per channel.
void mixInto(QImage& field, const QImage& a, const QImage& b, double amount) {
    const quint32 m = quint32(std::lround(std::clamp(amount, 0.0, 1.0) * 256));
    const qsizetype n = qsizetype(a.width()) * a.height();
    const auto* pa = reinterpret_cast<const quint32*>(a.constBits());
    const auto* pb = reinterpret_cast<const quint32*>(b.constBits());
    auto* out = reinterpret_cast<quint32*>(field.bits());
    for (qsizetype i = 0; i < n; ++i) {
        const quint32 x = pa[i], y = pb[i];
        const quint32 rb = ((x & 0x00ff00ff) * (256 - m) + (y & 0x00ff00ff) * m) >> 8;
        const quint32 ag = ((x >> 8) & 0x00ff00ff) * (256 - m) + ((y >> 8) & 0x00ff00ff) * m;
        out[i] = (rb & 0x00ff00ff) | (ag & 0xff00ff00);
    }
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

namespace {

struct Frame {
    const LumvanePalette& pal;
    double t;
    QPointF parallax;
    const std::vector<BackdropPainter::Particle>& particles;
    double w, h, dpr;
};

// This frame's field of a look drawn on the field (orbs, embers) into `field`.
void composeField(const Layers& layers, const Frame& f, QImage& field) {
    prepare(field, layers.field.size());
    if (layers.style == BackdropStyle::embers) {
        // The glow is linear in its breathing alpha, and so is its blend over the base: the field
        // holds it at its faintest, the second field at its brightest, mixed by the alpha.
        const double glow = 0.46 + 0.06 * std::sin(0.9 * f.t);
        mixInto(field, layers.field, layers.fieldHigh, std::clamp((glow - 0.40) / 0.12, 0.0, 1.0));
        paintOnField(field, f.dpr, [&](QPainter& p) {
            QLinearGradient shaftFill(QPointF(0, 0), QPointF(0, f.h));
            shaftFill.setColorAt(0, withAlpha(f.pal.accent2, 0.07));
            shaftFill.setColorAt(1, Qt::transparent);
            p.setBrush(shaftFill);
            for (int i = 0; i < 2; ++i) {
                const double cx = (0.28 + 0.44 * i) * f.w + 60 * std::sin(2.4 * i + 0.11 * f.t) + 20 * f.parallax.x();
                // The quadrilateral (cx -+ 40, 0) to (cx -+ 40 - 0.45 H, H), carried on past the edges.
                const double top = -fieldCell, bottom = f.h + fieldCell;
                const QPointF shaft[4] = {{cx - 40 - 0.45 * top, top}, {cx + 40 - 0.45 * top, top},
                                          {cx + 40 - 0.45 * bottom, bottom}, {cx - 40 - 0.45 * bottom, bottom}};
                p.drawPolygon(shaft, 4);
            }
        });
    } else if (layers.style == BackdropStyle::tactical) {
        // Its field holds the vignette already.
        std::memcpy(field.bits(), layers.field.constBits(), layers.field.sizeInBytes());
        return;
    } else {
        std::memcpy(field.bits(), layers.field.constBits(), layers.field.sizeInBytes());
        for (int k = 0; k < 3; ++k)
            radialFill(field, orbCentre(k, {f.w, f.h}, f.t, f.parallax) * (f.dpr / fieldCell), layers.orbs[k], true);
    }
    QPainter p(&field);
    p.drawImage(0, 0, layers.fieldVignette);
}

// The composed field of frame `a`, or of `a` and `b` (with their layers) mixed at `amount`; made
// once per frame.
const QImage& composedField(const Layers& first, const Frame& a, const Layers* second = nullptr, const Frame* b = nullptr,
                            double amount = 0) {
    LayerCache& c = cache();
    FieldKey key{first.key, {}, a.t, 0, a.parallax, {}, 0};
    if (second) key.b = second->key, key.tb = b->t, key.pb = b->parallax, key.amount = amount;
    if (c.composed == key) return c.fields[0];
    composeField(first, a, c.fields[0]);
    if (second) {
        composeField(*second, *b, c.fields[1]);
        mixInto(c.fields[0], c.fields[0], c.fields[1], amount);
    }
    c.composed = key;
    return c.fields[0];
}

// The held faces' edges to lay over an area of the frame, top to bottom: their runs, or those cut
// to an area that holds only part of them; the first run not laid yet, and those of the row.
struct EdgeLay {
    explicit EdgeLay(const HeldLayers* held) : held(held) {}
    const HeldLayers* held;
    bool whole = true;
    std::vector<HeldLayers::EdgeRun> cut;
    size_t next = 0;
    std::vector<const HeldLayers::EdgeRun*> laying;  // in the faces' order
    const std::vector<HeldLayers::EdgeRun>& runs() const { return whole ? held->edgeRuns : cut; }
};

// The order edge runs are laid in: by their top rows, each row's in the faces' order, as each
// face's edge is laid after those before it.
bool laidBefore(const HeldLayers::EdgeRun& a, const HeldLayers::EdgeRun& b) { return a.top != b.top ? a.top < b.top : a.face < b.face; }

// What of the `held` faces' edges lies within `within`.
EdgeLay edgeWithin(const HeldLayers& held, const QRegion& within) {
    EdgeLay edge(&held);
    if ((held.edged - within).isEmpty()) return edge;
    edge.whole = false;
    const QRegion part = held.edged & within;
    if (part.isEmpty()) return edge;
    const QRect reach = part.boundingRect();
    for (const HeldLayers::EdgeRun& run : held.edgeRuns) {
        const QRect rows(run.x, run.top, run.count, run.bottom - run.top + 1);
        if (!reach.intersects(rows)) continue;
        for (const QRect& r : part & rows) {
            edge.cut.push_back({r.top(), r.bottom(), r.left(), r.width(), run.at + (r.left() - run.x), run.face});
        }
    }
    std::stable_sort(edge.cut.begin(), edge.cut.end(), laidBefore);
    return edge;
}

// Lays the runs of `edge` in row `y` over `out`, the row's pixels of an opaque frame.
void layEdgeRow(EdgeLay& edge, int y, quint32* out) {
    const std::vector<HeldLayers::EdgeRun>& runs = edge.runs();
    std::erase_if(edge.laying, [y](const HeldLayers::EdgeRun* run) { return run->bottom < y; });
    for (; edge.next < runs.size() && runs[edge.next].top <= y; ++edge.next) {
        const HeldLayers::EdgeRun* run = &runs[edge.next];
        if (run->bottom < y) continue;
        const auto at = std::upper_bound(edge.laying.begin(), edge.laying.end(), run->face,
                                         [](int face, const HeldLayers::EdgeRun* other) { return face < other->face; });
        edge.laying.insert(at, run);
    }
    const quint32* ink = edge.held->edgeInk.data();
    for (const HeldLayers::EdgeRun* run : edge.laying) {
        // Most of an edge is a border's pixel or two at each side of a row.
        if (run->count <= 2) {
            for (int k = 0; k < run->count; ++k) blendPixelOver(out[run->x + k], ink[run->at + k], 0xff000000u);
        } else {
            blendOver(out + run->x, ink + run->at, run->count, 0xff000000u);
        }
    }
}

// A part of the frame that what moves is drawn into, through the layer laid over it there.
struct MovingArea {
    const QImage* layer;
    QRegion pixels;
};
// Draws what moves into the areas, within the frame's rows `rows`.
using Moving = std::function<void(const std::vector<MovingArea>&, const QRect& rows)>;

// Rows of the frame finished together when pictures are laid over it: stretched, what moves drawn
// and the pictures laid while they are still in the cache.
constexpr int bandRows = 32;

// Stretches the composed `field` over `within` of `target` with the `held` layers laid over it,
// lays the held faces' edges over it, and has `moving` draw what moves through the same layers:
// the shade outside the held faces, each fill's own layer within its pixels, and nothing over
// their edges (a dot there is all but hidden under the face).
void stretchHeld(const QImage& field, const HeldLayers* held, QImage& target, const QRegion& within, const Moving& moving) {
    if (!held) {
        stretchField(field, target, within);
        moving({{nullptr, within}}, target.rect());
        return;
    }
    const QImage* shade = held->shade.isNull() ? nullptr : &held->shade;
    // A whole frame (every frame of a moving backdrop) takes its areas and cuts as the layers keep them.
    const bool whole = held->frame == target.rect() && within.rectCount() == 1 && within.boundingRect() == target.rect();
    // The fields stretched: 0 the field under the shade, i + 1 that under fill i's own layer.
    std::vector<LayeredField> fields{{&field, shade}};
    std::vector<QRegion> parts{whole ? QRegion() : within - held->filled};
    // What moves is drawn through each fill's layer where the fill is stretched.
    std::vector<MovingArea> fillAreas;
    for (size_t i = 0; i < held->fills.size(); ++i) {
        const HeldLayers::Fill& fill = held->fills[i];
        const QRegion part = whole ? fill.pixels : within & fill.pixels;
        if (!whole) parts.push_back(part);
        fields.push_back({&field, &fill.layer});
        if (!part.isEmpty()) fillAreas.push_back({&fill.layer, part});
    }
    // The edges within the area are laid with the rows.
    EdgeLay edges = whole ? EdgeLay(held) : edgeWithin(*held, within);
    std::vector<MovingArea> areas;
    if (const QRegion outside = whole ? held->outside : within - held->filled - held->edged; !outside.isEmpty()) {
        areas.push_back({shade, outside});
    }
    areas.insert(areas.end(), fillAreas.begin(), fillAreas.end());
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    // With pictures over it, the frame is finished a band of rows at a time.
    const bool banded = !held->over.empty();
    const int last = within.boundingRect().bottom();
    int bandTop = within.boundingRect().top();
    std::vector<PixelRuns::Asked> asked(held->over.size());
    stretchCut(fields, whole ? held->cuts : cutRows(parts), target, [&](int y) {
        // What the pictures lay over a row is asked for a band of rows ahead.
        for (size_t k = 0; k < held->over.size(); ++k) held->over[k].runs->askAhead(asked[k], held->over[k].at, y + bandRows);
        layEdgeRow(edges, y, reinterpret_cast<quint32*>(bits + y * stride));
        if (!banded || (y - bandTop < bandRows - 1 && y < last)) return;
        moving(areas, QRect(0, bandTop, target.width(), y - bandTop + 1));
        for (const HeldLayers::Over& picture : held->over) {
            picture.runs->layOver(target, picture.at, bandTop, y);
            picture.laid = true;
        }
        bandTop = y + 1;
    });
    if (!banded) moving(areas, target.rect());
}

// The radar's background into all of `target`: its still, kept whole once a second frame of its
// size comes, so a resize, which brings a new size every frame, never pays for keeping it.
void drawStill(Layers& layers, const Frame& f, QImage& target) {
    if (layers.still.isNull() && layers.backgrounds++ == 0) {
        stretchField(layers.field, target, target.rect());
        drawGrid(target, f.pal, f.w, f.h, f.dpr, layers.vignette);
        return;
    }
    if (layers.still.isNull()) {
        layers.still = QImage(target.size(), QImage::Format_RGB32);
        stretchField(layers.field, layers.still, layers.still.rect());
        drawGrid(layers.still, f.pal, f.w, f.h, f.dpr, layers.vignette);
        ++cache().gridRecordings;
    }
    // Row by row: one large copy goes around the cache, and the radar's lines, rings and trail
    // drawn next would all read their pixels back from memory.
    const qsizetype rowBytes = std::min(target.bytesPerLine(), layers.still.bytesPerLine());
    uchar* out = target.bits();
    for (int y = 0, rows = std::min(target.height(), layers.still.height()); y < rows; ++y)
        std::memcpy(out + y * target.bytesPerLine(), layers.still.constScanLine(y), size_t(rowBytes));
}

// Samples `field` (of a frame of `device` pixels) at the centre of each pixel of `small`, which
// spans the same frame, bilinearly as the field is stretched.
void sampleField(const QImage& field, QImage& small, QSize device) {
    const int fw = field.width(), fh = field.height();
    const double sx = double(device.width()) / small.width(), sy = double(device.height()) / small.height();
    // Each column's place, worked out once for all rows.
    std::vector<int> columns(size_t(small.width()));
    for (int x = 0; x < small.width(); ++x) columns[size_t(x)] = fieldPlace((x + 0.5) * sx, fw);
    for (int y = 0; y < small.height(); ++y) {
        const int fy = fieldPlace((y + 0.5) * sy, fh);
        const int y0 = fy >> 8, y1 = std::min(y0 + 1, fh - 1);
        const quint32 wy = quint32(fy & 255);
        const auto* r0 = reinterpret_cast<const quint32*>(field.constScanLine(y0));
        const auto* r1 = reinterpret_cast<const quint32*>(field.constScanLine(y1));
        auto* out = reinterpret_cast<quint32*>(small.bits() + y * small.bytesPerLine());
        for (int x = 0; x < small.width(); ++x) {
            const int fx = columns[size_t(x)];
            const int x0 = fx >> 8, x1 = std::min(x0 + 1, fw - 1);
            const quint32 wx = quint32(fx & 255);
            out[x] = mixPixels(mixPixels(r0[x0], r0[x1], wx), mixPixels(r1[x0], r1[x1], wx), wy) | 0xff000000u;
        }
    }
}

// What moves as dots (the orbs' and the embers' looks), in the frame's device pixels, each
// with its alpha at its share of a cross-fade; top to bottom by their boxes.
struct MovingDot {
    QPointF at;
    double radius;
    QColor colour;
    QRect box;
};
struct MovingDots {
    std::vector<MovingDot> dots;
    int tallest = 0;  // the largest box's height
};

// A dot at `c` of radius `r` (logical pixels) of `colour` at `fade` of its alpha.
void addDot(MovingDots& moving, const QPointF& c, double r, const QColor& colour, double fade, double dpr) {
    const QPointF d = c * dpr;
    const QRect box = discBox(d, r * dpr);
    moving.dots.push_back({d, r * dpr, withAlpha(colour, colour.alphaF() * fade), box});
    moving.tallest = std::max(moving.tallest, box.height());
}

MovingDots movingDots(const Layers& layers, const Frame& f, double fade) {
    MovingDots moving;
    const LumvanePalette& pal = f.pal;
    const double w = f.w, h = f.h, dpr = f.dpr, t = f.t;
    const QPointF parallax = f.parallax;
    auto dot = [&](const QPointF& c, double r, const QColor& colour) { addDot(moving, c, r, colour, fade, dpr); };
    if (layers.style == BackdropStyle::orbs) {
        const QColor ink = pal.isDark ? QColor(Qt::white) : pal.text;
        const QPointF shift(-10 * parallax.x(), -8 * parallax.y());
        for (const Dot& d : layers.dots) dot(d.at + shift, 0.9, withAlpha(ink, d.alpha));
        const double k = pal.isDark ? 0.22 : 0.30;
        for (const auto& q : f.particles) {
            const double y = frac(q.y - q.speed * t);
            const QPointF c((q.x + 0.012 * std::sin(0.4 * t + q.phase)) * w + 14 * q.depth * parallax.x(),
                            y * h + 10 * q.depth * parallax.y());
            const double alpha = k * (0.35 + 0.65 * (0.5 + 0.5 * std::sin(1.4 * t + q.phase)));
            dot(c, q.radius, withAlpha(lerpColor(pal.accent, pal.accent2, q.phase / twoPi), alpha));
        }
    } else if (layers.style == BackdropStyle::embers) {
        for (const auto& q : f.particles) {
            const double y = frac(q.y - 5.5 * q.speed * t);
            const double fadeIn = std::clamp(1 - y, 0.0, 1.0);
            const double flicker = 0.45 + 0.55 * std::abs(std::sin(5 * t * q.depth + q.phase));
            const QPointF c((q.x + 0.035 * std::sin(0.9 * t * q.depth + q.phase)) * w + 14 * q.depth * parallax.x(),
                            y * h + 10 * q.depth * parallax.y());
            const QColor hue = lerpColor(pal.accent, pal.accent2, std::clamp(q.phase / twoPi, 0.0, 1.0));
            dot(c, 4.25 * q.radius, withAlpha(hue, 0.1 * fadeIn * flicker));
            dot(c, 1.25 * q.radius, withAlpha(hue, 0.85 * fadeIn * flicker));
        }
    }
    // In the order they were made where their boxes start on the same row: a dot over another.
    std::stable_sort(moving.dots.begin(), moving.dots.end(), [](const MovingDot& a, const MovingDot& b) { return a.box.top() < b.box.top(); });
    return moving;
}

// The dots within the frame's rows `rows`, each into the areas it meets: through the vignette at
// its place, then the area's shade.
void drawDots(const MovingDots& moving, const Layers& layers, QImage& target, const std::vector<MovingArea>& areas, const QRect& rows) {
    clearUpperVectors();
    const auto from = std::partition_point(moving.dots.begin(), moving.dots.end(),
                                           [&](const MovingDot& d) { return d.box.top() < rows.top() - moving.tallest; });
    for (auto d = from; d != moving.dots.end() && d->box.top() <= rows.bottom(); ++d) {
        const QRect box = d->box & rows;
        if (box.isEmpty()) continue;
        for (const MovingArea& area : areas) {
            if (!area.pixels.boundingRect().intersects(box)) continue;
            // The region's rectangles run in bands top to bottom, the first ones ending above the
            // dot passed over at once; the ink is worked out for the first one met.
            std::optional<quint32> ink;
            const QRect* end = area.pixels.end();
            const QRect* first = std::partition_point(area.pixels.begin(), end, [&](const QRect& part) { return part.bottom() < box.top(); });
            for (const QRect* part = first; part != end; ++part) {
                if (part->top() > box.bottom()) break;
                if (!part->intersects(box)) continue;
                if (!ink) {
                    const quint32 vignetted = throughVignette(premultiplied(d->colour), layers.vignette.at(d->at.x(), d->at.y()));
                    ink = area.layer ? throughVignette(vignetted, BackdropPainter::shadeAt(*area.layer, d->at)) : vignetted;
                }
                blendDisc(target, d->at, d->radius, *ink, *part & rows);
            }
        }
    }
}

// What moves at full resolution over the background, each through the vignette at its place
// and then the shade (none for the radar), its alpha scaled by `fade` (a cross-fade draws both
// palettes' at their shares).
void drawMoving(const Layers& layers, const Frame& f, QImage& target, double fade, const std::vector<MovingArea>& areas) {
    clearUpperVectors();
    if (layers.style != BackdropStyle::tactical) {
        drawDots(movingDots(layers, f, fade), layers, target, areas, target.rect());
        return;
    }
    const LumvanePalette& pal = f.pal;
    const double w = f.w, h = f.h, dpr = f.dpr, s = std::min(w, h), t = f.t;
    const QPointF parallax = f.parallax;
    // One at a time, in the order they are drawn.
    auto dot = [&](const QPointF& c, double r, const QColor& colour) {
        MovingDots one;
        addDot(one, c, r, colour, fade, dpr);
        drawDots(one, layers, target, areas, target.rect());
    };
    // The radar, straight into the pixels. Its trail, arm and blips lie well inside the
    // vignette's clear middle; the rest goes through it.
    const QPointF m(0.5 * w + 18 * parallax.x(), 0.52 * h + 12 * parallax.y());
    const double disc = 0.4 * s;
    const double theta = sweepAngle(t);
    auto line = [&](const QPointF& from, const QPointF& to, double width, const QColor& colour) {
        blendLine(target, from * dpr, to * dpr, width * dpr, premultiplied(withAlpha(colour, colour.alphaF() * fade)), layers.vignette);
    };
    for (double radius : {0.16 * s, 0.27 * s, 0.40 * s})
        blendRing(target, m * dpr, radius * dpr, dpr, premultiplied(withAlpha(pal.accent2, 0.22 * fade)), layers.vignette);
    // Ticks with square ends, as a pen draws them.
    const double tickRadius = 0.27 * s;
    for (int k = 0; k < 12; ++k) {
        const double a = k * twoPi / 12;
        const QPointF dir(std::cos(a), std::sin(a));
        line(m + dir * (tickRadius - 6.7), m + dir * (tickRadius + 6.7), 1.4, withAlpha(pal.accent, 0.5));
    }
    // The cross-hair moves with M by fractions of a pixel.
    const quint32 hair = premultiplied(withAlpha(pal.accent2, 0.16 * fade));
    blendRect(target, QRectF(m.x() * dpr - dpr / 2, 0, dpr, h * dpr), hair, layers.vignette);
    blendRect(target, QRectF(0, m.y() * dpr - dpr / 2, w * dpr, dpr), hair, layers.vignette);
    blendTrail(target, m * dpr, disc * dpr, theta, pal.accent, fade);
    line(m, m + QPointF(std::cos(theta), std::sin(theta)) * disc, 1.6, withAlpha(pal.accent, 0.7));
    const int blips = std::min<int>(14, int(f.particles.size()));
    for (int i = 0; i < blips; ++i) {
        const auto& q = f.particles[i];
        const double strength = blipStrength(theta, q.phase);
        if (strength <= 0) continue;
        const double rho = (0.06 + 0.34 * q.x) * s;
        const QPointF c = m + rho * QPointF(std::cos(q.phase), std::sin(q.phase));
        dot(c, 2 + 7 * strength, withAlpha(pal.accent, 0.18 * strength));
        dot(c, 2.4, withAlpha(pal.accent, 0.9 * strength));
    }
    // Brackets: two arms 2 wide with square ends meeting at the corner, the corner drawn once.
    const QPointF brackets[4][3] = {
        {{22, 48}, {22, 22}, {48, 22}},
        {{w - 48, 22}, {w - 22, 22}, {w - 22, 48}},
        {{22, h - 48}, {22, h - 22}, {48, h - 22}},
        {{w - 48, h - 22}, {w - 22, h - 22}, {w - 22, h - 48}},
    };
    const QColor bracket = withAlpha(pal.accent, 0.35);
    for (const auto& b : brackets) {
        const QPointF in = (b[1] - b[0]) / 26, out = (b[2] - b[1]) / 26;
        line(b[0] - in, b[1] + in, 2, bracket);
        line(b[1] + out, b[2] + out, 2, bracket);
    }
}

}  // namespace

QRegion BackdropPainter::renderCrossFade(QImage& target, const BackdropPainter& from, const BackdropPainter& to, double amount,
                                         const QRegion& area, const HeldLayers* held) {
    clearUpperVectors();
    if (amount >= 1.0) return to.render(target, area, held);
    if (amount <= 0.0) return from.render(target, area, held);
    const double dpr = target.devicePixelRatio();
    const double w = target.width() / dpr, h = target.height() / dpr;
    Q_ASSERT(target.format() == QImage::Format_RGB32);
    if (w <= 0 || h <= 0 || target.format() != QImage::Format_RGB32) return {};
    const Frame a{from._palette, from._time, from._parallax, from._particles, w, h, dpr};
    const Frame b{to._palette, to._time, to._parallax, to._particles, w, h, dpr};
    const Layers& first = layersFor(a.pal, {target.size(), dpr, a.pal.serial});
    const Layers& second = layersFor(b.pal, {target.size(), dpr, b.pal.serial});
    // The radar's lines are drawn whole.
    const bool radar = first.style == BackdropStyle::tactical || second.style == BackdropStyle::tactical;
    const QRegion within = radar ? QRegion(target.rect()) : area & target.rect();
    if (within.isEmpty()) return {};
    // The two smooth backgrounds are mixed on the field and stretched once; the radar's grid,
    // which the field cannot hold, is drawn at its share like what moves.
    if (!takesShade(from._palette) || !takesShade(to._palette)) held = nullptr;
    const QImage& field = composedField(first, a, &second, &b, amount);
    if (radar) {
        stretchField(field, target, within);
        for (auto [layers, frame, share] : {std::tuple{&first, &a, 1.0 - amount}, std::tuple{&second, &b, amount}}) {
            if (layers->style == BackdropStyle::tactical) drawGrid(target, frame->pal, w, h, dpr, layers->vignette, share);
            drawMoving(*layers, *frame, target, share, {{nullptr, within}});
        }
        return within;
    }
    const MovingDots firstDots = movingDots(first, a, 1.0 - amount), secondDots = movingDots(second, b, amount);
    stretchHeld(field, held, target, within, [&](const std::vector<MovingArea>& areas, const QRect& rows) {
        drawDots(firstDots, first, target, areas, rows);
        drawDots(secondDots, second, target, areas, rows);
    });
    return within;
}

void BackdropPainter::renderCrossFade(QImage& target, const BackdropPainter& from, const BackdropPainter& to, double amount,
                                      const HeldLayers* held) {
    renderCrossFade(target, from, to, amount, QRegion(target.rect()), held);
}

QRegion BackdropPainter::render(QImage& target, const QRegion& area, const HeldLayers* held) const {
    clearUpperVectors();
    const double dpr = target.devicePixelRatio();
    const double w = target.width() / dpr, h = target.height() / dpr;
    // The background is written whole and dots, discs, rings and lines go straight into its pixels.
    Q_ASSERT(target.format() == QImage::Format_RGB32);
    if (w <= 0 || h <= 0 || target.format() != QImage::Format_RGB32) return {};
    const Frame f{_palette, _time, _parallax, _particles, w, h, dpr};
    Layers& layers = layersFor(_palette, {target.size(), dpr, _palette.serial});
    if (layers.style == BackdropStyle::tactical) {
        // The radar's still is copied and its lines drawn whole.
        drawStill(layers, f, target);
        drawMoving(layers, f, target, 1.0, {{nullptr, target.rect()}});
        return target.rect();
    }
    const QRegion within = area & target.rect();
    if (within.isEmpty()) return {};
    const MovingDots dots = movingDots(layers, f, 1.0);
    stretchHeld(composedField(layers, f), held, target, within,
                [&](const std::vector<MovingArea>& areas, const QRect& rows) { drawDots(dots, layers, target, areas, rows); });
    return within;
}

void BackdropPainter::render(QImage& target, const HeldLayers* held) const { render(target, QRegion(target.rect()), held); }

bool BackdropPainter::renderSmooth(QImage& small, QSize device, double dpr) const {
    if (lookOf(_palette) == BackdropStyle::tactical || device.isEmpty() || small.isNull()) return false;
    const Frame f{_palette, _time, _parallax, _particles, device.width() / dpr, device.height() / dpr, dpr};
    sampleField(composedField(layersFor(_palette, {device, dpr, _palette.serial}), f), small, device);
    return true;
}

bool BackdropPainter::renderCrossFadeSmooth(QImage& small, QSize device, double dpr, const BackdropPainter& from,
                                            const BackdropPainter& to, double amount) {
    if (amount >= 1.0) return to.renderSmooth(small, device, dpr);
    if (amount <= 0.0) return from.renderSmooth(small, device, dpr);
    if (lookOf(from._palette) == BackdropStyle::tactical || lookOf(to._palette) == BackdropStyle::tactical) return false;
    if (device.isEmpty() || small.isNull()) return false;
    const double w = device.width() / dpr, h = device.height() / dpr;
    const Frame a{from._palette, from._time, from._parallax, from._particles, w, h, dpr};
    const Frame b{to._palette, to._time, to._parallax, to._particles, w, h, dpr};
    const Layers& first = layersFor(a.pal, {device, dpr, a.pal.serial});
    const Layers& second = layersFor(b.pal, {device, dpr, b.pal.serial});
    sampleField(composedField(first, a, &second, &b, amount), small, device);
    return true;
}

bool BackdropPainter::takesShade(const LumvanePalette& palette) { return lookOf(palette) != BackdropStyle::tactical; }

bool BackdropPainter::rendersInParts(const LumvanePalette& palette) { return lookOf(palette) != BackdropStyle::tactical; }

namespace {
// The device pixels wholly inside the rounded rectangle `box` (logical) with corners of `radius`,
// at `dpr`: the whole spans of its outline's coverage, rows of one span as one rectangle.
QRegion wholePixelsOf(const QRectF& box, double radius, double dpr) {
    const QRectF device(box.topLeft() * dpr, box.size() * dpr);
    if (device.isEmpty()) return {};
    const QPoint origin(int(std::floor(device.left())), int(std::floor(device.top())));
    const QPointF phase = device.topLeft() - QPointF(origin);
    const QSize pixels(int(std::ceil(device.width() + phase.x())) + 1, int(std::ceil(device.height() + phase.y())) + 1);
    const OutlineCoverage outline = outlineCoverage(pixels, box.size(), std::max(0.0, radius), dpr, phase);
    std::vector<QRect> rows;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto [first, last] = outline.whole[size_t(y)];
        if (first > last) continue;
        const QRect row(origin.x() + first, origin.y() + y, last - first + 1, 1);
        if (!rows.empty() && rows.back().left() == row.left() && rows.back().right() == row.right() && rows.back().bottom() + 1 == row.top()) {
            rows.back().setBottom(row.bottom());
        } else {
            rows.push_back(row);
        }
    }
    // Each rectangle a band of its own, top to bottom.
    QRegion region;
    region.setRects(rows.data(), int(rows.size()));
    return region;
}
}  // namespace

HeldLayers BackdropPainter::heldLayers(const std::vector<CastShadow>& cast, QSize device, double dpr) {
    HeldLayers held;
    const QSize cells = fieldSizeFor(device);
    // The shadows of cast[from] up to cast[to], but those of `skip`.
    const auto paintShadows = [&](QPainter& p, size_t from, size_t to, size_t skip) {
        for (size_t k = from; k < to; ++k) {
            if (k == skip) continue;
            const CastShadow& c = cast[k];
            p.setClipRect(c.clip);
            // The masks at the field's own ratio.
            for (const BoxShadow& s : c.shadows) paintBoxShadow(p, c.box, c.radius, s, dpr / fieldCell);
        }
        p.setClipping(false);
    };
    prepare(held.shade, cells);
    paintOnField(held.shade, dpr, [&](QPainter& p) { paintShadows(p, 0, cast.size(), cast.size()); });
    const QRectF canvas(QPointF(0, 0), QSizeF(device) / dpr);
    for (size_t i = 0; i < cast.size(); ++i) {
        const CastShadow& c = cast[i];
        if (!c.fill) continue;
        const double edge = c.fill->borderWidth;
        const QRect clip = QRectF(c.clip.topLeft() * dpr, c.clip.size() * dpr).toAlignedRect() & QRect(QPoint(0, 0), device);
        HeldLayers::Fill fill;
        fill.owner = c.owner;
        fill.pixels = wholePixelsOf(c.box.adjusted(edge, edge, -edge, -edge), c.radius - edge, dpr) & clip;
        // Boxes that overlap would each need the other's fill under or over their own.
        if (fill.pixels.isEmpty() || held.filled.intersects(fill.pixels)) continue;
        held.filled += fill.pixels;
        prepare(fill.layer, cells);
        paintOnField(fill.layer, dpr, [&](QPainter& p) {
            paintShadows(p, 0, i, i);
            // Beyond the canvas too: the field's last cells reach past its edges.
            p.fillRect(canvas.adjusted(-fieldCell, -fieldCell, fieldCell, fieldCell), glassFill(c.box, c.fill->from, c.fill->to));
            paintShadows(p, i + 1, cast.size(), i);
        });
        // The rest of the face, painted as the box paints it, kept as runs of its visible pixels.
        const QRect bounds = QRectF(c.box.topLeft() * dpr, c.box.size() * dpr).toAlignedRect() & clip;
        QImage face(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        face.fill(Qt::transparent);
        {
            QPainter p(&face);
            p.translate(-bounds.topLeft());
            p.scale(dpr, dpr);
            paintPlainGlassFace(p, c.box, c.radius, c.fill->from, c.fill->to, c.fill->border, c.fill->borderWidth);
        }
        // Its runs, each row's in turn; a run that repeats the one just above it, in the same place
        // and colours, lengthens that one.
        std::vector<QRect> rows;
        std::vector<size_t> above, row;  // the runs of the row before and of this one
        const int faceIndex = int(held.fills.size());
        const auto layRow = [&](int y, const QRect* from, const QRect* to) {
            row.clear();
            const auto* line = reinterpret_cast<const quint32*>(face.constScanLine(y - bounds.top())) - bounds.left();
            for (const QRect* r = from; r != to; ++r) {
                int l = r->left(), e = r->right();
                while (l <= e && line[l] == 0) ++l;
                while (e >= l && line[e] == 0) --e;
                if (l > e) continue;
                const int count = e - l + 1;
                rows.emplace_back(l, y, count, 1);
                const auto longer = std::find_if(above.begin(), above.end(), [&](size_t k) {
                    const HeldLayers::EdgeRun& run = held.edgeRuns[k];
                    return run.bottom == y - 1 && run.x == l && run.count == count &&
                           std::equal(line + l, line + e + 1, held.edgeInk.begin() + run.at);
                });
                if (longer != above.end()) {
                    held.edgeRuns[*longer].bottom = y;
                    row.push_back(*longer);
                    continue;
                }
                row.push_back(held.edgeRuns.size());
                held.edgeRuns.push_back({y, y, l, count, qsizetype(held.edgeInk.size()), faceIndex});
                held.edgeInk.insert(held.edgeInk.end(), line + l, line + e + 1);
            }
            std::swap(above, row);
        };
        // The rest's rectangles come in bands of the same rows, left to right.
        const QRegion rest = QRegion(bounds) - fill.pixels;
        for (const QRect* band = rest.begin(); band != rest.end();) {
            const QRect* bandEnd = band;
            while (bandEnd != rest.end() && bandEnd->top() == band->top()) ++bandEnd;
            for (int y = band->top(); y <= band->bottom(); ++y) layRow(y, band, bandEnd);
            band = bandEnd;
        }
        fill.edge.setRects(rows.data(), int(rows.size()));
        held.edged += fill.edge;
        held.fills.push_back(std::move(fill));
    }
    std::stable_sort(held.edgeRuns.begin(), held.edgeRuns.end(), laidBefore);
    held.frame = QRect(QPoint(0, 0), device);
    held.bare = QRegion(held.frame) - held.filled;
    held.outside = held.bare - held.edged;
    std::vector<QRegion> areas{held.bare};
    for (const HeldLayers::Fill& fill : held.fills) areas.push_back(fill.pixels);
    held.cuts = cutRows(areas);
    return held;
}

quint32 BackdropPainter::shadeAt(const QImage& shade, QPointF at) {
    if (shade.isNull()) return 0;
    // Called for every dot of every frame.
    const int fx = fieldPlace(at.x(), shade.width()), fy = fieldPlace(at.y(), shade.height());
    const int x0 = fx >> 8, y0 = fy >> 8;
    const int x1 = std::min(x0 + 1, shade.width() - 1), y1 = std::min(y0 + 1, shade.height() - 1);
    const auto* r0 = reinterpret_cast<const quint32*>(shade.constScanLine(y0));
    const auto* r1 = reinterpret_cast<const quint32*>(shade.constScanLine(y1));
    if ((r0[x0] | r0[x1] | r1[x0] | r1[x1]) == 0) return 0;
    const quint32 wx = quint32(fx & 255), wy = quint32(fy & 255);
    return mixPixels(mixPixels(r0[x0], r0[x1], wx), mixPixels(r1[x0], r1[x1], wx), wy);
}

}  // namespace vell
