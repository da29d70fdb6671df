#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vell {

// What one process listing found: plain values, so it can cross from a worker thread.
struct ProcessScan {
    QStringList paths;                   // executable paths, in the system's order
    std::optional<QString> foreground;   // the foreground window's process, when known
};

// Lists the running processes. `list` blocks and is called on a worker thread; it touches no
// shared state.
class ProcessLister {
public:
    virtual ~ProcessLister() = default;
    virtual ProcessScan list() = 0;
};

// Windows: the process enumeration and the foreground window. Linux: /proc, and under X11
// the active window's process.
std::unique_ptr<ProcessLister> createProcessLister();

}  // namespace vell
