// Needs a display under Wine: run as its own group (xvfb-run).
#include "platform/win32/capture_sources.h"

#include "check.h"

#include <algorithm>

namespace {

using vell::win32::CaptureSourceInfo;

void fillRed(HWND window, HDC dc) {
    // The brush is made and deleted within one call, so repeated painting does not pile up GDI
    // handles.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT rect;
    GetClientRect(window, &rect);
    FillRect(dc, &rect, red);
    DeleteObject(red);
}

// Red on screen and when asked to print itself (as a thumbnail asks).
LRESULT CALLBACK paintRed(HWND window, UINT message, WPARAM w, LPARAM l) {
    // This message brings its device context in w, and the sender owns it, so there is no
    // BeginPaint and nothing to release.
    if (message == WM_PRINTCLIENT) {
        fillRed(window, reinterpret_cast<HDC>(w));
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint also marks the window as painted; without it Windows would send WM_PAINT
        // again and again.
        fillRed(window, BeginPaint(window, &paint));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

HWND makeWindow(const wchar_t* title, DWORD exStyle = 0) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = paintRed;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CorvantineVellCaptureTest";
    // Runs for each window. From the second one on the class exists already, so the call fails and
    // the first registration stays in use.
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(exStyle, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40, 480, 270, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window, SW_SHOW);
    // Sends the first WM_PAINT straight to the window procedure, without waiting for the message
    // loop.
    UpdateWindow(window);
    return window;
}

// Handles messages for about half a second, 50 rounds of 10 ms, so that the windows are painted
// before they are captured. An empty queue does not end it early, because more messages may still
// come.
void pump() {
    MSG message;
    for (int i = 0; i < 50; ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

VELL_TEST(CaptureSources, FitsThumbnailsKeepingTheAspect) {
    // Each row holds the source size, the box and the expected size. For 1920 x 1080 in 360 x 202
    // the height is the tighter limit: 1920 * 202 / 1080 = 359.1, cut to 359. A source with a zero
    // side gives 0 x 0.
    const struct {
        int w, h, bw, bh, ow, oh;
    } cases[] = {{1920, 1080, 360, 202, 359, 202}, {480, 270, 360, 202, 359, 202}, {1000, 2000, 360, 202, 101, 202},
                 {0, 100, 360, 202, 0, 0}};
    for (const auto& c : cases) {
        // Starting from -1 keeps a result that was never written from passing as the expected 0.
        int w = -1, h = -1;
        vell::win32::fitThumbnail(c.w, c.h, c.bw, c.bh, w, h);
        VELL_CHECK_EQ(w, c.ow);
        VELL_CHECK_EQ(h, c.oh);
    }
}

VELL_TEST(CaptureSources, ListsTheScreenAndProgramWindowsWithTheirPictures) {
    HWND program = makeWindow(L"Vell capture test");
    // A tool window has no taskbar button, and the list is expected to leave it out although it is
    // visible.
    HWND tool = makeWindow(L"Vell tool window", WS_EX_TOOLWINDOW);
    pump();
    const auto sources = vell::win32::listCaptureSources(360, 202);
    VELL_CHECK(!sources.empty());
    // A failed check lets the test go on, so this return is what keeps front() from being called
    // on an empty list.
    if (sources.empty()) return;
    VELL_CHECK(sources.front().kind == CaptureSourceInfo::Kind::screen);
    VELL_CHECK(sources.front().id.rfind(L"screen:", 0) == 0);
    VELL_CHECK(sources.front().thumbWidth > 0 && sources.front().thumbHeight <= 202);

    wchar_t id[40];
    // A window's id is its handle as a decimal number after "window:". The casts give the argument
    // the width that %llu reads, whatever the size of a pointer.
    std::swprintf(id, 40, L"window:%llu", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(program)));
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const CaptureSourceInfo& s) { return s.id == id; });
    VELL_CHECK(found != sources.end());
    const bool toolListed = std::any_of(sources.begin(), sources.end(), [](const CaptureSourceInfo& s) {
        return s.name == L"Vell tool window";
    });
    VELL_CHECK(!toolListed);
    if (found != sources.end()) {
        VELL_CHECK(found->kind == CaptureSourceInfo::Kind::window);
        VELL_CHECK(found->name == L"Vell capture test");
        VELL_CHECK(found->thumbWidth > 0);
        // Four bytes for each pixel and no padding between rows: 359 x 202 would take 290072
        // bytes.
        VELL_CHECK_EQ(found->bgra.size(), std::size_t(found->thumbWidth) * std::size_t(found->thumbHeight) * 4);
        if (found->thumbWidth > 0) {
            // The middle of the window is its red client area: B, G, R, A.
            const std::size_t middle = (std::size_t(found->thumbHeight / 2) * std::size_t(found->thumbWidth) +
                                        std::size_t(found->thumbWidth / 2)) * 4;
            // The bounds are loose, so that small colour changes from scaling do not matter.
            VELL_CHECK(found->bgra[middle + 2] > 200);
            VELL_CHECK(found->bgra[middle + 1] < 60);
        }
    }
    DestroyWindow(tool);
    DestroyWindow(program);
}

}  // namespace
