/*
 * Reads and writes the client's preferences straight through the injected PreferenceStore, keeping
 * no copy of its own. Each getter asks the store again and supplies its default, and each setter
 * writes before it calls notifyListeners, so a listener that reads back sees the new value. The
 * setters are QCoro tasks, which start running at the call, so the write is done even when the
 * caller does not await. Two paths differ: setAutostart changes the system registration before the
 * stored flag, and deviceId may write without notifying.
 */
#include "core/vell_settings.h"

#include <QCoreApplication>
#include <QRandomGenerator>

namespace vell {

namespace {

// These names are the storage format: after a rename the old value is no longer found and the
// getter falls back to its default.
constexpr const char* kCloseToTray = "vell.closeToTray";
constexpr const char* kStartMinimized = "vell.startMinimized";
constexpr const char* kAutostart = "vell.autostart";
constexpr const char* kShowGame = "vell.showGame";
constexpr const char* kCallSounds = "vell.callSounds";
constexpr const char* kPttMode = "vell.pttMode";
constexpr const char* kPreventDucking = "vell.preventDucking";
constexpr const char* kAudioAuto = "vell.audioAuto";
constexpr const char* kNoiseSuppression = "vell.noiseSuppression";
constexpr const char* kEchoCancellation = "vell.echoCancellation";
constexpr const char* kAutoGain = "vell.autoGain";
constexpr const char* kInputDevice = "vell.inputDevice";
constexpr const char* kInputDeviceLabel = "vell.inputDeviceLabel";
constexpr const char* kOutputDevice = "vell.outputDevice";
constexpr const char* kOutputDeviceLabel = "vell.outputDeviceLabel";
constexpr const char* kOverlayEnabled = "vell.overlay.enabled";
constexpr const char* kOverlayMonitor = "vell.overlay.monitor";
constexpr const char* kOverlayCorner = "vell.overlay.corner";
constexpr const char* kOverlayScale = "vell.overlay.scale";
constexpr const char* kOverlayOnlySpeaking = "vell.overlay.onlySpeaking";
constexpr const char* kDeviceId = "vell.deviceId";

// The search list of overlayCornerFromName. A corner missing here could still be stored by name
// but would read back as topRight.
constexpr OverlayCorner allCorners[] = {OverlayCorner::topRight, OverlayCorner::topLeft, OverlayCorner::bottomRight,
                                        OverlayCorner::bottomLeft};

// Both hotkeyFor and setHotkey build their key here, so a changed action name leaves its stored
// binding behind.
QString hotkeyKey(HotkeyAction action) { return QStringLiteral("vell.hk.") + hotkeyActionName(action); }

QString key(const char* name) { return QLatin1String(name); }

}  // namespace

// The texts are matched again on reading, so changing one turns corners already stored under it
// into topRight.
QString overlayCornerName(OverlayCorner corner) {
    switch (corner) {
    case OverlayCorner::topRight: return QStringLiteral("topRight");
    case OverlayCorner::topLeft: return QStringLiteral("topLeft");
    case OverlayCorner::bottomRight: return QStringLiteral("bottomRight");
    case OverlayCorner::bottomLeft: return QStringLiteral("bottomLeft");
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new corner is not handled above.
    return QStringLiteral("topRight");
}

QString overlayCornerDiagnostic(OverlayCorner corner) {
    return QStringLiteral("OverlayCorner.") + overlayCornerName(corner);
}

// The match is exact and case-sensitive: "bottomLeft" is found on the fourth pass, while
// "BottomLeft" ends as topRight.
OverlayCorner overlayCornerFromName(const std::optional<QString>& name) {
    if (name) {
        for (OverlayCorner corner : allCorners) {
            if (overlayCornerName(corner) == *name) return corner;
        }
    }
    return OverlayCorner::topRight;
}

// Store and registrar are held by reference and must outlive this object.
VellSettings::VellSettings(PreferenceStore& store, AutostartRegistrar& autostart, QString executablePath,
                           QObject* parent)
    : Observable(parent), _store(store), _autostart(autostart), _executablePath(std::move(executablePath)) {}

bool VellSettings::_flag(const char* name, bool fallback) const { return _store.getBool(key(name), fallback); }

// The type is checked first because QVariant would turn a stored number 5 into the text "5". An
// empty text counts as none, so callers never see one.
std::optional<QString> VellSettings::_text(const char* name) const {
    const auto value = _store.value(key(name));
    if (!value || value->typeId() != QMetaType::QString) return std::nullopt;
    QString text = value->toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Defaults are not written to the store, so changing one here changes the behaviour for everyone
// who has not set that option.
bool VellSettings::closeToTray() const { return _flag(kCloseToTray, true); }
bool VellSettings::startMinimized() const { return _flag(kStartMinimized, true); }
bool VellSettings::autostart() const { return _flag(kAutostart, false); }
bool VellSettings::showGame() const { return _flag(kShowGame, true); }
bool VellSettings::callSounds() const { return _flag(kCallSounds, true); }
bool VellSettings::pttMode() const { return _flag(kPttMode, false); }
bool VellSettings::preventDucking() const { return _flag(kPreventDucking, true); }
bool VellSettings::audioAuto() const { return _flag(kAudioAuto, true); }
bool VellSettings::noiseSuppression() const { return _flag(kNoiseSuppression, true); }
bool VellSettings::echoCancellation() const { return _flag(kEchoCancellation, true); }
bool VellSettings::autoGain() const { return _flag(kAutoGain, true); }
bool VellSettings::overlayEnabled() const { return _flag(kOverlayEnabled, false); }
bool VellSettings::overlayOnlySpeaking() const { return _flag(kOverlayOnlySpeaking, false); }
int VellSettings::overlayMonitor() const { return _store.getInt(key(kOverlayMonitor), 0); }
double VellSettings::overlayScale() const { return _store.getDouble(key(kOverlayScale), 1.0); }
OverlayCorner VellSettings::overlayCorner() const { return overlayCornerFromName(_text(kOverlayCorner)); }

// The initialiser is positional and must follow the field order of OverlayConfig; swapping the two
// bool getters at its ends would still compile.
OverlayConfig VellSettings::overlayConfig() const {
    return OverlayConfig{overlayEnabled(), overlayMonitor(), overlayCorner(), overlayScale(), overlayOnlySpeaking()};
}

std::optional<QString> VellSettings::inputDevice() const { return _text(kInputDevice); }
std::optional<QString> VellSettings::inputDeviceLabel() const { return _text(kInputDeviceLabel); }
std::optional<QString> VellSettings::outputDevice() const { return _text(kOutputDevice); }
std::optional<QString> VellSettings::outputDeviceLabel() const { return _text(kOutputDeviceLabel); }

// Unlike _text, an empty text is not filtered out here but goes on to Hotkey::parse.
std::optional<Hotkey> VellSettings::hotkeyFor(HotkeyAction action) const {
    const auto value = _store.value(hotkeyKey(action));
    if (!value || value->typeId() != QMetaType::QString) return std::nullopt;
    return Hotkey::parse(value->toString());
}

// Not const because the first call writes. A missing, empty or non-text value leads to a new id,
// which replaces it.
QString VellSettings::deviceId() {
    if (auto stored = _text(kDeviceId)) return *stored;
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(24);
    // bounded(36) gives 0 to 35, matching the 26 letters and 10 digits. The array itself has 37
    // elements because of its closing zero, so its size must not be used as the bound.
    for (int i = 0; i < 24; ++i) id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]));
    _store.setString(key(kDeviceId), id);
    return id;
}

// The old value is not compared, so setting the same value twice notifies twice.
QCoro::Task<void> VellSettings::_setFlag(const char* name, bool on) {
    _store.setBool(key(name), on);
    notifyListeners();
    co_return;
}

QCoro::Task<void> VellSettings::setCloseToTray(bool on) { return _setFlag(kCloseToTray, on); }
QCoro::Task<void> VellSettings::setStartMinimized(bool on) { return _setFlag(kStartMinimized, on); }
QCoro::Task<void> VellSettings::setShowGame(bool on) { return _setFlag(kShowGame, on); }
QCoro::Task<void> VellSettings::setCallSounds(bool on) { return _setFlag(kCallSounds, on); }
QCoro::Task<void> VellSettings::setPttMode(bool on) { return _setFlag(kPttMode, on); }
QCoro::Task<void> VellSettings::setPreventDucking(bool on) { return _setFlag(kPreventDucking, on); }
QCoro::Task<void> VellSettings::setAudioAuto(bool on) { return _setFlag(kAudioAuto, on); }

// An exception from the registrar is kept in the returned task and rethrown where that task is
// awaited.
QCoro::Task<void> VellSettings::setAutostart(bool on) {
    const QString program =
        _executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : QString(_executablePath);
    // Throws on failure: then nothing is written and nobody is told.
    _autostart.setEnabled(QLatin1String(autostartName), program, {QStringLiteral("--minimized")}, on);
    // Comes after the registration so that the stored flag cannot claim a change the system
    // refused.
    co_await _setFlag(kAutostart, on);
}

QCoro::Task<void> VellSettings::setAudioProcessing(AudioProcessingChanges changes) {
    // The tests ask whether a value was given, not whether it is true: noise = false is written,
    // an absent noise leaves its key alone.
    if (changes.noise) _store.setBool(key(kNoiseSuppression), *changes.noise);
    if (changes.echo) _store.setBool(key(kEchoCancellation), *changes.echo);
    if (changes.gain) _store.setBool(key(kAutoGain), *changes.gain);
    // One notification covers up to three writes, and it is sent even when no value was given.
    notifyListeners();
    co_return;
}

// Leaves the notification to its callers, so that id and label change together for listeners.
void VellSettings::_setDevice(const char* idKey, const char* labelKey, const std::optional<QString>& id,
                              const std::optional<QString>& label) {
    if (id) {
        _store.setString(key(idKey), *id);
        if (label) _store.setString(key(labelKey), *label);
    } else {
        // Both keys go, since a label left alone would name a device that is no longer chosen.
        _store.remove(key(idKey));
        _store.remove(key(labelKey));
    }
}

QCoro::Task<void> VellSettings::setInputDevice(std::optional<QString> id, std::optional<QString> label) {
    _setDevice(kInputDevice, kInputDeviceLabel, id, label);
    notifyListeners();
    co_return;
}

QCoro::Task<void> VellSettings::setOutputDevice(std::optional<QString> id, std::optional<QString> label) {
    _setDevice(kOutputDevice, kOutputDeviceLabel, id, label);
    notifyListeners();
    co_return;
}

QCoro::Task<void> VellSettings::setOverlay(OverlayChanges changes) {
    if (changes.enabled) _store.setBool(key(kOverlayEnabled), *changes.enabled);
    if (changes.monitor) _store.setInt(key(kOverlayMonitor), *changes.monitor);
    // Stored by name rather than number, so reordering the enum does not alter saved settings.
    if (changes.corner) _store.setString(key(kOverlayCorner), overlayCornerName(*changes.corner));
    if (changes.scale) _store.setDouble(key(kOverlayScale), *changes.scale);
    if (changes.onlySpeaking) _store.setBool(key(kOverlayOnlySpeaking), *changes.onlySpeaking);
    notifyListeners();
    co_return;
}

// The stored text must stay readable for Hotkey::parse, which hotkeyFor applies to it.
QCoro::Task<void> VellSettings::setHotkey(HotkeyAction action, std::optional<Hotkey> hotkey) {
    if (hotkey) {
        _store.setString(hotkeyKey(action), hotkey->encode());
    } else {
        _store.remove(hotkeyKey(action));
    }
    notifyListeners();
    co_return;
}

}  // namespace vell
