#include "platform/win32/single_instance.h"

namespace vell::win32 {

HWND findInstanceWindow(const InstanceNames& names) {
    return FindWindowW(names.windowClass, names.windowTitle);
}

bool ensureSingleInstance(const InstanceNames& names) {
    // Never closed: holding it for the life of the process keeps later instances out.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, names.mutexName);
    const DWORD error = GetLastError();
    if (mutex == nullptr || error != ERROR_ALREADY_EXISTS) {
        return true;
    }
    CloseHandle(mutex);  // this copy only opened the first instance's mutex
    if (HWND window = findInstanceWindow(names)) {
        ShowWindow(window, SW_SHOW);
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
    }
    return false;
}

}  // namespace vell::win32
