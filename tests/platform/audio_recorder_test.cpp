#include "platform/audio_recorder.h"

#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vell;

namespace {

TEST(WavHeader, DescribesSixteenBitPcm) {
    const QByteArray h = wavHeader(16000, 1, 32000);
    ASSERT_EQ(h.size(), 44);
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(h.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(h.constData() + at); };
    EXPECT_EQ(h.left(4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 32000u);
    EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1) << "PCM";
    EXPECT_EQ(u16(22), 1) << "mono";
    EXPECT_EQ(u32(24), 16000u);
    EXPECT_EQ(u32(28), 32000u) << "bytes per second";
    EXPECT_EQ(u16(32), 2) << "block align";
    EXPECT_EQ(u16(34), 16) << "bits per sample";
    EXPECT_EQ(h.mid(36, 4), "data");
    EXPECT_EQ(u32(40), 32000u);
}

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
        if (QFileInfo(usual).isSymLink()) QFile::remove(usual);
        else QDir().rmdir(usual);
    }
    if (previous.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", previous);
}

TEST(SystemAudioRecorder, NeverWritesThroughAnExistingFileOrLink) {
    const QString folder = privateTempFolder();
    const QString victim = QDir(folder).filePath(QStringLiteral("victim-%1.txt").arg(::getpid()));
    const QString planted = QDir(folder).filePath(QStringLiteral("vell_voice_planted-%1.wav").arg(::getpid()));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ASSERT_TRUE(QFile::link(victim, planted));
    auto recorder = makeSystemAudioRecorder();
    bool started = true;
    try {
        test::runTask(recorder->start(RecordConfig{}, planted));
    } catch (const std::exception&) {
        started = false;
    }
    EXPECT_FALSE(started);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    QFile::remove(planted);
    QFile::remove(victim);
}

TEST(SystemAudioRecorder, RecordsAWavFileOrFailsWithoutLeavingOne) {
    const QString path = QDir(privateTempFolder()).filePath(QStringLiteral("vell_voice_test-%1.wav").arg(::getpid()));
    QFile::remove(path);
    auto recorder = makeSystemAudioRecorder();
    try {
        test::runTask(recorder->start(RecordConfig{}, path));
    } catch (const std::exception&) {
        // No microphone here: nothing is left behind.
        EXPECT_FALSE(QFile::exists(path));
        recorder->dispose();
        return;
    }
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    const auto finished = test::runTask(recorder->stop());
    ASSERT_EQ(finished, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 44);
    EXPECT_EQ(bytes.left(44), wavHeader(16000, 1, quint32(bytes.size() - 44)));
    recorder->dispose();
    QFile::remove(path);
}

}  // namespace
