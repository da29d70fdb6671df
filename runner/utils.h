#pragma once

// Command-line and text helpers of the native runner: <windows.h> and the standard library only.
#include <string>
#include <vector>

namespace vell {

// Converts one NUL-terminated UTF-16 text to UTF-8. At most the first 32,767 code units are
// read. A null text, or one that is not valid UTF-16 (a lone surrogate), gives an empty string.
std::string Utf8FromUtf16(const wchar_t* text);

// Splits a command line by the system's rules and returns every argument after the program
// name as UTF-8, in order. A command line that cannot be split gives an empty list.
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine);

// The arguments this process was started with, after the program name, as UTF-8.
std::vector<std::string> GetCommandLineArguments();

}  // namespace vell
