#pragma once

// The local media service and a participant on our engine, for the calls of these tests.

#include "tone.h"
#include "webrtc_engine.h"

#include "support/node_process.h"
#include "support/run_task.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace vell::media::test_peers {

using namespace std::chrono_literals;

// The local media service, started on a free port with a signing key of this test's own.
class MediaService {
public:
    // resumeMs: how long a participant whose signalling dropped may come back (0: the default).
    bool start(int port = 0, int resumeMs = 0) {
        auto ready = _process.start({{"VELL_DEV_MEDIA_PORT", QString::number(port)},
                                     {"VELL_DEV_MEDIA_SECRET", _secret},
                                     {"VELL_DEV_MEDIA_RESUME_MS", QString::number(resumeMs)}});
        if (!ready) return false;
        _port = ready->value("port").toInt();
        return _port > 0;
    }
    void kill() { _process.kill(); }
    int port() const { return _port; }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(_port); }
    QString token(const QString& identity, const QString& room = QStringLiteral("room-1")) {
        _process.clearReports();
        _process.commandAndWait({{"cmd", "token"}, {"room", room}, {"identity", identity}, {"name", identity}});
        auto tokens = _process.reportsOf(QStringLiteral("token"));
        return tokens.empty() ? QString() : tokens.back().value("token").toString();
    }
    // Whether the service logged this line (as "media: <line>").
    bool logged(const QString& line) {
        for (const auto& report : _process.reportsOf(QStringLiteral("log")))
            if (report.value("line").toString() == QStringLiteral("media: ") + line) return true;
        return false;
    }
    // Drops a participant's signalling connection on the service's side; false if it had none.
    bool cut(const QString& identity) {
        _process.clearReports();
        _process.commandAndWait({{"cmd", "cut"}, {"identity", identity}});
        auto cuts = _process.reportsOf(QStringLiteral("cut"));
        return !cuts.empty() && cuts.back().value("count").toInt() > 0;
    }

private:
    test::NodeProcess _process{QStringLiteral(VELL_MEDIA_SERVICE)};
    QString _secret = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int _port = 0;
};

// A participant on our engine, with a tone on its microphone and a recorder on its output.
class EnginePeer {
public:
    explicit EnginePeer(int tone, ReconnectLimits limits = {})
        : tone(std::make_shared<test::ToneSource>(tone)), recorder(std::make_shared<test::Recorder>()) {
        engine = createWebRtcMediaEngine({this->tone, recorder, limits});
        // A steady tone is what noise suppression removes, so the tone calls run unprocessed.
        RoomOptions options;
        options.audioCapture.noiseSuppression = false;
        options.audioCapture.autoGainControl = false;
        options.audioCapture.echoCancellation = false;
        room = engine->createRoom(options);
        _subscription = room->listen([this](const RoomEvent& event) { events.push_back(event); });
    }
    ~EnginePeer() {
        if (room) test::runTask(room->dispose(), 10s);
    }
    void connect(MediaService& service, const QString& identity) {
        test::runTask(room->connect(service.url(), service.token(identity), FastConnectOptions{}), 30s);
    }
    int heardNow() { return test::dominantFrequency(recorder->last(kPcmRate / 2)); }
    bool hears(int frequency, std::chrono::milliseconds limit = 15s) {
        return test::waitUntil([&] { return std::abs(heardNow() - frequency) <= 10; }, limit);
    }
    template <typename Event>
    bool saw(const std::function<bool(const Event&)>& match = {}) const {
        for (const auto& event : events)
            if (auto* e = std::get_if<Event>(&event); e && (!match || match(*e))) return true;
        return false;
    }
    template <typename Event>
    bool waitFor(std::function<bool(const Event&)> match = {}, std::chrono::milliseconds limit = 15s) {
        return test::waitUntil([&] { return saw<Event>(match); }, limit);
    }
    // The speakers of the newest speaker report.
    std::optional<QStringList> speakers() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (auto* e = std::get_if<ActiveSpeakersChanged>(&*it)) return e->identities;
        return std::nullopt;
    }

    std::shared_ptr<test::ToneSource> tone;
    std::shared_ptr<test::Recorder> recorder;
    std::unique_ptr<MediaEngine> engine;
    std::shared_ptr<MediaRoom> room;
    std::vector<RoomEvent> events;

private:
    Subscription _subscription;
};

}  // namespace vell::media::test_peers
