#pragma once

#include <QString>

#include <optional>

namespace vell {

// Administrator rights of this process and of the program in the foreground, and the restart
// with administrator rights. Windows only in substance: on Linux the process counts as admin
// when its effective user is root, the foreground is never elevated and no relaunch is made.
class ElevationPlatform {
public:
    virtual ~ElevationPlatform() = default;

    virtual bool isRunningAsAdmin() = 0;
    virtual bool isForegroundElevated() = 0;
    // Starts the hidden PowerShell that waits 2 s and starts this executable elevated; the
    // error text when it could not be started (nothing was started then).
    virtual std::optional<QString> startElevatedRelaunch() = 0;
    // Ends this process with `code`.
    virtual void exitProcess(int code) = 0;

    static ElevationPlatform& system();
};

}  // namespace vell
