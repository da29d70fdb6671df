/*
 * Records the microphone into a 16-bit PCM WAV file. QtAudioInput runs the audio source, which
 * pushes samples into WavSink; the sink appends them to the file and tracks peaks, and
 * QtAudioRecorder owns the parts and their order. start() writes a header with a length of zero,
 * and stop() or dispose() goes back to fill in the real sizes. Level listeners each read their own
 * peak window on a timer. When the device fails or stops delivering, the input is dropped but the
 * file stays open until stop() or dispose().
 */
#include "platform/audio_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace vell {

namespace {

// Writes the lowest byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC 00 00.
// The caller provides room for four bytes.
void putLe32(char* at, quint32 value) {
    for (int i = 0; i < 4; ++i) at[i] = char((value >> (8 * i)) & 0xFF);
}
void putLe16(char* at, quint16 value) {
    at[0] = char(value & 0xFF);
    at[1] = char((value >> 8) & 0xFF);
}

}  // namespace

// Builds the 44-byte header that precedes the samples. For 48000 Hz, one channel and 96000 data
// bytes, the RIFF size is 96036, the byte rate 96000 and the frame size 2, which makes one second
// of sound.
QByteArray wavHeader(int sampleRate, int channels, quint32 dataBytes) {
    QByteArray header(44, '\0');
    char* h = header.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data. `dataBytes` must
    // leave room for those 36 or the 32-bit sum wraps.
    putLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1);  // PCM
    putLe16(h + 22, quint16(channels));
    putLe32(h + 24, quint32(sampleRate));
    // Two bytes per sample: 44100 Hz in stereo gives 176400 bytes a second.
    putLe32(h + 28, quint32(sampleRate * channels * 2));
    putLe16(h + 32, quint16(channels * 2));
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
    return header;
}

namespace {

// Receives the samples from QAudioSource, writes them after a WAV header and keeps the
// peak of each level listener's current window.
class WavSink final : public QIODevice {
public:
    WavSink(QFile* file, int sampleRate, int channels) : _file(file), _sampleRate(sampleRate), _channels(channels) {}

    // Opens the sink itself, which is a device apart from the already open file, and reserves the
    // header's place with a data size of zero.
    bool begin() {
        if (!open(QIODevice::WriteOnly)) return false;
        return _file->write(wavHeader(_sampleRate, _channels, 0)) == 44;
    }
    // Writes the final sizes into the header and closes the file.
    void finish() {
        // WAV sizes are 32-bit, so a longer recording is capped at 4294967259 bytes, which still
        // leaves room for the 36 added in the header.
        const quint32 data = quint32(std::min<qint64>(_dataBytes, 0xFFFFFFFFll - 36));
        // The new header has the same 44 bytes as the first, so the samples behind it are
        // untouched.
        _file->seek(0);
        _file->write(wavHeader(_sampleRate, _channels, data));
        _file->close();
        close();
    }

    // Ids start at 1, so a listener's window of 0 means it has none yet, and takePeak() then
    // returns 0.
    quint64 addWindow() {
        _windows.emplace(++_nextWindow, 0);
        return _nextWindow;
    }
    void removeWindow(quint64 id) { _windows.erase(id); }
    qint64 dataBytes() const { return _dataBytes; }
    // The peak since the last take, as a fraction of full scale.
    double takePeak(quint64 id) {
        auto it = _windows.find(id);
        if (it == _windows.end()) return 0;
        // Reading also resets the window, so the next take covers only newer samples. A peak of
        // 16384 gives 0.5.
        return double(std::exchange(it->second, 0)) / 32768.0;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        // An odd last byte is half a sample and is left out of the peak, though it is still
        // written: of 5 bytes, the samples at 0 and 2 are measured.
        const qint64 usable = length - (length % 2);
        int peak = 0;
        for (qint64 i = 0; i + 1 < usable; i += 2) {
            const qint16 sample = qint16(quint16(quint8(data[i])) | (quint16(quint8(data[i + 1])) << 8));
            // Widened to int first, because the absolute value of -32768 does not fit in 16 bits.
            // The channels are not kept apart: the loudest sample of any channel counts.
            peak = std::max(peak, std::abs(int(sample)));
        }
        for (auto& [id, windowPeak] : _windows) windowPeak = std::max(windowPeak, peak);
        const qint64 written = _file->write(data, length);
        // Counts only what the file took; both the final header and the recorder's stall check
        // rely on this number.
        if (written > 0) _dataBytes += written;
        return written < 0 ? -1 : length;
    }

private:
    QFile* _file;
    int _sampleRate;
    int _channels;
    qint64 _dataBytes = 0;
    std::map<quint64, int> _windows;
    quint64 _nextWindow = 0;
};

class QtAudioInput final : public AudioInput {
public:
    ~QtAudioInput() override { stop(); }

    // Throws when there is no usable microphone. The members are filled only after the source has
    // started, so a failed start leaves nothing to stop.
    void start(const RecordConfig& config, QIODevice* sink) override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        QAudioFormat format;
        format.setSampleRate(config.sampleRate);
        format.setChannelCount(config.channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (device.isNull()) throw std::runtime_error("no microphone");
        if (!device.isFormatSupported(format)) throw std::runtime_error("microphone format not supported");
        auto source = std::make_unique<QAudioSource>(device, format);
        QAudioSource* watched = source.get();
        // A device that breaks stops the source with an error; one that is unplugged may also
        // just leave the list of inputs.
        connect(watched, &QAudioSource::stateChanged, this, [this, watched](QAudio::State state) {
            if (state == QAudio::StoppedState && watched->error() != QAudio::NoError) _fail();
        });
        source->start(sink);
        // An error raised during start() finds _source still null, so _fail() ignores it and it is
        // thrown from here instead.
        if (source->error() != QAudio::NoError) {
            source->stop();
            throw std::runtime_error("microphone did not start");
        }
        _deviceId = device.id();
        _devices = std::make_unique<QMediaDevices>();
        connect(_devices.get(), &QMediaDevices::audioInputsChanged, this, [this] {
            const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
            const bool present = std::any_of(inputs.begin(), inputs.end(),
                                             [&](const QAudioDevice& input) { return input.id() == _deviceId; });
            if (!present) _fail();
        });
        _source = std::move(source);
    }

    void stop() override {
        _devices.reset();
        if (!_source) return;
        // Stopping on purpose must not read as a failure. Deleted later: this may run inside
        // the source's own signal.
        _source->disconnect(this);
        _source->stop();
        _source.release()->deleteLater();
    }

private:
    void _fail() {
        // stop() empties _source, so a broken device that is also missing from the list of inputs
        // is reported once.
        if (!_source) return;
        stop();
        Q_EMIT failed();
    }

    std::unique_ptr<QAudioSource> _source;
    std::unique_ptr<QMediaDevices> _devices;
    QByteArray _deviceId;
};

class QtAudioRecorder final : public AudioRecorder {
public:
    QtAudioRecorder(AudioInputFactory inputFactory, Clock& clock, Millis stallLimit)
        : _inputFactory(std::move(inputFactory)), _clock(clock), _stallLimit(stallLimit) {}
    ~QtAudioRecorder() override { dispose(); }

    QCoro::Task<bool> hasPermission() override {
        // Qt 6.4 has no permission API on desktop; a refused microphone shows as a failed start.
        co_return true;
    }

    QCoro::Task<void> start(RecordConfig config, QString path) override {
        // The sink marks a recording as open. It remains after a failure, so stop() or dispose()
        // must come before the next start().
        if (_sink) throw std::runtime_error("already recording");
        auto file = std::make_unique<QFile>(path);
        // NewOnly: O_CREAT|O_EXCL, so neither an existing file nor a planted link is followed.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            throw std::runtime_error("cannot create the recording file");
        }
        auto sink = std::make_unique<WavSink>(file.get(), config.sampleRate, config.channels);
        if (!sink->begin()) {
            file->remove();
            throw std::runtime_error("cannot write the recording file");
        }
        std::unique_ptr<AudioInput> input;
        try {
            input = _inputFactory();
            input->start(config, sink.get());
        } catch (...) {
            // Undone in reverse: the input goes first because it writes into the sink, then the
            // sink closes the file, then the file is deleted.
            input.reset();
            sink->finish();
            file->remove();
            throw;
        }
        connect(input.get(), &AudioInput::failed, this, [this] { _fail(); });
        // From here on the start has succeeded, and the members take over the parts together.
        _path = path;
        _file = std::move(file);
        _sink = std::move(sink);
        _input = std::move(input);
        // Windows belong to one sink, so listeners that registered earlier get a fresh one for
        // this recording.
        for (auto& [id, entry] : _listeners) entry.window = _sink->addWindow();
        // A microphone that stops delivering without a word records silence: take it as failed.
        _bytesAtCheck = 0;
        // Each tick compares the byte count with the last tick's. A microphone that delivers
        // nothing from the start fails at the first tick; one that falls silent later fails
        // between one and two limits after its last bytes.
        _stallCheck = _clock.periodic(_stallLimit, this, [this] {
            if (!_input || !_sink) return;
            if (_sink->dataBytes() == _bytesAtCheck) {
                _fail();
                return;
            }
            _bytesAtCheck = _sink->dataBytes();
        });
        co_return;
    }

    // A listener may register before or during a recording and stays through later ones, until its
    // subscription ends or the recorder is disposed.
    Subscription onLevel(Millis interval, std::function<void(double)> listener) override {
        const quint64 id = ++_nextListener;
        Listener& entry = _listeners[id];
        entry.callback = std::move(listener);
        if (_sink) entry.window = _sink->addWindow();
        entry.timer = std::make_unique<QTimer>();
        entry.timer->setInterval(int(interval.count()));
        QObject::connect(entry.timer.get(), &QTimer::timeout, this, [this, id] { _report(id); });
        entry.timer->start();
        // The subscription may outlive the recorder, so it holds a guarded pointer and does
        // nothing once the recorder is gone.
        QPointer<QtAudioRecorder> self(this);
        return Subscription([self, id] {
            if (!self) return;
            auto it = self->_listeners.find(id);
            if (it == self->_listeners.end()) return;
            if (self->_sink) self->_sink->removeWindow(it->second.window);
            self->_listeners.erase(it);
        });
    }

    // Returns the path of the finished file, or nullopt when nothing was being recorded. After a
    // failure it still returns the path, with what was captured until then.
    QCoro::Task<std::optional<QString>> stop() override {
        if (!_sink) co_return std::nullopt;
        _stopInput();
        _sink->finish();
        // The sink holds a bare pointer to the file, so it goes first.
        _sink.reset();
        _file.reset();
        co_return std::exchange(_path, {});
    }

    // Ends a running recording without reporting its path; the file is completed and stays on
    // disk. A second call finds nothing left to do.
    void dispose() override {
        _listeners.clear();
        _stopInput();
        if (_sink) _sink->finish();
        _sink.reset();
        _file.reset();
        _path.reset();
    }

private:
    struct Listener {
        std::function<void(double)> callback;
        std::unique_ptr<QTimer> timer;
        quint64 window = 0;
    };

    void _stopInput() {
        // Cancelled first, so that a stopped input is not taken for a stalled one.
        _stallCheck.cancel();
        if (!_input) return;
        // Deleted later: this may run inside the input's own failure signal.
        _input->disconnect(this);
        _input->stop();
        _input.release()->deleteLater();
    }

    // The input is gone; the file stays open with what it holds until stop() finishes it.
    void _fail() {
        // Both the input's signal and the stall check lead here; the first one empties _input, so
        // failed() is emitted once per recording.
        if (!_input) return;
        _stopInput();
        Q_EMIT failed();
    }

    void _report(quint64 id) {
        auto it = _listeners.find(id);
        // The timer keeps running between recordings, but without a sink there is no level to
        // report.
        if (it == _listeners.end() || !_sink) return;
        const double peak = _sink->takePeak(it->second.window);
        // Silence is reported as -160 dBFS, as recorders usually do.
        const double dbfs = peak > 0 ? 20.0 * std::log10(peak) : -160.0;
        // Copied because the callback may end its own subscription, which erases the entry that
        // holds it.
        auto callback = it->second.callback;
        callback(dbfs);
    }

    AudioInputFactory _inputFactory;
    Clock& _clock;
    Millis _stallLimit;
    std::unique_ptr<QFile> _file;
    std::unique_ptr<WavSink> _sink;
    std::unique_ptr<AudioInput> _input;
    TimerHandle _stallCheck;
    qint64 _bytesAtCheck = 0;
    std::optional<QString> _path;
    std::map<quint64, Listener> _listeners;
    quint64 _nextListener = 0;
};

}  // namespace

std::unique_ptr<AudioInput> makeSystemAudioInput() { return std::make_unique<QtAudioInput>(); }

std::shared_ptr<AudioRecorder> makeAudioRecorder(AudioInputFactory input, Clock& clock, Millis stallLimit) {
    return std::make_shared<QtAudioRecorder>(std::move(input), clock, stallLimit);
}

// The clock and the stall limit are the defaults from the declaration.
std::shared_ptr<AudioRecorder> makeSystemAudioRecorder() { return makeAudioRecorder(makeSystemAudioInput); }

}  // namespace vell
