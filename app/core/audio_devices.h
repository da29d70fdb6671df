#pragma once

// Audio devices as the user sees them, what kind of device a label names, and which
// microphone processing suits the devices in use.

#include <QString>
#include <QStringList>

#include <optional>

namespace vell {

// Microphone processing, in this order: noise suppression, echo cancellation, automatic gain.
struct AudioProcessing {
    bool noise = true;
    bool echo = true;
    bool gain = true;
    bool operator==(const AudioProcessing&) const = default;
};

// All three on: the processing before the hub supplies its own.
AudioProcessing defaultProcessing();

struct AudioDevice {
    QString deviceId;
    QString label;  // as the system reports it
    QString name;   // cleanDeviceLabel(label)
    bool isDefault = false;
    bool operator==(const AudioDevice&) const = default;
};

enum class AudioClass { headset, bluetooth, speakers, webcam, laptop, studio, unknown };

// The short Persian name the settings show for a class.
QString audioClassLabel(AudioClass audioClass);

struct AudioRecommendation {
    bool echoCancellation = true;
    bool autoGain = true;
    QStringList notes;
    bool operator==(const AudioRecommendation&) const = default;
};

// The label without a leading "default - "/"communications: " and a trailing "(1234:abcd)".
QString cleanDeviceLabel(const QString& label);
AudioClass classifyAudioDevice(const std::optional<QString>& label);
AudioRecommendation recommendAudioProcessing(const std::optional<QString>& micLabel,
                                             const std::optional<QString>& outputLabel);

}  // namespace vell
