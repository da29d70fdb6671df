#pragma once

#include "platform/key_state.h"

#include <QByteArray>

#include <array>
#include <cstdint>

struct _XDisplay;

namespace vell {

// Global key state from an X11 display: one XQueryKeymap (and XQueryPointer for the mouse
// buttons) per refresh, Windows virtual-key codes mapped to the display's keycodes through
// their keysyms.
class X11KeyState final : public KeyState {
public:
    // An empty name means $DISPLAY. Without a display it reports itself unavailable.
    explicit X11KeyState(const QByteArray& displayName = {});
    ~X11KeyState() override;
    X11KeyState(const X11KeyState&) = delete;
    X11KeyState& operator=(const X11KeyState&) = delete;

    std::optional<QString> unavailableReason() const override;
    void refresh() override;
    bool isHeld(int virtualKey) const override;

    // The keysyms a virtual-key code stands for (up to two; 0 where unused).
    static std::array<unsigned long, 2> keysymsOf(int virtualKey);

private:
    _XDisplay* _display = nullptr;
    // Up to two keycodes per virtual key; 0 is no key.
    std::array<std::array<std::uint8_t, 2>, 256> _keycodes{};
    std::array<char, 32> _keymap{};
    unsigned int _buttons = 0;
};

// Reports every key as released, with the reason why.
class UnavailableKeyState final : public KeyState {
public:
    std::optional<QString> unavailableReason() const override { return hotkeysUnavailableText(); }
    bool isHeld(int) const override { return false; }
};

}  // namespace vell
