/*
 * Blends premultiplied 32-bit pixels over others, and keeps pictures with much clear space as runs
 * of inked pixels so that the clear parts cost nothing to draw. PixelRuns cuts an image into runs
 * whose colours lie end to end in one array; layOver() clips each run to the target and hands it
 * to blendOver(), which picks the widest vector loop available. Runs are stored by row and then
 * from left to right, and both layOver() and askAhead() rely on that order. writablePixels() and
 * withinPaint() tell a caller whether and where it may write straight into a painter's image.
 */
#include "ui/pixel_blend.h"

#include "ui/vector_registers.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vell {

namespace {

inline void prefetch(const uchar* p) {
#if defined(__SSE2__)
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

#if defined(VELL_AVX2)
// The loop of blendOver eight pixels at a time, where the processor has AVX2: the same arithmetic
// in each lane. Returns how many pixels it blended.
__attribute__((target("avx2"))) int blendOverByEight(quint32* dst, const quint32* src, int count, quint32 opaque) {
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    const __m256i rbMask = _mm256_set1_epi32(0x00ff00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i all = _mm256_set1_epi16(0xff);
    const __m256i orOpaque = _mm256_set1_epi32(int(opaque));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i a = _mm256_and_si256(s, alphaMask);
        // Eight clear pixels leave dst as it is, without even loading it. The mask has one bit per
        // byte, so -1 means that all 32 bytes compared equal.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, _mm256_setzero_si256())) == -1) continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alphaMask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(s, orOpaque));
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i keep = _mm256_srli_epi32(s, 24);
        keep = _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
        // `keep` is 255 - alpha in both 16-bit halves of a pixel, ready to multiply two channels
        // at once.
        keep = _mm256_sub_epi16(all, keep);
        __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), keep);
        __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(d, rbMask), keep);
        // Divides by 255 with rounding: x + (x >> 8) + 128, then the high byte. For a channel of
        // 200 under alpha 128, keep is 127 and x is 25400; 25400 + 99 + 128 = 25627, whose high
        // byte is 100. The largest case, 255 * 255, reaches 65407 and still fits the unsigned
        // 16-bit lane.
        ag = _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half);
        rb = _mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half);
        const __m256i kept = _mm256_or_si256(_mm256_andnot_si256(rbMask, ag), _mm256_srli_epi16(rb, 8));
        // The 32-bit addition carries nothing into a neighbouring channel as long as src is
        // premultiplied: a channel is then at most alpha, and the kept part at most 255 - alpha.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_add_epi32(s, kept), orOpaque));
    }
    return i;
}
#endif

}  // namespace

// The loops share one index, each taking up where the wider one stopped: with AVX2 and SSE2, 15
// pixels go as 8, then 4, then 3 singly. `opaque` holds bits to set in the written pixels, or 0
// for none.
void blendOver(quint32* dst, const quint32* src, int count, quint32 opaque) {
    int i = 0;
#if defined(VELL_AVX2)
    if (count >= 8 && processorHasAvx2()) i = blendOverByEight(dst, src, count, opaque);
#endif
#if defined(__SSE2__)
    const __m128i alphaMask = _mm_set1_epi32(int(0xff000000u));
    const __m128i rbMask = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i all = _mm_set1_epi16(0xff);
    const __m128i orOpaque = _mm_set1_epi32(int(opaque));
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i a = _mm_and_si128(s, alphaMask);
        const int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128()));
        if (clear == 0xffff) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaMask)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(s, orOpaque));
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        // 255 - alpha in each 16-bit lane of both halves of each pixel.
        __m128i keep = _mm_srli_epi32(s, 24);
        keep = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
        keep = _mm_sub_epi16(all, keep);
        __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(d, 8), keep);
        __m128i rb = _mm_mullo_epi16(_mm_and_si128(d, rbMask), keep);
        ag = _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half);
        rb = _mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half);
        const __m128i kept = _mm_or_si128(_mm_andnot_si128(rbMask, ag), _mm_srli_epi16(rb, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_add_epi32(s, kept), orOpaque));
    }
#endif
    for (; i < count; ++i) blendPixelOver(dst[i], src[i], opaque);
}

PixelRuns::PixelRuns(const QImage& source) {
    const QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Clear gaps shorter than this stay inside a run: a run costs more to start than a few clear
    // pixels cost to pass over.
    constexpr int bridged = 8;
    _size = image.size();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        const int width = image.width();
        int x = 0;
        while (x < width) {
            while (x < width && row[x] == 0) ++x;
            if (x == width) break;
            const int first = x;
            int last = x;
            // Extends the run over short gaps while `last` stays on the latest inked pixel, so
            // trailing clear pixels are not stored. Ink at 2 to 4 and at 8 gives one run from 2
            // with count 7; eight clear pixels in a row end it.
            for (int gap = 0; x < width && gap < bridged; ++x) {
                if (row[x] == 0) {
                    ++gap;
                } else {
                    last = x;
                    gap = 0;
                }
            }
            // `at` is taken before the colours are appended, so it is the index of the run's first
            // pixel in _ink.
            _runs.push_back({y, first, last - first + 1, qsizetype(_ink.size())});
            _bounds |= QRect(first, y, last - first + 1, 1);
            _ink.insert(_ink.end(), row + first, row + last + 1);
            x = last + 1;
        }
    }
}

// Keeps the runs and copies only new colours into them, so the image must have its ink within the
// places inked before: pixels outside the runs are not looked at. Another size or format rebuilds
// everything.
void PixelRuns::recolour(const QImage& image) {
    if (image.size() != _size || image.format() != QImage::Format_ARGB32_Premultiplied) {
        *this = PixelRuns(image);
        return;
    }
    for (const PixelRun& run : _runs) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(run.y));
        std::copy(row + run.x, row + run.x + run.count, _ink.begin() + run.at);
    }
}

void prefetchBytes(const void* from, qsizetype bytes) {
    const auto* p = static_cast<const uchar*>(from);
    constexpr qsizetype line = 64;
    for (qsizetype k = 0; k < bytes; k += line) prefetch(p + k);
    // A range that starts inside a cache line can end in one line more than the steps touch: 100
    // bytes from offset 60 are stepped at 60 and 124, but end at 159, in the third line.
    if (bytes > 0) prefetch(p + bytes - 1);
}

// `asked` carries the progress between calls, so with `row` growing each call fetches only the
// colours of runs not yet covered; a row already covered returns at once.
void PixelRuns::askAhead(Asked& asked, QPoint at, int row) const {
    size_t end = asked.run;
    while (end < _runs.size() && _runs[end].y + at.y() <= row) ++end;
    if (end == asked.run) return;
    // The colours of rows in order lie side by side.
    const PixelRun& last = _runs[end - 1];
    const qsizetype from = std::max(asked.ink, _runs[asked.run].at), to = last.at + last.count;
    if (to > from) prefetchBytes(_ink.data() + from, (to - from) * qsizetype(sizeof(quint32)));
    asked = {end, std::max(asked.ink, to)};
}

void PixelRuns::layOver(QImage& target, QPoint at) const { layOver(target, at, 0, target.height() - 1); }

void PixelRuns::layOver(QImage& target, QPoint at, int top, int bottom) const {
    top = std::max(top, 0);
    bottom = std::min(bottom, target.height() - 1);
    const quint32 opaque = target.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
    // bits() detaches a shared image, so it is called once, before any pointer into the pixels is
    // formed.
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const auto first = std::partition_point(_runs.begin(), _runs.end(), [&](const PixelRun& run) { return run.y + at.y() < top; });
    // The target's rows may have been written long before (a whole frame under the picture): the
    // pixels of a run a few ahead are asked for while this one is blended.
    constexpr std::ptrdiff_t ahead = 8;
    for (auto run = first; run != _runs.end(); ++run) {
        const int y = run->y + at.y();
        if (y > bottom) break;
        // The check keeps run[ahead] within the vector, and the clamps below keep the address
        // inside the target for runs that lie partly outside it.
        if (_runs.end() - run > ahead) {
            const PixelRun& next = run[ahead];
            const int ny = std::min(next.y + at.y(), bottom);
            const int nx = std::clamp(next.x + at.x(), 0, target.width() - 1);
            prefetch(bits + ny * stride + nx * 4);
        }
        // Cuts the run at the target's sides. With at.x() = -5, a run at 3 of 10 pixels covers 0
        // to 7, and its colours start 2 pixels in.
        const int from = std::max(0, run->x + at.x()), to = std::min(target.width(), run->x + at.x() + run->count);
        if (from >= to) continue;
        auto* out = reinterpret_cast<quint32*>(bits + y * stride);
        blendOver(out + from, _ink.data() + run->at + (from - run->x - at.x()), to - from, opaque);
    }
}

QImage* writablePixels(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    // Each of these conditions would make a plain write differ from what the painter draws. The
    // transform is not checked, so the caller has to map its own coordinates.
    if (!engine || engine->type() != QPaintEngine::Raster || painter.opacity() < 1.0 || painter.hasClipping() ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return nullptr;
    }
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    const bool known = image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32;
    return known ? image : nullptr;
}

QRegion withinPaint(QPainter& painter, QRegion parts) {
    if (QPaintEngine* engine = painter.paintEngine()) {
        // An empty system clip means that none is set, not that nothing may be painted, so `parts`
        // then stays whole.
        if (const QRegion system = engine->systemClip(); !system.isEmpty()) parts &= system;
    }
    return parts;
}

}  // namespace vell
