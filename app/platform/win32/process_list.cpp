/*
 * Takes a snapshot of running processes by listing their ids and asking for each one's image path.
 * The foreground process id is fetched before the loop, so its path can be picked out in passing.
 * Processes that cannot be opened or queried are left out.
 */
#include "platform/win32/process_list.h"

#include <windows.h>
#include <psapi.h>

namespace vell::win32 {

ProcessSnapshot listProcesses() {
    ProcessSnapshot snapshot;
    std::vector<DWORD> ids(2048, 0);
    DWORD bytes = 0;
    if (!K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return snapshot;
    const size_t count = bytes / sizeof(DWORD);

    DWORD foregroundId = 0;
    if (HWND window = GetForegroundWindow()) GetWindowThreadProcessId(window, &foregroundId);

    std::vector<wchar_t> path(1024, 0);
    for (size_t i = 0; i < count && i < ids.size(); ++i) {
        const DWORD id = ids[i];
        // Id 0 is the system idle process, which cannot be opened.
        if (id == 0) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!process) continue;
        // Holds the buffer's capacity going in and the path length coming out, so it is reset for
        // each process.
        DWORD length = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
            std::wstring found(path.data(), length);
            if (id == foregroundId) snapshot.foreground = found;
            snapshot.paths.push_back(std::move(found));
        }
        CloseHandle(process);
    }
    return snapshot;
}

}  // namespace vell::win32
