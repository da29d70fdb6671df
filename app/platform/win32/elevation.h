#pragma once

// Administrator rights: whether this process has them, whether the foreground window belongs
// to an elevated process, and the PowerShell relaunch with the run-as-administrator verb.
// Qt-free.
#include <windows.h>

#include <string>
#include <vector>

namespace vell::win32 {

// shell32's IsUserAnAdmin, looked up at run time; false when it is missing or fails.
bool isUserAnAdmin();

// The system calls the foreground test makes, apart so that the rule can be tested.
struct ForegroundCalls {
    bool (*isAdmin)();
    HWND (*foregroundWindow)();
    DWORD (*windowProcessId)(HWND window);
    DWORD (*currentProcessId)();
    HANDLE (*openProcess)(DWORD processId);  // query limited information
    DWORD (*lastError)();
    void (*closeHandle)(HANDLE handle);
};
const ForegroundCalls& systemForegroundCalls();

// True exactly when the foreground window belongs to another process that this one may not
// open (access denied); false when this process is elevated itself or on any other failure.
bool isForegroundElevated(const ForegroundCalls& calls = systemForegroundCalls());

// `text` as a PowerShell single-quoted literal. PowerShell ends such a literal at the
// apostrophe and also at U+2018..U+201B, so every one of them is doubled.
std::wstring powerShellLiteral(const std::wstring& text);
// The command the hidden PowerShell runs: wait 2 s, then start the program elevated.
std::wstring relaunchScript(const std::wstring& executablePath);
// The system folder (GetSystemDirectoryW); empty when it cannot be read.
std::wstring systemFolder();
// The system's own PowerShell, by its full path under the system folder; empty without one.
std::wstring systemPowerShellPath();
// <system PowerShell> -NoProfile -WindowStyle Hidden -Command <script>
std::vector<std::wstring> relaunchArguments(const std::wstring& executablePath);

// Starts the program named by the first argument, with all of them as its command line,
// without a window and in the system folder. The program is never searched for: a name that
// is not a full path is refused (ERROR_BAD_PATHNAME), so a copy planted beside this program
// or in the current folder cannot run instead. On failure false with the system's error
// code; `process`, when given, receives the started process's handle for the caller to close.
bool startHidden(const std::vector<std::wstring>& arguments, DWORD* error = nullptr, HANDLE* process = nullptr);

}  // namespace vell::win32
