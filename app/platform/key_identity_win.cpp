#include "platform/key_identity.h"

#include "platform/win32/key_identity.h"

#include <QKeyEvent>

namespace vell {

// Under Windows the native scan code carries the E0 flag as 0x100 and the native virtual key
// is the message's own, with the generic Shift, Ctrl and Alt codes.
KeyIdentity keyIdentityOf(const QKeyEvent& event) {
    KeyIdentity identity;
    identity.usage = win32::hidUsageOfScanCode(event.nativeScanCode());
    identity.key = event.key();
    identity.keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    switch (win32::sidedVirtualKey(int(event.nativeVirtualKey()), event.nativeScanCode())) {
    case vk::leftShift:
    case vk::leftCtrl:
    case vk::leftAlt:
    case vk::leftWin: identity.side = KeyIdentity::Side::left; break;
    case vk::rightShift:
    case vk::rightCtrl:
    case vk::rightAlt:
    case vk::rightWin: identity.side = KeyIdentity::Side::right; break;
    default: break;
    }
    return identity;
}

}  // namespace vell
