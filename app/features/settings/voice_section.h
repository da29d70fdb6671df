#pragma once

#include "features/settings/settings_styles.h"

#include "ui/dropdown.h"

#include "core/audio_devices.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace vell {

class GhostButton;
class InfoBanner;
class SettingsSwitchRow;
class TextBlock;
class VellApp;

// The name of the first device marked as the system default; none when none is marked.
std::optional<QString> defaultDeviceName(const std::vector<AudioDevice>& devices);
// The entries of a device picker: the system default (value "") and one per device (its id).
std::vector<DropdownItem> deviceItems(const std::vector<AudioDevice>& devices, const std::optional<QString>& defaultName);
// The entry shown: the saved id when a listed device has it, else the system default ("").
QString selectedDeviceValue(const std::vector<AudioDevice>& devices, const std::optional<QString>& savedId);
// What a choice asks for: none for the system default, the device for its id; nothing (the
// outer none) when no listed device has the id any more.
std::optional<std::optional<AudioDevice>> deviceForChoice(const std::vector<AudioDevice>& devices, const QString& value);

// One device picker: its caption, the dropdown and, without devices, the line about them.
class DevicePicker : public QWidget {
    Q_OBJECT
public:
    using Chosen = std::function<void(std::optional<AudioDevice>)>;

    DevicePicker(const QString& caption, Chosen chosen, QWidget* parent = nullptr,
                 const VoiceSectionStyle& style = st::voiceSection);

    // In place: an open menu stays open.
    void setDevices(const std::vector<AudioDevice>& devices, const std::optional<QString>& savedId);
    Dropdown* dropdown() const { return _dropdown; }
    TextBlock* missingLine() const { return _missing; }

private:
    Dropdown* _dropdown = nullptr;
    TextBlock* _missing = nullptr;
    std::vector<AudioDevice> _devices;
};

// The voice and microphone section: devices, microphone processing and call behaviour. It
// follows the settings and the voice controller in place.
class VoiceSection : public QWidget {
    Q_OBJECT
public:
    explicit VoiceSection(VellApp& app, QWidget* parent = nullptr, const VoiceSectionStyle& style = st::voiceSection);

    DevicePicker* microphone() const { return _microphone; }
    DevicePicker* output() const { return _output; }
    GhostButton* refreshButton() const { return _refreshButton; }
    QString noiseStatus() const;
    bool noiseStatusOn() const { return _noiseOn; }
    QWidget* recommendation() const { return _recommendation; }
    QStringList recommendationNotes() const { return _notes; }
    QStringList kindChips() const { return _chips; }
    SettingsSwitchRow* autoRow() const { return _auto; }
    SettingsSwitchRow* noiseRow() const { return _noise; }
    SettingsSwitchRow* echoRow() const { return _echo; }
    SettingsSwitchRow* gainRow() const { return _gain; }
    SettingsSwitchRow* duckingRow() const { return _ducking; }
    SettingsSwitchRow* pttRow() const { return _ptt; }
    SettingsSwitchRow* soundsRow() const { return _sounds; }

private:
    void _refresh();
    void _refreshNoise();
    void _refreshRecommendation();

    VellApp& _app;
    const VoiceSectionStyle& _st;
    GhostButton* _refreshButton = nullptr;
    DevicePicker* _microphone = nullptr;
    DevicePicker* _output = nullptr;
    QWidget* _noiseHolder = nullptr;
    QPointer<InfoBanner> _noiseBox;
    bool _noiseOn = false;
    QString _noiseText;
    QWidget* _recommendation = nullptr;
    QStringList _notes;
    QStringList _chips;
    SettingsSwitchRow* _auto = nullptr;
    SettingsSwitchRow* _noise = nullptr;
    SettingsSwitchRow* _echo = nullptr;
    SettingsSwitchRow* _gain = nullptr;
    SettingsSwitchRow* _ducking = nullptr;
    SettingsSwitchRow* _ptt = nullptr;
    SettingsSwitchRow* _sounds = nullptr;
};

}  // namespace vell
