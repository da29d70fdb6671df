// Our engine against a media service that misbehaves (tests/media/peer/hostile_service.js): it
// refuses every attempt to come back, sends a frame far past any message's size, or closes the
// signalling as soon as it has answered. Each case must end within the call's limits and say why.
#include "media_peers.h"

#include "support/node_process.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace vell;
using namespace vell::media;
using namespace vell::media::test_peers;
using namespace std::chrono_literals;

namespace {

// Short limits, so a call that cannot come back ends within seconds.
const ReconnectLimits kShort{.resume = 2s, .total = 6s, .attempt = 3s, .mediaGrace = 2s};

class HostileService : public ::testing::Test {
protected:
    void SetUp() override {
        auto ready = _process.start({{"VELL_DEV_MEDIA_SECRET", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        ASSERT_TRUE(ready.has_value()) << _process.lastError().toStdString();
        _url = QStringLiteral("ws://127.0.0.1:%1").arg(ready->value("port").toInt());
    }
    QString token(const QString& identity) {
        _process.clearReports();
        _process.commandAndWait({{"cmd", "token"}, {"room", "room-1"}, {"identity", identity}, {"name", identity}});
        auto tokens = _process.reportsOf(QStringLiteral("token"));
        return tokens.empty() ? QString() : tokens.back().value("token").toString();
    }
    void mode(const QString& mode) { ASSERT_TRUE(_process.commandAndWait({{"cmd", "mode"}, {"mode", mode}})); }
    void cut() { ASSERT_TRUE(_process.commandAndWait({{"cmd", "cut"}})); }
    // When each signalling connection opened, in milliseconds since the epoch.
    std::vector<qint64> connections() {
        _process.clearReports();
        _process.commandAndWait({{"cmd", "connections"}});
        std::vector<qint64> out;
        auto lists = _process.reportsOf(QStringLiteral("connections"));
        if (!lists.empty())
            for (const auto& c : lists.back().value("list").toArray()) out.push_back(qint64(c.toObject().value("at").toDouble()));
        return out;
    }
    void connect(EnginePeer& peer, const QString& identity) {
        test::runTask(peer.room->connect(_url, token(identity), FastConnectOptions{}), 30s);
    }
    // Cuts the call's signalling and waits until the engine gives the call up; how long that took.
    std::optional<qint64> cutAndAwaitTheEnd(EnginePeer& peer, DisconnectReason* reason = nullptr) {
        QElapsedTimer clock;
        clock.start();
        cut();
        EXPECT_TRUE(peer.waitFor<RoomReconnecting>());
        if (!peer.waitFor<RoomDisconnected>({}, kShort.total + 15s)) return std::nullopt;
        for (const auto& event : peer.events)
            if (auto* e = std::get_if<RoomDisconnected>(&event); e && reason) *reason = e->reason;
        return clock.elapsed();
    }

    test::NodeProcess _process{QStringLiteral(VELL_HOSTILE_SERVICE)};
    QString _url;
};

// A service that answers every resume and join with a leave allowing a reconnect is asked again
// only after a growing pause, and the call ends within its total time.
TEST_F(HostileService, RefusingEveryAttemptIsAskedAgainWithGrowingPauses) {
    EnginePeer bob(660, kShort);
    connect(bob, "bob");
    mode("refuse");
    const auto took = cutAndAwaitTheEnd(bob);
    ASSERT_TRUE(took.has_value());
    EXPECT_LE(*took, (kShort.total + 2s).count());
    EXPECT_FALSE(bob.saw<RoomReconnected>());

    const auto opened = connections();
    ASSERT_GE(opened.size(), 3u);  // the join, the refused resume and at least one rejoin
    // Exponential pauses from 300 ms halved by jitter at most: a handful in six seconds.
    EXPECT_LE(opened.size(), 10u);
    EXPECT_GE(opened[2] - opened[1], 100) << "the rejoin after the first refusal went out at once";
}

// The service closes the signalling right after its join answer: the connect fails at once on
// that, not after the media connection's wait.
TEST_F(HostileService, SignallingClosedRightAfterTheJoinFailsTheConnectOnThat) {
    mode("closeAfter");
    EnginePeer bob(660, kShort);
    QString error;
    try {
        connect(bob, "bob");
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(error.contains(u"signalling closed")) << error.toStdString();
    EXPECT_EQ(bob.room->localParticipant(), nullptr);
    EXPECT_EQ(connections().size(), 1u);  // a connect that fails is not retried
}

// Every resume and rejoin is answered and then closed: the call ends on the signalling, within
// its total time.
TEST_F(HostileService, ComingBackOverSocketsThatAllCloseEndsWithinTheTotalTime) {
    EnginePeer bob(660, kShort);
    connect(bob, "bob");
    mode("closeAfter");
    DisconnectReason reason = DisconnectReason::unknown;
    const auto took = cutAndAwaitTheEnd(bob, &reason);
    ASSERT_TRUE(took.has_value());
    EXPECT_LE(*took, (kShort.total + 2s).count());
    EXPECT_EQ(reason, DisconnectReason::signalClosed);
    EXPECT_GE(connections().size(), 3u);  // it did try to come back
}

// A 50 MB frame is refused from its header: the engine takes a few MiB of it at most (what the
// socket buffers hold), drops the connection and resumes the call.
TEST_F(HostileService, OversizedFrameIsRefusedBeforeItIsRead) {
    EnginePeer bob(660, kShort);
    connect(bob, "bob");
    _process.clearReports();
    _process.command({{"cmd", "huge"}, {"mb", 50}});
    auto sent = _process.waitFor([](const QJsonObject& r) { return r.value("type").toString() == u"huge"; }, 60s);
    ASSERT_TRUE(sent.has_value());
    const double flushed = sent->value("flushed").toDouble();
    EXPECT_GE(flushed, 0);
    EXPECT_LT(flushed, 16.0 * 1024 * 1024) << "the engine read " << flushed / 1024 / 1024 << " MiB of the frame";
    EXPECT_TRUE(bob.waitFor<RoomReconnecting>());
    EXPECT_TRUE(bob.waitFor<RoomReconnected>({}, 15s));
    EXPECT_FALSE(bob.saw<RoomDisconnected>());
}

}  // namespace
