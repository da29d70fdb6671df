#pragma once

// The main window's frame on Windows: the DPI arithmetic and the dark frame that follows the
// system's app mode. Qt-free.
#include <windows.h>

#include <optional>

namespace vell::win32 {

// The system's app-mode setting: HKCU\<personalizeKey>\AppsUseLightTheme.
inline constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// A length in logical pixels at `dpi` (96 is 100 %), truncated toward zero: at 120 DPI 10
// becomes 12 and 1280 becomes 1600.
int scaleForDpi(int logical, unsigned dpi);

// The DWORD value "AppsUseLightTheme" under HKCU `subkey`; none when it is missing or of
// another type.
std::optional<DWORD> readAppsUseLightTheme(const wchar_t* subkey = personalizeKey);

// Dark exactly when the value is 0; missing or any other value is not dark.
bool usesDarkFrame(std::optional<DWORD> appsUseLightTheme);

// Applies the app mode to `window`'s frame (DWMWA_USE_IMMERSIVE_DARK_MODE). Without the
// setting the frame is left as the system draws it. Call again on WM_DWMCOLORIZATIONCOLORCHANGED.
void updateFrameTheme(HWND window, const wchar_t* subkey = personalizeKey);

}  // namespace vell::win32
