/*
 * Scales lengths for the display's DPI and matches a window's frame to the app theme, which
 * updateFrameTheme reads from the registry, interprets and passes to DWM.
 */
#include "platform/win32/window_frame.h"

#include <dwmapi.h>

namespace vell::win32 {
namespace {
// Not named in older SDK headers.
constexpr DWORD immersiveDarkModeAttribute = 20;
}  // namespace

int scaleForDpi(int logical, unsigned dpi) {
    // The product is formed in 64 bits before dividing: 10 at 144 DPI is 1440 / 96 = 15.
    return static_cast<int>(static_cast<long long>(logical) * dpi / USER_DEFAULT_SCREEN_DPI);
}

std::optional<DWORD> readAppsUseLightTheme(const wchar_t* subkey) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, subkey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool usesDarkFrame(std::optional<DWORD> appsUseLightTheme) {
    return appsUseLightTheme.has_value() && *appsUseLightTheme == 0;
}

void updateFrameTheme(HWND window, const wchar_t* subkey) {
    const std::optional<DWORD> value = readAppsUseLightTheme(subkey);
    if (!value) return;
    // DWM expects a four-byte BOOL here, not a C++ bool.
    const BOOL dark = usesDarkFrame(value) ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark));
}

}  // namespace vell::win32
