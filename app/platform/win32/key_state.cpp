/*
 * Tests the top bit of a key's asynchronous state, ignoring the others.
 */
#include "platform/win32/key_state.h"

#include <windows.h>

namespace vell::win32 {

bool isKeyHeld(int virtualKey) { return (static_cast<unsigned short>(GetAsyncKeyState(virtualKey)) & 0x8000) != 0; }

}  // namespace vell::win32
