#pragma once

// The in-game overlay's window: layered, top-most, click-through, never activated, without a
// taskbar button, painted from a 32-bit DIB with per-pixel alpha. Qt-free.
#include <cstdint>
#include <vector>

struct HWND__;
struct HDC__;
struct HBITMAP__;
struct HGDIOBJ__;

namespace vell::win32 {

struct MonitorArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // the work area, in physical pixels
    bool primary = false;
};

// The displays' work areas, the primary display first, the others in the system's order.
std::vector<MonitorArea> listMonitors();

inline constexpr wchar_t overlayClassName[] = L"CorvantineVellOverlay";

class OverlayWindow {
public:
    OverlayWindow() = default;
    ~OverlayWindow() { destroy(); }
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    // Shows `rgba` (width × height × 4 bytes, premultiplied alpha, rows top to bottom) with
    // its top-left corner at (x, y). False when the window or the bitmap could not be made.
    bool present(const uint8_t* rgba, int width, int height, int x, int y);
    void hide();
    // Destroys the window and frees the bitmap; the class stays registered.
    void destroy();

    HWND__* window() const { return _window; }
    bool visible() const { return _visible; }

private:
    void _ensureWindow();
    void _ensureBitmap(int width, int height);
    void _freeBitmap();

    HWND__* _window = nullptr;
    HDC__* _memoryDc = nullptr;
    HBITMAP__* _bitmap = nullptr;
    void* _previous = nullptr;
    void* _pixels = nullptr;
    int _width = 0;
    int _height = 0;
    bool _visible = false;
};

}  // namespace vell::win32
