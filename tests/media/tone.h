#pragma once

// Test audio for the media tests: a sine source for the engine's capture side, a recorder for
// its playout side, and the analysis both sides of a call use (tests/media/peer/tone.mjs).

#include "pcm.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace vell::test {

class ToneSource : public media::PcmSource {
public:
    explicit ToneSource(int frequency) : _frequency(frequency) {}
    void setFrequency(int frequency) { _frequency = frequency; }
    int frequency() const { return _frequency; }
    void read(int16_t* samples, std::size_t count) override {
        const int f = _frequency;
        const double step = 2 * std::numbers::pi * f / media::kPcmRate;
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = f > 0 ? int16_t(std::lround(std::sin(_phase) * 12000)) : 0;
            _phase = std::fmod(_phase + step, 2 * std::numbers::pi);
        }
    }

private:
    std::atomic<int> _frequency;
    double _phase = 0;
};

class Recorder : public media::PcmSink {
public:
    void write(const int16_t* samples, std::size_t count) override {
        std::lock_guard lock(_mutex);
        _samples.insert(_samples.end(), samples, samples + count);
        if (_samples.size() > std::size_t(media::kPcmRate) * 4) _samples.erase(_samples.begin(), _samples.end() - media::kPcmRate * 2);
        _lastWrite = std::chrono::steady_clock::now();
    }
    // Whether a block came within the last `span`: whether playout runs.
    bool playedWithin(std::chrono::milliseconds span) {
        std::lock_guard lock(_mutex);
        return std::chrono::steady_clock::now() - _lastWrite < span;
    }
    // What the speakers played over the last `count` samples of time, scaled to -1..1. The
    // engine stops playout once it receives nothing, so the time since the last block counts
    // as silence.
    std::vector<double> last(std::size_t count) {
        std::lock_guard lock(_mutex);
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _lastWrite);
        // Blocks come every 10 ms; a gap beyond a few of them is no playout.
        const std::size_t silent = idle > std::chrono::milliseconds(50) ? std::min<std::size_t>(count, idle.count() * (media::kPcmRate / 1000)) : 0;
        const std::size_t played = std::min(count - silent, _samples.size());
        std::vector<double> out;
        for (auto it = _samples.end() - played; it != _samples.end(); ++it) out.push_back(*it / 32768.0);
        out.resize(played + silent, 0.0);
        return out;
    }

private:
    std::mutex _mutex;
    std::vector<int16_t> _samples;
    std::chrono::steady_clock::time_point _lastWrite;
};

inline double rms(const std::vector<double>& samples) {
    double sum = 0;
    for (double s : samples) sum += s * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// The frequency from 100 to 2000 Hz, in 10 Hz steps, with the most energy; 0 for silence.
inline int dominantFrequency(const std::vector<double>& samples, int rate = media::kPcmRate) {
    if (samples.size() < std::size_t(rate / 20) || rms(samples) < 1e-3) return 0;
    int best = 0;
    double bestPower = 0;
    for (int f = 100; f <= 2000; f += 10) {
        const double c = 2 * std::cos(2 * std::numbers::pi * f / rate);
        double s1 = 0, s2 = 0;
        for (double x : samples) {
            const double s0 = x + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

}  // namespace vell::test
