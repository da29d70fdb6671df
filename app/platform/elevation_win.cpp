/*
 * Answers questions about administrator rights through win32 helpers and starts the elevated
 * relaunch. A relaunch does not end this process: the caller does that separately with
 * exitProcess().
 */
#include "platform/elevation.h"

#include "platform/win32/command_line.h"
#include "platform/win32/elevation.h"

#include <QCoreApplication>

namespace vell {

namespace {

class WindowsElevation final : public ElevationPlatform {
public:
    bool isRunningAsAdmin() override { return win32::isUserAnAdmin(); }
    bool isForegroundElevated() override { return win32::isForegroundElevated(); }
    std::optional<QString> startElevatedRelaunch() override {
        const std::wstring executable = win32::currentExecutablePath();
        // Without the executable's path there is nothing to relaunch, so no helper process is
        // started.
        if (executable.empty()) return failed();
        if (!win32::startHidden(win32::relaunchArguments(executable))) return failed();
        return std::nullopt;
    }
    // This only tells the event loop to leave with the code; statements after the call still run.
    void exitProcess(int code) override { QCoreApplication::exit(code); }

private:
    static QString failed() { return QStringLiteral("اجرای دوباره با دسترسی مدیر شروع نشد؛ دوباره امتحان کن"); }
};

}  // namespace

ElevationPlatform& ElevationPlatform::system() {
    static WindowsElevation elevation;
    return elevation;
}

}  // namespace vell
