#pragma once

// Command lines as CreateProcessW and CommandLineToArgvW read them. Qt-free.
#include <string>
#include <vector>

namespace vell::win32 {

// One argument quoted so that CommandLineToArgvW gives it back unchanged: in double quotes
// when it is empty or holds a blank, tab, line break or quote; backslashes before a quote are
// doubled and the quote escaped.
std::wstring quoteArgument(const std::wstring& argument);
// The arguments quoted and joined with blanks.
std::wstring joinCommandLine(const std::vector<std::wstring>& arguments);

// The full path of the running executable.
std::wstring currentExecutablePath();

}  // namespace vell::win32
