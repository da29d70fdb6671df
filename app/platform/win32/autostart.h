#pragma once

// Start at sign-in through the current user's Run key
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Run). Qt-free.
#include <optional>
#include <string>
#include <vector>

namespace vell::win32 {

// The command registered: the program's path in quotes (an unquoted path with blanks would
// start "C:\Program" first), then the arguments. None when the path or an argument holds a
// line break, which would end the command early and start a command line of its own.
std::optional<std::wstring> startupCommand(const std::wstring& program, const std::vector<std::wstring>& arguments);

// False when Windows refuses the write or the removal; removing a missing value succeeds.
bool setRunValue(const std::wstring& name, const std::wstring& command);
bool removeRunValue(const std::wstring& name);
std::optional<std::wstring> readRunValue(const std::wstring& name);

}  // namespace vell::win32
