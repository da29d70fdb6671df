/*
 * Tells which keys and mouse buttons are held on an X11 display, for callers that think in Windows
 * virtual-key codes. The constructor translates each code to keysyms and those to the display's
 * keycodes, once, into a table. refresh() then copies the server's key bitmap and button mask, and
 * isHeld() only looks into that copy. Until the first refresh() every key therefore reads as
 * released, and later answers are as old as the last one.
 */
#include "platform/linux/x11_key_state.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vell {

// The ranges rely on keysyms running in the same order as the codes: 70 gives XK_a + 5, which is
// XK_f. Letters use the lower-case keysym, the unshifted one of the key.
std::array<unsigned long, 2> X11KeyState::keysymsOf(int vk) {
    if (vk >= 48 && vk <= 57) return {static_cast<unsigned long>(XK_0 + (vk - 48)), 0};
    if (vk >= 65 && vk <= 90) return {static_cast<unsigned long>(XK_a + (vk - 65)), 0};
    if (vk >= 96 && vk <= 105) return {static_cast<unsigned long>(XK_KP_0 + (vk - 96)), 0};
    if (vk >= 112 && vk <= 135) return {static_cast<unsigned long>(XK_F1 + (vk - 112)), 0};
    switch (vk) {
    case 8: return {XK_BackSpace, 0};
    case 9: return {XK_Tab, 0};
    case 12: return {XK_Clear, 0};
    // Both Enter keys share code 13, so either one counts as held; the generic modifiers 16 to 18
    // pair left and right likewise.
    case 13: return {XK_Return, XK_KP_Enter};
    case 16: return {XK_Shift_L, XK_Shift_R};
    case 17: return {XK_Control_L, XK_Control_R};
    case 18: return {XK_Alt_L, XK_Alt_R};
    case 19: return {XK_Pause, 0};
    case 20: return {XK_Caps_Lock, 0};
    case 27: return {XK_Escape, 0};
    case 32: return {XK_space, 0};
    case 33: return {XK_Prior, 0};
    case 34: return {XK_Next, 0};
    case 35: return {XK_End, 0};
    case 36: return {XK_Home, 0};
    case 37: return {XK_Left, 0};
    case 38: return {XK_Up, 0};
    case 39: return {XK_Right, 0};
    case 40: return {XK_Down, 0};
    case 44: return {XK_Print, 0};
    case 45: return {XK_Insert, 0};
    case 46: return {XK_Delete, 0};
    case 91: return {XK_Super_L, 0};
    case 92: return {XK_Super_R, 0};
    case 93: return {XK_Menu, 0};
    case 106: return {XK_KP_Multiply, 0};
    case 107: return {XK_KP_Add, 0};
    case 109: return {XK_KP_Subtract, 0};
    case 110: return {XK_KP_Decimal, 0};
    case 111: return {XK_KP_Divide, 0};
    case 144: return {XK_Num_Lock, 0};
    case 145: return {XK_Scroll_Lock, 0};
    case 160: return {XK_Shift_L, 0};
    case 161: return {XK_Shift_R, 0};
    case 162: return {XK_Control_L, 0};
    case 163: return {XK_Control_R, 0};
    case 164: return {XK_Alt_L, 0};
    case 165: return {XK_Alt_R, 0};
    case 186: return {XK_semicolon, 0};
    case 187: return {XK_equal, 0};
    case 188: return {XK_comma, 0};
    case 189: return {XK_minus, 0};
    case 190: return {XK_period, 0};
    case 191: return {XK_slash, 0};
    case 192: return {XK_grave, 0};
    case 219: return {XK_bracketleft, 0};
    case 220: return {XK_backslash, 0};
    case 221: return {XK_bracketright, 0};
    case 222: return {XK_apostrophe, 0};
    default: return {0, 0};
    }
}

X11KeyState::X11KeyState(const QByteArray& displayName) {
    _display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!_display) return;
    // XKeysymToKeycode gives 0 for a keysym that no key carries; the slot then stays empty and
    // isHeld() skips it.
    for (int vk = 1; vk < 256; ++vk) {
        const auto keysyms = keysymsOf(vk);
        for (std::size_t i = 0; i < keysyms.size(); ++i) {
            if (keysyms[i] != 0) _keycodes[vk][i] = XKeysymToKeycode(_display, keysyms[i]);
        }
    }
}

X11KeyState::~X11KeyState() {
    if (_display) XCloseDisplay(_display);
}

std::optional<QString> X11KeyState::unavailableReason() const {
    if (_display) return std::nullopt;
    return hotkeysUnavailableText();
}

void X11KeyState::refresh() {
    if (!_display) return;
    XQueryKeymap(_display, _keymap.data());
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // The call returns false while the pointer is on another screen than this root; no button then
    // counts as held.
    _buttons = XQueryPointer(_display, DefaultRootWindow(_display), &root, &child, &rootX, &rootY, &x, &y, &mask)
                   ? mask
                   : 0;
}

bool X11KeyState::isHeld(int vk) const {
    // The range check keeps the table index inside its 256 entries.
    if (!_display || vk < 1 || vk > 255) return false;
    // The mouse buttons: left, right, middle; the side buttons have no state in core X11.
    if (vk == 1) return _buttons & Button1Mask;
    // X numbers the middle button 2 and the right one 3, so the masks cross over against the
    // Windows codes.
    if (vk == 2) return _buttons & Button3Mask;
    if (vk == 4) return _buttons & Button2Mask;
    for (std::uint8_t keycode : _keycodes[vk]) {
        // The keymap holds one bit per keycode, lowest bit first: keycode 38 is byte 4, bit 6.
        if (keycode != 0 && (_keymap[keycode / 8] & (1 << (keycode % 8)))) return true;
    }
    return false;
}

}  // namespace vell
