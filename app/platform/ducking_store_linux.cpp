#include "platform/ducking_store.h"

namespace vell {

namespace {

// Linux desktops have no system-wide communications ducking to switch off.
class UnsupportedDuckingStore final : public DuckingValueStore {
public:
    bool supported() const override { return false; }
    Reading read() override { return {}; }
    Outcome write(quint32) override { return Outcome::failed; }
    Outcome remove() override { return Outcome::failed; }
};

}  // namespace

std::unique_ptr<DuckingValueStore> createDuckingValueStore() { return std::make_unique<UnsupportedDuckingStore>(); }

}  // namespace vell
