#pragma once

#include "platform/elevation.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vell {

// Whether this process runs with administrator rights; false when the test fails.
bool isRunningAsAdmin(ElevationPlatform& platform = ElevationPlatform::system());
// Whether the foreground window belongs to another process this one may not open, which
// is when Windows keeps the hotkey poll from seeing the keyboard.
bool isForegroundElevated(ElevationPlatform& platform = ElevationPlatform::system());

// Awaited before the process exits (the ducking guard's restore); its errors are ignored.
using BeforeExitHook = std::function<QCoro::Task<void>()>;

// Restarts the client with administrator rights: starts the hidden PowerShell, awaits
// `beforeExit` and ends the process with code 0. When PowerShell cannot be started nothing
// else happens and the Persian error text comes back; on success it does not come back.
QCoro::Task<std::optional<QString>> relaunchAsAdmin(BeforeExitHook beforeExit = {},
                                                    ElevationPlatform& platform = ElevationPlatform::system());

}  // namespace vell
