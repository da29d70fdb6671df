// Memory taken by one oversized event: a 100 MB text from a local socket.io server, with the
// client's default 16 MiB message limit and, for comparison, with no limit.
//
//   bench_realtime_oversized [--megabytes=N] [Google Benchmark flags]
//
// Reports the rise of the process's peak resident memory (VmHWM) over what it held before.
// The limited run goes first, since the peak only grows.
#include "platform/realtime/socket_io.h"

#include "support/node_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <limits>

using namespace vell;
using namespace vell::realtime;

namespace {

int megabytes = 100;
int port = 0;
test::NodeProcess* server = nullptr;

QString peerScript() {
    return QFileInfo(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../tests/realtime/peer/server.js"))).absoluteFilePath();
}

// Peak resident memory of this process, in MiB.
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

template <typename Predicate>
void spin(Predicate done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// One big event to a fresh connection; returns when it was delivered or the client reconnected.
void oneBigEvent(benchmark::State& state, quint64 limit) {
    ManagerOptions options;
    options.maxMessageBytes = limit;
    options.partition = QString::number(limit);  // a connection of its own per limit
    options.reconnectionDelay = Millis(10);
    auto socket = Manager::forAddress(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), options)->socket("/bench");
    int connects = 0;
    bool delivered = false;
    QObject::connect(socket.get(), &Socket::connected, [&] { ++connects; });
    QElapsedTimer sinceSent;
    double lostAfterMs = -1;
    QObject::connect(socket.get(), &Socket::disconnected, [&] { lostAfterMs = sinceSent.nsecsElapsed() / 1e6; });
    socket->on("big", [&](const QJsonArray&) { delivered = true; });
    socket->connect();
    spin([&] { return connects == 1; });

    const double before = peakMiB();
    for (auto _ : state) {
        sinceSent.start();
        server->command(QJsonObject{{"cmd", "big"}, {"nsp", "/bench"}, {"event", "big"}, {"bytes", megabytes * 1024 * 1024}});
        spin([&] { return delivered || connects == 2; });
    }
    state.counters["peak_rise_MiB"] = peakMiB() - before;
    state.counters["delivered"] = delivered ? 1 : 0;
    if (lostAfterMs >= 0) state.counters["dropped_after_ms"] = lostAfterMs;
    socket->disconnect();
}

void BM_Limited(benchmark::State& state) { oneBigEvent(state, ManagerOptions{}.maxMessageBytes); }
void BM_Unlimited(benchmark::State& state) { oneBigEvent(state, std::numeric_limits<quint32>::max()); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--megabytes=", 12) == 0) {
            megabytes = std::max(1, std::atoi(argv[i] + 12));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    test::NodeProcess peer(peerScript());
    const auto listening = peer.start({{"PORT", "0"}, {"QUIET", "1"}});
    if (!listening) {
        std::fprintf(stderr, "cannot start the socket.io peer: %s\n", qPrintable(peer.lastError()));
        return 1;
    }
    server = &peer;
    port = listening->value("port").toInt();

    benchmark::RegisterBenchmark("OversizedEvent/limit_16MiB", BM_Limited)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OversizedEvent/no_limit", BM_Unlimited)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
