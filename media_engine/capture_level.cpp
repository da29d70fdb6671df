/*
 * Tracks the loudest sample of the first channel and publishes it as a level once every
 * kBlocksPerReading blocks.
 */
#include "capture_level.h"

#include <modules/audio_processing/audio_buffer.h>

#include <algorithm>
#include <cmath>

namespace vell::media {

void CaptureLevelMeter::Initialize(int, int) {
    _peak = 0;
    _blocks = 0;
}

void CaptureLevelMeter::Process(webrtc::AudioBuffer* audio) {
    // Samples are floats on the 16-bit scale here.
    if (audio->num_channels() > 0) {
        const float* samples = audio->channels_const()[0];
        for (size_t i = 0; i < audio->num_frames(); ++i) _peak = std::max(_peak, std::abs(samples[i]));
    }
    if (++_blocks < kBlocksPerReading) return;
    _blocks = 0;
    _level->set(std::min(1.0, double(std::min(_peak, 32767.0f)) / 32767.0));
    // A peak of 16000 leaves 4000, so after one silent span the level reads about 0.12.
    _peak /= 4;
}

}  // namespace vell::media
