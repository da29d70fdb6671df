#include "platform/platform_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vell {
namespace {

TEST(PlatformRegistry, TheProgramsRegistrationsKeepTheirOrder) {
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
    const QStringList failed = registry.installAll([&](const QString& line) { lines << line; });
    EXPECT_EQ(ran, (QStringList{"device information", "file selection", "folders", "preferences", "URL launching"}));
    EXPECT_EQ(failed, (QStringList{"device information", "folders"}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("device information")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("no version")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("folders")));
}

}  // namespace
}  // namespace vell
