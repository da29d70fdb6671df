/*
 * Answers key queries from a set the test edits, so a press counts at once, without a refresh.
 */
#pragma once

#include "platform/key_state.h"

#include <set>

namespace vell::test {

// Keys held by the test; refresh() is counted.
class FakeKeyState final : public KeyState {
public:
    std::optional<QString> unavailableReason() const override { return reason; }
    void refresh() override { ++refreshes; }
    bool isHeld(int virtualKey) const override { return held.count(virtualKey) > 0; }

    void press(std::initializer_list<int> keys) { held.insert(keys); }
    // A key pressed twice is gone after one release; releasing one that is not held does nothing.
    void release(std::initializer_list<int> keys) {
        for (int key : keys) held.erase(key);
    }

    std::set<int> held;
    std::optional<QString> reason;
    int refreshes = 0;
};

}  // namespace vell::test
