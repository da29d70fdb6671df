#pragma once

#include "ui/pixel_blend.h"
#include "ui/shadows.h"

#include "core/palette.h"

#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QSizeF>

#include <vector>

class QPainter;

namespace vell {

namespace backdrop {
inline constexpr double twoPi = 6.283185307179586;
// v minus its floor, in [0, 1), also for negative v.
double frac(double v);
// v modulo m in [0, m), also for negative v.
double positiveMod(double v, double m);
// The radar arm's angle at time t: (0.55 t) mod 2 pi, clockwise on screen from +x.
double sweepAngle(double t);
// How strongly a blip at `bearing` glows when the arm is at `theta`: 1 under the arm, fading
// to 0 over the 3.2 radians behind it, 0 ahead of it.
double blipStrength(double theta, double bearing);
// The centre of orb k (0 to 2) on a canvas of `size` at time t.
QPointF orbCentre(int k, const QSizeF& size, double t, const QPointF& parallax);
}  // namespace backdrop

// The rows of an area cut into spans, each stretched from one of several fields: rows cut the
// same way in one group, the groups top to bottom, each group's spans left to right.
struct StretchCuts {
    struct Span {
        int left, right;
        int field;
    };
    struct Rows {
        int top, bottom;
        size_t first, count;  // of spans
    };
    std::vector<Span> spans;
    std::vector<Rows> rows;
};

// What a frame holds over its smooth field, laid over it as if painted last (see
// BackdropPainter::heldLayers): the shade of the settled shadows cast on it, each shadow whole,
// and the faces of rounded boxes. Within such a box the frame shows the box's own layer instead of
// the shade: the shadows painted before the box but its own, its fill, then the shadows painted
// after it; the rest of its face (its border and antialiased outline) is laid over the frame.
struct HeldLayers {
    struct Fill {
        const void* owner = nullptr;
        QRegion pixels;  // the device pixels the fill covers whole, within what shows of its box
        QImage layer;    // on the smooth field's grid, as the shade
        QRegion edge;    // the device pixels of the rest of its face
    };
    QImage shade;
    std::vector<Fill> fills;
    QRegion filled;  // all of their pixels
    QRegion edged;   // all of their edges
    // Every face's edge in runs of a row repeated down the rows where the same colours repeat
    // (the straight sides), by their top row and then the faces' order; their colours
    // (premultiplied), one row's for each run.
    struct EdgeRun {
        int top, bottom, x, count;
        qsizetype at;
        int face;
    };
    std::vector<EdgeRun> edgeRuns;
    std::vector<quint32> edgeInk;
    // For a frame rendered whole at the size they were made for: the frame's rectangle, what the
    // frame stretches from its own field (all but the fills), what lies outside every face, and
    // the frame's rows cut into what each field stretches (0 the frame's own, i + 1 that of
    // fill i).
    QRect frame;
    QRegion bare;
    QRegion outside;
    StretchCuts cuts;
    // Pictures laid over the frame after what moves, a band of rows at a time while the rows are
    // at hand (the children a held box keeps, see OutsetEffect): set for each frame, each wholly
    // within the area the frame renders.
    struct Over {
        const PixelRuns* runs;
        QPoint at;                  // the picture's top left, in the frame's device pixels
        mutable bool laid = false;  // set by the frame that laid it
    };
    std::vector<Over> over;
};

// One frame of the animated window background: the base gradient, the look of the palette's
// style (orbs, embers or the tactical radar; `video` and anything else draw the orbs), then the
// vignette. Built anew for every frame; cheap to construct.
//
// Frames are rendered at the target image's device pixel ratio. The smooth parts (base gradient,
// glows, orbs, the embers' rise and shafts, the vignette) are composed on a coarse field and
// stretched over the frame; what has edges (dots, particles, the grid, rings, lines) is drawn at
// full resolution through the vignette at its place, so the vignette stays the top layer. What
// depends only on the canvas and the palette is cached for the last two (size, palette) keys,
// so both palettes of a cross-fade stay cached; a new key costs about one frame.
class BackdropPainter {
public:
    struct Particle {
        double x;       // fraction of the width
        double y;       // fraction of the height at t = 0
        double radius;  // logical pixels
        double speed;   // fractions of the height per second, upwards
        double phase;   // radians; hue, and the bearing in the tactical look
        double depth;   // parallax factor
    };
    static constexpr int particleCount = 46;
    // The fixed field of 46 particles from a generator seeded with 7: the same at every start.
    static std::vector<Particle> makeParticles();

    BackdropPainter(const LumvanePalette& palette, double time, QPointF parallax,
                    const std::vector<Particle>& particles);

    // Renders the frame over all of `target` (Format_RGB32), whose logical size is its pixel size
    // divided by its device pixel ratio. The `held` layers (from heldLayers, for the target's
    // size) are laid over the smooth field and over what is drawn at full resolution, as if
    // painted last.
    void render(QImage& target, const HeldLayers* held = nullptr) const;
    // Renders at least `area` (device pixels) of the frame, leaving the other pixels of `target`
    // as they are, and returns what it rendered: the area, or all of it for the radar, whose
    // lines are drawn whole. The parts of one frame rendered in turn make the whole frame; its
    // smooth field is composed once.
    QRegion render(QImage& target, const QRegion& area, const HeldLayers* held) const;
    // The cross-fade of two palettes at `amount` (0 to 1): their backgrounds blended, then what
    // has edges in each drawn at its share.
    static void renderCrossFade(QImage& target, const BackdropPainter& from, const BackdropPainter& to, double amount,
                                const HeldLayers* held = nullptr);
    static QRegion renderCrossFade(QImage& target, const BackdropPainter& from, const BackdropPainter& to, double amount,
                                   const QRegion& area, const HeldLayers* held);
    // The frame of `device` pixels at `dpr` made small into all of `small` (Format_RGB32), for a
    // wide blur: its smooth field without a shade, sampled at each small pixel's centre. What has
    // edges is left out: a blur that wide washes out dots of a pixel or two. False for the radar,
    // whose lines are not on the field.
    bool renderSmooth(QImage& small, QSize device, double dpr) const;
    static bool renderCrossFadeSmooth(QImage& small, QSize device, double dpr, const BackdropPainter& from,
                                      const BackdropPainter& to, double amount);

    // Whether frames of `palette` take a shade: the radar's lines and its kept still are drawn
    // apart from the field.
    static bool takesShade(const LumvanePalette& palette);
    // Whether a part of a frame of `palette` renders at the cost of its pixels: the radar renders
    // whole.
    static bool rendersInParts(const LumvanePalette& palette);
    // The shadows of `cast` for a frame of `device` pixels at `dpr`, and the faces it holds, on
    // the smooth field's coarse grid: laid there they cost nothing per frame, where a layer over
    // the frame would blend every pixel of them. Each shadow is painted whole, also under its box,
    // so it stays smooth there; the box covers it, or its fill's layer shows there instead. A fill
    // is painted over the whole field too, so it stays smooth up to its box's edge. Faces whose
    // boxes overlap an earlier one are left out.
    static HeldLayers heldLayers(const std::vector<CastShadow>& cast, QSize device, double dpr);
    // The shade's colour (premultiplied) at device pixel `at`, interpolated as the field is
    // stretched over the frame.
    static quint32 shadeAt(const QImage& shade, QPointF at);
    // Draws the frame over a canvas of `size` logical pixels at the painter's device pixel
    // ratio (renders into an image first).
    void paint(QPainter& painter, const QSizeF& size) const;
    // A new frame needs a repaint when its time, palette object or parallax differs.
    bool shouldRepaint(const BackdropPainter& old) const;

    double time() const { return _time; }
    QPointF parallax() const { return _parallax; }

    // How many times the shared caches recorded a dot field and a grid (for tests).
    static int dotFieldRecordings();
    static int gridRecordings();

private:
    const LumvanePalette& _palette;
    double _time;
    QPointF _parallax;
    const std::vector<Particle>& _particles;
};

}  // namespace vell
