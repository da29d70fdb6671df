#include "runner/window_icon.h"

#include "check.h"

#include <string>

namespace {

// The width of an icon's colour image.
int widthOf(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

}  // namespace

// The windows and the taskbar show the program's own icon at every size they ask for.
VELL_TEST(WindowIcon, TheProgramsIconAtEverySizeTheWindowUses) {
    const std::vector<HICON> icons = vell::LoadProgramIcons();
    VELL_CHECK_EQ(int(icons.size()), 6);
    const int expected[] = {16, 24, 32, 48, 64, 256};
    for (size_t i = 0; i < icons.size() && i < 6; ++i) {
        vell::test::Scope scope("size " + std::to_string(expected[i]));
        VELL_CHECK_EQ(widthOf(icons[i]), expected[i]);
        DestroyIcon(icons[i]);
    }
}
