/*
 * Takes one overlay through its life on the real desktop: shown, moved and resized, hidden,
 * destroyed and shown again. After each step the window is examined through Win32 itself, so the
 * checks do not rely on what the overlay reports about its own state.
 */
#include "platform/win32/overlay_window.h"

#include "check.h"

#include <vector>

namespace {

using namespace vell::win32;

VELL_TEST(OverlayWindow, CreateUpdateMoveDestroy) {
    const auto monitors = listMonitors();
    VELL_CHECK(!monitors.empty());
    if (!monitors.empty()) VELL_CHECK(monitors.front().primary);

    const int w = 230, h = 154;
    // Four bytes per pixel, rows without padding. The second present passes a smaller height with
    // the same buffer, which is therefore large enough.
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;  // premultiplied red at alpha 200
        rgba[i + 3] = 200;
    }
    OverlayWindow overlay;
    VELL_CHECK(overlay.present(rgba.data(), w, h, 16, 870));
    HWND window = overlay.window();
    VELL_CHECK(window != nullptr);
    if (!window) return;
    VELL_CHECK(FindWindowW(overlayClassName, L"Corvantine Vell Overlay") == window);
    const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (LONG_PTR bit : {LONG_PTR(WS_EX_TOPMOST), LONG_PTR(WS_EX_TRANSPARENT), LONG_PTR(WS_EX_TOOLWINDOW),
                         LONG_PTR(WS_EX_LAYERED), LONG_PTR(WS_EX_NOACTIVATE)}) {
        // Click-through, layered and non-activating styles are each needed, so every bit is tested
        // alone.
        VELL_CHECK((ex & bit) == bit);
    }
    VELL_CHECK(IsWindowVisible(window));
    // Showing the overlay must not take the foreground from the program beneath it.
    VELL_CHECK(GetForegroundWindow() != window);
    RECT rect = {};
    GetWindowRect(window, &rect);
    VELL_CHECK_EQ(int(rect.left), 16);
    VELL_CHECK_EQ(int(rect.top), 870);
    VELL_CHECK_EQ(int(rect.right - rect.left), w);

    // Same window, moved, and a new size of bitmap.
    VELL_CHECK(overlay.present(rgba.data(), w, h - 52, 40, 50));
    VELL_CHECK(overlay.window() == window);
    GetWindowRect(window, &rect);
    VELL_CHECK_EQ(int(rect.left), 40);
    VELL_CHECK_EQ(int(rect.bottom - rect.top), h - 52);

    overlay.hide();
    VELL_CHECK(!IsWindowVisible(window));
    overlay.destroy();
    VELL_CHECK(!IsWindow(window));
    // A second window after the first was destroyed: the class stays registered.
    VELL_CHECK(overlay.present(rgba.data(), w, h, 0, 0));
    VELL_CHECK(overlay.window() != nullptr);
    overlay.destroy();
}

}  // namespace
