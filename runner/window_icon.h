#pragma once

// The program's icon for its windows: <windows.h> and the standard library only.
#include <windows.h>

#include <vector>

namespace vell {

// The resource id of the program's icon group (16 to 256 pixels).
inline constexpr int programIconId = 101;

// The program's icon from this module at `size` x `size` pixels; null when the module holds
// none. The caller destroys it (DestroyIcon).
HICON LoadProgramIcon(int size);

// The program's icon at the sizes the window and the taskbar use (16, 24, 32, 48, 64 and 256),
// as many as could be loaded, for the engine's window icon. The caller destroys each.
std::vector<HICON> LoadProgramIcons();

}  // namespace vell
