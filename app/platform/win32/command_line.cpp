/*
 * Quotes arguments into a command line that Windows splits back into the same strings, and finds
 * the path of the running program.
 */
#include "platform/win32/command_line.h"

#include <windows.h>

namespace vell::win32 {

std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    // Backslashes are held back until the next character shows whether they precede a quote: \"
    // inside an argument becomes \\\", that is 1 * 2 + 1 backslashes.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled so they stay backslashes.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring joinCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const auto& argument : arguments) {
        // Even an empty argument adds a pair of quotes, so `line` is empty only before the first
        // one.
        if (!line.empty()) line += L' ';
        line += quoteArgument(argument);
    }
    return line;
}

std::wstring currentExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut off, so the buffer doubles from
        // 260 to 520 and onwards.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace vell::win32
