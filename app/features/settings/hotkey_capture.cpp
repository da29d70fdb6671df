/*
 * Turns key and mouse events into a hotkey: an ordinary key or a recognised mouse button completes
 * it on press, a lone modifier only on release.
 */
#include "features/settings/hotkey_capture.h"

#include "platform/key_identity.h"

namespace vell {

std::optional<Hotkey> HotkeyCapture::key(Phase phase, std::optional<int> code, int modifiers) {
    if (!code || phase == Phase::repeat) return std::nullopt;
    if (phase == Phase::down) {
        if (isModifierKey(*code)) {
            _modifier = code;
            _comboUsed = false;
            _shown = Hotkey{*code, 0};
            return std::nullopt;
        }
        _comboUsed = true;
        _shown = Hotkey{*code, modifiers};
        return _shown;
    }
    // Shift down then up gives Shift alone; with A pressed in between, A was already returned and
    // the release gives nothing.
    if (isModifierKey(*code) && _modifier == code && !_comboUsed) {
        _shown = Hotkey{*code, 0};
        return _shown;
    }
    return std::nullopt;
}

std::optional<Hotkey> HotkeyCapture::mousePress(Qt::MouseButtons buttons) {
    const std::optional<int> code = mouseButtonVirtualKey(buttons);
    if (!code) return std::nullopt;
    _shown = Hotkey{*code, 0};
    return _shown;
}

}  // namespace vell
