/*
 * Builds the command line for a start at sign-in and writes, deletes or reads it as a named value
 * under the current user's Run key. startupCommand only builds the text; its result is what
 * setRunValue takes. Each registry function opens what it needs and leaves no key open.
 */
#include "platform/win32/autostart.h"

#include "platform/win32/command_line.h"

#include <windows.h>

namespace vell::win32 {

namespace {
constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

// The program C:\My App\a.exe with the argument --tray gives "C:\My App\a.exe" --tray; the
// arguments get quotes only where quoteArgument finds them necessary.
std::optional<std::wstring> startupCommand(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    const auto hasLineBreak = [](const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; };
    if (hasLineBreak(program)) return std::nullopt;
    for (const auto& argument : arguments) {
        if (hasLineBreak(argument)) return std::nullopt;
    }
    // The program is always quoted, even without blanks, so the command has one form.
    std::wstring command = L"\"" + program + L"\"";
    for (const auto& argument : arguments) command += L" " + quoteArgument(argument);
    return command;
}

bool setRunValue(const std::wstring& name, const std::wstring& command) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, runKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    // REG_SZ data is measured in bytes and includes the terminating zero: 10 characters make 22
    // bytes.
    const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool removeRunValue(const std::wstring& name) {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_SET_VALUE, &key);
    // Without the key there is no value either, so the removal has nothing left to do.
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    const LSTATUS status = RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::optional<std::wstring> readRunValue(const std::wstring& name) {
    DWORD bytes = 0;
    // The first call only asks for the size, the second fetches the text. A value that grows in
    // between no longer fits, and the read fails.
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // `bytes` now holds the size really written, terminating zero included, which the loop then
    // strips.
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

}  // namespace vell::win32
