/*
 * Checks recordings at three levels: the header bytes alone, the system recorder writing to a real
 * folder, and a recorder fed by a fake input under a manual clock. Real audio may be absent, so
 * the system tests accept a failed start and look at what is left on disk. The fixture drives
 * start(), deliveries and clock steps by hand, then reads the result back through stop(). In both
 * kinds of test a finished file is judged by rebuilding its header from its real length.
 */
#include "platform/audio_recorder.h"
#include "platform/temp_folder.h"

#include "support/fake_audio_input.h"
#include "support/manual_clock.h"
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
using namespace std::chrono_literals;

namespace {

TEST(WavHeader, DescribesSixteenBitPcm) {
    // At 16000 Hz, one channel and two bytes a sample, a second takes 16000 * 1 * 2 = 32000 bytes,
    // so this header describes exactly one second. The size at offset 4 leaves out the first 8
    // bytes of the file: 44 - 8 + 32000 = 32036.
    const QByteArray h = wavHeader(16000, 1, 32000);
    // The readers below go through raw pointers up to byte 43, so a shorter header has to end the
    // test here.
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
        // The scope closes the file, so its text is on disk before the recorder meets the link.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ASSERT_TRUE(QFile::link(victim, planted));
    auto recorder = makeSystemAudioRecorder();
    // Starts as true and is cleared in the catch, so a start() that returns normally fails the
    // test.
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
    // Removing a link deletes the link and not its target, so the target needs a removal of its
    // own.
    QFile::remove(planted);
    QFile::remove(victim);
}

TEST(SystemAudioRecorder, RecordsAWavFileOrFailsWithoutLeavingOne) {
    const QString path = QDir(privateTempFolder()).filePath(QStringLiteral("vell_voice_test-%1.wav").arg(::getpid()));
    // A leftover from an earlier run would make the check after a failed start report a file that
    // start() did not create.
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
    // The condition never holds, so this lets 300 ms pass for the device to deliver.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    const auto finished = test::runTask(recorder->stop());
    ASSERT_EQ(finished, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Below 44 bytes the subtraction in the next check would wrap to a huge unsigned size.
    ASSERT_GE(bytes.size(), 44);
    EXPECT_EQ(bytes.left(44), wavHeader(16000, 1, quint32(bytes.size() - 44)));
    recorder->dispose();
    QFile::remove(path);
}

// What the microphone delivers between checks: 0.1 s of a quiet tone.
QByteArray someSamples() {
    // 16000 samples a second * 2 bytes * 0.1 s = 3200 bytes.
    QByteArray samples(3200, '\0');
    // Sets the low byte of each little-endian sample to an even value from 0 to 62; the high byte
    // stays 0.
    for (int i = 0; i + 1 < samples.size(); i += 2) samples[i] = char(i % 64);
    return samples;
}

class RecorderOverFakeInput : public ::testing::Test {
protected:
    void SetUp() override {
        path = QDir(privateTempFolder()).filePath(QStringLiteral("vell_voice_fake-%1.wav").arg(::getpid()));
        QFile::remove(path);
        QObject::connect(recorder.get(), &AudioRecorder::failed, [this] { ++failures; });
    }
    void TearDown() override {
        recorder->dispose();
        QFile::remove(path);
    }
    // The finished file's samples, after checking its header.
    QByteArray finishedSamples() {
        const auto finished = test::runTask(recorder->stop());
        EXPECT_EQ(finished, path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has one to
        // return.
        EXPECT_EQ(bytes.left(44), wavHeader(16000, 1, quint32(bytes.size() - 44)));
        return bytes.mid(44);
    }

    test::ManualClock clock;
    test::FakeAudioInputs inputs;
    // Declared after the clock and the inputs it is built from, so it is initialised after them
    // and its reference is dropped before they are destroyed.
    std::shared_ptr<AudioRecorder> recorder = makeAudioRecorder(inputs.factory(), clock, 3000ms);
    QString path;
    int failures = 0;
};

TEST_F(RecorderOverFakeInput, AHealthyMicrophoneRecordsUntilStopped) {
    test::runTask(recorder->start(RecordConfig{}, path));
    ASSERT_TRUE(inputs.last && inputs.last->started());
    EXPECT_EQ(inputs.last->lastConfig.sampleRate, 16000);
    // Ten seconds pass in total, well over the 3 s limit, but no gap between deliveries exceeds 1
    // s. The file must then hold 10 * 3200 = 32000 bytes.
    for (int second = 0; second < 10; ++second) {
        inputs.last->deliver(someSamples());
        clock.advance(1s);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(finishedSamples().size(), 10 * someSamples().size());
}

// A microphone that breaks, is unplugged, or just stops delivering ends the recording once;
// the file keeps what came before and stop() still finishes it.
TEST_F(RecorderOverFakeInput, AMicrophoneThatFailsEndsTheRecording) {
    struct Case {
        const char* what;
        std::function<void(test::FakeAudioInput&)> fail;
    };
    const Case cases[] = {
        {"breaks or is unplugged", [](test::FakeAudioInput& input) { input.breakDown(); }},
        {"falls silent",
         [this](test::FakeAudioInput&) {
             // Three seconds after the delivery there is still no failure; it has to come within
             // the next three.
             clock.advance(3s);  // the samples before still count
             EXPECT_EQ(failures, 0);
             clock.advance(3s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failures = 0;
        test::runTask(recorder->start(RecordConfig{}, path));
        QPointer<test::FakeAudioInput> input = inputs.last;
        ASSERT_TRUE(input);
        input->deliver(someSamples());
        c.fail(*input);
        EXPECT_EQ(failures, 1);
        EXPECT_FALSE(input->started()) << "the failed input is stopped";
        EXPECT_EQ(input->stops, 1);
        // Samples and time after the failure must change nothing: the file still holds one
        // delivery of 3200 bytes.
        input->deliver(someSamples());
        clock.advance(10s);
        EXPECT_EQ(failures, 1) << "reported once";
        EXPECT_EQ(finishedSamples().size(), someSamples().size());
        QFile::remove(path);
        test::drainEvents();
    }
}

TEST_F(RecorderOverFakeInput, AnInputThatDoesNotStartLeavesNoFile) {
    inputs.failStart = true;
    EXPECT_THROW(test::runTask(recorder->start(RecordConfig{}, path)), std::runtime_error);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(test::runTask(recorder->stop()), std::nullopt);
    // Goes well past the 3 s limit to show that a failed start leaves no silence check running.
    clock.advance(10s);
    EXPECT_EQ(failures, 0);
}

}  // namespace
