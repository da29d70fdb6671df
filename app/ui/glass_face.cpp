#include "ui/glass_face.h"

#include "ui/pixel_blend.h"
#include "ui/vector_registers.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vell {

QLinearGradient glassFill(const QRectF& box, const QColor& from, const QColor& to) {
    QLinearGradient fill(box.topRight(), box.bottomLeft());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    return fill;
}

void strokeGlassBorder(QPainter& p, const QRectF& box, double radius, const QColor& color, double width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    const double half = width / 2, r = std::max(0.0, radius - half);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), r, r);
    p.restore();
}

void paintPlainGlassFace(QPainter& p, const QRectF& box, double radius, const QColor& from, const QColor& to,
                         const QColor& border, double borderWidth) {
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Within any clip the painter has.
    p.setClipPath(shape, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.fillRect(box, glassFill(box, from, to));
    p.restore();
    strokeGlassBorder(p, box, radius, border, borderWidth);
}

namespace {

// Writes `count` pixels from `out`, each channel (in memory order: blue, green, red, alpha) the
// level `acc` / 65536, rounded, which moves by `step` from one pixel to the next.
#if defined(__SSE2__)
inline void writeRun(quint32* out, int count, __m128i a, __m128i s) {
    a = _mm_add_epi32(a, _mm_set1_epi32(32768));
    int i = 0;
    // Four pixels to a store.
    if (count >= 4) {
        const __m128i s2 = _mm_add_epi32(s, s), s4 = _mm_add_epi32(s2, s2);
        __m128i b = _mm_add_epi32(a, s);
        for (; i + 4 <= count; i += 4) {
            const __m128i c = _mm_add_epi32(a, s2), d = _mm_add_epi32(b, s2);
            const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
            const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(c, 16), _mm_srai_epi32(d, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
            a = _mm_add_epi32(a, s4);
            b = _mm_add_epi32(b, s4);
        }
    }
    for (; i < count; ++i) {
        __m128i v = _mm_srai_epi32(a, 16);
        v = _mm_packs_epi32(v, v);
        v = _mm_packus_epi16(v, v);
        out[i] = quint32(_mm_cvtsi128_si32(v));
        a = _mm_add_epi32(a, s);
    }
}
#else
inline void writeRun(quint32* out, int count, const qint32 acc[4], const qint32 step[4]) {
    qint32 a[4] = {acc[0] + 32768, acc[1] + 32768, acc[2] + 32768, acc[3] + 32768};
    for (int i = 0; i < count; ++i) {
        quint32 pixel = 0;
        for (int c = 0; c < 4; ++c) {
            pixel |= quint32(std::clamp(a[c] >> 16, 0, 255)) << (8 * c);
            a[c] += step[c];
        }
        out[i] = pixel;
    }
}
#endif

}  // namespace

OutlineCoverage outlineCoverage(const QSize& pixels, const QSizeF& size, double radius, double dpr, const QPointF& phase) {
    OutlineCoverage outline;
    outline.alpha = QImage(pixels, QImage::Format_Alpha8);
    outline.alpha.fill(0);
    {
        QPainter q(&outline.alpha);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(phase);
        q.scale(dpr, dpr);
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::black);
        q.drawRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    }
    outline.whole.resize(size_t(std::max(0, pixels.height())));
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* row = outline.alpha.constScanLine(y);
        int first = 0, last = pixels.width() - 1;
        while (first < pixels.width() && row[first] != 255) ++first;
        while (last >= first && row[last] != 255) --last;
        outline.whole[size_t(y)] = first <= last ? std::pair{first, last} : std::pair{1, 0};
    }
    return outline;
}

OutlineBorder outlineBorder(QImage picture) {
    OutlineBorder border;
    border.spans.resize(size_t(std::max(0, picture.height())));
    const int w = picture.width(), half = w / 2;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(picture.constScanLine(y));
        std::array<int, 4> span{1, 0, 1, 0};
        int a = 0, b = half - 1, c = half, d = w - 1;
        while (a <= b && row[a] == 0) ++a;
        while (b >= a && row[b] == 0) --b;
        while (c <= d && row[c] == 0) ++c;
        while (d >= c && row[d] == 0) --d;
        if (a <= b) span[0] = a, span[1] = b;
        if (c <= d) span[2] = c, span[3] = d;
        border.spans[size_t(y)] = span;
    }
    border.picture = std::move(picture);
    return border;
}

void GlassFace::prepare(const GlassFaceLook& look, QSize pixels) {
    _ready = false;
    // Qt may just have painted.
    clearUpperVectors();
    _pixels = pixels;
    const QImage* copy = look.blurred;
    if (pixels.isEmpty() || !copy || copy->isNull() || look.scale <= 0 || look.dpr <= 0 ||
        copy->format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    const int fw = pixels.width(), fh = pixels.height();
    const int cw = copy->width(), ch = copy->height();
    // Where a device pixel's centre samples the copy, between the centres of its pixels k and k + 1
    // as a bilinear draw of the copy over the panel samples it: s = step * i + start.
    _step = look.scale / look.dpr;
    _startX = ((0.5 - look.phase.x()) / look.dpr + look.origin.x()) * look.scale - 0.5;
    _startY = ((0.5 - look.phase.y()) / look.dpr + look.origin.y()) * look.scale - 0.5;
    _firstColumn = int(std::floor(_startX));
    _firstRow = int(std::floor(_startY));
    _columns = int(std::floor(_step * (fw - 1) + _startX)) + 2 - _firstColumn;
    _rows = int(std::floor(_step * (fh - 1) + _startY)) + 2 - _firstRow;

    // The copy's pixels under the panel: beyond them their edge pixels repeat, as a draw of that
    // part of the copy repeats them.
    const int left = std::clamp(int(std::floor(look.origin.x() * look.scale)), 0, cw - 1);
    const int top = std::clamp(int(std::floor(look.origin.y() * look.scale)), 0, ch - 1);
    const int right = std::clamp(int(std::ceil((look.origin.x() + look.size.width()) * look.scale)) - 1, left, cw - 1);
    const int bottom = std::clamp(int(std::ceil((look.origin.y() + look.size.height()) * look.scale)) - 1, top, ch - 1);

    // The fill laid over the copy at the centre of each copy pixel the face reaches, premultiplied.
    // Where the copy's pixels repeat, the fill runs on.
    _grid.assign(size_t(_columns) * size_t(_rows) * 4, 0);
    const double w = look.size.width(), h = look.size.height();
    const double norm = std::max(1e-9, w * w + h * h);
    const QRgb from = qPremultiply(look.from.rgba()), to = qPremultiply(look.to.rgba());
    // In memory order: blue, green, red, alpha.
    const double fill0[4] = {double(qBlue(from)), double(qGreen(from)), double(qRed(from)), double(qAlpha(from))};
    const double fillSpan[4] = {double(qBlue(to)) - fill0[0], double(qGreen(to)) - fill0[1], double(qRed(to)) - fill0[2],
                                double(qAlpha(to)) - fill0[3]};
    for (int gy = 0; gy < _rows; ++gy) {
        const auto* row = reinterpret_cast<const quint32*>(copy->constScanLine(std::clamp(_firstRow + gy, top, bottom)));
        const double y = (_firstRow + gy + 0.5) / look.scale - look.origin.y();
        for (int gx = 0; gx < _columns; ++gx) {
            const quint32 under = row[std::clamp(_firstColumn + gx, left, right)];
            const double x = (_firstColumn + gx + 0.5) / look.scale - look.origin.x();
            // From the top right corner (0) to the bottom left one (1).
            const double t = std::clamp((w * (w - x) + h * y) / norm, 0.0, 1.0);
            const double keep = 1.0 - (fill0[3] + fillSpan[3] * t) / 255.0;
            quint16* cell = &_grid[(size_t(gy) * _columns + gx) * 4];
            for (int c = 0; c < 4; ++c) {
                const double level = fill0[c] + fillSpan[c] * t + double((under >> (8 * c)) & 0xff) * keep;
                // Rounded; a level is never below 0.
                cell[c] = quint16(std::min(255 * 256, int(std::max(0.0, level) * 256 + 0.5)));
            }
        }
    }
    _runs.clear();
    for (int i = 0; i < fw;) {
        const double u = _step * i + _startX;
        const int k = std::clamp(int(std::floor(u)) - _firstColumn, 0, _columns - 2);
        // Up to the first pixel past the next grid column.
        const int end = std::clamp(int(std::ceil((_firstColumn + k + 1 - _startX) / _step)), i + 1, fw);
        _runs.push_back({i, end, k, std::clamp(int(std::lround((u - (_firstColumn + k)) * 256)), 0, 256)});
        i = end;
    }
    _ready = true;
}

void GlassFace::paint(QImage& target, QPoint at, const QRect& want, const OutlineCoverage& outline, const OutlineBorder& border,
                      bool over) const {
    if (!_ready || outline.alpha.size() != _pixels) return;
    const bool bordered = border.picture.size() == _pixels && border.picture.format() == QImage::Format_ARGB32_Premultiplied;
    // Qt may just have painted.
    clearUpperVectors();
    if (target.format() != QImage::Format_ARGB32_Premultiplied && target.format() != QImage::Format_RGB32) return;
    const QRect part = want & QRect(QPoint(0, 0), _pixels) & target.rect().translated(-at);
    if (part.isEmpty()) return;
#if defined(__SSE2__)
    // A ramp's rise per pixel, in 256ths of the rise from one grid column to the next.
    const __m128 slopeScale = _mm_set1_ps(float(_step * 256));
#else
    const qint32 slopeScale = qint32(std::lround(_step * 65536));
#endif
    std::vector<quint16> mid(size_t(_columns) * 4 + 8);
    std::vector<quint32> edge(size_t(part.width()));
    // An opaque target's pixels may leave their alpha byte unset.
    const quint32 opaque = target.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
    // Pixels [from, to) of this row (`mid` interpolated for it) into out[from - base] on: the runs
    // between two grid columns, each a linear ramp, from the one holding `from`.
    auto writeSpan = [&](quint32* out, int base, int from, int to) {
        auto run = std::upper_bound(_runs.begin(), _runs.end(), from, [](int x, const Run& r) { return x < r.start; });
        if (run != _runs.begin()) --run;
        for (; run != _runs.end() && run->start < to; ++run) {
            const int s = std::max(from, run->start), e = std::min(to, run->end);
            if (s >= e) continue;
            const quint16* lo = &mid[size_t(run->column) * 4];
            const int skip = s - run->start;
#if defined(__SSE2__)
            // In registers: four channels spilt to memory and read back as one would stall.
            const __m128i zero = _mm_setzero_si128();
            const __m128 a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)), zero));
            const __m128 b = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo + 4)), zero));
            const __m128 rise = _mm_sub_ps(b, a);
            const __m128 slope = _mm_mul_ps(rise, slopeScale);
            const __m128 start = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(256)), _mm_mul_ps(rise, _mm_set1_ps(float(run->at)))),
                                            _mm_mul_ps(slope, _mm_set1_ps(float(skip))));
            writeRun(out + (s - base), e - s, _mm_cvtps_epi32(start), _mm_cvtps_epi32(slope));
#else
            qint32 acc[4], slope[4];
            for (int c = 0; c < 4; ++c) {
                const qint32 rise = qint32(lo[4 + c]) - qint32(lo[c]);
                slope[c] = (rise * slopeScale) >> 8;
                acc[c] = (qint32(lo[c]) << 8) + rise * run->at + slope[c] * skip;
            }
            writeRun(out + (s - base), e - s, acc, slope);
#endif
        }
    };
    for (int j = part.top(); j <= part.bottom(); ++j) {
        const double v = _step * j + _startY;
        int r = int(std::floor(v));
        int wy = int(std::lround((v - r) * 256));
        if (wy == 256) ++r, wy = 0;
        const int g0 = std::clamp(r - _firstRow, 0, _rows - 1), g1 = std::min(g0 + 1, _rows - 1);
        const quint16* a = &_grid[size_t(g0) * _columns * 4];
        const quint16* b = &_grid[size_t(g1) * _columns * 4];
        // In 256ths of a level: a * (256 - wy) / 256 + b * wy / 256.
        const int values = _columns * 4;
        int k = 0;
        if (wy == 0) {
            std::copy(a, a + values, mid.begin());
            k = values;
        }
#if defined(__SSE2__)
        const __m128i keepA = _mm_set1_epi16(qint16(quint16((256 - wy) << 8))), takeB = _mm_set1_epi16(qint16(quint16(wy << 8)));
        for (; k + 8 <= values; k += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&mid[size_t(k)]), _mm_add_epi16(_mm_mulhi_epu16(x, keepA), _mm_mulhi_epu16(y, takeB)));
        }
#endif
        for (; k < values; ++k) mid[size_t(k)] = quint16((a[k] * (256 - wy) + b[k] * wy) >> 8);

        // Whole where the outline covers whole pixels, cut by it at both ends.
        auto* row = reinterpret_cast<quint32*>(target.scanLine(at.y() + j)) + at.x();
        const uchar* coverage = outline.alpha.constScanLine(j);
        auto [first, last] = outline.whole[size_t(j)];
        if (first > last) first = last = -1;
        const int wholeFrom = std::max(part.left(), first), wholeTo = std::min(part.right(), last) + 1;
        if (first >= 0 && wholeFrom < wholeTo) writeSpan(row, 0, wholeFrom, wholeTo);
        auto cut = [&](int from, int to) {
            if (from >= to) return;
            writeSpan(edge.data(), from, from, to);
            for (int x = from; x < to; ++x) {
                const quint32 m = coverage[x];
                const quint32 under = over ? byteMul(row[x] | opaque, 255 - m) : 0u;
                row[x] = byteMul(edge[size_t(x - from)], m) + under;
            }
        };
        if (first < 0) {
            cut(part.left(), part.right() + 1);
        } else {
            cut(part.left(), std::min(part.right() + 1, first));
            cut(std::max(part.left(), last + 1), part.right() + 1);
        }
        if (!bordered) continue;
        // The border over it where it has pixels.
        const auto* line = reinterpret_cast<const quint32*>(border.picture.constScanLine(j));
        const auto& spans = border.spans[size_t(j)];
        for (int n = 0; n < 4; n += 2) {
            const int from = std::max(part.left(), spans[size_t(n)]), to = std::min(part.right(), spans[size_t(n) + 1]);
            if (from <= to) blendOver(row + from, line + from, to - from + 1, opaque);
        }
    }
}

}  // namespace vell
