/*
 * Tests the folder of the user's own that privateTempFolder provides below the temporary folder.
 * It has to be a real directory, owned by this user and closed to group and others. The second
 * test points TMPDIR at a base of its own, occupies the usual name with something unsuitable and
 * expects a different folder in the same base.
 */
#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vell;

namespace {

TEST(PrivateTempFolder, OnlyThisUserCanWriteIt) {
    const QString folder = privateTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_EQ(privateTempFolder(), folder) << "one folder per run";
}

TEST(PrivateTempFolder, AFolderOthersCanWriteOrALinkIsNotUsed) {
    // A temporary folder of this test's own, so other tests keep theirs meanwhile.
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(base.path()));
    // Has to equal the name privateTempFolder tries first, for example corvantine-vell-1000 for
    // user id 1000; with another name the cases would obstruct nothing.
    const QString usual = QDir(base.path()).filePath(QStringLiteral("corvantine-vell-%1").arg(::getuid()));
    QTemporaryDir elsewhere;

    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"open to others", [&] { ASSERT_EQ(::mkdir(QFile::encodeName(usual).constData(), 0777), 0); ::chmod(QFile::encodeName(usual).constData(), 0777); }},
        {"a link", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), usual)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const QString chosen = privateTempFolder();
        ASSERT_FALSE(chosen.isEmpty());
        EXPECT_NE(QFileInfo(chosen).absoluteFilePath(), QFileInfo(usual).absoluteFilePath());
        EXPECT_TRUE(chosen.startsWith(base.path()));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(chosen).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 077, 0u);
        QDir(chosen).removeRecursively();
        // Frees the name for the next case; rmdir does not remove a link.
        if (QFileInfo(usual).isSymLink()) QFile::remove(usual);
        else QDir().rmdir(usual);
    }
    if (previous.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", previous);
}

}  // namespace
