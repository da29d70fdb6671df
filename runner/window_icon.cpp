#include "window_icon.h"

namespace vell {

HICON LoadProgramIcon(int size) {
    // LoadImageW picks the image of the group closest to the size and scales it when none fits.
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(programIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

std::vector<HICON> LoadProgramIcons() {
    std::vector<HICON> icons;
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        if (HICON icon = LoadProgramIcon(size)) icons.push_back(icon);
    }
    return icons;
}

}  // namespace vell
