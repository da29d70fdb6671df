#pragma once

#include "base/broadcast.h"
#include "base/clock.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vell {

enum class AudioEncoder { wav };

struct RecordConfig {
    AudioEncoder encoder = AudioEncoder::wav;
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 128000;  // requested; a PCM WAV's rate follows from the format alone
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

// Records the microphone to a file and reports input levels.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the system lets this program use the microphone.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into a new file at `path`. The file is created exclusively: an existing
    // file or link at that path makes the start fail. Throws when recording cannot start.
    virtual QCoro::Task<void> start(RecordConfig config, QString path) = 0;
    // Level reports (dBFS, 0 at full scale) every `interval` while recording.
    [[nodiscard]] virtual Subscription onLevel(Millis interval, std::function<void(double)> listener) = 0;
    // Stops and finishes the file; the file's path, or none when nothing was recording.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Releases the device; a running recording is dropped.
    virtual void dispose() = 0;

Q_SIGNALS:
    // The microphone failed or went away during a recording. The recording has ended; stop()
    // still finishes the file with what was recorded until then and answers its path.
    void failed();
};

using AudioRecorderFactory = std::function<std::shared_ptr<AudioRecorder>()>;

// The microphone stream under the system recorder: Qt's audio source, or a test's.
class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts writing 16-bit samples in `config`'s rate and channels into `sink`. Throws when
    // there is no microphone, it does not take the format, or it does not start.
    virtual void start(const RecordConfig& config, QIODevice* sink) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // The device stopped by itself with an error, or went away, while started.
    void failed();
};

using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;

// The system's default microphone through QAudioSource.
std::unique_ptr<AudioInput> makeSystemAudioInput();

// A recorder writing 16-bit PCM WAV from the inputs `input` makes. It reports failed() when
// the input fails or goes away, and when it delivers nothing for `stallLimit` while recording.
std::shared_ptr<AudioRecorder> makeAudioRecorder(AudioInputFactory input, Clock& clock = Clock::system(),
                                                 Millis stallLimit = Millis{3000});

// The recorder of this system: the default microphone, written as 16-bit PCM WAV.
std::shared_ptr<AudioRecorder> makeSystemAudioRecorder();

// The 44-byte header of a 16-bit PCM WAV file holding `dataBytes` of samples.
QByteArray wavHeader(int sampleRate, int channels, quint32 dataBytes);

}  // namespace vell
