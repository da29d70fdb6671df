#pragma once

#include "core/hotkeys.h"

#include "platform/autostart.h"
#include "platform/preference_store.h"

#include "base/observable.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace vell {

enum class OverlayCorner { topRight, topLeft, bottomRight, bottomLeft };

// "topRight", ...: the stored form.
QString overlayCornerName(OverlayCorner corner);
// "OverlayCorner.topRight", ...
QString overlayCornerDiagnostic(OverlayCorner corner);
// The corner with that name; topRight for anything else.
OverlayCorner overlayCornerFromName(const std::optional<QString>& name);

// The overlay settings at one moment.
struct OverlayConfig {
    bool enabled = false;
    int monitor = 0;
    OverlayCorner corner = OverlayCorner::topRight;
    double scale = 1.0;  // the overlay clamps it to 0.7..1.8
    bool onlySpeaking = false;
    bool operator==(const OverlayConfig&) const = default;
};

// Optional named arguments of setAudioProcessing and setOverlay: only given values are written.
struct AudioProcessingChanges {
    std::optional<bool> noise = std::nullopt;
    std::optional<bool> echo = std::nullopt;
    std::optional<bool> gain = std::nullopt;
};
struct OverlayChanges {
    std::optional<bool> enabled = std::nullopt;
    std::optional<int> monitor = std::nullopt;
    std::optional<OverlayCorner> corner = std::nullopt;
    std::optional<double> scale = std::nullopt;
    std::optional<bool> onlySpeaking = std::nullopt;
};

// The client's settings over the preference store. Getters read the store every time and
// apply the defaults (a value of the wrong type reads as the default); setters write and then
// notify once. Nothing is cached.
class VellSettings : public Observable {
    Q_OBJECT
public:
    static constexpr const char* autostartName = "Corvantine Vell";

    // `executablePath` empty: the running program.
    explicit VellSettings(PreferenceStore& store, AutostartRegistrar& autostart = AutostartRegistrar::system(),
                          QString executablePath = {}, QObject* parent = nullptr);

    PreferenceStore& store() const { return _store; }

    bool closeToTray() const;
    bool startMinimized() const;
    bool autostart() const;
    bool showGame() const;
    bool callSounds() const;
    bool pttMode() const;
    bool preventDucking() const;
    bool audioAuto() const;
    bool noiseSuppression() const;
    bool echoCancellation() const;
    bool autoGain() const;
    bool overlayEnabled() const;
    bool overlayOnlySpeaking() const;
    int overlayMonitor() const;
    double overlayScale() const;
    OverlayCorner overlayCorner() const;
    OverlayConfig overlayConfig() const;

    std::optional<QString> inputDevice() const;
    std::optional<QString> inputDeviceLabel() const;
    std::optional<QString> outputDevice() const;
    std::optional<QString> outputDeviceLabel() const;

    std::optional<Hotkey> hotkeyFor(HotkeyAction action) const;
    // The installation id: 24 random characters of [a-z0-9], created and stored on first use.
    QString deviceId();

    QCoro::Task<void> setCloseToTray(bool on);
    QCoro::Task<void> setStartMinimized(bool on);
    // Registers or removes the start at sign-in first; when that fails (AutostartError) the
    // setting is not written and nobody is notified.
    QCoro::Task<void> setAutostart(bool on);
    QCoro::Task<void> setShowGame(bool on);
    QCoro::Task<void> setCallSounds(bool on);
    QCoro::Task<void> setPttMode(bool on);
    QCoro::Task<void> setPreventDucking(bool on);
    QCoro::Task<void> setAudioAuto(bool on);
    QCoro::Task<void> setAudioProcessing(AudioProcessingChanges changes);
    // An id writes the id, and the label when given; none removes both keys.
    QCoro::Task<void> setInputDevice(std::optional<QString> id, std::optional<QString> label);
    QCoro::Task<void> setOutputDevice(std::optional<QString> id, std::optional<QString> label);
    QCoro::Task<void> setOverlay(OverlayChanges changes);
    // None removes the binding.
    QCoro::Task<void> setHotkey(HotkeyAction action, std::optional<Hotkey> hotkey);

private:
    bool _flag(const char* key, bool fallback) const;
    std::optional<QString> _text(const char* key) const;
    QCoro::Task<void> _setFlag(const char* key, bool on);
    void _setDevice(const char* idKey, const char* labelKey, const std::optional<QString>& id,
                    const std::optional<QString>& label);

    PreferenceStore& _store;
    AutostartRegistrar& _autostart;
    QString _executablePath;
};

}  // namespace vell
