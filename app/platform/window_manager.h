#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

namespace vell {

// The window manager of the one top-level window: frameless, sizes, centring, show, hide,
// focus, the window states, closing that is intercepted and reported as a close request, and
// drag areas (drag moves the window, a double click toggles maximised).
class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QWidget* window, QObject* parent = nullptr);

    QWidget* window() const { return _window; }

    // Hides the system title bar and frame.
    void setFrameless(bool frameless);
    void setSize(const QSize& size);
    void setMinimumSize(const QSize& size);
    // Centres the window on the screen it is on (or the primary one).
    void centre();
    void setBackgroundColour(const QColor& colour);
    void setTitle(const QString& title);

    void show();
    void hide();
    void focus();
    bool isVisible() const;

    bool isMaximized() const;
    bool isMinimized() const;
    bool isFullScreen() const;
    void maximize();
    void unmaximize();
    // Maximises a normal window, restores a maximised one.
    void toggleMaximized();
    void minimize();
    // Shows a minimised or hidden window again in its former state.
    void restore();
    void leaveFullScreen();

    // While set, closing the window (its close button, Alt+F4, close()) only emits
    // closeRequested(); the window stays.
    void setPreventClose(bool prevent);
    bool preventsClose() const { return _preventClose; }
    // Asks the window to close, as the system's close button would.
    void requestClose();
    // Closes the window for good, also while closing is intercepted.
    void destroy();

    // Makes `area` a drag handle of the window.
    void addDragArea(QWidget* area);
    // Starts moving the window with the pointer pressed at `globalPosition`: the system's move
    // where the platform offers one, else following the pointer until its button is released.
    void startDragging(const QPoint& globalPosition);

Q_SIGNALS:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    bool _preventClose = false;
    bool _destroying = false;
    // The manual move: where the pointer was pressed relative to the window's corner.
    std::optional<QPoint> _dragOffset;
};

}  // namespace vell
