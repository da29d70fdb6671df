#include "platform/audio_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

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

TEST(PrivateTempFolder, AFolderOpenedToOthersIsNotUsed) {
    const QString folder = privateTempFolder();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString next = privateTempFolder();
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ASSERT_FALSE(next.isEmpty());
    EXPECT_NE(next, folder);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(next).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    QDir().rmdir(next);
}

}  // namespace
