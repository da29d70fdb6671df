#pragma once

#include "base/broadcast.h"

#include <vector>

namespace vell::test {

// Records what a stream delivers, in order: built on a Broadcast it listens at once; otherwise
// `listener()` is handed to whatever takes one.
template <typename T>
struct Collected {
    Collected() = default;
    explicit Collected(Broadcast<T>& stream) : subscription(stream.listen(listener())) {}
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;

    auto listener() {
        return [this](const T& item) { items.push_back(item); };
    }

    std::vector<T> items;
    Subscription subscription;
};

}  // namespace vell::test
