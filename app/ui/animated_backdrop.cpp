/*
 * Renders a moving background whose time and parallax advance on ticker callbacks. Pointer moves
 * anywhere in the same window set only a target; each tick brings the parallax closer to it,
 * stores the time and calls frameMoved(). The render methods build painters from that stored state
 * and the shared particles, one for a steady palette and two during a cross-fade. RunWhileShown
 * mutes and unmutes the ticker.
 */
#include "ui/animated_backdrop.h"

#include "ui/palette_scope.h"
#include "ui/run_while_shown.h"

#include <QApplication>
#include <QMouseEvent>

namespace vell {

AnimatedBackdrop::AnimatedBackdrop(QWidget* parent, Clock& clock)
    : Backdrop(parent),
      _particles(BackdropPainter::makeParticles()),
      _ticker(clock, this, [this](Millis elapsed) { _tick(elapsed); }) {
    // Filtering the whole application catches moves over widgets that lie on top of the backdrop
    // and would receive the events instead of it.
    qApp->installEventFilter(this);
    // Muted until it is on screen; the elapsed time counts from here all the same.
    _ticker.setMuted(true);
    _ticker.start();
    _whileShown = new RunWhileShown(
        this,
        [this](bool running) {
            _ticker.setMuted(!running);
            if (!running) repaintWaiting();
        },
        {.whileActive = true});
}

// Before the ticker it mutes goes.
AnimatedBackdrop::~AnimatedBackdrop() { delete _whileShown; }

void AnimatedBackdrop::setApplicationState(Qt::ApplicationState state) { _whileShown->setApplicationState(state); }

void AnimatedBackdrop::hoverAt(QPointF position) {
    if (width() <= 0 || height() <= 0) return;
    // Maps the position to -1 to 1 on both axes with 0 at the centre: x = 600 in a width of 800
    // gives (0.75 - 0.5) * 2 = 0.5. The check above prevents a division by zero.
    _target = QPointF((position.x() / width() - 0.5) * 2, (position.y() / height() - 0.5) * 2);
}

bool AnimatedBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* move = static_cast<QMouseEvent*>(event);
        // Moves with a button held, such as drags, leave the target alone. The global position is
        // used because the event's local one belongs to the watched widget.
        if (move->buttons() == Qt::NoButton && widget->window() == window()) {
            hoverAt(mapFromGlobal(move->globalPosition()));
        }
    }
    return false;
}

void AnimatedBackdrop::_tick(Millis elapsed) {
    // Covers 12% of the remaining way per tick, whatever time has passed: from 0 towards 1 it goes
    // to 0.12, then 0.2256.
    _parallax += (_target - _parallax) * 0.12;
    // Taken from the total elapsed time, not added up per tick, so missed ticks do not slow the
    // motion: 1500 ms gives 1.5.
    _time = double(elapsed.count()) / 1000.0;
    frameMoved();
}

QRegion AnimatedBackdrop::renderFrame(QImage& target, const QRegion& area) {
    const PaletteScope* scope = PaletteScope::find(this);
    if (scope && scope->isFading()) {
        // Each of the two palettes has its cached layers; every blended palette would have to be
        // drawn from nothing.
        return BackdropPainter::renderCrossFade(target, BackdropPainter(scope->fadeFrom(), _time, _parallax, _particles),
                                                BackdropPainter(scope->fadeTo(), _time, _parallax, _particles),
                                                scope->fadeAmount(), area, heldLayers());
    }
    return BackdropPainter(paletteOf(this), _time, _parallax, _particles).render(target, area, heldLayers());
}

bool AnimatedBackdrop::renderSmall(QImage& small, QSize device, double dpr) {
    // Must choose between one palette and two as renderFrame() does, so that both show the same
    // point of a fade.
    const PaletteScope* scope = PaletteScope::find(this);
    if (scope && scope->isFading()) {
        return BackdropPainter::renderCrossFadeSmooth(small, device, dpr, BackdropPainter(scope->fadeFrom(), _time, _parallax, _particles),
                                                      BackdropPainter(scope->fadeTo(), _time, _parallax, _particles),
                                                      scope->fadeAmount());
    }
    return BackdropPainter(paletteOf(this), _time, _parallax, _particles).renderSmooth(small, device, dpr);
}

bool AnimatedBackdrop::_holdsForShownPalettes(bool (*rule)(const LumvanePalette&)) const {
    const PaletteScope* scope = PaletteScope::find(this);
    // A blended frame draws both palettes, so one palette that fails the rule is enough to answer
    // false.
    if (scope && scope->isFading()) return rule(scope->fadeFrom()) && rule(scope->fadeTo());
    return rule(paletteOf(this));
}

bool AnimatedBackdrop::rendersInParts() const { return _holdsForShownPalettes(BackdropPainter::rendersInParts); }

bool AnimatedBackdrop::takesShadows() const { return _holdsForShownPalettes(BackdropPainter::takesShade); }

}  // namespace vell
