#pragma once

// The running processes' executable paths and the foreground window's process. Qt-free.
#include <optional>
#include <string>
#include <vector>

namespace vell::win32 {

struct ProcessSnapshot {
    // Full Win32 paths of every process that could be queried, in the system's order.
    std::vector<std::wstring> paths;
    // The path of the process that owns the foreground window, when it could be queried.
    std::optional<std::wstring> foreground;
};

// Blocks for the length of the enumeration: call it off the UI thread.
ProcessSnapshot listProcesses();

}  // namespace vell::win32
