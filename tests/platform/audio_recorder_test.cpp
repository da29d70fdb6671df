#include "platform/audio_recorder.h"
#include "platform/temp_folder.h"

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
