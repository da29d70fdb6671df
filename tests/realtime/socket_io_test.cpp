/*
 * Tests the socket.io client end to end: each case starts a Node server process, drives client
 * sockets against it, and checks both the signals the client raised and the reports the server
 * sent back. Most cases use the fixture's manual clock, so back-off, heartbeat loss and
 * acknowledgement deadlines happen when the test advances time, while network traffic takes real
 * time and is awaited. With the random source fixed at 0.0 the retry delays are exact and can be
 * stepped to the millisecond. The usual order is to open a socket, attach listeners, connect, wait
 * for the connect count and only then act.
 */
#include "platform/realtime/socket_io.h"

#include "peer_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <csignal>

namespace vell::realtime {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Mixes an Arabic comma, a zero-width non-joiner and an emoji beyond U+FFFF. The emoji takes two
// UTF-16 units in a QString and four bytes in UTF-8, so a slip in either encoding shows up as a
// failed comparison.
const QString persian = QString::fromUtf8("\u0633\u0644\u0627\u0645\u060c \u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645 \u0628\u0627\u0632\u06cc \u06a9\u0646\u0645 \U0001F3AE");

// Sockets that record what happens to them, over a real socket.io server.
class RealtimeClient : public test::PeerFixture {
protected:
    // Runs again for every open(), so a test with three sockets calls forAddress three times. The
    // one shared connection depends on those calls giving back the same manager for equal
    // addresses and options.
    std::shared_ptr<Manager> manager() {
        ManagerOptions options;
        options.clock = &clock;
        options.random = [] { return 0.0; };  // delays exactly 1 s, 2 s, 4 s, 8 s
        return Manager::forAddress(address(), options);
    }

    // Lives on the heap because the auth callback and the signal handlers hold its raw address,
    // which must not change when open() hands the recorder to the test.
    struct Recorder {
        std::unique_ptr<Socket> socket;
        int connects = 0;
        std::vector<QString> disconnects;
        std::vector<QJsonValue> errors;
        int authCalls = 0;
        // Asked at each handshake rather than copied into the options, so a test may replace it
        // after open() and before connect().
        std::function<QJsonValue()> token = [] { return QJsonValue("t"); };
    };

    // Returns a socket that is not yet connected, which leaves the test time to add listeners or
    // swap the token. The handlers attached here come first, and Qt calls handlers in the order
    // they were connected, so a test's own connected listener runs after the count has gone up.
    std::unique_ptr<Recorder> open(const QString& nsp) {
        auto recorder = std::make_unique<Recorder>();
        Recorder* r = recorder.get();
        SocketOptions options;
        options.auth = [r]() -> QCoro::Task<QJsonObject> {
            // Counted before token() is called, so a token source can use authCalls - 1 as a
            // zero-based index of the handshake.
            ++r->authCalls;
            co_return QJsonObject{{QStringLiteral("token"), r->token()}};
        };
        // The shared_ptr from manager() is gone after this statement, yet tests go on using
        // socket->manager(): they rely on the manager staying alive as long as its socket.
        r->socket = manager()->socket(nsp, options);
        QObject::connect(r->socket.get(), &Socket::connected, [r] { ++r->connects; });
        QObject::connect(r->socket.get(), &Socket::disconnected, [r](const QString& why) { r->disconnects.push_back(why); });
        QObject::connect(r->socket.get(), &Socket::connectError, [r](const QJsonValue& e) { r->errors.push_back(e); });
        return recorder;
    }

};

TEST_F(RealtimeClient, NamespacesShareOneConnection) {
    auto channels = open("/channels");
    auto chat = open("/chat");
    auto calls = open("/calls");
    channels->socket->connect();
    chat->socket->connect();
    calls->socket->connect();
    ASSERT_TRUE(waitUntil([&] { return channels->connects == 1 && chat->connects == 1 && calls->connects == 1; }));

    const QJsonObject counts = stats();
    EXPECT_EQ(counts.value("engines").toInt(), 1);
    // One connection but three connect reports: each namespace does its own handshake, with its
    // own token, over the shared engine.
    const auto connects = peer.reportsOf("connect");
    ASSERT_EQ(connects.size(), 3u);
    for (const QJsonObject& report : connects) {
        // The id the server reports must equal the client's own, which ties every namespace to
        // this very connection and not just to some single one.
        EXPECT_EQ(report.value("engine").toString(), channels->socket->manager().engineId());
        EXPECT_EQ(report.value("auth").toObject().value("token").toString(), QString("t"));
    }
    EXPECT_EQ(&channels->socket->manager(), &calls->socket->manager());
    EXPECT_FALSE(channels->socket->id().isEmpty());

    // Leaving one namespace keeps the others on the connection; leaving all closes it.
    chat->socket->disconnect();
    // The server's report is awaited before stats() is asked, since otherwise the count could be
    // taken before the leave had been handled.
    ASSERT_TRUE(peer.waitFor([](const QJsonObject& r) { return r.value("type") == "disconnect" && r.value("nsp") == "/chat"; }));
    EXPECT_EQ(stats().value("engines").toInt(), 1);
    EXPECT_TRUE(channels->socket->isConnected());
    EXPECT_EQ(chat->disconnects, std::vector<QString>{"io client disconnect"});
    channels->socket->disconnect();
    calls->socket->disconnect();
    // The connection closes some time after disconnect() returns, so every poll makes a fresh
    // stats() round trip until the server counts no engines.
    EXPECT_TRUE(waitUntil([&] { return stats().value("engines").toInt() == 0; }));
}

TEST_F(RealtimeClient, EventsTravelBothWaysWithPersianTextIntact) {
    auto chat = open("/chat");
    std::vector<QJsonArray> received;
    // Registered before connect(), so no event can slip in ahead of the listener.
    chat->socket->on("message:new", [&](const QJsonArray& args) { received.push_back(args); });
    chat->socket->connect();
    ASSERT_TRUE(waitUntil([&] { return chat->connects == 1; }));

    const QJsonObject message{{"body", persian}, {"id", 12}, {"nested", QJsonArray{persian, true, QJsonValue::Null}}};
    // The braces make two arguments, an object and the number 3. The server must see them as
    // separate elements of args, with the nested true and null unchanged.
    chat->socket->emit("message:send", {message, 3});
    auto seen = peer.waitFor([](const QJsonObject& r) { return r.value("event") == "message:send"; });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->value("args").toArray(), (QJsonArray{message, 3}));

    peer.command(QJsonObject{{"cmd", "emit"}, {"nsp", "/chat"}, {"event", "message:new"}, {"args", QJsonArray{message, persian}}});
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), (QJsonArray{message, persian}));

    // A round trip through an acknowledgement.
    const QJsonArray reply = test::runTask(chat->socket->emitWithAck("echo", {persian, 1.5}, 5000ms));
    // The acknowledgement's arguments come back as the result array, so an echo of two values
    // gives two elements, the fraction included.
    EXPECT_EQ(reply, (QJsonArray{persian, 1.5}));
}

TEST_F(RealtimeClient, QueuedEmitsGoFirstInOrderBeforeConnectListeners) {
    auto room = open("/channels");
    // Attached before any emit, yet its event must arrive last: the queue is flushed before
    // connect listeners run.
    QObject::connect(room->socket.get(), &Socket::connected, [&] { room->socket->emit("from-listener"); });
    room->socket->emit("first", {1});
    room->socket->emit("second", {2});
    room->socket->connect();
    // Emitted after connect() with no wait in between, so the handshake has not finished and this
    // event joins the two already queued.
    room->socket->emit("third", {3});
    ASSERT_TRUE(waitUntil([&] { return eventNames("/channels").size() == 4; }));
    EXPECT_EQ(eventNames("/channels"), (std::vector<QString>{"first", "second", "third", "from-listener"}));
}

TEST_F(RealtimeClient, ReconnectsAfterServerRestartWithFreshTokenAndQueuedEmits) {
    auto channels = open("/channels");
    auto calls = open("/calls");
    int issued = 0;
    // Numbers the tokens as they are handed out. The first connection takes token-1; the retry
    // that finds no server does not ask for one, so the handshake after the restart carries
    // token-2.
    channels->token = [&] { return QJsonValue(QString("token-%1").arg(++issued)); };
    // What a socket remembers goes out again from its connect listener.
    QObject::connect(channels->socket.get(), &Socket::connected, [&] { channels->socket->emit("announce", {"room-1"}); });
    std::vector<qint64> delays;
    channels->socket->connect();
    calls->socket->connect();
    ASSERT_TRUE(waitUntil([&] { return channels->connects == 1 && calls->connects == 1; }));
    QObject::connect(&channels->socket->manager(), &Manager::reconnectScheduled, [&](qint64 delay) { delays.push_back(delay); });
    // Kept because the manager's address was fixed when it was made: the restarted server must
    // listen on the same port or the retries would not find it.
    const int port = peerPort;

    peer.kill();
    ASSERT_TRUE(waitUntil([&] { return !channels->disconnects.empty() && !calls->disconnects.empty(); }));
    EXPECT_EQ(channels->disconnects.front(), QString("transport close"));
    EXPECT_FALSE(channels->socket->isConnected());
    // Two sockets lost their connection but only one delay is recorded, because the retry belongs
    // to the shared manager and not to each socket.
    ASSERT_EQ(delays, std::vector<qint64>{1000});
    // The socket is down but was not closed by the caller, so these emits are queued and must
    // survive the failed attempt as well as the restart.
    channels->socket->emit("while-down", {1});
    channels->socket->emit("while-down", {2});

    // The first attempt finds nobody: a connect error and a longer wait.
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return delays.size() == 2; }));
    EXPECT_EQ(delays.back(), 2000);
    EXPECT_FALSE(channels->errors.empty());

    // Started before the clock moves again, so that the second attempt, due 2000 ms after the
    // first one failed, finds a server.
    startPeer(port);
    ASSERT_EQ(peerPort, port);
    // One millisecond short of the 2000 ms delay. The connect count must still be 1 after pending
    // events have run, and the last millisecond then sets off the attempt.
    clock.advance(1999ms);
    test::drainEvents();
    EXPECT_EQ(channels->connects, 1);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return channels->connects == 2 && calls->connects == 2; }));

    // The peer's report of the handshake may come after our side saw it succeed.
    ASSERT_TRUE(waitUntil([&] { return !peer.reportsOf("connect", "/channels").empty(); }));
    const auto connects = peer.reportsOf("connect", "/channels");
    // One report and not two: the reports start over with the new server process, so the handshake
    // made before the kill is no longer listed.
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects.front().value("auth").toObject().value("token").toString(), QString("token-2"));
    ASSERT_TRUE(waitUntil([&] { return eventNames("/channels").size() == 3; }));
    // The queued emits go first, in order, then the one from the connect listener. The announce of
    // the first connection went to the old process and is not in this list.
    EXPECT_EQ(eventNames("/channels"), (std::vector<QString>{"while-down", "while-down", "announce"}));
    const auto events = peer.reportsOf("event", "/channels");
    EXPECT_EQ(events[0].value("args").toArray(), QJsonArray{1});
    EXPECT_EQ(events[1].value("args").toArray(), QJsonArray{2});
    EXPECT_EQ(stats().value("engines").toInt(), 1);

    // A successful connection starts the back-off again from the bottom.
    peer.kill();
    // Without the reset this third delay would be 4000 ms, the next step after 1000 and 2000.
    ASSERT_TRUE(waitUntil([&] { return delays.size() == 3; }));
    EXPECT_EQ(delays.back(), 1000);
}

TEST_F(RealtimeClient, RefusedNamespaceKeepsRetryingWithANewToken) {
    ASSERT_TRUE(peer.commandAndWait(QJsonObject{{"cmd", "guard"}, {"nsp", "/guarded"}, {"token", "good"}}));
    auto guarded = open("/guarded");
    auto open_ = open("/chat");
    std::vector<QJsonValue> tokens{"stale", "stale", "good"};
    // The first handshake has authCalls at 1 and reads index 0. The cap at the last index means
    // that a fourth or later handshake would get "good" again instead of running past the end.
    guarded->token = [&] { return tokens.at(std::min<std::size_t>(guarded->authCalls - 1, tokens.size() - 1)); };
    guarded->socket->connect();
    open_->socket->connect();

    ASSERT_TRUE(waitUntil([&] { return guarded->errors.size() == 1 && open_->connects == 1; }));
    EXPECT_EQ(guarded->errors.front().toObject().value("message").toString(), QString("unauthorized"));
    EXPECT_EQ(guarded->errors.front().toObject().value("data").toObject().value("reason").toString(), QString("token"));
    EXPECT_FALSE(guarded->socket->isConnected());
    // Refused but still active: the socket wants to be connected and has a retry pending, which
    // sets it apart from one the caller has closed.
    EXPECT_TRUE(guarded->socket->isActive());

    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return guarded->errors.size() == 2; }));
    // The second refusal doubles the wait to 2 s. At 1999 ms no third token may have been asked
    // for, so authCalls is still 2.
    clock.advance(1999ms);
    test::drainEvents();
    EXPECT_EQ(guarded->authCalls, 2);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return guarded->connects == 1; }));
    EXPECT_EQ(guarded->authCalls, 3);
    EXPECT_EQ(peer.reportsOf("refused", "/guarded").size(), 2u);
    // The refusals never touched the shared connection.
    EXPECT_EQ(open_->disconnects.size(), 0u);
    EXPECT_EQ(stats().value("engines").toInt(), 1);
}

TEST_F(RealtimeClient, ServerSideDisconnectIsReportedAndRetried) {
    auto chat = open("/chat");
    auto calls = open("/calls");
    chat->socket->connect();
    calls->socket->connect();
    ASSERT_TRUE(waitUntil([&] { return chat->connects == 1 && calls->connects == 1; }));

    // The server ends only the /chat namespace. The connection stays up, so /calls must not
    // notice.
    peer.command(QJsonObject{{"cmd", "kick"}, {"nsp", "/chat"}});
    ASSERT_TRUE(waitUntil([&] { return !chat->disconnects.empty(); }));
    EXPECT_EQ(chat->disconnects, std::vector<QString>{"io server disconnect"});
    EXPECT_TRUE(calls->socket->isConnected());
    EXPECT_TRUE(calls->disconnects.empty());

    // The socket retries by itself after the first back-off step, unlike the JavaScript client,
    // which leaves reconnecting to the caller when the server disconnects it.
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return chat->connects == 2; }));
    EXPECT_EQ(chat->authCalls, 2);
    EXPECT_TRUE(waitUntil([&] { return peer.reportsOf("connect", "/chat").size() == 2u; }));
}

TEST_F(RealtimeClient, SilentServerIsALostConnection) {
    auto chat = open("/chat");
    chat->socket->connect();
    ASSERT_TRUE(waitUntil([&] { return chat->connects == 1; }));
    // The peer pings every 25 s; on the manual clock no frame comes within 45 s.
    clock.advance(44999ms);
    // At 44999 ms the socket must still count as connected, even after pending events have run.
    // The server is alive throughout, so the loss that follows is the client's own judgement by
    // its clock, and the retry 1 s later succeeds.
    test::drainEvents();
    EXPECT_TRUE(chat->socket->isConnected());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !chat->disconnects.empty(); }));
    EXPECT_EQ(chat->disconnects.front(), QString("ping timeout"));
    clock.advance(1000ms);
    EXPECT_TRUE(waitUntil([&] { return chat->connects == 2; }));
}

TEST(RealtimeHeartbeat, AnswersTheServersPings) {
    test::NodeProcess peer{QStringLiteral(VELL_REALTIME_PEER)};
    // A ping every 100 ms with 400 ms to answer means that a client which stayed silent would be
    // dropped about half a second in, well within the 1200 ms waited below. The manager gets no
    // manual clock here, so the time is real.
    auto listening = peer.start({{"PORT", "0"}, {"PING_INTERVAL", "100"}, {"PING_TIMEOUT", "400"}});
    ASSERT_TRUE(listening.has_value()) << peer.lastError().toStdString();
    const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(listening->value("port").toInt()));
    auto socket = Manager::forAddress(address)->socket("/chat");
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));
    // A dozen heartbeats: without pongs the server would have dropped us after the first.
    waitUntil([] { return false; }, 1200ms);
    // The wait above has a condition that cannot become true, so it only lets 1200 ms pass while
    // events are handled. Its result is meant to be ignored.
    EXPECT_TRUE(socket->isConnected());
    EXPECT_TRUE(peer.reportsOf("disconnect").empty());
}

// A thousand events of 100 kB sent at once, each echoed: the burst takes longer to send than
// the server waits for a pong (5 s here), so a pong queued behind it lost the connection and
// every event still in flight. The pong must go first; every echo comes back over the one
// connection.
TEST(RealtimeBurst, LargeEventsSentAtOnceAllComeBack) {
    test::NodeProcess peer{QStringLiteral(VELL_REALTIME_PEER)};
    auto listening = peer.start({{"PORT", "0"}, {"QUIET", "1"}, {"PING_INTERVAL", "1000"}, {"PING_TIMEOUT", "5000"}});
    ASSERT_TRUE(listening.has_value()) << peer.lastError().toStdString();
    const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(listening->value("port").toInt()));
    auto socket = Manager::forAddress(address)->socket("/bench");
    std::vector<QString> disconnects;
    QObject::connect(socket.get(), &Socket::disconnected, [&](const QString& why) { disconnects.push_back(why); });
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));

    constexpr int count = 1000;
    std::vector<int> received;
    socket->on("echoed", [&](const QJsonArray& args) { received.push_back(args.at(1).toInt()); });
    // 100 * 1024 ASCII characters are 102400 bytes in UTF-8, so a thousand of these come to
    // roughly 100 MB in each direction.
    const QJsonObject event{{"roomId", "room-1"}, {"body", persian}, {"attachment", QString(100 * 1024, u'x')}};
    // All the emits happen without a wait between them, so the whole burst is handed over before
    // the client can react to a ping. The index i travels as the second argument and is what the
    // listener reads back.
    for (int i = 0; i < count; ++i) socket->emit("echo", {event, i});
    // A guard, not a measure: on a loaded machine the burst takes some tens of seconds.
    waitUntil([&] { return int(received.size()) == count || !disconnects.empty(); }, 100s);
    // The front() call is safe on an empty list because gtest evaluates the streamed message only
    // when the expectation fails, and then there is at least one reason to print.
    EXPECT_TRUE(disconnects.empty()) << disconnects.front().toStdString();
    ASSERT_EQ(int(received.size()), count);
    for (int i = 0; i < count; ++i) ASSERT_EQ(received[std::size_t(i)], i);
}

TEST_F(RealtimeClient, MalformedFramesAreDroppedAndTheConnectionLives) {
    auto chat = open("/chat");
    std::vector<QJsonArray> received;
    chat->socket->on("ok", [&](const QJsonArray& args) { received.push_back(args); });
    chat->socket->on("connect", [&](const QJsonArray&) { received.push_back({"reserved name dispatched"}); });
    chat->socket->connect();
    ASSERT_TRUE(waitUntil([&] { return chat->connects == 1; }));
    // The frames cover an empty one, an unknown type, packets with no or bad content, cut-off
    // JSON, an object instead of an argument array, a reserved event name, an acknowledgement
    // nobody waits for and a binary event without its attachment. The valid event comes last:
    // frames arrive in order, so once it is delivered all the others have been dealt with.
    peer.command(QJsonObject{{"cmd", "raw"},
                             {"frames", QJsonArray{"", "9", "4", "4x", "42/chat,[", "42/chat,{}", "42/chat,[\"connect\"]",
                                                   "43/chat,99[]", "40/chat,", "44/chat,", "451-/chat,[\"ok\",{\"_placeholder\":true,\"num\":0}]",
                                                   "42/chat,[\"ok\",\"after\"]"}}});
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<QJsonArray>{QJsonArray{"after"}});
    EXPECT_TRUE(chat->socket->isConnected());
    chat->socket->emit("still-here");
    EXPECT_TRUE(peer.waitFor([](const QJsonObject& r) { return r.value("event") == "still-here"; }).has_value());
}

// Counts the warnings of the real-time log while it lives.
class RealtimeWarnings {
public:
    // The handler is a lambda without captures, since Qt takes a plain function pointer, so it
    // finds its object through the static pointer. That allows one instance at a time, and the
    // pointer must be set before the handler is installed. Messages that do not match are dropped,
    // not passed on to the previous handler.
    RealtimeWarnings() {
        current = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            // The category may be null, and it is compared by content because equal names need not
            // share one address.
            if (type == QtWarningMsg && context.category && QByteArray(context.category) == "vell.realtime") {
                current->lines.push_back(text);
            }
        });
    }
    ~RealtimeWarnings() {
        // Restored before the pointer is cleared; the other way round, a warning in between would
        // go through a null pointer.
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    std::vector<QString> lines;

private:
    static inline RealtimeWarnings* current = nullptr;
    QtMessageHandler previous = nullptr;
};

TEST_F(RealtimeClient, OversizedMessageDropsTheConnectionAndLaterEventsArrive) {
    ManagerOptions options;
    options.clock = &clock;
    options.random = [] { return 0.0; };
    // The limit is 65536 bytes. The 61440-byte payload below leaves 4096 for framing and passes,
    // while 4 MiB is far above it. The socket is built by hand because open() offers no way to set
    // this.
    options.maxMessageBytes = 64 * 1024;
    auto socket = Manager::forAddress(address(), options)->socket("/chat");
    std::vector<QJsonArray> received;
    std::vector<QString> disconnects;
    int connects = 0;
    socket->on("ok", [&](const QJsonArray& args) { received.push_back(args); });
    // Stores the length of the text instead of the text itself, which keeps the comparison and any
    // failure message small.
    socket->on("big", [&](const QJsonArray& args) { received.push_back({args.first().toString().size()}); });
    QObject::connect(socket.get(), &Socket::connected, [&] { ++connects; });
    QObject::connect(socket.get(), &Socket::disconnected, [&](const QString& why) { disconnects.push_back(why); });
    socket->connect();
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }));

    RealtimeWarnings warnings;
    // Just under the limit with the packet's own framing still arrives.
    ASSERT_TRUE(peer.commandAndWait(QJsonObject{{"cmd", "big"}, {"nsp", "/chat"}, {"event", "big"}, {"bytes", 60 * 1024}}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], QJsonArray{60 * 1024});
    EXPECT_TRUE(warnings.lines.empty());

    // Three in a row: each drops the connection, one warning tells of the run.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(peer.commandAndWait(QJsonObject{{"cmd", "big"}, {"nsp", "/chat"}, {"event", "big"}, {"bytes", 4 * 1024 * 1024}}));
        ASSERT_TRUE(waitUntil([&] { return disconnects.size() == std::size_t(i); }));
        EXPECT_EQ(disconnects.back(), QString("transport error"));
        // Covers each of the first four back-off steps (1, 2, 4 and 8 s), so the loop need not
        // know which one applies.
        clock.advance(8000ms);
        ASSERT_TRUE(waitUntil([&] { return connects == i + 1; }));
    }
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(warnings.lines.size(), 1u);

    serverEmit("/chat", "ok", {"after"});
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1], QJsonArray{"after"});
}

TEST_F(RealtimeClient, RunOfMalformedFramesWarnsOnce) {
    // Heartbeats far apart, so the manual clock can pass a minute without a ping time-out.
    peer.kill();
    // The fixture has already started a server with the default heartbeat. This one gets a new
    // port, so it must be running before open() reads the address.
    startPeer(0, {{"PING_INTERVAL", "100000"}, {"PING_TIMEOUT", "100000"}});
    auto chat = open("/chat");
    std::vector<QJsonArray> received;
    chat->socket->on("ok", [&](const QJsonArray& args) { received.push_back(args); });
    chat->socket->connect();
    ASSERT_TRUE(waitUntil([&] { return chat->connects == 1; }));
    RealtimeWarnings warnings;
    QJsonArray frames;
    // Alternates cut-off events and unknown types, so the single warning shows that different
    // faults belong to one run.
    for (int i = 0; i < 50; ++i) frames.append(i % 2 ? "9" : "42/chat,[");
    frames.append("42/chat,[\"ok\",1]");
    peer.command(QJsonObject{{"cmd", "raw"}, {"frames", frames}});
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(warnings.lines.size(), 1u);

    // A new run after an event warns again; a long run warns again after a minute.
    peer.command(QJsonObject{{"cmd", "raw"}, {"frames", QJsonArray{"9"}}});
    ASSERT_TRUE(waitUntil([&] { return warnings.lines.size() == 2; }));
    clock.advance(60s);
    // No event came since the previous "9", so this one is the second frame of the same run. The
    // minute that has passed lets it warn again, with the count of 2. The event behind it shows
    // when the frame has been handled.
    peer.command(QJsonObject{{"cmd", "raw"}, {"frames", QJsonArray{"9", "42/chat,[\"ok\",2]"}}});
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    ASSERT_EQ(warnings.lines.size(), 3u);
    EXPECT_TRUE(warnings.lines[2].contains("2 frames in a row")) << warnings.lines[2].toStdString();
    EXPECT_TRUE(chat->socket->isConnected());
}

TEST_F(RealtimeClient, AckTimesOutAndDisconnectFailsPendingAcks) {
    // Recorders send "t" unless told otherwise, so this guard refuses each handshake and the
    // namespace stays unconnected.
    ASSERT_TRUE(peer.commandAndWait(QJsonObject{{"cmd", "guard"}, {"nsp", "/guarded"}, {"token", "never"}}));
    auto guarded = open("/guarded");
    guarded->socket->connect();
    // Never connected, so the emit waits in the queue and the deadline passes.
    std::optional<QString> failure;
    // Kept in a named variable because the coroutine reaches its captures through the lambda
    // object, which must outlive both runs.
    auto waiting = [&]() -> QCoro::Task<void> {
        try {
            co_await guarded->socket->emitWithAck("echo", {}, 3000ms);
        } catch (const AckFailed& e) {
            failure = QString::fromUtf8(e.what());
        }
    };
    // The coroutine has to reach its wait before the clock moves, because the deadline counts from
    // the emit on the manual clock.
    spawn(waiting());
    clock.advance(3000ms);
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, QString("no acknowledgement in time"));

    failure.reset();
    spawn(waiting());
    // The clock stands still here, so the failure can only come from the disconnect, which ends
    // the pending acknowledgement at once with its own reason.
    guarded->socket->disconnect();
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, QString("socket closed"));
}

}  // namespace
}  // namespace vell::realtime
