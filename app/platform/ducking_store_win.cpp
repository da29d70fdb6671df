/*
 * Implements the ducking store on the registry helpers of win32, translating their outcomes and
 * readings into the store's own types. It keeps no copy of the value, so each call goes to the
 * helpers again.
 */
#include "platform/ducking_store.h"

#include "platform/win32/ducking_registry.h"

namespace vell {

namespace {

DuckingValueStore::Outcome convert(win32::RegistryOutcome outcome) {
    switch (outcome) {
    case win32::RegistryOutcome::done: return DuckingValueStore::Outcome::done;
    case win32::RegistryOutcome::keyMissing: return DuckingValueStore::Outcome::keyMissing;
    // Leaving the switch here lets a failure and a value outside the enumeration end in the same
    // result.
    case win32::RegistryOutcome::failed: break;
    }
    return DuckingValueStore::Outcome::failed;
}

class RegistryDuckingStore final : public DuckingValueStore {
public:
    bool supported() const override { return true; }
    Reading read() override {
        const auto reading = win32::readDuckingPreference();
        Reading result;
        result.outcome = convert(reading.outcome);
        // With no value the result stays none; the outcome is reported separately.
        if (reading.value) result.value = *reading.value;
        return result;
    }
    Outcome write(quint32 value) override { return convert(win32::writeDuckingPreference(value)); }
    Outcome remove() override { return convert(win32::deleteDuckingPreference()); }
};

}  // namespace

std::unique_ptr<DuckingValueStore> createDuckingValueStore() { return std::make_unique<RegistryDuckingStore>(); }

}  // namespace vell
