#include "tone.h"
#include "webrtc_engine.h"

#include "support/node_process.h"
#include "support/run_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

using namespace vell;
using namespace vell::media;
using namespace std::chrono_literals;

namespace {

// The local media service, started on a free port with a signing key of this test's own.
class MediaService {
public:
    bool start(int port = 0) {
        auto ready = _process.start({{"VELL_DEV_MEDIA_PORT", QString::number(port)}, {"VELL_DEV_MEDIA_SECRET", _secret}});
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

private:
    test::NodeProcess _process{QStringLiteral(VELL_MEDIA_SERVICE)};
    QString _secret = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int _port = 0;
};

// A participant on LiveKit's own node client.
class NodePeer {
public:
    bool start() { return _process.start().has_value(); }
    bool command(QJsonObject command, std::chrono::milliseconds limit = 30s) { return _process.commandAndWait(std::move(command), limit); }
    bool connect(MediaService& service, const QString& identity) {
        return command({{"cmd", "connect"}, {"url", service.url()}, {"token", service.token(identity)}}) &&
               !_process.reportsOf(QStringLiteral("connected")).empty();
    }
    // What the node client heard over one second: the dominant frequency and the RMS level.
    std::pair<int, double> measure() {
        _process.clearReports();
        command({{"cmd", "measure"}, {"ms", 1000}});
        auto measures = _process.reportsOf(QStringLiteral("measure"));
        if (measures.empty()) return {-1, -1};
        return {measures.back().value("freq").toInt(), measures.back().value("rms").toDouble()};
    }
    int heard() { return measure().first; }
    bool waitFor(const QString& type, const QString& identity, std::chrono::milliseconds limit = 15s) {
        return _process
            .waitFor([&](const QJsonObject& r) { return r.value("type") == type && (identity.isEmpty() || r.value("identity") == identity); },
                     limit)
            .has_value();
    }
    bool waitForSpeakers(const QStringList& identities, std::chrono::milliseconds limit = 15s) {
        return _process
            .waitFor([&](const QJsonObject& r) {
                if (r.value("type").toString() != u"activeSpeakers") return false;
                QStringList got;
                for (const auto& v : r.value("identities").toArray()) got << v.toString();
                return got == identities;
            }, limit)
            .has_value();
    }
    test::NodeProcess& process() { return _process; }

private:
    test::NodeProcess _process{QStringLiteral(VELL_LK_PEER)};
};

// A participant on our engine, with a tone on its microphone and a recorder on its output.
class EnginePeer {
public:
    explicit EnginePeer(int tone) : tone(std::make_shared<test::ToneSource>(tone)), recorder(std::make_shared<test::Recorder>()) {
        engine = createWebRtcMediaEngine({this->tone, recorder});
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

const auto isAlice = [](const auto& e) { return e.identity == u"alice"; };

TEST(MediaCall, EngineAndNodeClientHearEachOtherMuteSpeakAndLeave) {
    MediaService service;
    ASSERT_TRUE(service.start());
    NodePeer alice;
    ASSERT_TRUE(alice.start());
    ASSERT_TRUE(alice.connect(service, "alice"));

    EnginePeer bob(660);
    bob.connect(service, "bob");
    ASSERT_NE(bob.room->localParticipant(), nullptr);
    ASSERT_NE(bob.room->remoteParticipant("alice"), nullptr);
    EXPECT_TRUE(bob.room->localParticipant()->isMicrophoneEnabled());

    ASSERT_TRUE(alice.command({{"cmd", "publish"}, {"freq", 440}}));
    ASSERT_TRUE(bob.waitFor<TrackSubscribed>(isAlice));
    EXPECT_TRUE(bob.hears(440)) << "bob hears " << bob.heardNow();
    ASSERT_TRUE(alice.waitFor("trackSubscribed", "bob"));
    EXPECT_EQ(alice.heard(), 660);

    // Both tones play: each side names both speakers; the engine's level follows its tone.
    EXPECT_TRUE(bob.waitFor<ActiveSpeakersChanged>([](const auto& e) { return e.identities.contains("alice") && e.identities.contains("bob"); }));
    auto level = test::runTask(bob.room->localParticipant()->microphoneLevel());
    ASSERT_TRUE(level.has_value());
    EXPECT_NEAR(*level, 12000.0 / 32767, 0.05);

    // Muting stops the tone and the node client sees the track muted; bob stops speaking.
    alice.process().clearReports();
    test::runTask(bob.room->localParticipant()->setMicrophoneEnabled(false, {}));
    EXPECT_FALSE(bob.room->localParticipant()->isMicrophoneEnabled());
    EXPECT_TRUE(alice.waitFor("trackMuted", "bob"));
    EXPECT_TRUE(alice.waitForSpeakers({"alice"}));
    // The first second may still hold the tail of the tone.
    bool silent = false;
    for (int i = 0; i < 8 && !silent; ++i) {
        auto m = alice.measure();
        silent = m.second < 0.01;
    }
    EXPECT_TRUE(silent);
    test::runTask(bob.room->localParticipant()->setMicrophoneEnabled(true, {}));
    EXPECT_TRUE(alice.waitFor("trackUnmuted", "bob"));

    // Alice falls silent: the engine's speaker list loses her.
    ASSERT_TRUE(alice.command({{"cmd", "tone"}, {"freq", 0}}));
    EXPECT_TRUE(test::waitUntil([&] { auto s = bob.speakers(); return s && !s->contains("alice"); }, 15s));

    ASSERT_TRUE(alice.command({{"cmd", "leave"}}));
    EXPECT_TRUE(bob.waitFor<ParticipantDisconnected>(isAlice));
    EXPECT_EQ(bob.room->remoteParticipant("alice"), nullptr);
    EXPECT_FALSE(bob.saw<RoomDisconnected>());
}

// Two of our engines in one room: alice plays 440 Hz, bob 660 Hz.
class TwoEngines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        alice.connect(service, "alice");
        bob.connect(service, "bob");
    }
    MediaService service;
    EnginePeer alice{440};
    EnginePeer bob{660};
};

TEST_F(TwoEngines, HearEachOtherAndSeeMute) {
    EXPECT_TRUE(alice.hears(660)) << "alice hears " << alice.heardNow();
    EXPECT_TRUE(bob.hears(440)) << "bob hears " << bob.heardNow();

    test::runTask(alice.room->localParticipant()->setMicrophoneEnabled(false, {}));
    EXPECT_TRUE(test::waitUntil([&] {
        auto* remote = bob.room->remoteParticipant("alice");
        if (!remote) return false;
        auto publications = remote->trackPublications();
        return !publications.empty() && publications.front().muted;
    }));
    EXPECT_TRUE(test::waitUntil([&] { return bob.heardNow() == 0; }));

    test::runTask(alice.room->disconnect());
    EXPECT_TRUE(bob.waitFor<ParticipantDisconnected>(isAlice));
    EXPECT_FALSE(alice.saw<RoomDisconnected>());
}

TEST_F(TwoEngines, ServiceKilledMidCallReconnectsOnceItIsBack) {
    ASSERT_TRUE(alice.hears(660));

    const int port = service.port();
    service.kill();
    EXPECT_TRUE(alice.waitFor<RoomReconnecting>());
    EXPECT_TRUE(bob.waitFor<RoomReconnecting>());
    ASSERT_TRUE(service.start(port));
    EXPECT_TRUE(alice.waitFor<RoomReconnected>({}, 40s));
    EXPECT_TRUE(bob.waitFor<RoomReconnected>({}, 40s));
    EXPECT_FALSE(alice.saw<RoomDisconnected>());
    EXPECT_TRUE(alice.hears(660)) << "alice hears " << alice.heardNow();
    EXPECT_TRUE(bob.hears(440)) << "bob hears " << bob.heardNow();
}

TEST(MediaCall, RefusedTokenAndUnreachableServiceFailTheConnect) {
    MediaService service;
    ASSERT_TRUE(service.start());
    EnginePeer peer(440);
    // A token signed with another key, and an address nobody listens on.
    MediaService other;
    ASSERT_TRUE(other.start());
    const QString foreign = other.token("mallory");
    EXPECT_THROW(test::runTask(peer.room->connect(service.url(), foreign, {}), 30s), std::exception);
    other.kill();
    EXPECT_THROW(test::runTask(peer.room->connect(other.url(), service.token("mallory"), {}), 30s), std::exception);
    EXPECT_EQ(peer.room->localParticipant(), nullptr);
}

}  // namespace
