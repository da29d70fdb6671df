#include "utils.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>

namespace vell {
namespace {

// The longest text the system accepts in a command line or an environment value.
constexpr size_t maxUtf16Units = 32767;

struct LocalFreeDeleter {
    void operator()(LPWSTR* array) const { LocalFree(array); }
};

}  // namespace

std::string Utf8FromUtf16(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    const int length = static_cast<int>(wcsnlen(text, maxUtf16Units));
    // WC_ERR_INVALID_CHARS makes a lone surrogate fail instead of turning into U+FFFD.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
    if (size == 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size,
                            nullptr, nullptr) == 0) {
        return {};
    }
    return utf8;
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine) {
    int count = 0;
    // An empty text makes the system report this program's path as the only argument.
    std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(
        CommandLineToArgvW(commandLine != nullptr ? commandLine : L"", &count));
    if (!arguments) {
        return {};
    }
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) {
        result.push_back(Utf8FromUtf16(arguments.get()[i]));
    }
    return result;
}

std::vector<std::string> GetCommandLineArguments() {
    return ArgumentsFromCommandLine(GetCommandLineW());
}

}  // namespace vell
