/*
 * Lists what can be shared: first the active screens, then the program windows, each with an id, a
 * kind and, where drawing succeeds, a small BGRA picture. Screens are copied from the desktop's
 * device context, windows are first drawn into a bitmap of their own, and both end in thumbnailOf
 * for scaling. A failed thumbnail does not drop the source; its sizes just stay 0.
 */
#include "platform/win32/capture_sources.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace vell::win32 {

// The smaller of the two ratios wins, so both sides fit: 1920 x 1080 into 320 x 200 scales by 1/6
// to 320 x 180. Small sources are enlarged as well. A size or box that is not positive gives 0 x
// 0, which thumbnailOf takes as a refusal.
void fitThumbnail(int width, int height, int boxWidth, int boxHeight, int& outWidth, int& outHeight) {
    outWidth = outHeight = 0;
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return;
    const double scale = std::min(double(boxWidth) / width, double(boxHeight) / height);
    outWidth = std::max(1, int(width * scale + 0.5));
    outHeight = std::max(1, int(height * scale + 0.5));
}

namespace {

// Scales what `source` shows at (x, y, width, height) into a thumbnail.
bool thumbnailOf(HDC source, int x, int y, int width, int height, int boxWidth, int boxHeight, CaptureSourceInfo& out) {
    int w = 0, h = 0;
    fitThumbnail(width, height, boxWidth, boxHeight, w, h);
    if (w == 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!memory || !bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
        return false;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    // HALFTONE averages the source pixels instead of dropping rows and columns; Windows requires
    // the brush origin to be set again after choosing it.
    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);
    const bool ok = StretchBlt(memory, 0, 0, w, h, source, x, y, width, height, SRCCOPY | CAPTUREBLT) != 0;
    // GDI may batch its drawing, so it has to finish before the bitmap's memory is read directly.
    GdiFlush();
    if (ok) {
        const auto* pixels = static_cast<const std::uint8_t*>(bits);
        // Rows of 32-bit pixels need no padding, so the picture is exactly w * h * 4 bytes.
        out.bgra.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
        for (std::size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 0xFF;  // GDI leaves alpha at 0
        out.thumbWidth = w;
        out.thumbHeight = h;
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return ok;
}

// A window's picture drawn by the window itself, then thumbnailed.
void windowThumbnail(HWND window, int boxWidth, int boxHeight, CaptureSourceInfo& out) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made compatible with the screen, since a new memory context holds a monochrome bitmap and
    // would yield one without colour.
    HBITMAP full = CreateCompatibleBitmap(screen, width, height);
    if (memory && full) {
        HGDIOBJ old = SelectObject(memory, full);
        // PW_RENDERFULLCONTENT (2) draws windows that compose their own content too.
        if (!PrintWindow(window, memory, 2)) BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        thumbnailOf(memory, 0, 0, width, height, boxWidth, boxHeight, out);
        SelectObject(memory, old);
    }
    if (full) DeleteObject(full);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// Keeps visible, titled top-level windows; minimised ones, owned ones such as dialogs, and tool
// windows are left out.
bool isProgramWindow(HWND window) {
    if (!IsWindowVisible(window) || IsIconic(window)) return false;
    if (GetWindow(window, GW_OWNER)) return false;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (style & WS_EX_TOOLWINDOW) return false;
    return GetWindowTextLengthW(window) > 0;
}

// Carries the box and the result list through EnumWindows' single LPARAM; it lives on the caller's
// stack, which is enough because the enumeration is synchronous.
struct Enumeration {
    int boxWidth, boxHeight;
    std::vector<CaptureSourceInfo>* out;
};

// Returns TRUE for skipped windows too, because FALSE would end the enumeration.
BOOL CALLBACK onWindow(HWND window, LPARAM context) {
    auto* e = reinterpret_cast<Enumeration*>(context);
    if (!isProgramWindow(window)) return TRUE;
    CaptureSourceInfo info;
    info.kind = CaptureSourceInfo::Kind::window;
    wchar_t id[40];
    // The handle is written in decimal: 0x1A2B becomes window:6699.
    std::swprintf(id, 40, L"window:%llu", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    info.id = id;
    std::wstring title(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    // The title may have changed since its length was asked, so the string is cut to what was
    // really copied.
    title.resize(std::size_t(GetWindowTextW(window, title.data(), int(title.size()))));
    info.name = title;
    windowThumbnail(window, e->boxWidth, e->boxHeight, info);
    e->out->push_back(std::move(info));
    return TRUE;
}

}  // namespace

std::vector<CaptureSourceInfo> listCaptureSources(int thumbWidth, int thumbHeight) {
    std::vector<CaptureSourceInfo> sources;
    // Screens in display-device order, as the desktop capturer numbers them.
    HDC desktop = GetDC(nullptr);
    int index = 0;
    // `device` also counts inactive devices, so ids can have gaps: with device 1 inactive the
    // screens are screen:0 and screen:2.
    for (DWORD device = 0;; ++device) {
        DISPLAY_DEVICEW display{};
        display.cb = sizeof(display);
        if (!EnumDisplayDevicesW(nullptr, device, &display, 0)) break;
        if (!(display.StateFlags & DISPLAY_DEVICE_ACTIVE)) continue;
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        if (!EnumDisplaySettingsExW(display.DeviceName, ENUM_CURRENT_SETTINGS, &mode, 0)) continue;
        CaptureSourceInfo info;
        info.kind = CaptureSourceInfo::Kind::screen;
        info.id = L"screen:" + std::to_wstring(device);
        // The position is in virtual desktop coordinates and is negative for a screen left of or
        // above the primary one.
        thumbnailOf(desktop, mode.dmPosition.x, mode.dmPosition.y, int(mode.dmPelsWidth), int(mode.dmPelsHeight), thumbWidth,
                    thumbHeight, info);
        sources.push_back(std::move(info));
        ++index;
    }
    if (index == 0) {
        // No display device reported (a bare session): the whole desktop.
        CaptureSourceInfo info;
        info.id = L"screen:-1";
        thumbnailOf(desktop, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN), thumbWidth, thumbHeight, info);
        sources.push_back(std::move(info));
    }
    ReleaseDC(nullptr, desktop);
    Enumeration e{thumbWidth, thumbHeight, &sources};
    EnumWindows(&onWindow, reinterpret_cast<LPARAM>(&e));
    return sources;
}

}  // namespace vell::win32
