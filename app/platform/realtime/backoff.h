#pragma once

#include "base/clock.h"

#include <functional>

namespace vell::realtime {

// Exponential back-off with randomisation, as the reference client computes it: the n-th
// delay is base * 2^n, moved up or down by up to `jitter` of itself, and never above `max`.
class Backoff {
public:
    // `random` gives numbers in [0, 1); tests pass a fixed one.
    Backoff(Millis base, Millis max, double jitter, std::function<double()> random = {});

    Millis next();
    void reset() { _attempts = 0; }
    int attempts() const { return _attempts; }

private:
    Millis _base;
    Millis _max;
    double _jitter;
    std::function<double()> _random;
    int _attempts = 0;
};

}  // namespace vell::realtime
