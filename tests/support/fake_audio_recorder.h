#pragma once

#include "platform/audio_recorder.h"

#include "base/tasks.h"

#include <QFile>

#include <map>
#include <stdexcept>

namespace vell::test {

// A recorder without a microphone: start creates the file as the real one does (exclusively)
// with a few bytes in it, levels are pushed by the test with level().
class FakeAudioRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override {
        if (permissionAnswer) co_return co_await *permissionAnswer;
        co_return permission;
    }

    QCoro::Task<void> start(RecordConfig config, QString path) override {
        ++starts;
        lastConfig = config;
        lastPath = path;
        if (failStart) throw std::runtime_error("no microphone");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw std::runtime_error("cannot create file");
        file.write(content);
        _path = path;
        co_return;
    }

    Subscription onLevel(Millis interval, std::function<void(double)> listener) override {
        lastLevelInterval = interval;
        const quint64 id = ++_next;
        _listeners.emplace(id, std::move(listener));
        return Subscription([this, id] { _listeners.erase(id); });
    }

    QCoro::Task<std::optional<QString>> stop() override {
        ++stops;
        if (failStop) {
            _path.reset();
            throw std::runtime_error("stop failed");
        }
        co_return std::exchange(_path, std::nullopt);
    }

    void dispose() override {
        ++disposals;
        _listeners.clear();
    }

    // Sends one level report (dBFS) to every listener.
    void level(double dbfs) {
        auto listeners = _listeners;
        for (auto& [id, listener] : listeners) listener(dbfs);
    }
    bool isRecording() const { return _path.has_value(); }
    // The microphone goes away mid-recording, as the real recorder reports it.
    void loseMicrophone() { Q_EMIT failed(); }
    std::size_t levelListeners() const { return _listeners.size(); }

    bool permission = true;
    // When set, the permission question waits for the test's answer.
    std::optional<Completion<bool>> permissionAnswer;
    bool failStart = false;
    bool failStop = false;
    QByteArray content = QByteArray("RIFF....WAVEfmt fake voice");
    int starts = 0;
    int stops = 0;
    int disposals = 0;
    RecordConfig lastConfig;
    QString lastPath;
    Millis lastLevelInterval{0};

private:
    std::optional<QString> _path;
    std::map<quint64, std::function<void(double)>> _listeners;
    quint64 _next = 0;
};

}  // namespace vell::test
