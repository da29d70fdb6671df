#include "platform/process_lister.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vell {

namespace {

std::optional<QString> exePath(long pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof(buffer));
    if (length <= 0 || length >= ssize_t(sizeof(buffer))) return std::nullopt;
    return QString::fromLocal8Bit(buffer, length);
}

// Process ids in ascending order, like the system's own listing.
std::vector<long> processIds() {
    std::vector<long> ids;
    DIR* proc = opendir("/proc");
    if (!proc) return ids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (id > 0 && end && *end == '\0') ids.push_back(id);
    }
    closedir(proc);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Xlib reports errors through one process-wide handler whose default ends the process; a
// window that closes between two requests must not do that. Errors on our own short-lived
// connections are ignored, all others go to the handler that was there before.
thread_local Display* ownDisplay = nullptr;
XErrorHandler previousHandler = nullptr;

int onXError(Display* display, XErrorEvent* error) {
    if (display == ownDisplay) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

std::optional<unsigned long> windowProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count,
                                          &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && count == 1 && format == 32 && actualType == type) {
        value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return value;
}

// The process of the active window under an X11 window manager that publishes it.
std::optional<long> activeWindowProcess() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    static std::once_flag installed;
    std::call_once(installed, [] { previousHandler = XSetErrorHandler(onXError); });
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    ownDisplay = display;
    std::optional<long> pid;
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", True);
    if (active != None && wmPid != None) {
        if (const auto window = windowProperty(display, DefaultRootWindow(display), active, XA_WINDOW);
            window && *window != 0) {
            if (const auto value = windowProperty(display, Window(*window), wmPid, XA_CARDINAL)) pid = long(*value);
        }
    }
    XCloseDisplay(display);
    ownDisplay = nullptr;
    return pid;
}

class ProcLister final : public ProcessLister {
public:
    ProcessScan list() override {
        ProcessScan scan;
        const auto foreground = activeWindowProcess();
        // Entries of other users' processes cannot be read and are skipped.
        for (long id : processIds()) {
            const auto path = exePath(id);
            if (!path) continue;
            if (foreground && *foreground == id) scan.foreground = *path;
            scan.paths << *path;
        }
        return scan;
    }
};

}  // namespace

std::unique_ptr<ProcessLister> createProcessLister() { return std::make_unique<ProcLister>(); }

}  // namespace vell
