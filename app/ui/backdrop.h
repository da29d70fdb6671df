#pragma once

#include "ui/backdrop_painter.h"
#include "ui/shadows.h"

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace vell {

class GlassPanel;
class OutsetEffect;

// A window background. Exactly one sits under every stage; glass panels above it sample one
// shared, downscaled and blurred copy of its current frame instead of blurring the screen.
// Frames are rendered at the widget's device pixel ratio.
class Backdrop : public QWidget {
    Q_OBJECT
public:
    explicit Backdrop(QWidget* parent = nullptr);
    ~Backdrop() override;

    // The backdrop of `widget`'s window, or none.
    static Backdrop* under(const QWidget* widget);

    // The current frame made small (at most `blurScale` of its logical size, less for wide
    // blurs) and blurred with `sigma` (logical pixels). Made at most once per frame and sigma;
    // `scale` maps logical pixels to the copy.
    struct Blurred {
        QImage image;
        double scale = 1.0;
    };
    static constexpr double blurScale = 0.25;
    // A moving backdrop renews the blurred copies on every this many frames, not on each: the
    // parts of the window under settled glass then repaint only on those frames.
    static constexpr int blurEvery = 4;
    const Blurred& blurred(double sigma);
    // The current frame at the widget's size in device pixels (its device pixel ratio set),
    // rendered when first asked for after a change. A backdrop that takes shadows paints the
    // settled shadows cast on it into the frame (OuterShadow::castOn); the blurred copies never
    // show them.
    // The backdrop's own paints render only what they show, and none of what settled glass
    // hides: this whole frame is rendered for those who ask for it (a stage's cross-fade).
    const QImage& frame();
    // Whether a paint through `painter` lies over this backdrop's frame as just painted into the
    // same pixels, and that frame holds the shadows cast by `owner`: the owner then paints none.
    bool holdsShadowsOf(const void* owner, QPainter& painter) const;
    // Whether a paint through `painter` lies over this backdrop's frame as just painted into the
    // same pixels, one to one, and that frame holds the face of the box whose shadows `owner`
    // casts: the box then paints none.
    bool holdsFillOf(const void* owner, QPainter& painter) const;
    // Whether all of `widget`, over this backdrop in its window, repaints with the next frame, a
    // frame's time away at most: the backdrop moves and no settled glass covers any of it. A
    // widget that changes a little at a time over it can then leave its repaint to the frame.
    bool repaintsWithNextFrame(const QWidget* widget) const;

    // Calls `repaint` with the next frame of `widget`'s backdrop, a frame's time away at most,
    // while that backdrop moves: what it repaints then goes out in the frame's paint, not in a
    // paint of its own that would paint all that lies under it again. At once otherwise. One call
    // waits per widget; a later one takes its place.
    static void repaintWithNextFrame(QWidget* widget, std::function<void()> repaint);

Q_SIGNALS:
    // A new frame was published (the blurred copies are stale).
    void frameChanged();

protected:
    // Renders at least `area` (device pixels) of the current frame into `target` (opaque, RGB32,
    // every pixel of the area written), whose device pixel ratio is set: its logical size is the
    // widget's. Returns what it rendered.
    virtual QRegion renderFrame(QImage& target, const QRegion& area) = 0;
    // The current frame of `device` pixels at `dpr` made small into all of `small` (RGB32) for a
    // wide blur, without the shadows the frame holds, when it can be made without the frame
    // (BackdropPainter::renderSmooth); false takes it from the frame. A backdrop that takes
    // shadows must give it.
    virtual bool renderSmall(QImage& small, QSize device, double dpr) {
        Q_UNUSED(small) Q_UNUSED(device) Q_UNUSED(dpr)
        return false;
    }
    // Whether frames can take the settled shadows cast on them now.
    virtual bool takesShadows() const { return false; }
    // Whether a new frame comes within a frame's time (a moving backdrop that is not paused).
    virtual bool isMoving() const { return false; }
    // What the frame being rendered holds over its field (BackdropPainter::heldLayers), or none.
    const HeldLayers* heldLayers() const { return _held.empty() || !_holding ? nullptr : &_layers; }
    // Call when the frame changed: drops the blurred copies and schedules a repaint.
    void frameAdvanced();
    // Call for the next frame of a moving backdrop: the blurred copies are kept for up to
    // `blurEvery` frames, and meanwhile the glass panels that show them, opaque over the frame,
    // are left out of the repaint. At a renewal, so is a panel whose look stands for its new
    // copy (GlassPanel::keepsLookOver) but for its edge.
    void frameMoved();
    // Calls the repaints waiting for the next frame now: for a backdrop that stops moving.
    void repaintWaiting();
    // Where settled glass panels that sample the blurred copies cover this backdrop (its
    // coordinates): nothing of the frame shows there.
    QRegion coveredByGlass() const;
    // The glass panels that sample the blurred copies and stand settled over this backdrop, shown.
    std::vector<GlassPanel*> settledGlass() const;
    // Where `widget`, in this backdrop's window, lies over it (its coordinates).
    QRect areaOf(const QWidget* widget) const;
    // What settled `panel`'s look covers whole (this backdrop's coordinates): its visible box but
    // for its 1-pixel edge and its rounded corners, where the frame shows through.
    QRegion interiorOf(const GlassPanel* panel) const;
    // Whether renderFrame renders any part of a frame, into any image of the frame's size, at
    // the cost of that part's pixels: the backdrop's paints then render what they show straight
    // into the window's pixels, and keep no frame for it.
    virtual bool rendersInParts() const { return false; }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The frame's size in device pixels.
    QSize _deviceSize() const;
    // Starts the current frame when its time, size or held shadows changed; returns its size in
    // device pixels.
    QSize _startFrame();
    // The current frame with at least `area` (its device pixels; all of it without one) rendered.
    const QImage& _frameOver(const QRegion* area);
    // The glass panels of this window that lie over this backdrop.
    std::vector<GlassPanel*> _glassOver() const;
    // Whether the frame holds the face of the box whose shadows `owner` casts.
    bool _holdsFill(const void* owner) const;
    // The children kept by those of `glass` whose faces the frame holds, each wholly within
    // `within` (device pixels of the frame, which lies at `placed` in the window's), at their
    // places in the frame; with the effect that keeps each, in `effects`.
    std::vector<HeldLayers::Over> _keptChildrenWithin(const std::vector<GlassPanel*>& glass, const QRegion& within, QPoint placed,
                                                      std::vector<OutsetEffect*>& effects);

    // The repaints waiting for the next frame, by widget.
    std::vector<std::pair<QPointer<QWidget>, std::function<void()>>> _waitingRepaints;
    QImage _frame;
    bool _frameStale = true;
    QRegion _rendered;  // the device pixels of _frame that hold the current frame
    QSize _device;      // the current frame's size in device pixels, and its device pixel ratio
    double _dpr = 0;
    int _blurAge = 0;  // frames moved since the blurred copies were made
    std::map<int, Blurred> _blurred;  // by sigma in tenths of a pixel
    // The shadows and fills the frame holds and their layers, at the frame's size; false while a
    // frame without them is rendered.
    std::vector<CastShadow> _held;
    HeldLayers _layers;
    bool _holding = true;
    // The pixels the frame was last painted into (QImage serial), 0 when none known, and whether
    // it was laid there one to one.
    qint64 _paintedInto = 0;
    bool _laidOneToOne = false;
};

}  // namespace vell
