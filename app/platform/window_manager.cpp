/*
 * Forwards window commands to one top-level widget and filters its events. The widget is held in a
 * QPointer, so after its deletion commands do nothing and state queries answer false. One event
 * filter serves both the window, where a close can be held back, and the drag areas, where mouse
 * events start a move or toggle maximised. A move the system does not take over is carried by
 * _dragOffset from press to release.
 */
#include "platform/window_manager.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace vell {

WindowManager::WindowManager(QWidget* window, QObject* parent) : QObject(parent), _window(window) {
    window->installEventFilter(this);
}

void WindowManager::setFrameless(bool frameless) {
    if (!_window) return;
    const bool visible = _window->isVisible();
    _window->setWindowFlag(Qt::FramelessWindowHint, frameless);
    // Changing the flags hides a shown window.
    if (visible) _window->show();
}

void WindowManager::setSize(const QSize& size) {
    if (_window) _window->resize(size);
}

void WindowManager::setMinimumSize(const QSize& size) {
    if (_window) _window->setMinimumSize(size);
}

void WindowManager::centre() {
    if (!_window) return;
    QScreen* screen = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame rectangle includes the title bar and borders, and move() places that same outer
    // corner. With an available area of 1920 x 1040 at (0, 0) and an 800 x 600 frame, the corner
    // lands at (560, 220).
    QRect frame = _window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    _window->move(frame.topLeft());
}

void WindowManager::setBackgroundColour(const QColor& colour) {
    if (!_window) return;
    QPalette palette = _window->palette();
    palette.setColor(QPalette::Window, colour);
    _window->setPalette(palette);
    // Without this Qt does not fill the widget with the palette's Window colour.
    _window->setAutoFillBackground(true);
}

void WindowManager::setTitle(const QString& title) {
    if (_window) _window->setWindowTitle(title);
}

void WindowManager::show() {
    if (_window) _window->show();
}

void WindowManager::hide() {
    if (_window) _window->hide();
}

void WindowManager::focus() {
    if (!_window) return;
    _window->raise();
    _window->activateWindow();
}

bool WindowManager::isVisible() const { return _window && _window->isVisible(); }

bool WindowManager::isMaximized() const { return _window && _window->isMaximized(); }

bool WindowManager::isMinimized() const { return _window && _window->isMinimized(); }

bool WindowManager::isFullScreen() const { return _window && _window->isFullScreen(); }

void WindowManager::maximize() {
    // Window states are combinable flags: clearing the minimised one brings the window up, and the
    // others are kept.
    if (_window) _window->setWindowState((_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void WindowManager::unmaximize() {
    if (_window) _window->setWindowState(_window->windowState() & ~Qt::WindowMaximized);
}

void WindowManager::toggleMaximized() {
    if (isMaximized()) unmaximize();
    else maximize();
}

void WindowManager::minimize() {
    // Adding the flag keeps a maximised one in place, so restore() returns to the maximised
    // window.
    if (_window) _window->setWindowState(_window->windowState() | Qt::WindowMinimized);
}

void WindowManager::restore() {
    if (!_window) return;
    _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
}

void WindowManager::leaveFullScreen() {
    if (_window) _window->setWindowState(_window->windowState() & ~Qt::WindowFullScreen);
}

void WindowManager::setPreventClose(bool prevent) { _preventClose = prevent; }

void WindowManager::requestClose() {
    if (_window) _window->close();
}

void WindowManager::destroy() {
    if (!_window) return;
    // Must be set before close(), which sends the close event to eventFilter() before it returns.
    _destroying = true;
    _window->close();
}

void WindowManager::addDragArea(QWidget* area) {
    // The area must be a widget other than the window, whose events eventFilter() handles in a
    // separate branch that never drags.
    if (area) area->installEventFilter(this);
}

void WindowManager::startDragging(const QPoint& globalPosition) {
    if (!_window) return;
    // There is no handle until the native window exists, and startSystemMove() returns false where
    // it is unsupported; both cases fall back to the manual move.
    if (QWindow* handle = _window->windowHandle(); handle && handle->startSystemMove()) return;
    // Pressed at (500, 300) with the frame's corner at (400, 250), the offset is (100, 50); a
    // pointer at (520, 310) then puts the corner at (420, 260).
    _dragOffset = globalPosition - _window->frameGeometry().topLeft();
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window) {
        if (event->type() == QEvent::Close && _preventClose && !_destroying) {
            // Ignoring the event makes close() report failure, and returning true keeps the event
            // from the window's own handler.
            event->ignore();
            Q_EMIT closeRequested();
            return true;
        }
        return false;
    }
    // A drag area.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        startDragging(mouse->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move event carries the held buttons in buttons(); its button() is always NoButton.
        if (!_dragOffset || !(mouse->buttons() & Qt::LeftButton) || !_window) break;
        if (isMaximized()) break;
        _window->move(mouse->globalPosition().toPoint() - *_dragOffset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) _dragOffset.reset();
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
        // Ends a manual move, so that pointer motion with the button still held does not drag the
        // toggled window by an old offset.
        _dragOffset.reset();
        toggleMaximized();
        return true;
    default:
        break;
    }
    return false;
}

}  // namespace vell
