/*
 * Tests the registry that installs the platform facilities one after another. An entry pairs a
 * name with a function; installAll runs the functions in the order they were added, passes a line
 * to the callback when one throws, and returns the names that failed. A PlatformRegistry::Absent
 * exception gives a line but no failed name, which separates missing hardware from a broken
 * registration. Two tests build small registries of their own and two use the one platformRegistry
 * builds for the program.
 */
#include "platform/platform_registry.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vell {
namespace {

TEST(PlatformRegistry, TheProgramsRegistrationsKeepTheirOrder) {
    // The whole list is compared, so a facility added, renamed or moved in platformRegistry has to
    // change here at the same position.
    const QStringList expected{"audio playback", "network state", "file dialog",  "media engine",
                               "audio recording", "displays",    "tray",         "URL opening",
                               "window manager", "device information", "folders", "preferences"};
    EXPECT_EQ(platformRegistry([] {}).names(), expected);
}

TEST(PlatformRegistry, AFailingRegistrationLogsOneLineAndTheOthersStillRun) {
    PlatformRegistry registry;
    QStringList ran;
    registry.add(QStringLiteral("device information"), [&] {
        ran << "device information";
        throw std::runtime_error("no version");
    });
    registry.add(QStringLiteral("file selection"), [&] { ran << "file selection"; });
    registry.add(QStringLiteral("folders"), [&] {
        ran << "folders";
        throw 42;  // not even an exception type
    });
    registry.add(QStringLiteral("preferences"), [&] { ran << "preferences"; });
    registry.add(QStringLiteral("URL launching"), [&] { ran << "URL launching"; });

    QStringList lines;
    // Five functions run and two throw, which gives two names and two lines in that same order.
    // The runtime_error's line must carry its text; the thrown int has none, so just the name is
    // looked for.
    const QStringList failed = registry.installAll([&](const QString& line) { lines << line; });
    EXPECT_EQ(ran, (QStringList{"device information", "file selection", "folders", "preferences", "URL launching"}));
    EXPECT_EQ(failed, (QStringList{"device information", "folders"}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("device information")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("no version")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("folders")));
}

TEST(PlatformRegistry, AFacilityThisMachineLacksIsSaidSoAndIsNoFailure) {
    PlatformRegistry registry;
    bool after = false;
    registry.add(QStringLiteral("audio playback"), [] { throw PlatformRegistry::Absent("no audio output device was found"); });
    registry.add(QStringLiteral("displays"), [&] { after = true; });
    QStringList lines;
    EXPECT_TRUE(registry.installAll([&](const QString& line) { lines << line; }).isEmpty());
    // The line is built as "platform: ", the entry's name, ": " and the exception's text.
    EXPECT_EQ(lines, QStringList{"platform: audio playback: no audio output device was found"});
    EXPECT_TRUE(after);
}

// On a machine without sound hardware (as the test machines are) the program's own registry
// names the missing devices and reports no failed audio registration.
TEST(PlatformRegistry, WithoutAudioDevicesTheProgramSaysNoneWasFound) {
    // One device of either kind is enough to skip, because both "not found" lines are expected
    // below.
    if (!QMediaDevices::audioOutputs().isEmpty() || !QMediaDevices::audioInputs().isEmpty()) {
        GTEST_SKIP() << "this machine has an audio device";
    }
    QStringList lines;
    // The list is searched and not compared whole, since the other registrations may add lines or
    // fail on this machine.
    const QStringList failed = platformRegistry([] {}).installAll([&](const QString& line) { lines << line; });
    EXPECT_FALSE(failed.contains(QStringLiteral("audio playback")));
    EXPECT_FALSE(failed.contains(QStringLiteral("audio recording")));
    EXPECT_TRUE(lines.contains(QStringLiteral("platform: audio playback: no audio output device was found"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("platform: audio recording: no audio input device was found")));
    for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("audio playback failed"))) << line.toStdString();
}

}  // namespace
}  // namespace vell
