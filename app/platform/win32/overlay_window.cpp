/*
 * Lists monitor work areas and shows RGBA images in a layered window. The window and its bitmap
 * are made lazily: present creates the window on first use, rebuilds the bitmap when the size
 * changes, copies the pixels in, and hands the memory DC to the system together with the position.
 * hide keeps both for the next present, while destroy releases them, after which present can build
 * them again. The window must be destroyed on the thread that created it, as Windows requires.
 */
#include "platform/win32/overlay_window.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vell::win32 {

namespace {

bool classRegistered = false;

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM parameter) {
    auto* list = reinterpret_cast<std::vector<MonitorArea>*>(parameter);
    MONITORINFO info = {};
    // GetMonitorInfoW needs the structure size filled in beforehand.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        list->push_back({int32_t(info.rcWork.left), int32_t(info.rcWork.top), int32_t(info.rcWork.right),
                         int32_t(info.rcWork.bottom), (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    }
    // TRUE continues the enumeration, so a monitor whose data cannot be read is skipped without
    // ending the list.
    return TRUE;
}

}  // namespace

std::vector<MonitorArea> listMonitors() {
    std::vector<MonitorArea> list;
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&list));
    // The stable form keeps the rest in order: A, B, P with P primary becomes P, A, B.
    std::stable_partition(list.begin(), list.end(), [](const MonitorArea& m) { return m.primary; });
    return list;
}

void OverlayWindow::_ensureWindow() {
    if (_window) return;
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!classRegistered) {
        WNDCLASSEXW description = {};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.hInstance = module;
        description.lpszClassName = overlayClassName;
        RegisterClassExW(&description);
        classRegistered = true;
    }
    // Created hidden at one pixel, because present sets the real size and position and shows it.
    _window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE,
                              overlayClassName, L"Corvantine Vell Overlay", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              module, nullptr);
}

void OverlayWindow::_ensureBitmap(int width, int height) {
    if (_memoryDc && width == _width && height == _height) return;
    _freeBitmap();
    HDC screen = GetDC(nullptr);
    _memoryDc = CreateCompatibleDC(screen);
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = -height;  // rows top to bottom
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    _bitmap = CreateDIBSection(screen, &header, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!_bitmap) pixels = nullptr;
    _pixels = pixels;
    // The bitmap that came with the DC is remembered, since _freeBitmap has to select it back.
    if (_memoryDc && _bitmap) _previous = SelectObject(_memoryDc, _bitmap);
    _width = width;
    _height = height;
}

// The order matters: a bitmap still selected into a DC cannot be deleted, so the old one goes back
// and the DC is deleted first. Clearing the fields makes a repeated call harmless and forces
// _ensureBitmap to build anew.
void OverlayWindow::_freeBitmap() {
    if (_memoryDc) {
        if (_previous) SelectObject(_memoryDc, static_cast<HGDIOBJ>(_previous));
        DeleteDC(_memoryDc);
    }
    if (_bitmap) DeleteObject(_bitmap);
    _memoryDc = nullptr;
    _bitmap = nullptr;
    _previous = nullptr;
    _pixels = nullptr;
    _width = 0;
    _height = 0;
}

bool OverlayWindow::present(const uint8_t* rgba, int width, int height, int x, int y) {
    if (!rgba || width <= 0 || height <= 0) return false;
    _ensureWindow();
    if (!_window) return false;
    _ensureBitmap(width, height);
    if (!_pixels) return false;
    // RGBA to the DIB's BGRA, alpha already premultiplied.
    auto* out = static_cast<uint8_t*>(_pixels);
    // Widened before multiplying, so the product is not computed in int. One flat loop covers the
    // image because 32-bit DIB rows carry no padding.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        // Red and blue trade places: opaque red FF 00 00 FF is stored as 00 00 FF FF.
        out[i * 4 + 0] = rgba[i * 4 + 2];
        out[i * 4 + 1] = rgba[i * 4 + 1];
        out[i * 4 + 2] = rgba[i * 4 + 0];
        out[i * 4 + 3] = rgba[i * 4 + 3];
    }
    POINT destination = {x, y};
    SIZE size = {width, height};
    POINT source = {0, 0};
    // A constant alpha of 255 adds no fading of its own, leaving the transparency to the pixels.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO update = {};
    update.cbSize = sizeof(update);
    update.pptDst = &destination;
    update.psize = &size;
    update.hdcSrc = _memoryDc;
    update.pptSrc = &source;
    update.pblend = &blend;
    update.dwFlags = ULW_ALPHA;
    UpdateLayeredWindowIndirect(_window, &update);
    // Raises the window above other top-most ones again and shows it without taking the focus from
    // the game.
    SetWindowPos(_window, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    _visible = true;
    return true;
}

void OverlayWindow::hide() {
    if (_window && _visible) ShowWindow(_window, SW_HIDE);
    _visible = false;
}

void OverlayWindow::destroy() {
    if (_window) {
        DestroyWindow(_window);
        _window = nullptr;
    }
    _visible = false;
    _freeBitmap();
}

}  // namespace vell::win32
