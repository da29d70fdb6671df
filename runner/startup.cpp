/*
 * Finds or makes a console for a program started without one; only a newly made console has the
 * standard streams reopened onto it.
 */
#include "startup.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace vell {

void AttachConsoleForOutput() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (IsDebuggerPresent()) CreateAndAttachConsole();
}

bool CreateAndAttachConsole() {
    // AllocConsole fails when the process already has a console.
    if (!AllocConsole()) return false;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
    return true;
}

}  // namespace vell
