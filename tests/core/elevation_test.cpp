/*
 * Runs the elevation checks and the relaunch against a fake platform whose flags set the answers
 * and whose step list records what happened in order. The relaunch must start the new process,
 * await the caller's hook, and only then exit with 0. A start error comes back as the result
 * instead, with neither hook nor exit.
 */
#include "core/elevation.h"

#include "base/tasks.h"

#include "support/fake_elevation.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vell {
namespace {

using test::runTask;

TEST(ElevationTest, ForegroundCountsOnlyWhileNotElevatedItself) {
    test::FakeElevation platform;
    platform.foregroundElevated = true;
    EXPECT_TRUE(isForegroundElevated(platform));
    platform.admin = true;
    EXPECT_TRUE(isRunningAsAdmin(platform));
    EXPECT_FALSE(isForegroundElevated(platform));
    // Still 1 after two queries: the second was settled by the admin flag, without looking at the
    // foreground again.
    EXPECT_EQ(platform.foregroundChecks, 1);
}

TEST(ElevationTest, RelaunchExitsOnlyAfterTheRestore) {
    test::FakeElevation platform;
    Completion<void> restoreDone;
    BeforeExitHook restore = [&]() -> QCoro::Task<void> {
        platform.steps << QStringLiteral("restore begins");
        co_await restoreDone;
        platform.steps << QStringLiteral("restored");
    };
    auto relaunch = relaunchAsAdmin(restore, platform);
    test::drainEvents();
    EXPECT_EQ(platform.steps, (QStringList{"start", "restore begins"}));
    restoreDone.setValue();
    EXPECT_EQ(runTask(std::move(relaunch)), std::nullopt);
    EXPECT_EQ(platform.steps, (QStringList{"start", "restore begins", "restored", "exit 0"}));

    // A restore that fails still lets the process end.
    platform.steps.clear();
    BeforeExitHook failing = []() -> QCoro::Task<void> {
        throw std::runtime_error("registry");
        // Makes the lambda a coroutine, so the throw surfaces when the task is awaited, not when
        // the hook is called.
        co_return;
    };
    EXPECT_EQ(runTask(relaunchAsAdmin(failing, platform)), std::nullopt);
    EXPECT_EQ(platform.steps, (QStringList{"start", "exit 0"}));
}

TEST(ElevationTest, RelaunchThatCannotStartKeepsRunning) {
    test::FakeElevation platform;
    platform.startError = QStringLiteral("اجرای دوباره با دسترسی مدیر شروع نشد؛ دوباره امتحان کن");
    bool restored = false;
    BeforeExitHook restore = [&]() -> QCoro::Task<void> {
        restored = true;
        co_return;
    };
    EXPECT_EQ(runTask(relaunchAsAdmin(restore, platform)), platform.startError);
    EXPECT_FALSE(restored);
    EXPECT_EQ(platform.steps, QStringList{"start"});
}

}  // namespace
}  // namespace vell
