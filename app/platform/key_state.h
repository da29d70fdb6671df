#pragma once

#include <QString>

#include <optional>

namespace vell {

// Whether keys are held right now, by Windows virtual-key code, whichever program has the
// focus. The hotkey poll calls refresh() once per tick and then asks isHeld() per key.
class KeyState {
public:
    virtual ~KeyState() = default;

    // Why global key state cannot be read here (no X11 display, Wayland, offscreen); none
    // when it can.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Takes a fresh snapshot where the platform reads all keys at once (X11); else nothing.
    virtual void refresh() {}
    virtual bool isHeld(int virtualKey) const = 0;

    // GetAsyncKeyState on Windows; the X11 keymap on Linux.
    static KeyState& system();
};

// The sentence shown where global hotkeys cannot work on this desktop.
QString hotkeysUnavailableText();

}  // namespace vell
