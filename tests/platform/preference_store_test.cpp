/*
 * Tests the preference store on real files in temporary folders. The first test writes typed
 * values through one store and reads them through a second one on the same path, so they must have
 * passed through the file. The second test uses the default constructor, whose location follows
 * XDG_CONFIG_HOME and the names set on QCoreApplication, and then checks the permission bits on
 * disk. Those settings belong to the whole process and must be in place before the store is
 * constructed.
 */
#include "platform/preference_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace vell {
namespace {

TEST(SettingsPreferenceStore, TypedGettersSurviveAReloadAndFallBackOnWrongTypes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    {
        SettingsPreferenceStore store(path);
        store.setString(QStringLiteral("vell.name"), QStringLiteral(u"علی"));
        store.setBool(QStringLiteral("vell.flag"), true);
        store.setInt(QStringLiteral("vell.count"), 5);
        store.setDouble(QStringLiteral("vell.scale"), 1.25);
        store.setString(QStringLiteral("vell.notNumber"), QStringLiteral("abc"));
    }
    SettingsPreferenceStore store(path);
    EXPECT_EQ(store.getString(QStringLiteral("vell.name")), QStringLiteral(u"علی"));
    EXPECT_TRUE(store.getBool(QStringLiteral("vell.flag"), false));
    EXPECT_EQ(store.getInt(QStringLiteral("vell.count"), 0), 5);
    EXPECT_DOUBLE_EQ(store.getDouble(QStringLiteral("vell.scale"), 0), 1.25);
    // The stored text "abc" is no number, so the caller's fallback 9 comes back, just as the
    // missing key below gives its -1.
    EXPECT_EQ(store.getInt(QStringLiteral("vell.notNumber"), 9), 9);
    EXPECT_FALSE(store.getBool(QStringLiteral("vell.notNumber"), false));
    EXPECT_EQ(store.getInt(QStringLiteral("vell.absent"), -1), -1);
    store.remove(QStringLiteral("vell.count"));
    EXPECT_FALSE(store.contains(QStringLiteral("vell.count")));
}

// Gives the permission bits of the path itself, since lstat does not follow a link. A failed lstat
// gives 01000, a value outside the 0777 mask, so a missing file can't pass for one with the
// expected mode.
unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 01000;
    return info.st_mode & 0777;
}

// The file holds the sealed tokens and the device id: only its user may read it, whether the
// program makes it or finds it made by an earlier version with the usual 0644 and 0755.
TEST(SettingsPreferenceStore, TheFileAndTheProgramsFoldersAreTheUsersAlone) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "made before" : "new");
        QTemporaryDir config;
        const QString organisation = config.filePath(QStringLiteral("Corvantine"));
        const QString folder = organisation + QStringLiteral("/Vell");
        const QString file = folder + QStringLiteral("/preferences.ini");
        if (existing) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // The key kept in group vell is read back below as vell/kept, which proves that the
            // store loads an existing file instead of starting afresh.
            old.write("[vell]\nkept=yes\n");
            old.close();
            const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
            ASSERT_TRUE(QFile::setPermissions(file, open));
            // The file's bits are 0644; the three execute bits added here make 0755 for the
            // folders.
            for (const QString& f : {organisation, folder}) {
                ASSERT_TRUE(QFile::setPermissions(f, open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
            }
        }
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QString oldOrganisation = QCoreApplication::organizationName();
        const QString oldApplication = QCoreApplication::applicationName();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QCoreApplication::setOrganizationName(QStringLiteral("Corvantine"));
        QCoreApplication::setApplicationName(QStringLiteral("Vell"));
        {
            // The store is destroyed at the end of this block, before the names change back and
            // before the modes are read.
            SettingsPreferenceStore store;
            store.setString(QStringLiteral("vell.deviceId"), QStringLiteral("d-1"));
            if (existing) EXPECT_EQ(store.getString(QStringLiteral("vell/kept")), QStringLiteral("yes"));
        }
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QCoreApplication::setOrganizationName(oldOrganisation);
        QCoreApplication::setApplicationName(oldApplication);

        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(organisation), 0700u);
        // Opening the file again by its explicit path must find the value and leave the mode at
        // 0600, which the next line checks.
        EXPECT_EQ(SettingsPreferenceStore(file).getString(QStringLiteral("vell.deviceId")), QStringLiteral("d-1"));
        EXPECT_EQ(modeOf(file), 0600u);
    }
}

}  // namespace
}  // namespace vell
