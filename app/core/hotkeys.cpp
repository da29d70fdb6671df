/*
 * Turns polled keyboard state into press and release reports per bound action, and converts key
 * combinations to stored text and to a display label. startPolling runs tick on a timer; tick
 * compares the bound hotkeys with the states remembered in _held and calls the callback on a
 * change. That callback may call back into the service, so tick walks a copy of the bindings and
 * rechecks _generation, which stop bumps. Bind at least one hotkey before startPolling, which
 * otherwise does nothing.
 */
#include "core/hotkeys.h"

#include <QStringList>

#include <algorithm>

namespace vell {

namespace {

// Shift, Ctrl and Alt have generic codes that cover the left and right key; Win has none, so
// isDown asks for both sides.
constexpr int vkShift = 16;
constexpr int vkControl = 17;
constexpr int vkMenu = 18;
constexpr int vkLeftWin = 91;
constexpr int vkRightWin = 92;

struct NamedKey {
    int code;
    const char16_t* name;
};

constexpr NamedKey namedKeys[] = {
    {4, u"Mouse Middle"}, {5, u"Mouse Side 1"}, {6, u"Mouse Side 2"}, {8, u"Backspace"},  {9, u"Tab"},
    {13, u"Enter"},       {19, u"Pause"},       {20, u"Caps Lock"},   {27, u"Esc"},        {32, u"Space"},
    {33, u"Page Up"},     {34, u"Page Down"},   {35, u"End"},         {36, u"Home"},       {37, u"←"},
    {38, u"↑"},           {39, u"→"},           {40, u"↓"},           {45, u"Insert"},     {46, u"Delete"},
    {91, u"Left Win"},    {92, u"Right Win"},   {145, u"Scroll Lock"}, {160, u"Left Shift"}, {161, u"Right Shift"},
    {162, u"Left Ctrl"},  {163, u"Right Ctrl"}, {164, u"Left Alt"},   {165, u"Right Alt"}, {186, u";"},
    {187, u"="},          {188, u","},          {189, u"-"},          {190, u"."},         {191, u"/"},
    {192, u"`"},          {219, u"["},          {220, u"\\"},         {221, u"]"},         {222, u"'"},
};

}  // namespace

QString hotkeyActionName(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::pushToTalk: return QStringLiteral("pushToTalk");
    case HotkeyAction::toggleMute: return QStringLiteral("toggleMute");
    case HotkeyAction::toggleDeafen: return QStringLiteral("toggleDeafen");
    case HotkeyAction::leaveCall: return QStringLiteral("leaveCall");
    }
    return {};
}

std::optional<Hotkey> Hotkey::parse(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    // Empty parts are kept, so "112:" still gives two parts and fails in toInt, while "112:1:0"
    // gives three and is refused here.
    const QStringList parts = text->split(QLatin1Char(':'));
    if (parts.size() != 2) return std::nullopt;
    bool codeOk = false;
    bool modifiersOk = false;
    const int code = parts[0].toInt(&codeOk);
    const int modifiers = parts[1].toInt(&modifiersOk);
    if (!codeOk || !modifiersOk) return std::nullopt;
    if (code < 1 || code > 254 || modifiers < 0 || modifiers > 15) return std::nullopt;
    return Hotkey{code, modifiers};
}

// Does no range check: a default Hotkey encodes as "0:0", which parse refuses.
QString Hotkey::encode() const { return QStringLiteral("%1:%2").arg(keyCode).arg(modifiers); }

QString virtualKeyName(int keyCode) {
    for (const NamedKey& key : namedKeys) {
        if (key.code == keyCode) return QString::fromUtf16(key.name);
    }
    // Digit and letter key codes equal their ASCII codes, so 65 becomes "A".
    if ((keyCode >= 48 && keyCode <= 57) || (keyCode >= 65 && keyCode <= 90)) return QString(QChar(keyCode));
    // 112 gives F1 and 135 gives F24.
    if (keyCode >= 112 && keyCode <= 135) return QStringLiteral("F%1").arg(keyCode - 111);
    if (keyCode >= 96 && keyCode <= 105) return QStringLiteral("Num %1").arg(keyCode - 96);
    return QStringLiteral("Key %1").arg(keyCode);
}

QString Hotkey::label() const {
    QStringList parts;
    if (modifiers & ctrl) parts << QStringLiteral("Ctrl");
    if (modifiers & shift) parts << QStringLiteral("Shift");
    if (modifiers & alt) parts << QStringLiteral("Alt");
    if (modifiers & win) parts << QStringLiteral("Win");
    parts << virtualKeyName(keyCode);
    return parts.join(QStringLiteral(" + "));
}

bool Hotkey::isDown(const KeyState& keys) const {
    if (!keys.isHeld(keyCode)) return false;
    if ((modifiers & ctrl) && !keys.isHeld(vkControl)) return false;
    if ((modifiers & shift) && !keys.isHeld(vkShift)) return false;
    if ((modifiers & alt) && !keys.isHeld(vkMenu)) return false;
    if (modifiers & win) return keys.isHeld(vkLeftWin) || keys.isHeld(vkRightWin);
    return true;
}

HotkeyService::HotkeyService(KeyState& keys, Clock& clock, QObject* parent)
    : QObject(parent), _keys(keys), _clock(clock) {
    // bind keeps one entry per action and tick one state per action, so neither vector outgrows
    // this. The pointers from _state rely on _held not reallocating.
    _bindings.reserve(allHotkeyActions.size());
    _held.reserve(allHotkeyActions.size());
}

// Leaves _held alone: if the old hotkey was held and the new one is not down, the next tick
// reports the release.
void HotkeyService::bind(HotkeyAction action, Hotkey hotkey) {
    for (auto& [bound, key] : _bindings) {
        if (bound == action) {
            key = hotkey;
            return;
        }
    }
    _bindings.emplace_back(action, hotkey);
}

// Neither stops the timer nor drops held states; the second loop of tick sends the releases that
// are still due.
void HotkeyService::clearBindings() { _bindings.clear(); }

void HotkeyService::startPolling() {
    if (_timer.isActive() || _bindings.empty()) return;
    _timer = _clock.periodic(pollInterval, this, [this] { tick(); });
}

std::optional<Hotkey> HotkeyService::_boundHotkey(HotkeyAction action) const {
    for (const auto& [bound, key] : _bindings) {
        if (bound == action) return key;
    }
    return std::nullopt;
}

// Answers from the last tick, not from the keys as they are now, and keeps doing so while
// suspended.
bool HotkeyService::isHeld(HotkeyAction action) const {
    for (const HeldState& state : _held) {
        if (state.action == action) return state.held;
    }
    return false;
}

HotkeyService::HeldState* HotkeyService::_state(HotkeyAction action) {
    for (HeldState& state : _held) {
        if (state.action == action) return &state;
    }
    return nullptr;
}

void HotkeyService::tick() {
    _keys.refresh();
    // The callback may rebind or stop the service: walk a copy, skip a binding that changed
    // meanwhile (the next tick sees it as it is then) and end when a stop came in between.
    const quint64 generation = _generation;
    std::array<std::pair<HotkeyAction, Hotkey>, allHotkeyActions.size()> snapshot;
    const std::size_t count = std::min(_bindings.size(), snapshot.size());
    std::copy_n(_bindings.begin(), count, snapshot.begin());
    for (std::size_t i = 0; i < count; ++i) {
        if (_generation != generation) return;
        const auto& [action, hotkey] = snapshot[i];
        // An action without a binding yields an empty optional, which differs from the copy too,
        // so removed and rebound actions are both skipped.
        if (_boundHotkey(action) != hotkey) continue;
        const bool down = hotkey.isDown(_keys);
        HeldState* state = _state(action);
        if (!state) {
            if (!down) continue;
            state = &_held.emplace_back(HeldState{action});  // reserved: no earlier state moves
        }
        // Only the change from up to down counts: a key down for three ticks gives true, false,
        // false.
        const bool pressed = down && !state->held;
        state->held = down;
        // held is already updated here, so a key pressed while suspended is no new press
        // afterwards. reported stays as it was, so a release missed while suspended is sent by a
        // later tick.
        if (suspended || !callback) continue;
        // Set before the call: the callback may stop the service, which drops the states.
        if (pressed && !state->reported) {
            state->reported = true;
            callback(action, true);
        } else if (!down && state->reported) {
            state->reported = false;
            callback(action, false);
        }
    }
    // An action held when its binding went away is released.
    for (HotkeyAction action : allHotkeyActions) {
        // Also catches a stop made by the last callback of the loop above, which has no further
        // round to notice it.
        if (_generation != generation) return;
        HeldState* state = _state(action);
        if (!state || _boundHotkey(action)) continue;
        state->held = false;
        if (suspended || !callback || !state->reported) continue;
        state->reported = false;
        callback(action, false);
    }
}

void HotkeyService::stop() {
    // Comes before the callbacks, so a tick that is calling stop ends once control returns to it.
    ++_generation;
    _timer.cancel();
    // The states are moved out first: a callback that calls stop again finds none and sends no
    // second release, and isHeld already answers false.
    const auto held = std::exchange(_held, {});
    // The exchange left a vector without the reserved capacity that tick depends on.
    _held.reserve(allHotkeyActions.size());
    for (const HeldState& state : held) {
        // Sent even while suspended, so a reported press does not stay open.
        if (state.reported && callback) callback(state.action, false);
    }
}

}  // namespace vell
