/*
 * Turns one snapshot of the process list, taken by `win32::listProcesses`, from wide strings into
 * the plain Qt values of a `ProcessScan`.
 */
#include "platform/process_lister.h"

#include "platform/win32/process_list.h"

namespace vell {

namespace {

QString toQString(const std::wstring& text) {
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

class WindowsProcessLister final : public ProcessLister {
public:
    ProcessScan list() override {
        const auto snapshot = win32::listProcesses();
        ProcessScan scan;
        for (const auto& path : snapshot.paths) scan.paths << toQString(path);
        // Stays unset when the snapshot has no foreground process, so a caller can tell unknown
        // from an empty path.
        if (snapshot.foreground) scan.foreground = toQString(*snapshot.foreground);
        return scan;
    }
};

}  // namespace

std::unique_ptr<ProcessLister> createProcessLister() { return std::make_unique<WindowsProcessLister>(); }

}  // namespace vell
