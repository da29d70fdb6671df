// Events through a local socket.io server: our client against node's socket.io-client, in
// the same run, against the same server and with the same workload.
//
//   bench_realtime [--events=N] [--round-trips=N] [--rounds=N] [Google Benchmark flags]
//
// Throughput: N "echo" events sent at once, each answered by the server with an "echoed"
// event; the time until the last answer. Round trip: one acknowledged "echo" at a time.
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
#include <vector>

using namespace vell;
using namespace vell::realtime;

namespace {

int events = 20000;
int roundTrips = 2000;
int rounds = 5;
int port = 0;
std::unique_ptr<Socket> client;

QString peerScript(const char* name) {
    const QByteArray fromEnv = qgetenv("VELL_REALTIME_PEER_DIR");
    const QString dir = fromEnv.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../tests/realtime/peer"))
                                          : QString::fromLocal8Bit(fromEnv);
    return QDir(dir).filePath(QString::fromLatin1(name));
}

QJsonObject payload() {
    return QJsonObject{
        {"roomId", "room-1"},
        {"body", QString::fromUtf8("\u0633\u0644\u0627\u0645 \u0628\u0647 \u0647\u0645\u0647\u060c \u0627\u0645\u0634\u0628 "
                                   "\u0633\u0627\u0639\u062a \u0646\u0647 \u0628\u0627\u0632\u06cc \u0645\u06cc\u200c\u06a9\u0646\u06cc\u0645\u061f \U0001F3AE")},
        {"sender", QJsonObject{{"id", "user-2"}, {"username", "niloofar"},
                               {"displayName", QString::fromUtf8("\u0646\u06cc\u0644\u0648\u0641\u0631")}, {"isOnline", true}}},
        {"createdAt", "2026-03-20T12:00:00.000Z"},
    };
}

// Runs the event loop until `done` holds; checked after every event the loop delivers.
template <typename Predicate>
void spin(Predicate done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

struct Figures {
    double eventsPerSecond = 0;
    double medianRoundTripMs = 0;
};

double throughputSeconds() {
    int received = 0;
    const QJsonObject data = payload();
    QObject context;
    client->on("echoed", [&](const QJsonArray&) { ++received; });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < events; ++i) client->emit("echo", {data, i});
    spin([&] { return received >= events; });
    const double seconds = timer.nsecsElapsed() / 1e9;
    client->offAll();
    return seconds;
}

QCoro::Task<void> ask(QJsonObject data, bool* answered) {
    // Built before the co_await: g++ 12 cannot keep an initializer list across a suspension.
    QJsonArray args;
    args.append(data);
    co_await client->emitWithAck("echo", args, Millis(10000));
    *answered = true;
}

double medianRoundTripMs() {
    const QJsonObject data = payload();
    std::vector<double> times;
    times.reserve(roundTrips);
    for (int i = 0; i < roundTrips; ++i) {
        bool answered = false;
        QElapsedTimer timer;
        timer.start();
        spawn(ask(data, &answered));
        spin([&] { return answered; });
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

std::vector<Figures> ourRounds;
std::vector<Figures> nodeRounds;

// Runs node's client to its end with this process blocked meanwhile, so it competes for no
// processor while node measures.
std::optional<Figures> nodeRound() {
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reference.start(test::NodeProcess::nodeProgram(),
                    {peerScript("bench_client.js"), QString::number(port), QString::number(events), QString::number(roundTrips)});
    if (!reference.waitForFinished(5 * 60 * 1000) || reference.exitCode() != 0) {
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
    for (auto _ : state) {
        const double seconds = throughputSeconds();
        state.SetIterationTime(seconds);
        const Figures mine{events / seconds, medianRoundTripMs()};
        const std::optional<Figures> node = nodeRound();
        if (!node) {
            state.SkipWithError("node's socket.io-client failed");
            return;
        }
        ourRounds.push_back(mine);
        nodeRounds.push_back(*node);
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!readFlag(argv[i], "--events=", events) && !readFlag(argv[i], "--round-trips=", roundTrips) &&
            !readFlag(argv[i], "--rounds=", rounds)) {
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
    client->connect();
    spin([] { return client->isConnected(); });
    throughputSeconds();  // warm-up, as the node side does

    benchmark::RegisterBenchmark("Round", BM_Round)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(rounds)
        ->ReportAggregatesOnly(false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    client.reset();
    if (ourRounds.empty() || nodeRounds.empty()) return 1;
    const Figures mine = medianOf(ourRounds);
    const Figures node = medianOf(nodeRounds);

    std::printf("\n%d events, %d round trips, %d rounds, one local socket.io 4.8 server\n", events, roundTrips, rounds);
    std::printf("%-24s %14s %18s\n", "client", "events/s", "median round trip");
    std::printf("%-24s %14.0f %15.3f ms\n", "ours (Qt, C++)", mine.eventsPerSecond, mine.medianRoundTripMs);
    std::printf("%-24s %14.0f %15.3f ms\n", "socket.io-client (node)", node.eventsPerSecond, node.medianRoundTripMs);
    std::printf("ratio ours/node: throughput %.2f, round-trip speed %.2f (node's median / ours)\n",
                mine.eventsPerSecond / node.eventsPerSecond, node.medianRoundTripMs / mine.medianRoundTripMs);
    benchmark::Shutdown();
    return 0;
}
