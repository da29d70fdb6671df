#include "idle_audio_device.h"

#include <api/make_ref_counted.h>

#include <gtest/gtest.h>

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
