#include "ui/animated_backdrop.h"

#include "ui/palette_scope.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>

namespace vell {

AnimatedBackdrop::AnimatedBackdrop(QWidget* parent, Clock& clock)
    : Backdrop(parent),
      _particles(BackdropPainter::makeParticles()),
      _ticker(clock, this, [this](Millis elapsed) { _tick(elapsed); }) {
    _appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setApplicationState(state); });
    qApp->installEventFilter(this);
    _ticker.start();
    _updateMute();
}

void AnimatedBackdrop::setApplicationState(Qt::ApplicationState state) {
    _appActive = state == Qt::ApplicationActive;
    _updateMute();
}

void AnimatedBackdrop::_updateMute() { _ticker.setMuted(!(_appActive && _shown)); }

void AnimatedBackdrop::showEvent(QShowEvent* event) {
    Backdrop::showEvent(event);
    _shown = true;
    _updateMute();
}

void AnimatedBackdrop::hideEvent(QHideEvent* event) {
    Backdrop::hideEvent(event);
    _shown = false;
    _updateMute();
}

void AnimatedBackdrop::hoverAt(QPointF position) {
    if (width() <= 0 || height() <= 0) return;
    _target = QPointF((position.x() / width() - 0.5) * 2, (position.y() / height() - 0.5) * 2);
}

bool AnimatedBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* move = static_cast<QMouseEvent*>(event);
        if (move->buttons() == Qt::NoButton && widget->window() == window()) {
            hoverAt(mapFromGlobal(move->globalPosition()));
        }
    }
    return false;
}

void AnimatedBackdrop::_tick(Millis elapsed) {
    _parallax += (_target - _parallax) * 0.12;
    _time = double(elapsed.count()) / 1000.0;
    frameAdvanced();
}

void AnimatedBackdrop::renderFrame(QImage& target) {
    const PaletteScope* scope = PaletteScope::find(this);
    if (scope && scope->isFading()) {
        // Each of the two palettes has its cached layers; every blended palette would have to be
        // drawn from nothing.
        BackdropPainter::renderCrossFade(target, BackdropPainter(scope->fadeFrom(), _time, _parallax, _particles),
                                         BackdropPainter(scope->fadeTo(), _time, _parallax, _particles), scope->fadeAmount());
        return;
    }
    BackdropPainter(paletteOf(this), _time, _parallax, _particles).render(target);
}

}  // namespace vell
