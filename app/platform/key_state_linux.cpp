#include "platform/key_state.h"

#include "platform/linux/x11_key_state.h"

#include <QGuiApplication>

#include <memory>

namespace vell {

// Only an X11 session lets one program read the keyboard while another has the focus;
// Wayland and the offscreen platform do not.
KeyState& KeyState::system() {
    static const std::unique_ptr<KeyState> keys = []() -> std::unique_ptr<KeyState> {
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            auto x11 = std::make_unique<X11KeyState>();
            if (!x11->unavailableReason()) return x11;
        }
        return std::make_unique<UnavailableKeyState>();
    }();
    return *keys;
}

}  // namespace vell
