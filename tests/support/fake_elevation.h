/*
 * Scripts an elevated relaunch without starting or ending a process, with the answers set by the
 * test.
 */
#pragma once

#include "platform/elevation.h"

#include <QStringList>

namespace vell::test {

// Records the relaunch steps in order ("start", "exit 0"); can refuse to start.
class FakeElevation final : public ElevationPlatform {
public:
    bool isRunningAsAdmin() override { return admin; }
    bool isForegroundElevated() override {
        ++foregroundChecks;
        return foregroundElevated;
    }
    std::optional<QString> startElevatedRelaunch() override {
        steps << QStringLiteral("start");
        return startError;
    }
    // Returns to its caller, unlike a real exit, so code after the call still runs in a test.
    void exitProcess(int code) override { steps << QStringLiteral("exit %1").arg(code); }

    bool admin = false;
    bool foregroundElevated = false;
    int foregroundChecks = 0;
    std::optional<QString> startError;
    QStringList steps;
};

}  // namespace vell::test
