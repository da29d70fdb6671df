#pragma once

// The screens and program windows a share may capture, with thumbnails. Qt-free. Screen ids
// are the display device indexes the desktop capturer takes, window ids the windows' handles.
#include <cstdint>
#include <string>
#include <vector>

namespace vell::win32 {

struct CaptureSourceInfo {
    enum class Kind { screen, window };
    Kind kind = Kind::screen;
    std::wstring id;    // "screen:<index>" or "window:<handle>"
    std::wstring name;  // the window's title; empty for a screen (the caller names screens)
    int thumbWidth = 0;  // the thumbnail, fitted into the requested box; 0 when none was made
    int thumbHeight = 0;
    std::vector<std::uint8_t> bgra;  // top-down rows of 32-bit B, G, R, A
};

// Blocks for the length of the enumeration: call it off the UI thread.
std::vector<CaptureSourceInfo> listCaptureSources(int thumbWidth, int thumbHeight);

// The size of `width` x `height` fitted into the box, its aspect kept (never 0 on a side).
void fitThumbnail(int width, int height, int boxWidth, int boxHeight, int& outWidth, int& outHeight);

}  // namespace vell::win32
