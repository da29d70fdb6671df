// Events through a local socket.io server: our client against node's socket.io-client, in
// the same run, against the same server and with the same workload.
//
//   bench_realtime [--events=N] [--round-trips=N] [--rounds=N] [--payload-kb=0,1,10,100]
//                  [--sized-events=N] [Google Benchmark flags]
//
// Throughput: N "echo" events sent at once, each answered by the server with an "echoed"
// event; the time until the last answer. Round trip: one acknowledged "echo" at a time.
// Each payload size is one benchmark: 0 is the chat message alone (--events, --round-trips);
// a size in kB adds a field of that many kB to it, with --sized-events for both counts.
// A round whose connection drops, or that gets no echo for 60 s, fails instead of waiting on.
#include "platform/realtime/socket_io.h"

#include "support/node_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

using namespace vell;
using namespace vell::realtime;

namespace {

int events = 20000;
int roundTrips = 2000;
int rounds = 5;
int sizedEvents = 1000;
std::vector<int> payloadKb{0, 1, 10, 100};
int port = 0;
std::unique_ptr<Socket> client;
// Why the connection went away during a round, if it did.
QString lost;

QString peerScript(const char* name) {
    const QByteArray fromEnv = qgetenv("VELL_REALTIME_PEER_DIR");
    const QString dir = fromEnv.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../tests/realtime/peer"))
                                          : QString::fromLocal8Bit(fromEnv);
    return QDir(dir).filePath(QString::fromLatin1(name));
}

QJsonObject payload(int kb) {
    QJsonObject message{
        {"roomId", "room-1"},
        {"body", QString::fromUtf8("\u0633\u0644\u0627\u0645 \u0628\u0647 \u0647\u0645\u0647\u060c \u0627\u0645\u0634\u0628 "
                                   "\u0633\u0627\u0639\u062a \u0646\u0647 \u0628\u0627\u0632\u06cc \u0645\u06cc\u200c\u06a9\u0646\u06cc\u0645\u061f \U0001F3AE")},
        {"sender", QJsonObject{{"id", "user-2"}, {"username", "niloofar"},
                               {"displayName", QString::fromUtf8("\u0646\u06cc\u0644\u0648\u0641\u0631")}, {"isOnline", true}}},
        {"createdAt", "2026-03-20T12:00:00.000Z"},
    };
    if (kb > 0) message.insert("attachment", QString(kb * 1024, u'x'));
    return message;
}

// Runs the event loop until `done` holds; checked after every event the loop delivers.
template <typename Predicate>
void spin(Predicate done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the loop until `done` holds, the connection drops or nothing happens for 60 s; false
// (with `lost` set) unless it holds.
template <typename Predicate>
bool spinUnlessLost(Predicate done, const int& progress) {
    QElapsedTimer quiet;
    quiet.start();
    int seen = progress;
    while (!done()) {
        if (!lost.isEmpty()) return false;
        if (progress != seen) {
            seen = progress;
            quiet.restart();
        } else if (quiet.elapsed() > 60'000) {
            lost = QStringLiteral("no answer for 60 s");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1000);
    }
    return true;
}

struct Figures {
    double eventsPerSecond = 0;
    double medianRoundTripMs = 0;
};

int eventsFor(int kb) { return kb > 0 ? std::min(events, sizedEvents) : events; }
int roundTripsFor(int kb) { return kb > 0 ? std::min(roundTrips, sizedEvents) : roundTrips; }

// Seconds until the last of the events came back; none when the round was cut off.
std::optional<double> throughputSeconds(int kb) {
    const int count = eventsFor(kb);
    int received = 0;
    const QJsonObject data = payload(kb);
    client->on("echoed", [&](const QJsonArray&) { ++received; });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) client->emit("echo", {data, i});
    const bool done = spinUnlessLost([&] { return received >= count; }, received);
    const double seconds = timer.nsecsElapsed() / 1e9;
    client->offAll();
    if (!done) {
        std::fprintf(stderr, "throughput round cut off after %d of %d echoes: %s\n", received, count, qPrintable(lost));
        return std::nullopt;
    }
    return seconds;
}

QCoro::Task<void> ask(QJsonObject data, bool* answered) {
    // Built before the co_await: g++ 12 cannot keep an initializer list across a suspension.
    QJsonArray args;
    args.append(data);
    co_await client->emitWithAck("echo", args, Millis(10000));
    *answered = true;
}

std::optional<double> medianRoundTripMs(int kb) {
    const QJsonObject data = payload(kb);
    std::vector<double> times;
    const int count = roundTripsFor(kb);
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        bool answered = false;
        QElapsedTimer timer;
        timer.start();
        spawn(ask(data, &answered));
        if (!spinUnlessLost([&] { return answered; }, i)) {
            std::fprintf(stderr, "round trips cut off after %d of %d: %s\n", i, count, qPrintable(lost));
            return std::nullopt;
        }
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}


Figures medianOf(std::vector<Figures> rounds) {
    auto median = [&](auto field) {
        std::vector<double> values;
        for (const Figures& f : rounds) values.push_back(f.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {median(&Figures::eventsPerSecond), median(&Figures::medianRoundTripMs)};
}

std::map<int, std::vector<Figures>> ourRounds;
std::map<int, std::vector<Figures>> nodeRounds;

// Runs node's client to its end while this process only answers the server's pings: blocked
// instead, it missed them whenever node's run outlasted the server's ping time-out (about 45 s
// with 100 kB events on a loaded machine), and the next round's events went into a connection
// the server had already dropped.
std::optional<Figures> nodeRound(int kb) {
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reference.start(test::NodeProcess::nodeProgram(),
                    {peerScript("bench_client.js"), QString::number(port), QString::number(eventsFor(kb)),
                     QString::number(roundTripsFor(kb)), QString::number(kb)});
    QElapsedTimer waited;
    waited.start();
    while (reference.state() != QProcess::NotRunning && waited.elapsed() < 5 * 60 * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1000);
    }
    if (reference.state() != QProcess::NotRunning) {
        reference.kill();
        reference.waitForFinished();
    }
    if (reference.exitStatus() != QProcess::NormalExit || reference.exitCode() != 0) {
        std::fprintf(stderr, "node's socket.io-client failed: %s\n", qPrintable(reference.errorString()));
        return std::nullopt;
    }
    for (const QByteArray& line : reference.readAllStandardOutput().split('\n')) {
        const QJsonObject result = QJsonDocument::fromJson(line).object();
        if (result.value("type") == "result") {
            return Figures{result.value("eventsPerSecond").toDouble(), result.value("medianRoundTripMs").toDouble()};
        }
    }
    std::fprintf(stderr, "node's socket.io-client reported nothing\n");
    return std::nullopt;
}

// One round: our client, then node's, so a change in the machine's load shows in both. The
// manual time is our throughput run.
void BM_Round(benchmark::State& state) {
    const int kb = int(state.range(0));
    for (auto _ : state) {
        // A round after a dropped one starts once the socket is back.
        lost.clear();
        spin([] { return client->isConnected(); });
        const std::optional<double> seconds = throughputSeconds(kb);
        const std::optional<double> roundTrip = seconds ? medianRoundTripMs(kb) : std::nullopt;
        if (!seconds || !roundTrip) {
            state.SkipWithError("our client's round was cut off");
            return;
        }
        state.SetIterationTime(*seconds);
        const Figures mine{eventsFor(kb) / *seconds, *roundTrip};
        const std::optional<Figures> node = nodeRound(kb);
        if (!node) {
            state.SkipWithError("node's socket.io-client failed");
            return;
        }
        ourRounds[kb].push_back(mine);
        nodeRounds[kb].push_back(*node);
        state.counters["ours_events_per_s"] = mine.eventsPerSecond;
        state.counters["node_events_per_s"] = node->eventsPerSecond;
        state.counters["ours_rtt_ms"] = mine.medianRoundTripMs;
        state.counters["node_rtt_ms"] = node->medianRoundTripMs;
    }
}

bool readFlag(const char* arg, const char* name, int& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0) return false;
    value = std::max(1, std::atoi(arg + length));
    return true;
}

bool readList(const char* arg, const char* name, std::vector<int>& values) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0) return false;
    values.clear();
    for (const QByteArray& item : QByteArray(arg + length).split(',')) {
        if (!item.trimmed().isEmpty()) values.push_back(std::max(0, item.trimmed().toInt()));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!readFlag(argv[i], "--events=", events) && !readFlag(argv[i], "--round-trips=", roundTrips) &&
            !readFlag(argv[i], "--rounds=", rounds) && !readFlag(argv[i], "--sized-events=", sizedEvents) &&
            !readList(argv[i], "--payload-kb=", payloadKb)) {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    test::NodeProcess server(peerScript("server.js"));
    const auto listening = server.start({{"PORT", "0"}, {"QUIET", "1"}});
    if (!listening) {
        std::fprintf(stderr, "cannot start the socket.io peer: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    port = listening->value("port").toInt();

    client = Manager::forAddress(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)))->socket("/bench");
    QObject::connect(client.get(), &Socket::disconnected, [](const QString& reason) { lost = reason; });
    client->connect();
    spin([] { return client->isConnected(); });
    // Warm-up, as the node side does.
    if (!throughputSeconds(0)) return 1;

    auto* round = benchmark::RegisterBenchmark("Round", BM_Round);
    for (int kb : payloadKb) round->Arg(kb);
    round->ArgName("payload_kb")
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(rounds)
        ->ReportAggregatesOnly(false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    client.reset();
    int code = 0;
    std::printf("\n%d rounds, one local socket.io 4.8 server\n", rounds);
    std::printf("%-10s %7s %7s  %-24s %14s %18s\n", "payload", "events", "trips", "client", "events/s", "median round trip");
    for (int kb : payloadKb) {
        if (ourRounds[kb].size() != std::size_t(rounds) || nodeRounds[kb].size() != std::size_t(rounds)) {
            std::printf("%7d kB: cut off\n", kb);
            code = 1;
            continue;
        }
        const Figures mine = medianOf(ourRounds[kb]);
        const Figures node = medianOf(nodeRounds[kb]);
        const QByteArray size = kb > 0 ? QByteArray::number(kb) + " kB" : QByteArray("message");
        std::printf("%-10s %7d %7d  %-24s %14.0f %15.3f ms\n", size.constData(), eventsFor(kb), roundTripsFor(kb),
                    "ours (Qt, C++)", mine.eventsPerSecond, mine.medianRoundTripMs);
        std::printf("%-10s %7s %7s  %-24s %14.0f %15.3f ms\n", "", "", "", "socket.io-client (node)", node.eventsPerSecond,
                    node.medianRoundTripMs);
        std::printf("%-10s ratio ours/node: throughput %.2f, round-trip speed %.2f (node's median / ours)\n", "",
                    mine.eventsPerSecond / node.eventsPerSecond, node.medianRoundTripMs / mine.medianRoundTripMs);
    }
    benchmark::Shutdown();
    return code;
}
