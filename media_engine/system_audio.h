#pragma once

// The system's microphone and speakers for the engine, over Qt Multimedia: capture and playout
// run on the Qt loop, and the engine's audio thread meets them in two single-producer,
// single-consumer rings of PCM, so neither side ever waits for the other.

#include "device_catalog.h"
#include "pcm.h"
#include "platform/media/media_room.h"

#include <QAudioDevice>
#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

class QAudioSink;
class QAudioSource;
class QIODevice;
class QMediaDevices;

namespace vell::media {

class PcmRing {
public:
    explicit PcmRing(std::size_t capacity) : _buffer(capacity) {}
    std::size_t write(const int16_t* samples, std::size_t count);
    std::size_t read(int16_t* samples, std::size_t count);
    std::size_t available() const;
    void skip(std::size_t count);

private:
    std::vector<int16_t> _buffer;
    std::atomic<std::size_t> _head{0};  // next write
    std::atomic<std::size_t> _tail{0};  // next read
};

class SystemAudio : public QObject, public PcmSource, public PcmSink {
    Q_OBJECT
public:
    explicit SystemAudio(QObject* parent = nullptr);
    ~SystemAudio() override;

    // Qt's inputs and outputs, in its order.
    std::vector<SystemDevice> inputs() const;
    std::vector<SystemDevice> outputs() const;
    // By Qt's device id; empty follows the system default. False when no such device is there.
    bool selectInput(const QString& id);
    bool selectOutput(const QString& id);

    // The engine's audio thread.
    void read(int16_t* samples, std::size_t count) override;
    void write(const int16_t* samples, std::size_t count) override;

Q_SIGNALS:
    void devicesChanged();

private:
    void _startCapture(const QAudioDevice& device);
    void _startPlayout(const QAudioDevice& device);

    PcmRing _captured{kPcmRate};
    PcmRing _played{kPcmRate};
    QMediaDevices* _devices = nullptr;
    QAudioSource* _source = nullptr;
    QIODevice* _sourceIo = nullptr;
    QAudioSink* _sink = nullptr;
    QIODevice* _sinkIo = nullptr;
};

}  // namespace vell::media
