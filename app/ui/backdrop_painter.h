#pragma once

#include "core/palette.h"

#include <QConicalGradient>
#include <QImage>
#include <QPointF>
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
// The radar trail around the origin: brightest just behind the arm at angle 0 (on the
// counter-clockwise side on screen), transparent ahead of it. Qt's conical gradient runs
// counter-clockwise, so the stops are laid out mirrored.
QConicalGradient sweepGradient(const QColor& accent);
}  // namespace backdrop

// One frame of the animated window background: the base gradient, the look of the palette's
// style (orbs, embers or the tactical radar; `video` and anything else draw the orbs), then the
// vignette. Built anew for every frame; cheap to construct.
//
// Frames are rendered at the target image's device pixel ratio. The parts that depend only on
// the canvas and the palette (the base with its glows and grid, the orb sprites, the dot field,
// the radar trail, the vignette) are cached for the last two (size, palette) keys, so a palette
// cross-fade blends two cached renderings; a new size or palette makes them once. What moves
// (dots, particles, rings, the cross-hair) is drawn at its exact sub-pixel place.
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

    // Renders the frame over all of `target` (opaque), whose logical size is its pixel size
    // divided by its device pixel ratio. Fastest on Format_RGB32.
    void render(QImage& target) const;
    // Renders `from`, then `to` over it at `amount` (0 to 1): the cross-fade of two palettes
    // from their two cached renderings. `scratch` holds the second rendering between frames.
    static void renderCrossFade(QImage& target, QImage& scratch, const BackdropPainter& from,
                                const BackdropPainter& to, double amount);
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
