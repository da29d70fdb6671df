#include "core/elevation.h"

#include <QDebug>

namespace vell {

bool isRunningAsAdmin(ElevationPlatform& platform) { return platform.isRunningAsAdmin(); }

bool isForegroundElevated(ElevationPlatform& platform) {
    if (platform.isRunningAsAdmin()) return false;
    return platform.isForegroundElevated();
}

QCoro::Task<std::optional<QString>> relaunchAsAdmin(BeforeExitHook beforeExit, ElevationPlatform& platform) {
    // Started first, so a failure leaves everything as it was; the helper's 2 s wait leaves
    // time for the restore before the new instance looks for this one.
    if (auto error = platform.startElevatedRelaunch()) co_return QString(*error);
    if (beforeExit) {
        try {
            co_await beforeExit();
        } catch (const std::exception& error) {
            qWarning("restore before relaunch failed: %s", error.what());
        } catch (...) {
            qWarning("restore before relaunch failed");
        }
    }
    platform.exitProcess(0);
    co_return std::nullopt;
}

}  // namespace vell
