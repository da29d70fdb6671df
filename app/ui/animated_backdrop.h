#pragma once

#include "ui/backdrop.h"
#include "ui/backdrop_painter.h"
#include "ui/frame_cap_ticker.h"

#include "base/clock.h"

#include <QPointF>

#include <vector>

namespace vell {

class RunWhileShown;

// The moving background of animated palettes: drives the painter with a ticker capped at one
// frame per 32 ms, a particle field made once, and a parallax that follows the pointer. Stops
// ticking while it is hidden, its window minimised or the application not in the foreground. During a palette
// cross-fade it blends its renderings of the two palettes.
class AnimatedBackdrop : public Backdrop {
    Q_OBJECT
public:
    explicit AnimatedBackdrop(QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~AnimatedBackdrop() override;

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
    QRegion renderFrame(QImage& target, const QRegion& area) override;
    bool renderSmall(QImage& small, QSize device, double dpr) override;
    bool rendersInParts() const override;
    bool takesShadows() const override;
    bool isMoving() const override { return _ticker.isTicking() && !_ticker.isMuted(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _tick(Millis elapsed);
    // Whether `rule` holds for every palette a frame is drawn in now: both during a cross-fade.
    bool _holdsForShownPalettes(bool (*rule)(const LumvanePalette&)) const;

    std::vector<BackdropPainter::Particle> _particles;
    FrameCapTicker _ticker;
    double _time = 0.0;
    QPointF _target;
    QPointF _parallax;
    RunWhileShown* _whileShown;
};

}  // namespace vell
