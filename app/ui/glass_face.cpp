#include "ui/glass_face.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vell {

namespace {

// Each channel of the premultiplied `x` times `a` / 255, rounded.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0x00ff00ff) * a;
    t = ((t + ((t >> 8) & 0x00ff00ff) + 0x00800080) >> 8) & 0x00ff00ff;
    x = ((x >> 8) & 0x00ff00ff) * a;
    x = (x + ((x >> 8) & 0x00ff00ff) + 0x00800080) & 0xff00ff00;
    return x | t;
}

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

void composeGlassFace(QImage& face, const GlassFaceLook& look, const OutlineCoverage& outline) {
    Q_ASSERT(face.format() == QImage::Format_ARGB32_Premultiplied);
    const int fw = face.width(), fh = face.height();
    const QImage* copy = look.blurred;
    if (fw <= 0 || fh <= 0) return;
    if (!copy || copy->isNull() || look.scale <= 0 || look.dpr <= 0 || outline.alpha.size() != face.size() ||
        copy->format() != QImage::Format_ARGB32_Premultiplied) {
        face.fill(Qt::transparent);
        return;
    }
    const int cw = copy->width(), ch = copy->height();
    // Where a device pixel's centre samples the copy, between the centres of its pixels k and k + 1
    // as a bilinear draw of the copy over the panel samples it: s = step * i + start.
    const double step = look.scale / look.dpr;
    const double startX = ((0.5 - look.phase.x()) / look.dpr + look.origin.x()) * look.scale - 0.5;
    const double startY = ((0.5 - look.phase.y()) / look.dpr + look.origin.y()) * look.scale - 0.5;
    const int kx0 = int(std::floor(startX)), kx1 = int(std::floor(step * (fw - 1) + startX)) + 1;
    const int ky0 = int(std::floor(startY)), ky1 = int(std::floor(step * (fh - 1) + startY)) + 1;
    const int gw = kx1 - kx0 + 1, gh = ky1 - ky0 + 1;

    // The copy's pixels under the panel: beyond them their edge pixels repeat, as a draw of that
    // part of the copy repeats them.
    const int left = std::clamp(int(std::floor(look.origin.x() * look.scale)), 0, cw - 1);
    const int top = std::clamp(int(std::floor(look.origin.y() * look.scale)), 0, ch - 1);
    const int right = std::clamp(int(std::ceil((look.origin.x() + look.size.width()) * look.scale)) - 1, left, cw - 1);
    const int bottom = std::clamp(int(std::ceil((look.origin.y() + look.size.height()) * look.scale)) - 1, top, ch - 1);

    // The fill laid over the copy at the centre of each copy pixel the face reaches, premultiplied,
    // in 256ths of a level. Where the copy's pixels repeat, the fill runs on.
    std::vector<quint16> grid(size_t(gw) * size_t(gh) * 4);
    const double w = look.size.width(), h = look.size.height();
    const double norm = std::max(1e-9, w * w + h * h);
    const QRgb from = qPremultiply(look.from.rgba()), to = qPremultiply(look.to.rgba());
    // In memory order: blue, green, red, alpha.
    const double fill0[4] = {double(qBlue(from)), double(qGreen(from)), double(qRed(from)), double(qAlpha(from))};
    const double fillSpan[4] = {double(qBlue(to)) - fill0[0], double(qGreen(to)) - fill0[1], double(qRed(to)) - fill0[2],
                                double(qAlpha(to)) - fill0[3]};
    for (int gy = 0; gy < gh; ++gy) {
        const auto* row = reinterpret_cast<const quint32*>(copy->constScanLine(std::clamp(ky0 + gy, top, bottom)));
        const double y = (ky0 + gy + 0.5) / look.scale - look.origin.y();
        for (int gx = 0; gx < gw; ++gx) {
            const quint32 under = row[std::clamp(kx0 + gx, left, right)];
            const double x = (kx0 + gx + 0.5) / look.scale - look.origin.x();
            // From the top right corner (0) to the bottom left one (1).
            const double t = std::clamp((w * (w - x) + h * y) / norm, 0.0, 1.0);
            const double keep = 1.0 - (fill0[3] + fillSpan[3] * t) / 255.0;
            quint16* cell = &grid[(size_t(gy) * gw + gx) * 4];
            for (int c = 0; c < 4; ++c) {
                const double level = fill0[c] + fillSpan[c] * t + double((under >> (8 * c)) & 0xff) * keep;
                cell[c] = quint16(std::clamp(std::lround(level * 256), 0L, 255L * 256));
            }
        }
    }

    // Stretched bilinearly: a row of the grid interpolated vertically, then along the row in runs
    // of the pixels between two grid columns, each a linear ramp. The runs are the same on every row.
    struct Run {
        int start, end, column, at;  // pixels [start, end) between grid columns column and column + 1, at 256ths there
    };
    std::vector<Run> runs;
    for (int i = 0; i < fw;) {
        const double u = step * i + startX;
        const int k = std::clamp(int(std::floor(u)) - kx0, 0, gw - 2);
        // Up to the first pixel past the next grid column.
        const int end = std::clamp(int(std::ceil((kx0 + k + 1 - startX) / step)), i + 1, fw);
        runs.push_back({i, end, k, std::clamp(int(std::lround((u - (kx0 + k)) * 256)), 0, 256)});
        i = end;
    }
    // A ramp's rise per pixel, in 256ths of the rise from one grid column to the next.
#if defined(__SSE2__)
    const __m128 slopeScale = _mm_set1_ps(float(step * 256));
#else
    const qint32 slopeScale = qint32(std::lround(step * 65536));
#endif
    std::vector<quint16> mid(size_t(gw) * 4 + 8);
    for (int j = 0; j < fh; ++j) {
        const double v = step * j + startY;
        int r = int(std::floor(v));
        int wy = int(std::lround((v - r) * 256));
        if (wy == 256) ++r, wy = 0;
        const int g0 = std::clamp(r - ky0, 0, gh - 1), g1 = std::min(g0 + 1, gh - 1);
        const quint16* a = &grid[size_t(g0) * gw * 4];
        const quint16* b = &grid[size_t(g1) * gw * 4];
        // In 256ths of a level: a * (256 - wy) / 256 + b * wy / 256.
        const int values = gw * 4;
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
        auto* out = reinterpret_cast<quint32*>(face.scanLine(j));
        for (const Run& run : runs) {
            const quint16* lo = &mid[size_t(run.column) * 4];
#if defined(__SSE2__)
            // In registers: four channels spilt to memory and read back as one would stall.
            const __m128i zero = _mm_setzero_si128();
            const __m128 from = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)), zero));
            const __m128 to = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo + 4)), zero));
            const __m128 rise = _mm_sub_ps(to, from);
            const __m128i acc = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(from, _mm_set1_ps(256)), _mm_mul_ps(rise, _mm_set1_ps(float(run.at)))));
            writeRun(out + run.start, run.end - run.start, acc, _mm_cvtps_epi32(_mm_mul_ps(rise, slopeScale)));
#else
            qint32 acc[4], slope[4];
            for (int c = 0; c < 4; ++c) {
                const qint32 rise = qint32(lo[4 + c]) - qint32(lo[c]);
                acc[c] = (qint32(lo[c]) << 8) + rise * run.at;
                slope[c] = (rise * slopeScale) >> 8;
            }
            writeRun(out + run.start, run.end - run.start, acc, slope);
#endif
        }
        // Cut to the outline where it does not cover whole pixels.
        const uchar* coverage = outline.alpha.constScanLine(j);
        auto [first, last] = outline.whole[size_t(j)];
        if (first > last) first = fw, last = fw - 1;
        for (int x = 0; x < first; ++x) out[x] = byteMul(out[x], coverage[x]);
        for (int x = last + 1; x < fw; ++x) out[x] = byteMul(out[x], coverage[x]);
    }
}

}  // namespace vell
