#include "platform/win32/single_instance.h"

namespace vell::win32 {

namespace {

// Posted to itself once shown, so the later instance's ShowWindow and SetForegroundWindow have
// both returned before the stand-in hands the request on and hides.
constexpr UINT showRequested = WM_APP + 1;
constexpr UINT_PTR hideTimer = 1;

}  // namespace

InstanceWindow::InstanceWindow(std::function<void()> onShow, const InstanceNames& names)
    : _onShow(std::move(onShow)) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &InstanceWindow::windowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = names.windowClass;
    RegisterClassW(&windowClass);  // fails harmlessly when an earlier stand-in registered it
    // Off screen, one pixel, and kept off the taskbar: it is never meant to be seen.
    _window = CreateWindowExW(WS_EX_TOOLWINDOW, names.windowClass, names.windowTitle, WS_POPUP, -32000, -32000, 1,
                              1, nullptr, nullptr, module, nullptr);
    if (_window) SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

InstanceWindow::~InstanceWindow() {
    if (!_window) return;
    KillTimer(_window, hideTimer);
    SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
    DestroyWindow(_window);
}

LRESULT CALLBACK InstanceWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<InstanceWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_SHOWWINDOW:
        // One request per showing: the later instance's restore shows it a second time when it
        // had already been hidden again.
        if (wParam == TRUE && !self->_answering) {
            self->_answering = true;
            PostMessageW(window, showRequested, 0, 0);
        }
        break;
    case showRequested:
        // The real window first, while this process holds the foreground; the stand-in hides a
        // moment later, once the later instance's calls are surely done.
        if (self->_onShow) self->_onShow();
        SetTimer(window, hideTimer, 1000, nullptr);
        return 0;
    case WM_TIMER:
        if (wParam != hideTimer) break;
        KillTimer(window, hideTimer);
        ShowWindow(window, SW_HIDE);
        self->_answering = false;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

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
        // The running copy activates its own window in answer; let it take the foreground.
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        if (processId) AllowSetForegroundWindow(processId);
        ShowWindow(window, SW_SHOW);
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
    }
    return false;
}

}  // namespace vell::win32
