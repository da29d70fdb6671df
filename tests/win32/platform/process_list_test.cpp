/*
 * Looks for the test program's own path in a process snapshot, since that process is certainly
 * running while the test runs.
 */
#include "platform/win32/process_list.h"

#include "check.h"

#include <algorithm>

namespace {

VELL_TEST(ProcessList, FindsThisProgram) {
    wchar_t own[1024] = {};
    const DWORD length = GetModuleFileNameW(nullptr, own, 1024);
    VELL_CHECK(length > 0);
    const auto snapshot = vell::win32::listProcesses();
    VELL_CHECK(!snapshot.paths.empty());
    const std::wstring self(own, length);
    const bool found = std::any_of(snapshot.paths.begin(), snapshot.paths.end(), [&](const std::wstring& path) {
        // Ordinal comparison with case ignored, so a difference in letter case alone cannot hide
        // the match.
        return CompareStringOrdinal(path.c_str(), -1, self.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    VELL_CHECK(found);
}

}  // namespace
