#include "capture_level.h"

#include <modules/audio_processing/audio_buffer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vell::media;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;

// One 10 ms block: a 600 Hz tone of `amplitude` (0: silence), on the 16-bit scale the module uses.
void fill(webrtc::AudioBuffer& buffer, float amplitude) {
    float* samples = buffer.channels()[0];
    for (int i = 0; i < kBlock; ++i) samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * 600 * i / kRate));
}

struct Fixture {
    std::shared_ptr<CaptureLevel> level = std::make_shared<CaptureLevel>();
    CaptureLevelMeter meter{level};
    webrtc::AudioBuffer buffer{kRate, 1, kRate, 1, kRate, 1};
    // Feeds `blocks` blocks at `amplitude` and returns the level read after them.
    double feed(int blocks, float amplitude) {
        for (int i = 0; i < blocks; ++i) {
            fill(buffer, amplitude);
            meter.Process(&buffer);
        }
        return level->value();
    }
};

TEST(CaptureLevelMeter, ReadsThePeakOfEachSpanAndCarriesAQuarterOfItIntoTheNext) {
    Fixture f;
    f.meter.Initialize(kRate, 1);
    constexpr int span = CaptureLevelMeter::kBlocksPerReading;
    EXPECT_EQ(f.feed(span - 1, 12000), 0.0) << "no reading before a whole span";
    EXPECT_NEAR(f.feed(1, 12000), 12000.0 / 32767, 1e-3);
    // Silence: the next span shows a quarter of the last peak, the one after a sixteenth.
    EXPECT_NEAR(f.feed(span, 0), 3000.0 / 32767, 1e-3);
    EXPECT_NEAR(f.feed(span, 0), 750.0 / 32767, 1e-3);
    // A louder span shows at once.
    EXPECT_NEAR(f.feed(span, 20000), 20000.0 / 32767, 1e-3);
}

TEST(CaptureLevelMeter, SamplesPastFullScaleReadAsOne) {
    Fixture f;
    f.meter.Initialize(kRate, 1);
    EXPECT_EQ(f.feed(CaptureLevelMeter::kBlocksPerReading, 40000), 1.0);
}

}  // namespace
