#pragma once

// The single-instance guard of the client on Windows. Qt-free.
#include <windows.h>

namespace vell::win32 {

// The names a running client is known by. The main window carries both the title and the
// class, so a folder or browser window that happens to carry the same title is never raised.
inline constexpr wchar_t singleInstanceMutexName[] = L"CorvantineVellSingleInstance";
inline constexpr wchar_t mainWindowTitle[] = L"Corvantine Vell";
inline constexpr wchar_t mainWindowClass[] = L"CorvantineVellWindow";

struct InstanceNames {
    const wchar_t* mutexName = singleInstanceMutexName;
    const wchar_t* windowClass = mainWindowClass;
    const wchar_t* windowTitle = mainWindowTitle;
};

// True when this process is the only instance, or when the mutex cannot be created at all.
// Otherwise shows, restores and brings forward the running instance's window (when it has one
// yet) and returns false. The mutex stays open for the life of the process.
bool ensureSingleInstance(const InstanceNames& names = {});

// The top-level window with exactly this class and title, or null.
HWND findInstanceWindow(const InstanceNames& names = {});

}  // namespace vell::win32
