/*
 * Runs appMain inside the test process with its own instance key, preferences file and window
 * hook, and checks the exit code of two paths that return early. The layout direction, default
 * locale and launch options are process-wide, so each case saves them first and restores them
 * afterwards for the tests that follow.
 */
#include "main.h"

#include "core/launch_options.h"
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

using namespace vell;

namespace {

// The entry point's early ends: neither builds the client nor enters the event loop. A loop
// entered by mistake is ended by the guard timer with its own code.
TEST(AppMain, EndsBeforeTheEventLoopWhenTheWindowIsRefusedOrAnotherCopyRuns) {
    constexpr int loopEntered = 99;
    struct Case {
        const char* name;
        bool anotherCopy;
        int code;
        bool windowAsked;
    };
    const Case cases[] = {
        {"the system refuses the window", false, 1, true},
        {"another copy holds the lock", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Qt::LayoutDirection direction = QApplication::layoutDirection();
        const QLocale locale;
        const LaunchOptions options = launchOptions();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A fresh key keeps the lock apart from other runs, while running and appMain share it and
        // so compete for it.
        const QString key = QStringLiteral("vell-test-") + QUuid::createUuid().toString(QUuid::Id128);
        // Constructing this takes no lock; only ensureSingleInstance does, so the first case
        // leaves the key free.
        SingleInstance running(key);
        if (c.anotherCopy) ASSERT_TRUE(running.ensureSingleInstance());
        bool windowAsked = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(loopEntered); });
        // A zero timeout fires as soon as a loop processes timers, and a fired single-shot timer
        // is no longer active.
        guard.start(0);
        const AppStart start{.instanceKey = key,
                             .preferencesFile = dir.filePath(QStringLiteral("preferences.ini")),
                             .createWindow = [&](QWidget&) {
                                 windowAsked = true;
                                 return false;
                             }};
        EXPECT_EQ(appMain({QStringLiteral("--minimized")}, start), c.code);
        EXPECT_EQ(windowAsked, c.windowAsked);
        EXPECT_TRUE(guard.isActive()) << "the event loop ran";
        QApplication::setLayoutDirection(direction);
        QLocale::setDefault(locale);
        setLaunchOptions(options);
    }
}

}  // namespace
