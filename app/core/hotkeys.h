#pragma once

#include "platform/key_state.h"

#include "base/clock.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vell {

enum class HotkeyAction { pushToTalk, toggleMute, toggleDeafen, leaveCall };

inline constexpr std::array<HotkeyAction, 4> allHotkeyActions{HotkeyAction::pushToTalk, HotkeyAction::toggleMute,
                                                              HotkeyAction::toggleDeafen, HotkeyAction::leaveCall};
// "pushToTalk", "toggleMute", "toggleDeafen", "leaveCall": part of the preference key.
QString hotkeyActionName(HotkeyAction action);

// A Windows virtual-key code (1..254, mouse buttons included) with modifier bits
// 1 Ctrl, 2 Shift, 4 Alt, 8 Win.
struct Hotkey {
    static constexpr int ctrl = 1;
    static constexpr int shift = 2;
    static constexpr int alt = 4;
    static constexpr int win = 8;

    int keyCode = 0;
    int modifiers = 0;

    // "code:modifiers" in decimal (Ctrl with F1 is "112:1"); none for anything else.
    static std::optional<Hotkey> parse(const std::optional<QString>& text);
    QString encode() const;
    // "Ctrl + Shift + F1".
    QString label() const;
    // The key and every required modifier are held now; extra modifiers do not matter.
    bool isDown(const KeyState& keys) const;

    bool operator==(const Hotkey&) const = default;
};

// The display name of one virtual-key code ("A", "F1", "Num 0", "Space", "Key 250").
QString virtualKeyName(int keyCode);

// Global hotkeys by polling: while running, every 30 ms it reads the bound keys and reports
// each press and release to the callback. No system hotkey is registered.
class HotkeyService : public QObject {
    Q_OBJECT
public:
    static constexpr Millis pollInterval{30};
    using Callback = std::function<void(HotkeyAction action, bool down)>;

    explicit HotkeyService(KeyState& keys = KeyState::system(), Clock& clock = Clock::system(),
                           QObject* parent = nullptr);

    Callback callback;
    // Set while the settings dialog records a new hotkey: held states are tracked, nothing is
    // reported. A release is only ever reported after its press was: a key pressed while
    // suspended reports neither, one released while suspended reports its release afterwards.
    bool suspended = false;

    // Bindings in insertion order; binding an action again replaces its hotkey in place.
    void bind(HotkeyAction action, Hotkey hotkey);
    void clearBindings();
    const std::vector<std::pair<HotkeyAction, Hotkey>>& bindings() const { return _bindings; }

    // Starts the 30 ms poll when it is not running and at least one binding exists.
    void startPolling();
    bool isPolling() const { return _timer.isActive(); }
    // Stops polling and reports a release for every action still held.
    void stop();
    // One poll.
    void tick();

    bool isHeld(HotkeyAction action) const;
    // Why the hotkeys cannot work on this desktop; none when they can.
    std::optional<QString> unavailableReason() const { return _keys.unavailableReason(); }

private:
    struct HeldState {
        HotkeyAction action;
        bool held = false;
        bool reported = false;  // a press went to the callback and its release did not yet
    };
    std::optional<Hotkey> _boundHotkey(HotkeyAction action) const;
    HeldState* _state(HotkeyAction action);

    KeyState& _keys;
    Clock& _clock;
    std::vector<std::pair<HotkeyAction, Hotkey>> _bindings;
    // Held states in the order the actions were first seen held.
    std::vector<HeldState> _held;
    TimerHandle _timer;
    // Bumped by stop, so a tick whose callback stopped the service ends there.
    quint64 _generation = 0;
};

}  // namespace vell
