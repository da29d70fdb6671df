#pragma once

// Global key state by virtual-key code. Qt-free.
namespace vell::win32 {

// GetAsyncKeyState: held when bit 0x8000 of its result is set.
bool isKeyHeld(int virtualKey);

}  // namespace vell::win32
