#pragma once

// The single-instance guard of the client on Windows. Qt-free.
#include <windows.h>

#include <functional>

namespace vell::win32 {

// The names a running client is known by. Its instance window carries both the title and the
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

// The first instance's stand-in for its main window. Qt names the main window's class itself, so
// the client keeps a hidden top-level window of its own class and title for a later instance to
// find. When that instance shows and foregrounds it, the request is handed to `onShow` while this
// process holds the foreground (so the real window may take the focus), and the stand-in hides
// again. Create it on a thread that pumps messages; `onShow` runs on that thread.
class InstanceWindow {
public:
    InstanceWindow(std::function<void()> onShow, const InstanceNames& names = {});
    ~InstanceWindow();
    InstanceWindow(const InstanceWindow&) = delete;
    InstanceWindow& operator=(const InstanceWindow&) = delete;

    HWND handle() const { return _window; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::function<void()> _onShow;
    HWND _window = nullptr;
    bool _answering = false;
};

}  // namespace vell::win32
