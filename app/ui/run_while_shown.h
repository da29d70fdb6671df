#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vell {

class Animation;

// Runs something only while a widget is on screen: `onChange(true)` when it becomes shown and
// `onChange(false)` when it is hidden, its window minimised, or (with `whileActive`) the
// application leaves the foreground. Each change is reported once. The one place where the
// kit decides "nothing animates while hidden"; owned by the widget.
class RunWhileShown : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Also pause while the application is not the active one.
        bool whileActive = false;
        // Whether the owner wants it running at all (see setWanted).
        bool wanted = true;
    };

    RunWhileShown(QWidget* widget, std::function<void(bool running)> onChange, Options options);
    RunWhileShown(QWidget* widget, std::function<void(bool running)> onChange)
        : RunWhileShown(widget, std::move(onChange), Options{}) {}

    bool isRunning() const { return _running; }
    // Off: it does not run even while shown (a caret without focus, a countdown that ended).
    void setWanted(bool wanted);
    // The application's state as the helper sees it (tests set it directly).
    void setApplicationState(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _watchWindow();
    void _update();

    QPointer<QWidget> _widget;
    // The window the widget sits in, whose minimised state also pauses it.
    QPointer<QWidget> _window;
    std::function<void(bool)> _onChange;
    Options _options;
    bool _shown = false;
    bool _appActive = true;
    bool _running = false;
};

// Keeps `animation` repeating (forward and back with `pingPong`) while `widget` is shown and
// stopped while it is not. Returns the helper, owned by the widget.
RunWhileShown* repeatWhileShown(QWidget* widget, Animation& animation, bool pingPong);

}  // namespace vell
