#include "idle_audio_device.h"

#include <api/make_ref_counted.h>
#include <rtc_base/logging.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace vell::media;

namespace {

// Stands for the test device: counts the modules alive and remembers what it was told.
struct Counts {
    int alive = 0;
    int made = 0;
    webrtc::AudioTransport* transport = nullptr;
};

class FakeModule : public webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule> {
public:
    explicit FakeModule(Counts& counts) : _counts(counts) { ++_counts.alive; ++_counts.made; }
    ~FakeModule() override { --_counts.alive; }
    int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override {
        _counts.transport = transport;
        return 0;
    }
    int32_t StartPlayout() override { _playing = true; return 0; }
    int32_t StopPlayout() override { _playing = false; return 0; }
    bool Playing() const override { return _playing; }
    int32_t StartRecording() override { _recording = true; return 0; }
    int32_t StopRecording() override { _recording = false; return 0; }
    bool Recording() const override { return _recording; }

private:
    Counts& _counts;
    bool _playing = false;
    bool _recording = false;
};

class NoTransport : public webrtc::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void*, size_t, size_t, size_t, uint32_t, uint32_t, int32_t, uint32_t, bool,
                                    uint32_t&) override { return 0; }
    int32_t NeedMorePlayData(size_t, size_t, size_t, uint32_t, void*, size_t&, int64_t*, int64_t*) override { return 0; }
    void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}
};

}  // namespace

TEST(IdleAudioDevice, RunsItsModuleOnlyWhilePlayoutOrRecordingRuns) {
    Counts counts;
    NoTransport transport;
    auto device = rtc::make_ref_counted<IdleAudioDevice>(
        [&counts] { return rtc::scoped_refptr<webrtc::AudioDeviceModule>(rtc::make_ref_counted<FakeModule>(counts)); });

    // The voice engine's own start: no module yet, so nothing wakes while no call runs.
    device->Init();
    device->RegisterAudioCallback(&transport);
    device->InitSpeaker();
    device->InitMicrophone();
    EXPECT_EQ(counts.made, 0);
    EXPECT_FALSE(device->Playing());
    EXPECT_FALSE(device->PlayoutIsInitialized());

    // A call: playout, then recording, share one module that has the engine's callback.
    device->InitPlayout();
    device->StartPlayout();
    device->InitRecording();
    device->StartRecording();
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(counts.transport, &transport);
    EXPECT_TRUE(device->Playing());
    EXPECT_TRUE(device->Recording());

    // Playout stopping alone keeps the module for the microphone; the last stop drops it.
    device->StopPlayout();
    EXPECT_EQ(counts.alive, 1);
    EXPECT_TRUE(device->Recording());
    device->StopRecording();
    EXPECT_EQ(counts.alive, 0);
    EXPECT_FALSE(device->active());

    // The next call gets a new module, again with the callback.
    counts.transport = nullptr;
    device->StartPlayout();
    EXPECT_EQ(counts.made, 2);
    EXPECT_EQ(counts.transport, &transport);
    device->Terminate();
    EXPECT_EQ(counts.alive, 0);
}

TEST(IdleAudioDevice, TellsWhenARunningPlayoutStops) {
    Counts counts;
    int stops = 0;
    auto device = rtc::make_ref_counted<IdleAudioDevice>(
        [&counts] { return rtc::scoped_refptr<webrtc::AudioDeviceModule>(rtc::make_ref_counted<FakeModule>(counts)); },
        [&stops] { ++stops; });

    device->StopPlayout();  // nothing ran
    EXPECT_EQ(stops, 0);
    device->StartRecording();
    device->StopPlayout();  // the microphone's module, but no playout
    device->StopRecording();
    EXPECT_EQ(stops, 0);

    device->StartPlayout();
    device->StartRecording();
    device->StopPlayout();
    EXPECT_EQ(stops, 1) << "playout stopped while the microphone runs on";
    device->StopPlayout();
    EXPECT_EQ(stops, 1) << "a second stop stops nothing";
    device->StartPlayout();
    device->StopRecording();
    device->StopPlayout();
    EXPECT_EQ(stops, 2) << "the last stop, which drops the module";
}

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;

// Echo cancellation alone, as the voice engine configures it.
rtc::scoped_refptr<webrtc::AudioProcessing> echoCanceller() {
    rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
    auto processing = webrtc::AudioProcessingBuilder().Create();
    webrtc::AudioProcessing::Config config;
    config.echo_canceller.enabled = true;
    processing->ApplyConfig(config);
    return processing;
}

// A far end of noise (what plays), and a near end that hears it 10 ms late, halved, over a tone.
struct Call {
    uint32_t seed = 1;
    std::vector<int16_t> played;
    int16_t noise() {
        seed = seed * 1664525 + 1013904223;
        return int16_t(int(seed >> 20) - 2048) * 4;
    }
    std::vector<int16_t> farBlock() {
        std::vector<int16_t> block(kBlock);
        for (auto& s : block) s = noise();
        played.insert(played.end(), block.begin(), block.end());
        return block;
    }
    // The microphone's block `index`, with the echo of what played when `withEcho`.
    std::vector<int16_t> nearBlock(int index, bool withEcho) const {
        std::vector<int16_t> block(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            const long at = long(index) * kBlock + i;
            double sample = 3000 * std::sin(2 * std::numbers::pi * 300 * at / kRate);
            if (withEcho && at >= kBlock && std::size_t(at - kBlock) < played.size()) sample += played[at - kBlock] / 2;
            block[i] = int16_t(sample);
        }
        return block;
    }
};

std::vector<int16_t> capture(webrtc::AudioProcessing& processing, std::vector<int16_t> block) {
    const webrtc::StreamConfig config(kRate, 1);
    std::vector<int16_t> out(kBlock);
    processing.ProcessStream(block.data(), config, config, out.data());
    return out;
}

}  // namespace

// After playout, a restarted canceller treats the microphone as one that never heard any: the
// same output, block for block, as a canceller that never did.
TEST(RestartEchoCanceller, LeavesTheCancellerAsOneThatNeverHeardPlayout) {
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restarted" : "left running");
        auto heard = echoCanceller();
        auto never = echoCanceller();
        Call call;
        const webrtc::StreamConfig config(kRate, 1);
        int index = 0;
        for (; index < 300; ++index) {  // three seconds of a call, the far end heard
            std::vector<int16_t> far = call.farBlock();
            std::vector<int16_t> out(kBlock);
            heard->ProcessReverseStream(far.data(), config, config, out.data());
            capture(*heard, call.nearBlock(index, true));
            capture(*never, call.nearBlock(index, true));
        }
        if (restart) restartEchoCanceller(*heard);
        int maxDifference = 0;
        for (const int end = index + 200; index < end; ++index) {  // nothing plays any more
            const auto a = capture(*heard, call.nearBlock(index, false));
            const auto b = capture(*never, call.nearBlock(index, false));
            // The filters before the canceller start afresh with it: a sample may round apart.
            for (int i = 0; index >= end - 100 && i < kBlock; ++i) maxDifference = std::max(maxDifference, std::abs(a[i] - b[i]));
        }
        if (restart) EXPECT_LE(maxDifference, 2);
        else EXPECT_GT(maxDifference, 100) << "the fixture shows no difference a restart could make";
    }
}

TEST(RestartEchoCanceller, LeavesEchoCancellationOffWhenItWasOff) {
    auto processing = webrtc::AudioProcessingBuilder().Create();
    restartEchoCanceller(*processing);
    EXPECT_FALSE(processing->GetConfig().echo_canceller.enabled);
    processing = echoCanceller();
    restartEchoCanceller(*processing);
    EXPECT_TRUE(processing->GetConfig().echo_canceller.enabled);
}
