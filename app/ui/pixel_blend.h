#pragma once

#include <QtGlobal>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QRegion>

#include <vector>

class QImage;
class QPainter;

namespace vell {

// Each channel of the premultiplied 32-bit pixel `x` times `a` / 255, rounded as Qt's own
// blending rounds it, two channels at a time.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0x00ff00ff) * a;
    t = ((t + ((t >> 8) & 0x00ff00ff) + 0x00800080) >> 8) & 0x00ff00ff;
    x = ((x >> 8) & 0x00ff00ff) * a;
    x = (x + ((x >> 8) & 0x00ff00ff) + 0x00800080) & 0xff00ff00;
    return x | t;
}

// The premultiplied pixel `src` laid over `dst`, as blendOver lays each.
inline void blendPixelOver(quint32& dst, quint32 src, quint32 opaque = 0) {
    const quint32 a = src >> 24;
    if (a == 0) return;
    dst = (a == 255 ? src : src + byteMul(dst, 255 - a)) | opaque;
}

// Asks the processor for `bytes` from `from` on ahead of their use.
void prefetchBytes(const void* from, qsizetype bytes);

// `count` premultiplied pixels of `src` laid over `dst` (source over, as Qt blends them, to the
// same values), four at a time; groups of clear pixels are passed over. `opaque` is or-ed into
// each result: 0xff000000 for a target whose pixels may leave their alpha byte unset (RGB32).
// After Qt painted, clear the upper vector registers first (clearUpperVectors).
void blendOver(quint32* dst, const quint32* src, int count, quint32 opaque = 0);

// Pixels of one row laid side by side: `count` from (`x`, `y`), their colours from index `at` of
// the colours kept with the runs.
struct PixelRun {
    int y, x, count;
    qsizetype at;
};

// The pixels of a premultiplied image that are not clear, in runs of a row, top to bottom: laid
// over a target, they cost what they cover rather than all the image spans.
class PixelRuns {
public:
    PixelRuns() = default;
    explicit PixelRuns(const QImage& image);
    // Source over `target` (32-bit, premultiplied or RGB32), the image's top left at `at`; what
    // falls outside `target` is left out. After Qt painted, clear the upper vector registers first.
    void layOver(QImage& target, QPoint at) const;
    // The same for the target's rows `top` to `bottom` only.
    void layOver(QImage& target, QPoint at, int top, int bottom) const;
    // Asks ahead for the colours that laying the target's rows up to `row` takes, those after
    // what `asked` says was asked for already: they lie far out of the caches after a frame was
    // written under them. Asked a row at a time, the processor meets the asks as they come.
    struct Asked {
        size_t run = 0;      // the first run not asked for
        qsizetype ink = 0;   // the colours asked for up to here
    };
    void askAhead(Asked& asked, QPoint at, int row) const;
    bool isEmpty() const { return _runs.empty(); }
    // Takes the colours of the runs' pixels from `image`, premultiplied, of the size of the image
    // they were made of and clear where it is (the same shape in other colours).
    void recolour(const QImage& image);
    // The image's pixels the runs cover, and what they take in memory.
    QRect bounds() const { return _bounds; }
    qsizetype bytes() const { return qsizetype(_runs.size() * sizeof(PixelRun) + _ink.size() * sizeof(quint32)); }

private:
    std::vector<PixelRun> _runs;
    std::vector<quint32> _ink;
    QRect _bounds;
    QSize _size;  // of the image they were made of
};

// The pixels a painter paints into, when it paints straight into an image of 32-bit pixels with
// nothing that would change what it writes (an opacity, a composition, a clip of its own).
QImage* writablePixels(QPainter& painter);
// Of `parts` (device pixels), what a paint through `painter` reaches: within the part of the
// window being repainted, when the paint engine is given one.
QRegion withinPaint(QPainter& painter, QRegion parts);

}  // namespace vell
