#pragma once

#include <Qt>
#include <QtGlobal>

#include <optional>

class QKeyEvent;

namespace vell {

// Windows virtual-key codes that hotkeys are recorded in (the hotkey poll reads the same
// codes). Modifier keys are always recorded with their side; the generic 16, 17 and 18 never.
namespace vk {
inline constexpr int middleButton = 4;  // VK_MBUTTON
inline constexpr int backButton = 5;  // VK_XBUTTON1
inline constexpr int forwardButton = 6;  // VK_XBUTTON2
inline constexpr int leftWin = 91;
inline constexpr int rightWin = 92;
inline constexpr int leftShift = 160;
inline constexpr int rightShift = 161;
inline constexpr int leftCtrl = 162;
inline constexpr int rightCtrl = 163;
inline constexpr int leftAlt = 164;
inline constexpr int rightAlt = 165;
}  // namespace vk

// One of the eight sided modifier keys above.
bool isModifierKey(int virtualKey);

// The physical key table: a key's position as its USB HID usage on the keyboard page
// (0x70004 is the key of A on a US keyboard). Left and right modifiers are positions of their
// own (0x700E0 to 0x700E7). Each platform maps its own key numbers to these usages: X11 key
// codes here, Windows scan codes in platform/win32/key_identity.h.
namespace hid {
inline constexpr quint32 page = 0x70000;
inline constexpr quint32 a = 0x70004;
inline constexpr quint32 q = 0x70014;
inline constexpr quint32 digit1 = 0x7001E;
inline constexpr quint32 digit0 = 0x70027;
inline constexpr quint32 leftCtrl = 0x700E0;
inline constexpr quint32 leftShift = 0x700E1;
inline constexpr quint32 leftAlt = 0x700E2;
inline constexpr quint32 leftWin = 0x700E3;
inline constexpr quint32 rightCtrl = 0x700E4;
inline constexpr quint32 rightShift = 0x700E5;
inline constexpr quint32 rightAlt = 0x700E6;
inline constexpr quint32 rightWin = 0x700E7;
}  // namespace hid

// The usage of the key an X server with evdev key codes (every current Xorg, Xvfb and
// XWayland) numbers `keycode`; 0 for none.
quint32 hidUsageOfX11Keycode(quint32 keycode);

// What one key event says about its key: where it sits and what it means under the active
// layout.
struct KeyIdentity {
    enum class Side { none, left, right };

    quint32 usage = 0;  // the physical key; 0 when unknown
    int key = Qt::Key_unknown;  // the logical key: Qt's key code (letters in upper case)
    bool keypad = false;  // the key is on the numeric keypad
    Side side = Side::none;  // for modifier keys: which of the two
};

// The identity of a key event from its native scan code and virtual key (X11 key code and
// keysym; Windows scan code and virtual key). Without native data (an event made by a test
// or a remote input tool) the usage is 0 and a modifier's side is taken as the left.
KeyIdentity keyIdentityOf(const QKeyEvent& event);

// The physical-key map: the virtual key of the key at `usage` on a US layout, for the keys
// whose meaning changes with the layout (letters, main-row digits, punctuation); none for
// every other position, which the logical map decides.
std::optional<int> physicalVirtualKey(quint32 usage);

// The logical-key map: letters, digits, the named keys (modifiers by side), F1 to F24 and the
// keypad's digits; none for anything else (Print Screen, Num Lock, the keypad's operators
// and Enter, media keys, F25 and beyond).
std::optional<int> logicalVirtualKey(const KeyIdentity& identity);

// The physical map first, then the logical one.
std::optional<int> virtualKeyOf(const KeyIdentity& identity);

// The mouse buttons a hotkey can use, from the buttons held during a press: middle (4), then
// back (5), then forward (6); none for the primary and secondary buttons.
std::optional<int> mouseButtonVirtualKey(Qt::MouseButtons buttons);

// Hotkey modifier bits (1 Ctrl, 2 Shift, 4 Alt, 8 Win) of Qt's keyboard modifiers.
int hotkeyModifierBits(Qt::KeyboardModifiers modifiers);

}  // namespace vell
