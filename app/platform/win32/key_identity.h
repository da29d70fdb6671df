#pragma once

#include <cstdint>

// What a Windows key message says about its key, Qt-free. A key's position is its USB HID
// usage on the keyboard page (0x70000 plus the key's id), the same numbering the X11 side
// maps its key codes to.
namespace vell::win32 {

// The scan code of a WM_KEYDOWN / WM_KEYUP (and their SYS forms) message as Qt reports it:
// bits 16 to 24 of lParam, the scan code with 0x100 for a key sent with the E0 prefix.
std::uint32_t scanCodeOfKeyMessage(std::int64_t lParam);

// The HID usage of the key at `scanCode` (in the form above); 0 for a scan code no key of a
// standard keyboard sends.
std::uint32_t hidUsageOfScanCode(std::uint32_t scanCode);

// The virtual key of a key message with its side: the generic VK_SHIFT, VK_CONTROL and
// VK_MENU become their left or right codes (160 to 165) by the scan code; every other code
// stays as it is.
int sidedVirtualKey(int virtualKey, std::uint32_t scanCode);

}  // namespace vell::win32
