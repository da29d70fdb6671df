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
// powershell.exe -NoProfile -WindowStyle Hidden -Command <script>
std::vector<std::wstring> relaunchArguments(const std::wstring& executablePath);

// Starts the command line without a window; on failure false with the system's error code.
bool startHidden(const std::wstring& commandLine, DWORD* error = nullptr);

}  // namespace vell::win32
