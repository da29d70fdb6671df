#pragma once

// Audio in and out of the engine as plain PCM: 16-bit mono samples at 48 kHz in blocks of
// 10 ms, called on the engine's audio thread (never the Qt loop). Tests give a tone source and
// an analysing sink; the program's engine uses the system's devices.

#include <cstddef>
#include <cstdint>

namespace vell::media {

inline constexpr int kPcmRate = 48000;
inline constexpr std::size_t kPcmBlock = kPcmRate / 100;

class PcmSource {
public:
    virtual ~PcmSource() = default;
    // Fills `count` samples (one 10 ms block).
    virtual void read(int16_t* samples, std::size_t count) = 0;
};

class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Takes one 10 ms block of what the call plays out (every remote participant mixed).
    virtual void write(const int16_t* samples, std::size_t count) = 0;
};

}  // namespace vell::media
