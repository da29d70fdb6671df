#include "ui/run_while_shown.h"

#include "ui/animation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace vell {

RunWhileShown::RunWhileShown(QWidget* widget, std::function<void(bool running)> onChange, Options options)
    : QObject(widget), _widget(widget), _onChange(std::move(onChange)), _options(options) {
    _shown = widget->isVisible() && !(widget->window()->windowState() & Qt::WindowMinimized);
    _appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (_options.whileActive) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setApplicationState(state); });
    }
    widget->installEventFilter(this);
    _update();
}

void RunWhileShown::setApplicationState(Qt::ApplicationState state) {
    _appActive = state == Qt::ApplicationActive;
    _update();
}

bool RunWhileShown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _widget) {
        // Show and Hide also arrive when an ancestor is shown or hidden, and (spontaneously)
        // when the window is minimised or restored.
        if (event->type() == QEvent::Show) {
            _shown = true;
            _update();
        } else if (event->type() == QEvent::Hide) {
            _shown = false;
            _update();
        }
    }
    return false;
}

void RunWhileShown::_update() {
    const bool running = _shown && (!_options.whileActive || _appActive);
    if (running == _running) return;
    _running = running;
    if (_onChange) _onChange(running);
}

RunWhileShown* repeatWhileShown(QWidget* widget, Animation& animation, bool pingPong) {
    // The animation is usually a member of the widget and may die before the helper.
    QPointer<Animation> anim(&animation);
    return new RunWhileShown(widget, [anim, pingPong](bool running) {
        if (!anim) return;
        if (running && !anim->isRepeating()) anim->repeat(pingPong);
        if (!running) anim->stop();
    });
}

}  // namespace vell
