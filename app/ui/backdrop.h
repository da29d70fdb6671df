#pragma once

#include "core/palette.h"
#include "core/base/clock.h"

#include <QConicalGradient>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <map>
#include <memory>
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

    void paint(QPainter& painter, const QSizeF& size) const;
    // A new frame needs a repaint when its time, palette object or parallax differs.
    bool shouldRepaint(const BackdropPainter& old) const;

    double time() const { return _time; }
    QPointF parallax() const { return _parallax; }

    // How many times each shared picture cache recorded a picture (for tests).
    static int dotFieldRecordings();
    static int gridRecordings();

private:
    // Makes the cached layers of this size and palette when their key is steady; false when
    // this frame is to be drawn without them.
    bool _prepareLayers(const QSizeF& canvas) const;
    void _paintSoft(QPainter& p, double w, double h) const;
    void _paintOrbs(QPainter& p, double w, double h, bool cached) const;
    void _paintEmbers(QPainter& p, double w, double h) const;
    void _paintTactical(QPainter& p, double w, double h, bool cached) const;

    const LumvanePalette& _palette;
    double _time;
    QPointF _parallax;
    const std::vector<Particle>& _particles;
};

// Calls back at most once per `cap` of the clock's monotonic time, on display frames that come
// every `frame`, with the time since start(). Muted, it requests no frames and calls nothing;
// the elapsed time keeps counting from start(), so unmuting continues at the current time.
class FrameCapTicker {
public:
    static constexpr Millis displayFrame{16};
    static constexpr Millis defaultCap{32};

    FrameCapTicker(Clock& clock, QObject* context, std::function<void(Millis elapsed)> onTick,
                   Millis frame = displayFrame, Millis cap = defaultCap);

    void start();
    void setMuted(bool muted);
    bool isMuted() const { return _muted; }
    bool isTicking() const { return _timer.isActive(); }

private:
    void _arm();
    void _onFrame();

    Clock& _clock;
    QPointer<QObject> _context;
    std::function<void(Millis)> _onTick;
    Millis _frame;
    Millis _cap;
    bool _started = false;
    bool _muted = false;
    qint64 _startMs = 0;
    qint64 _lastAcceptedMs = 0;
    TimerHandle _timer;
};

// A window background. Exactly one sits under every stage; glass panels above it sample one
// shared, downscaled and blurred copy of its current frame instead of blurring the screen.
class Backdrop : public QWidget {
    Q_OBJECT
public:
    explicit Backdrop(QWidget* parent = nullptr);
    ~Backdrop() override;

    // The backdrop of `widget`'s window, or none.
    static Backdrop* under(const QWidget* widget);

    // The current frame made small (at most `blurScale` of its size, less for wide blurs) and
    // blurred with `sigma` (logical pixels). Made at most once per frame and sigma; `scale` maps
    // logical pixels to the copy.
    struct Blurred {
        QImage image;
        double scale = 1.0;
    };
    static constexpr double blurScale = 0.25;
    const Blurred& blurred(double sigma);
    // The current frame at the widget's size, drawn when first asked for after a change.
    const QImage& frame();

Q_SIGNALS:
    // A new frame was published (the blurred copies are stale).
    void frameChanged();

protected:
    // Draws the current frame over a canvas of `size` logical pixels.
    virtual void paintFrame(QPainter& painter, const QSizeF& size) = 0;
    // Call when the frame changed: drops the blurred copies and schedules a repaint.
    void frameAdvanced();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage _frame;
    bool _frameStale = true;
    std::map<int, Blurred> _blurred;  // by sigma in tenths of a pixel
};

// The moving background of animated palettes: drives the painter with a ticker capped at one
// frame per 32 ms, a particle field made once, and a parallax that follows the pointer. Stops
// ticking while it is hidden or the application is not in the foreground.
class AnimatedBackdrop : public Backdrop {
    Q_OBJECT
public:
    explicit AnimatedBackdrop(QWidget* parent = nullptr, Clock& clock = Clock::system());

    double time() const { return _time; }
    QPointF parallax() const { return _parallax; }
    QPointF target() const { return _target; }
    bool isTicking() const { return _ticker.isTicking(); }

    // The application's lifecycle state (resumed, inactive, hidden, suspended); follows
    // QGuiApplication::applicationStateChanged.
    void setApplicationState(Qt::ApplicationState state);
    // A pointer hover at `position` inside the backdrop.
    void hoverAt(QPointF position);

protected:
    void paintFrame(QPainter& painter, const QSizeF& size) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _tick(Millis elapsed);
    void _updateMute();

    std::vector<BackdropPainter::Particle> _particles;
    FrameCapTicker _ticker;
    double _time = 0.0;
    QPointF _target;
    QPointF _parallax;
    bool _appActive = true;
    bool _shown = false;
};

}  // namespace vell

class QMovie;

namespace vell {

// The background of video palettes: the palette's background, the moving image scaled to
// cover the window, a veil and a vignette of the background colour. The image animates only
// while the application is in the foreground; an image that fails to load shows nothing.
class VideoBackdrop : public Backdrop {
    Q_OBJECT
public:
    // `asset` is the palette's asset path ("assets/themes/knight.webp"), looked up in the
    // bundled resources.
    explicit VideoBackdrop(const QString& asset, QWidget* parent = nullptr);
    ~VideoBackdrop() override;

    void setAsset(const QString& asset);
    QString asset() const { return _asset; }
    bool isPaused() const { return _paused; }
    bool hasImage() const { return !_image.isNull(); }
    void setApplicationState(Qt::ApplicationState state);

protected:
    void paintFrame(QPainter& painter, const QSizeF& size) override;

private:
    QString _asset;
    QMovie* _movie = nullptr;
    QImage _image;  // the last frame shown; kept while a new asset loads
    bool _paused = false;
};

}  // namespace vell

