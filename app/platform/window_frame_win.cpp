/*
 * Updates a window's frame theme during the call itself and, through a native event filter on the
 * application, when Windows sends the watched window a colourisation message.
 */
#include "platform/window_frame.h"

#include "platform/win32/window_frame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace vell {
namespace {

class FrameThemeFilter final : public QAbstractNativeEventFilter {
public:
    explicit FrameThemeFilter(QWidget* window) : _window(window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The filter outlives the window; the QPointer is null once the window is deleted, so
        // winId() is not called on it then.
        if (type != "windows_generic_MSG" || !_window) return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && msg->hwnd == HWND(_window->winId())) {
            win32::updateFrameTheme(msg->hwnd);
        }
        // False lets normal handling of the message go on.
        return false;
    }

private:
    QPointer<QWidget> _window;
};

}  // namespace

void followSystemFrameTheme(QWidget* window) {
    win32::updateFrameTheme(HWND(window->winId()));
    static FrameThemeFilter* filter = nullptr;
    if (!filter) {
        filter = new FrameThemeFilter(window);
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
}

}  // namespace vell
