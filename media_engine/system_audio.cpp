/*
 * Moves 16-bit mono PCM between the system's audio devices and callers that read and write blocks
 * of samples. Two rings separate the sides: the capture device fills _captured, which read()
 * drains, and write() fills _played, which a RingPlayer hands to the output device. Neither side
 * waits for the other: missing samples become silence and surplus ones are dropped. Changing a
 * device replaces only the Qt objects, and the rings stay.
 */
#include "system_audio.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

namespace vell::media {

// Head and tail are running totals, reduced to an index only on access, so head - tail is the fill
// level. In a ring of 8 with head 10 and tail 5, three more samples fit and the first goes to
// index 2. What does not fit is left out of the returned count. One writer and one reader at a
// time are allowed.
std::size_t PcmRing::write(const int16_t* samples, std::size_t count) {
    const std::size_t head = _head.load(std::memory_order_relaxed);
    const std::size_t tail = _tail.load(std::memory_order_acquire);
    const std::size_t room = _buffer.size() - (head - tail);
    count = std::min(count, room);
    for (std::size_t i = 0; i < count; ++i) _buffer[(head + i) % _buffer.size()] = samples[i];
    // Published after the copy: the release pairs with the acquire in read(), so a reader that
    // sees the new head also sees the samples.
    _head.store(head + count, std::memory_order_release);
    return count;
}

std::size_t PcmRing::read(int16_t* samples, std::size_t count) {
    const std::size_t tail = _tail.load(std::memory_order_relaxed);
    const std::size_t head = _head.load(std::memory_order_acquire);
    count = std::min(count, head - tail);
    for (std::size_t i = 0; i < count; ++i) samples[i] = _buffer[(tail + i) % _buffer.size()];
    // Hands the space back only after the samples are copied out, or the writer could overwrite
    // them.
    _tail.store(tail + count, std::memory_order_release);
    return count;
}

std::size_t PcmRing::available() const { return _head.load(std::memory_order_acquire) - _tail.load(std::memory_order_acquire); }

// Moves the tail, so it belongs to the reading side. Asking for more than is there empties the
// ring.
void PcmRing::skip(std::size_t count) {
    const std::size_t tail = _tail.load(std::memory_order_relaxed);
    _tail.store(tail + std::min(count, available()), std::memory_order_release);
}

namespace {

QAudioFormat pcmFormat() {
    QAudioFormat format;
    format.setSampleRate(kPcmRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// What the sink plays: the ring's samples, silence while it is empty.
class RingPlayer : public QIODevice {
public:
    explicit RingPlayer(PcmRing& ring, QObject* parent) : QIODevice(parent), _ring(ring) { open(QIODevice::ReadOnly); }
    qint64 readData(char* data, qint64 size) override {
        const std::size_t count = std::size_t(size) / 2;
        const std::size_t got = _ring.read(reinterpret_cast<int16_t*>(data), count);
        // The whole request is filled and reported as read, so an empty ring plays as silence and
        // not as the end of the stream.
        std::fill(reinterpret_cast<int16_t*>(data) + got, reinterpret_cast<int16_t*>(data) + count, int16_t(0));
        return qint64(count * 2);
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    // Claims data even when the ring is empty, so the device is never taken for exhausted.
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

private:
    PcmRing& _ring;
};

// An empty id picks the fallback, while an unknown one gives nullopt, so selectInput() and
// selectOutput() keep the running device and return false.
std::optional<QAudioDevice> find(const QList<QAudioDevice>& devices, const QAudioDevice& fallback, const QString& id) {
    if (id.isEmpty()) return fallback;
    for (const auto& device : devices)
        if (QString::fromUtf8(device.id()) == id) return device;
    return std::nullopt;
}

std::vector<SystemDevice> listed(const QList<QAudioDevice>& devices) {
    std::vector<SystemDevice> out;
    for (const auto& device : devices) out.push_back({QString::fromUtf8(device.id()), device.description(), device.isDefault()});
    return out;
}

}  // namespace

SystemAudio::SystemAudio(QObject* parent) : QObject(parent), _devices(new QMediaDevices(this)) {
    connect(_devices, &QMediaDevices::audioInputsChanged, this, &SystemAudio::devicesChanged);
    connect(_devices, &QMediaDevices::audioOutputsChanged, this, &SystemAudio::devicesChanged);
    _startCapture(QMediaDevices::defaultAudioInput());
    _startPlayout(QMediaDevices::defaultAudioOutput());
}

// As children, both are deleted by the QObject base, after the members are gone. Stopping them
// here ends their use of the rings in time.
SystemAudio::~SystemAudio() {
    if (_source) _source->stop();
    if (_sink) _sink->stop();
}

std::vector<SystemDevice> SystemAudio::inputs() const { return listed(QMediaDevices::audioInputs()); }

std::vector<SystemDevice> SystemAudio::outputs() const { return listed(QMediaDevices::audioOutputs()); }

bool SystemAudio::selectInput(const QString& id) {
    const auto device = find(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), id);
    if (device) _startCapture(*device);
    return device.has_value();
}

bool SystemAudio::selectOutput(const QString& id) {
    const auto device = find(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(), id);
    if (device) _startPlayout(*device);
    return device.has_value();
}

void SystemAudio::_startCapture(const QAudioDevice& device) {
    if (_source) {
        // deleteLater() acts only once the event loop runs, so the old capture is stopped
        // explicitly before a new one starts.
        _source->stop();
        _source->deleteLater();
        _source = nullptr;
    }
    if (device.isNull()) return;
    _source = new QAudioSource(device, pcmFormat(), this);
    // The size is in bytes: a fiftieth of a second, 20 ms, at two bytes a sample.
    _source->setBufferSize(kPcmRate / 50 * 2);
    _sourceIo = _source->start();
    if (!_sourceIo) return;
    // The lambda keeps its own device pointer, because _sourceIo changes when another input is
    // selected.
    connect(_sourceIo, &QIODevice::readyRead, this, [this, io = _sourceIo] {
        const QByteArray bytes = io->readAll();
        _captured.write(reinterpret_cast<const int16_t*>(bytes.constData()), std::size_t(bytes.size()) / 2);
    });
}

void SystemAudio::_startPlayout(const QAudioDevice& device) {
    if (_sink) {
        _sink->stop();
        _sink->deleteLater();
        _sink = nullptr;
    }
    if (device.isNull()) return;
    _sink = new QAudioSink(device, pcmFormat(), this);
    // 40 ms of sound, twice the capture buffer.
    _sink->setBufferSize(kPcmRate / 25 * 2);
    // Owned by the sink, so it goes when the sink is deleted.
    _sinkIo = new RingPlayer(_played, _sink);
    _sink->start(_sinkIo);
}

// Fills all `count` samples, with silence after the captured ones. With seven blocks queued, five
// are skipped and the newest two remain; up to six are left alone.
void SystemAudio::read(int16_t* samples, std::size_t count) {
    // Keep the capture delay under 60 ms: drop what piled up while nobody read.
    if (_captured.available() > kPcmBlock * 6) _captured.skip(_captured.available() - kPcmBlock * 2);
    const std::size_t got = _captured.read(samples, count);
    std::fill(samples + got, samples + count, int16_t(0));
}

// The level is checked before the write, and past ten blocks the whole batch is dropped.
void SystemAudio::write(const int16_t* samples, std::size_t count) {
    if (_played.available() > kPcmBlock * 10) return;  // the output stalled: do not build up delay
    _played.write(samples, count);
}

}  // namespace vell::media
