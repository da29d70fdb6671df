#include "platform/key_identity.h"

#include <QKeyEvent>

#include <X11/keysym.h>

namespace vell {

namespace {

KeyIdentity::Side sideOfKeysym(quint32 keysym) {
    switch (keysym) {
    case XK_Shift_L:
    case XK_Control_L:
    case XK_Alt_L:
    case XK_Meta_L:
    case XK_Super_L: return KeyIdentity::Side::left;
    case XK_Shift_R:
    case XK_Control_R:
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_Super_R: return KeyIdentity::Side::right;
    default: return KeyIdentity::Side::none;
    }
}

KeyIdentity::Side sideOfUsage(quint32 usage) {
    if (usage >= hid::leftCtrl && usage <= hid::leftWin) return KeyIdentity::Side::left;
    if (usage >= hid::rightCtrl && usage <= hid::rightWin) return KeyIdentity::Side::right;
    return KeyIdentity::Side::none;
}

}  // namespace

// Under xcb the native scan code is the X key code and the native virtual key its keysym.
KeyIdentity keyIdentityOf(const QKeyEvent& event) {
    KeyIdentity identity;
    identity.usage = hidUsageOfX11Keycode(event.nativeScanCode());
    identity.key = event.key();
    identity.keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    identity.side = sideOfKeysym(event.nativeVirtualKey());
    // A remapped key (Caps Lock as Ctrl) has its meaning's side in the keysym; a key with no
    // keysym falls back to where it sits, then to the left.
    if (identity.side == KeyIdentity::Side::none) identity.side = sideOfUsage(identity.usage);
    return identity;
}

}  // namespace vell
