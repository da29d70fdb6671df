#include "ui/run_while_shown.h"

#include "ui/animation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace vell {

RunWhileShown::RunWhileShown(QWidget* widget, std::function<void(bool running)> onChange, Options options)
    : QObject(widget), _widget(widget), _onChange(std::move(onChange)), _options(options) {
    _shown = widget->isVisible();
    _appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (_options.whileActive) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setApplicationState(state); });
    }
    widget->installEventFilter(this);
    _watchWindow();
    _update();
}

void RunWhileShown::_watchWindow() {
    QWidget* window = _widget ? _widget->window() : nullptr;
    if (window == _window) return;
    if (_window && _window != _widget) _window->removeEventFilter(this);
    _window = window;
    if (_window && _window != _widget) _window->installEventFilter(this);
}

void RunWhileShown::setWanted(bool wanted) {
    _options.wanted = wanted;
    _update();
}

void RunWhileShown::setApplicationState(Qt::ApplicationState state) {
    _appActive = state == Qt::ApplicationActive;
    _update();
}

bool RunWhileShown::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == _widget && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange)) {
        // Show and Hide also arrive when an ancestor is shown or hidden, and (spontaneously)
        // when the window is minimised or restored. The widget may have been built before it
        // was put in its window: the window is looked up again whenever it is shown or moved.
        if (type != QEvent::Hide) _watchWindow();
        if (type != QEvent::ParentChange) _shown = type == QEvent::Show;
        _update();
    } else if (watched == _window && type == QEvent::WindowStateChange) {
        // A widget shown inside a minimised window gets its Show too; the state overrules it.
        _update();
    }
    return false;
}

void RunWhileShown::_update() {
    const bool minimised = _window && (_window->windowState() & Qt::WindowMinimized);
    const bool running = _options.wanted && _shown && !minimised && (!_options.whileActive || _appActive);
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
