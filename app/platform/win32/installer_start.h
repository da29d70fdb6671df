#pragma once

// Starts a downloaded installer after hashing it once more. Qt-free.
#include <optional>
#include <string>
#include <vector>

namespace vell::win32 {

enum class InstallerStart { started, badHash, failed };

// Opens `path` with writing and deleting shut out for other processes, hashes it, and, when
// the SHA-256 (lower-case hex) equals `sha256`, starts it with `arguments` while the file is
// still held open, so nobody can swap it between the hash and the start.
InstallerStart startVerifiedInstaller(const std::wstring& path, const std::string& sha256,
                                      const std::vector<std::wstring>& arguments);

// The SHA-256 of a file as lower-case hex; none when it cannot be read.
std::optional<std::string> sha256OfFile(const std::wstring& path);

}  // namespace vell::win32
