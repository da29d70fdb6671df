#include "platform/win32/elevation.h"

namespace vell::win32 {

namespace {

bool isQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

HWND foregroundWindow() { return GetForegroundWindow(); }

DWORD windowProcessId(HWND window) {
    DWORD processId = 0;
    if (GetWindowThreadProcessId(window, &processId) == 0) return 0;
    return processId;
}

DWORD currentProcessId() { return GetCurrentProcessId(); }
HANDLE openProcess(DWORD processId) { return OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId); }
DWORD lastError() { return GetLastError(); }
void closeHandle(HANDLE handle) { CloseHandle(handle); }

}  // namespace

bool isUserAnAdmin() {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    using IsUserAnAdminFunction = BOOL(WINAPI*)();
    auto function = reinterpret_cast<IsUserAnAdminFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell, "IsUserAnAdmin")));
    const bool admin = function && function() != 0;
    FreeLibrary(shell);
    return admin;
}

const ForegroundCalls& systemForegroundCalls() {
    static const ForegroundCalls calls{&isUserAnAdmin, &foregroundWindow, &windowProcessId, &currentProcessId,
                                       &openProcess,   &lastError,        &closeHandle};
    return calls;
}

bool isForegroundElevated(const ForegroundCalls& calls) {
    if (calls.isAdmin()) return false;
    HWND window = calls.foregroundWindow();
    if (!window) return false;
    const DWORD processId = calls.windowProcessId(window);
    if (processId == 0 || processId == calls.currentProcessId()) return false;
    HANDLE process = calls.openProcess(processId);
    if (process) {
        calls.closeHandle(process);
        return false;
    }
    return calls.lastError() == ERROR_ACCESS_DENIED;
}

std::wstring powerShellLiteral(const std::wstring& text) {
    std::wstring literal = L"'";
    for (wchar_t c : text) {
        if (isQuote(c)) literal += c;
        literal += c;
    }
    return literal + L"'";
}

std::wstring relaunchScript(const std::wstring& executablePath) {
    return L"Start-Sleep -Seconds 2; Start-Process -FilePath " + powerShellLiteral(executablePath) + L" -Verb RunAs";
}

std::vector<std::wstring> relaunchArguments(const std::wstring& executablePath) {
    return {L"powershell.exe", L"-NoProfile", L"-WindowStyle", L"Hidden", L"-Command", relaunchScript(executablePath)};
}

bool startHidden(const std::wstring& commandLine, DWORD* error) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    std::wstring mutableLine = commandLine;  // CreateProcessW may write into it
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        if (error) *error = GetLastError();
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace vell::win32
