#pragma once

// The microphone's level after the audio processing, kept by the processing module itself: the
// meter reads it every 150 ms, and a stats report for one number woke three libwebrtc threads
// and built every object of the connection each time.

#include <modules/audio_processing/include/audio_processing.h>

#include <atomic>
#include <memory>

namespace vell::media {

// The level the processing module leaves, 0 to 1 (peak of full scale).
class CaptureLevel {
public:
    double value() const { return _value.load(std::memory_order_relaxed); }
    void set(double value) { _value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<double> _value = 0.0;
};

// The last step of the capture processing. As libwebrtc's own send-side level: the loudest sample
// over 11 blocks of 10 ms, and the peak carried into the next span at a quarter.
class CaptureLevelMeter : public webrtc::CustomProcessing {
public:
    explicit CaptureLevelMeter(std::shared_ptr<CaptureLevel> level) : _level(std::move(level)) {}
    void Initialize(int sampleRateHz, int channels) override;
    void Process(webrtc::AudioBuffer* audio) override;
    std::string ToString() const override { return "capture level"; }
    void SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting) override {}

    static constexpr int kBlocksPerReading = 11;

private:
    std::shared_ptr<CaptureLevel> _level;
    float _peak = 0;
    int _blocks = 0;
};

}  // namespace vell::media
