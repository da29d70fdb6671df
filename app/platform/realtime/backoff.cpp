/*
 * Works out the wait before each retry from an attempt count that `next()` advances and `reset()`
 * clears.
 */
#include "platform/realtime/backoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace vell::realtime {

Backoff::Backoff(Millis base, Millis max, double jitter, std::function<double()> random)
    : _base(base), _max(max), _jitter(jitter), _random(std::move(random)) {
    if (!_random) _random = [] { return QRandomGenerator::global()->generateDouble(); };
}

Millis Backoff::next() {
    // Past a few dozen doublings the delay is pinned at the maximum anyway.
    const int exponent = std::min(_attempts, 40);
    if (_attempts < 1000) ++_attempts;
    double ms = static_cast<double>(_base.count()) * std::pow(2.0, exponent);
    if (_jitter > 0) {
        const double rand = std::clamp(_random(), 0.0, 0.999999);
        // With ms 1000 and jitter 0.5, a rand of 0.25 gives 125 and its even digit 2 subtracts it:
        // 875. A rand of 0.75 gives 375 and its odd digit 7 adds it: 1375.
        const double deviation = std::floor(rand * _jitter * ms);
        ms = (static_cast<int>(std::floor(rand * 10)) & 1) == 0 ? ms - deviation : ms + deviation;
    }
    // Clamped after the jitter, so an upward deviation cannot pass the maximum.
    ms = std::clamp(ms, 0.0, static_cast<double>(_max.count()));
    return Millis(static_cast<qint64>(ms));
}

}  // namespace vell::realtime
