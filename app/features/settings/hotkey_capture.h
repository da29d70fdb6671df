#pragma once

#include "core/hotkeys.h"

#include <Qt>

#include <optional>

namespace vell {

// The rules of recording one hotkey from a stream of key events, without widgets.
//
// A key that is not a modifier ends the capture on its key-down, with the modifiers held at
// that moment. A modifier pressed and released alone (nothing completed a combination since it
// went down, and it is the modifier that went down last) ends it on its release, with no
// modifier bits. The middle, back and forward mouse buttons end it at once.
class HotkeyCapture {
public:
    enum class Phase { down, up, repeat };

    // What the box shows: none until the first key that counts.
    const std::optional<Hotkey>& shown() const { return _shown; }

    // One key event: its virtual key (none for a key no map covers, which changes nothing) and
    // the modifier bits held. The hotkey when this event ends the capture.
    std::optional<Hotkey> key(Phase phase, std::optional<int> code, int modifiers);
    // A pointer press with the buttons held; the hotkey when it is one of the three buttons.
    std::optional<Hotkey> mousePress(Qt::MouseButtons buttons);

private:
    std::optional<Hotkey> _shown;
    std::optional<int> _modifier;  // the modifier that went down last
    bool _comboUsed = false;  // a key completed a combination since then
};

}  // namespace vell
