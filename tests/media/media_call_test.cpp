#include "media_peers.h"

#include "support/node_process.h"
#include "support/run_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace vell;
using namespace vell::media;
using namespace vell::media::test_peers;
using namespace std::chrono_literals;

namespace {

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

const auto isAlice = [](const auto& e) { return e.identity == u"alice"; };

// alice on LiveKit's node client and bob on our engine at 660 Hz, in one room of the service.
class NodeAndEngine : public ::testing::Test {
protected:
    // `resumeMs`: how long the service keeps a lost participant's place (its own default at 0).
    void join(int resumeMs = 0) {
        ASSERT_TRUE(service.start(0, resumeMs));
        ASSERT_TRUE(alice.start());
        ASSERT_TRUE(alice.connect(service, "alice"));
        bob.connect(service, "bob");
    }

    MediaService service;
    NodePeer alice;
    EnginePeer bob{660};
};

TEST_F(NodeAndEngine, HearEachOtherMuteSpeakAndLeave) {
    ASSERT_NO_FATAL_FAILURE(join());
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
    // With no one left to hear, playout stops.
    EXPECT_TRUE(test::waitUntil([&] { return !bob.recorder->playedWithin(500ms); }, 10s));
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

// Media paths blocked while signalling stays up: every UDP packet, and TCP except the service's
// port, dropped by a firewall table in the test's own network namespace (never the machine's).
class MediaBlock {
public:
    bool block(int servicePort) {
        if (qgetenv("VELL_IN_NETNS") != "1") return false;
        _blocked = nft(QStringLiteral("table inet vell_block {\n"
                                      "  chain in {\n"
                                      "    type filter hook input priority 0;\n"
                                      "    meta l4proto udp drop\n"
                                      "    tcp dport != %1 tcp sport != %1 drop\n"
                                      "  }\n"
                                      "}\n").arg(servicePort));
        return _blocked;
    }
    void open() {
        if (std::exchange(_blocked, false)) nft(QStringLiteral("delete table inet vell_block\n"));
    }
    ~MediaBlock() { open(); }

private:
    static bool nft(const QString& script) {
        QProcess process;
        process.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
        if (!process.waitForStarted(5000)) return false;
        process.write(script.toUtf8());
        process.closeWriteChannel();
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    bool _blocked = false;
};

TEST_F(TwoEngines, LostMediaPathsRestartIceAndComeBack) {
    ASSERT_TRUE(alice.hears(660));
    ASSERT_TRUE(bob.hears(440));
    MediaBlock media;
    if (!media.block(service.port())) GTEST_SKIP() << "nft cannot filter in this namespace";
    EXPECT_TRUE(alice.waitFor<RoomReconnecting>({}, 30s));
    EXPECT_TRUE(bob.waitFor<RoomReconnecting>({}, 30s));
    media.open();
    EXPECT_TRUE(alice.waitFor<RoomReconnected>({}, 40s));
    EXPECT_TRUE(bob.waitFor<RoomReconnected>({}, 40s));
    // Resumed with fresh ICE, not rejoined: nobody left, and new tones get through.
    EXPECT_TRUE(service.logged("alice restarted ICE"));
    EXPECT_TRUE(service.logged("bob restarted ICE"));
    EXPECT_FALSE(alice.saw<ParticipantDisconnected>());
    EXPECT_FALSE(bob.saw<ParticipantDisconnected>());
    alice.tone->setFrequency(550);
    bob.tone->setFrequency(770);
    EXPECT_TRUE(alice.hears(770)) << "alice hears " << alice.heardNow();
    EXPECT_TRUE(bob.hears(550)) << "bob hears " << bob.heardNow();
}

// The service drops our signalling mid-call: the engine resumes as the same participant, so
// the node client sees neither a leave nor a new join, and new tones flow both ways.
TEST_F(NodeAndEngine, SignallingCutByTheServiceResumesTheSameParticipant) {
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_TRUE(alice.command({{"cmd", "publish"}, {"freq", 440}}));
    ASSERT_TRUE(bob.hears(440)) << "bob hears " << bob.heardNow();
    ASSERT_TRUE(alice.waitFor("trackSubscribed", "bob"));
    ASSERT_EQ(alice.heard(), 660);

    alice.process().clearReports();
    ASSERT_TRUE(service.cut("bob"));
    EXPECT_TRUE(bob.waitFor<RoomReconnecting>());
    EXPECT_TRUE(bob.waitFor<RoomReconnected>({}, 30s));
    ASSERT_TRUE(alice.command({{"cmd", "tone"}, {"freq", 550}}));
    bob.tone->setFrequency(770);
    EXPECT_TRUE(bob.hears(550)) << "bob hears " << bob.heardNow();
    EXPECT_TRUE(test::waitUntil([&] { return alice.heard() == 770; }, 20s));

    EXPECT_FALSE(bob.saw<ParticipantDisconnected>());
    EXPECT_FALSE(bob.saw<RoomDisconnected>());
    EXPECT_NE(bob.room->remoteParticipant("alice"), nullptr);
    for (const auto& report : alice.process().reports()) {
        const QString type = report.value("type").toString();
        EXPECT_FALSE(type == u"participantDisconnected" || type == u"participantConnected" || type == u"disconnected")
            << type.toStdString() << " " << report.value("identity").toString().toStdString();
    }
}

// A room connected again after a disconnect is a call like the first: a loss reconnects it.
TEST(MediaCall, RoomConnectedAgainAfterADisconnectComesBackFromALoss) {
    MediaService service;
    ASSERT_TRUE(service.start());
    EnginePeer bob(660);
    bob.connect(service, "bob");
    test::runTask(bob.room->disconnect());
    bob.connect(service, "bob");
    ASSERT_NE(bob.room->localParticipant(), nullptr);
    ASSERT_TRUE(service.cut("bob"));
    EXPECT_TRUE(bob.waitFor<RoomReconnecting>());
    EXPECT_TRUE(bob.waitFor<RoomReconnected>({}, 30s));
    EXPECT_FALSE(bob.saw<RoomDisconnected>());
}

// The node client measures each track it hears on its own: a second, silent participant does
// not change the tone it reads from the first.
TEST_F(NodeAndEngine, NodeClientReadsEachTrackOnItsOwn) {
    ASSERT_NO_FATAL_FAILURE(join());
    EnginePeer carol(0);
    carol.connect(service, "carol");
    ASSERT_TRUE(alice.waitFor("trackSubscribed", "bob"));
    ASSERT_TRUE(alice.waitFor("trackSubscribed", "carol"));
    EXPECT_TRUE(test::waitUntil([&] { return alice.heard() == 660; }, 15s)) << "alice hears " << alice.heard();
    // Both tracks stay in the figures, each one its own.
    auto measures = alice.process().reportsOf(QStringLiteral("measure"));
    ASSERT_FALSE(measures.empty());
    const auto tracks = measures.back().value("tracks").toArray();
    ASSERT_EQ(tracks.size(), 2);
    int silent = 0;
    for (const auto& track : tracks) silent += track.toObject().value("rms").toDouble() < 0.01;
    EXPECT_EQ(silent, 1);
}

TEST(MediaCall, ServiceGoneForGoodEndsTheCallWithAReason) {
    MediaService service;
    ASSERT_TRUE(service.start());
    EnginePeer bob(660, ReconnectLimits{2s, 6s, 3s, 2s});
    bob.connect(service, "bob");
    service.kill();
    EXPECT_TRUE(bob.waitFor<RoomReconnecting>());
    EXPECT_TRUE(bob.waitFor<RoomDisconnected>([](const auto& e) { return e.reason == DisconnectReason::signalClosed; }, 20s));
    EXPECT_FALSE(bob.saw<RoomReconnected>());
    EXPECT_EQ(bob.room->localParticipant(), nullptr);
}

// A participant that crashed, and so never resumes, is gone for the others once the service's
// grace period has passed.
TEST_F(NodeAndEngine, ParticipantThatNeverResumesLeavesAfterTheGracePeriod) {
    ASSERT_NO_FATAL_FAILURE(join(1500));
    ASSERT_NE(bob.room->remoteParticipant("alice"), nullptr);
    alice.process().kill();
    EXPECT_TRUE(bob.waitFor<ParticipantDisconnected>(isAlice, 20s));
    EXPECT_EQ(bob.room->remoteParticipant("alice"), nullptr);
    EXPECT_FALSE(bob.saw<RoomReconnecting>());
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
