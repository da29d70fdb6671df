/*
 * Keeps one registry-like number in memory and reports a missing key ahead of a refused write when
 * both are set up.
 */
#pragma once

#include "platform/ducking_store.h"

#include <vector>

namespace vell::test {

// The registry value in memory: the key may be missing or refuse writes.
class FakeDuckingStore final : public DuckingValueStore {
public:
    bool supported() const override { return isSupported; }
    Reading read() override {
        if (!keyExists) return {Outcome::keyMissing, std::nullopt};
        return {Outcome::done, value};
    }
    Outcome write(quint32 v) override {
        // Logged before the outcome is decided, so failed attempts count as well.
        writes.push_back(v);
        if (!keyExists) return Outcome::keyMissing;
        if (failWrites) return Outcome::failed;
        value = v;
        return Outcome::done;
    }
    Outcome remove() override {
        ++removals;
        if (!keyExists) return Outcome::keyMissing;
        if (failWrites) return Outcome::failed;
        value.reset();
        return Outcome::done;
    }

    bool isSupported = true;
    bool keyExists = true;
    bool failWrites = false;
    // Empty while the key exists, it makes read answer done with no value, not keyMissing.
    std::optional<quint64> value;
    std::vector<quint32> writes;
    int removals = 0;
};

}  // namespace vell::test
