/*
 * Checks how logical sizes scale with DPI and how the light-theme registry value decides whether a
 * window frame is dark. The theme test goes through the real registry: setValue writes under the
 * test's key, readAppsUseLightTheme reads it back, and usesDarkFrame judges the result.
 */
#include "platform/win32/window_frame.h"

#include "check.h"

namespace {

// A key of this test only, under the current user of the test prefix.
const wchar_t testKey[] = L"Software\\CorvantineVellTests\\Personalize";

void setValue(DWORD type, const void* data, DWORD size) {
    RegSetKeyValueW(HKEY_CURRENT_USER, testKey, L"AppsUseLightTheme", type, data, size);
}

}  // namespace

VELL_TEST(frame, DpiScalingTruncates) {
    struct Case {
        unsigned dpi;
        int logical;
        int physical;
    };
    // 96 dpi is the 1:1 scale. The 120 dpi row for 10 fixes the rounding: 10 * 120 / 96 = 12.5
    // must become 12, not 13.
    const Case cases[] = {
        {96, 10, 10},   {96, 1280, 1280},  {96, 720, 720},   {120, 10, 12},   {120, 1280, 1600},
        {120, 720, 900}, {144, 10, 15},    {144, 1280, 1920}, {144, 720, 1080}, {192, 1280, 2560},
    };
    for (const Case& c : cases) {
        vell::test::Scope scope(std::to_string(c.dpi) + " dpi, " + std::to_string(c.logical));
        VELL_CHECK_EQ(vell::win32::scaleForDpi(c.logical, c.dpi), c.physical);
    }
}

VELL_TEST(frame, TheFrameIsDarkOnlyForAppModeValueZero) {
    // Clears what an interrupted run may have left, so that the missing-value checks really see no
    // value.
    RegDeleteTreeW(HKEY_CURRENT_USER, testKey);
    VELL_CHECK(!vell::win32::readAppsUseLightTheme(testKey).has_value());
    VELL_CHECK(!vell::win32::usesDarkFrame(vell::win32::readAppsUseLightTheme(testKey)));

    struct Case {
        DWORD value;
        bool dark;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        vell::test::Scope scope("value " + std::to_string(c.value));
        setValue(REG_DWORD, &c.value, sizeof c.value);
        const auto read = vell::win32::readAppsUseLightTheme(testKey);
        VELL_CHECK(read.has_value());
        VELL_CHECK_EQ(vell::win32::usesDarkFrame(read), c.dark);
    }
    // A value of another type counts as missing.
    const wchar_t text[] = L"0";
    // The text with its terminator takes 4 bytes, as many as a DWORD, so only the type tells the
    // two apart.
    setValue(REG_SZ, text, sizeof text);
    VELL_CHECK(!vell::win32::readAppsUseLightTheme(testKey).has_value());
    RegDeleteTreeW(HKEY_CURRENT_USER, testKey);
}
