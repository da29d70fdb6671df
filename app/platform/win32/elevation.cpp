/*
 * Answers two questions about administrator rights and builds and runs the command for an elevated
 * relaunch. The foreground test goes through a table of function pointers, which by default holds
 * the thin wrappers defined here. For the relaunch, relaunchArguments puts the PowerShell path
 * first and the script last, with the program path quoted by powerShellLiteral, and startHidden
 * takes such a list and creates the process. A failure to find the system folder travels as an
 * empty string until startHidden refuses it.
 */
#include "platform/win32/elevation.h"

#include "platform/win32/command_line.h"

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
    // The pointer is valid only while shell32 stays loaded, so the call comes before FreeLibrary.
    const bool admin = function && function() != 0;
    FreeLibrary(shell);
    return admin;
}

const ForegroundCalls& systemForegroundCalls() {
    // The initialisers are positional and must keep the field order of ForegroundCalls.
    static const ForegroundCalls calls{&isUserAnAdmin, &foregroundWindow, &windowProcessId, &currentProcessId,
                                       &openProcess,   &lastError,        &closeHandle};
    return calls;
}

// Works by elimination: an elevated caller, no foreground window, an unknown process id and our
// own process all give false before anything is opened. A process that does open is not counted as
// elevated, and its handle is closed at once.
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
    // The error code belongs to the openProcess call just above; another system call in between
    // could overwrite it.
    return calls.lastError() == ERROR_ACCESS_DENIED;
}

// Doubling is how PowerShell escapes a quote inside such a literal: it's becomes 'it''s'.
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

std::wstring systemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    // On success the call returns the length without the terminator; when the buffer is too small
    // it returns the size needed with it. For C:\Windows\system32 it returns 19, below 260, and
    // the string is cut to 19. A return of 300 would grow the buffer to 300, and the second call
    // would then return 299.
    if (length >= folder.size()) {
        folder.resize(length);
        length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (length == 0 || length >= folder.size()) return {};
    folder.resize(length);
    return folder;
}

std::wstring systemPowerShellPath() {
    const std::wstring folder = systemFolder();
    if (folder.empty()) return {};
    return folder + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::vector<std::wstring> relaunchArguments(const std::wstring& executablePath) {
    // Without a system folder the first element is empty, and startHidden then rejects the list
    // with ERROR_BAD_PATHNAME.
    return {systemPowerShellPath(), L"-NoProfile", L"-WindowStyle", L"Hidden", L"-Command", relaunchScript(executablePath)};
}

namespace {

// "C:\..." or "\\server\...": a path CreateProcessW takes as it stands.
bool isFullPath(const std::wstring& path) {
    // The backslash after the colon is required: C:tool.exe is relative to the drive's current
    // folder and does not pass.
    const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    return drive || path.rfind(L"\\\\", 0) == 0;
}

}  // namespace

bool startHidden(const std::vector<std::wstring>& arguments, DWORD* error, HANDLE* process) {
    const std::wstring folder = systemFolder();
    if (arguments.empty() || !isFullPath(arguments.front()) || folder.empty()) {
        if (error) *error = ERROR_BAD_PATHNAME;
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    std::wstring commandLine = joinCommandLine(arguments);  // CreateProcessW may write into it
    // The program by its full path, so nothing is searched for; the system folder as the working
    // folder, so the child finds nothing planted in ours either.
    if (!CreateProcessW(arguments.front().c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, folder.c_str(), &startup, &started)) {
        if (error) *error = GetLastError();
        return false;
    }
    // Both returned handles must be closed for the system to free its process and thread objects;
    // closing them does not end the child.
    CloseHandle(started.hThread);
    if (process) {
        *process = started.hProcess;
    } else {
        CloseHandle(started.hProcess);
    }
    return true;
}

}  // namespace vell::win32
