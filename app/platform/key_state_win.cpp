/*
 * Answers held-key queries by asking win32::isKeyHeld at each call, so no snapshot is kept and
 * refresh() stays the inherited no-op.
 */
#include "platform/key_state.h"

#include "platform/win32/key_state.h"

namespace vell {

namespace {

class WindowsKeyState final : public KeyState {
public:
    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    bool isHeld(int virtualKey) const override { return win32::isKeyHeld(virtualKey); }
};

}  // namespace

KeyState& KeyState::system() {
    static WindowsKeyState keys;
    return keys;
}

}  // namespace vell
