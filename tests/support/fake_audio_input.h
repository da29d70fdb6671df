#pragma once

#include "platform/audio_recorder.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace vell::test {

// A microphone played by the test: it writes the samples the test gives and fails on demand.
class FakeAudioInput final : public AudioInput {
public:
    void start(const RecordConfig& config, QIODevice* sink) override {
        if (failStart) throw std::runtime_error("no microphone");
        lastConfig = config;
        _sink = sink;
    }
    void stop() override {
        _sink = nullptr;
        ++stops;
    }

    // Delivers 16-bit samples, as the audio device would.
    void deliver(const QByteArray& samples) {
        if (_sink) _sink->write(samples);
    }
    // The device breaks or is unplugged.
    void breakDown() { Q_EMIT failed(); }
    bool started() const { return _sink != nullptr; }

    bool failStart = false;
    RecordConfig lastConfig;
    int stops = 0;

private:
    QIODevice* _sink = nullptr;
};

// Makes FakeAudioInputs and keeps a guarded pointer to the last one.
struct FakeAudioInputs {
    AudioInputFactory factory() {
        return [this]() -> std::unique_ptr<AudioInput> {
            auto input = std::make_unique<FakeAudioInput>();
            input->failStart = failStart;
            last = input.get();
            ++made;
            return input;
        };
    }
    QPointer<FakeAudioInput> last;
    bool failStart = false;
    int made = 0;
};

}  // namespace vell::test
