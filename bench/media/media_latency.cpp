// Mouth-to-ear latency and CPU of a call through the local media service, on loopback.
//
// Latency: tone bursts after silence; the time from a burst's first sample entering the sender's
// media path (our capturer's read, or the node client's source queue) to its first audible sample
// at an ear (our receiver's renderer, or a node client's audio stream). Each burst of our sender
// and of the node client's is heard by both ears, so one run gives all four paths.
// CPU: this process's user and system time per second of wall time while one engine is in a call
// with one published audio track (the program's audio options: processing on, DTX and RED; the
// microphone's level read as often as the program reads it), and
// again with eight participants (ours and seven node clients, each sending a tone); each figure
// lists the threads that spent it and how often each woke.
// --dtx 0|1 and --red 0|1 set our senders' publish options (both on by default, as the program's).
//
// Run inside the media tests' network namespace: bench/media/run.sh.
#include "webrtc_engine.h"

#include "base/tasks.h"
#include "support/node_process.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

using namespace vell;
using namespace vell::media;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as node's hrtime

qint64 nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

constexpr int kToneHz = 600;
constexpr int kBurstMs = 200;
constexpr double kAmplitude = 12000;

// Silence, or a burst started on request; notes when the burst's first block was read.
class BurstSource : public PcmSource {
public:
    void start() { _requested = true; }
    qint64 takeOnset() { return _onset.exchange(0); }
    void read(int16_t* samples, std::size_t count) override {
        if (_requested.exchange(false)) {
            _left = kPcmRate * kBurstMs / 1000;
            _phase = 0;
            _onset = nowNs();
        }
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = _left > 0 ? int16_t(std::lround(std::sin(_phase) * kAmplitude)) : 0;
            if (_left > 0) --_left;
            _phase = std::fmod(_phase + 2 * std::numbers::pi * kToneHz / kPcmRate, 2 * std::numbers::pi);
        }
    }

private:
    std::atomic<bool> _requested = false;
    std::atomic<qint64> _onset = 0;
    int _left = 0;
    double _phase = 0;
};

// A steady tone, for the CPU figure: one period computed once, so the source itself costs
// nothing next to the engine (a microphone's samples cost nothing to make either).
class ToneSource : public PcmSource {
public:
    ToneSource() {
        static_assert(kPcmRate % kToneHz == 0);
        for (int i = 0; i < kPcmRate / kToneHz; ++i)
            _period.push_back(int16_t(std::lround(std::sin(2 * std::numbers::pi * i * kToneHz / kPcmRate) * kAmplitude)));
    }
    void read(int16_t* samples, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = _period[_at];
            _at = (_at + 1) % _period.size();
        }
    }

private:
    std::vector<int16_t> _period;
    std::size_t _at = 0;
};

// Notes when sound starts after at least 150 ms of silence: the block's write time plus the
// offset of its first loud sample (the block plays from the moment it is written).
class OnsetSink : public PcmSink {
public:
    void write(const int16_t* samples, std::size_t count) override {
        const qint64 now = nowNs();
        std::lock_guard lock(_mutex);
        for (std::size_t i = 0; i < count; ++i) {
            if (std::abs(samples[i]) > kAmplitude / 8) {
                if (_quietSamples >= kPcmRate * 150 / 1000) _onsets.push_back(now + qint64(i) * 1'000'000'000 / kPcmRate);
                _quietSamples = 0;
            } else {
                ++_quietSamples;
            }
        }
    }
    // The first onset after `after`, if any.
    std::optional<qint64> onsetAfter(qint64 after) {
        std::lock_guard lock(_mutex);
        for (qint64 at : _onsets)
            if (at > after) return at;
        return std::nullopt;
    }

private:
    std::mutex _mutex;
    std::vector<qint64> _onsets;
    long _quietSamples = 0;
};

class DiscardSink : public PcmSink {
public:
    void write(const int16_t*, std::size_t) override {}
};

struct Service {
    test::NodeProcess process{QStringLiteral(VELL_MEDIA_SERVICE)};
    QString secret = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int port = 0;
    bool start() {
        auto ready = process.start({{"VELL_DEV_MEDIA_PORT", "0"}, {"VELL_DEV_MEDIA_SECRET", secret}});
        port = ready ? ready->value("port").toInt() : 0;
        return port > 0;
    }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port); }
    QString token(const QString& identity) {
        process.clearReports();
        process.commandAndWait({{"cmd", "token"}, {"room", "bench"}, {"identity", identity}, {"name", identity}});
        auto tokens = process.reportsOf(QStringLiteral("token"));
        return tokens.empty() ? QString() : tokens.back().value("token").toString();
    }
};

struct Participant {
    std::unique_ptr<MediaEngine> engine;
    std::shared_ptr<MediaRoom> room;
    std::vector<RoomEvent> events;
    Subscription subscription;

    Participant(std::shared_ptr<PcmSource> capture, std::shared_ptr<PcmSink> playout, RoomOptions options) {
        engine = createWebRtcMediaEngine({std::move(capture), std::move(playout)});
        room = engine->createRoom(options);
        subscription = room->listen([this](const RoomEvent& e) { events.push_back(e); });
    }
    ~Participant() {
        test::runTask(room->disconnect(), 10s);
        test::runTask(room->dispose(), 10s);
    }
    void connect(Service& service, const QString& identity) {
        test::runTask(room->connect(service.url(), service.token(identity), FastConnectOptions{}), 30s);
    }
    int subscribed() const {
        return int(std::count_if(events.begin(), events.end(), [](const RoomEvent& e) { return std::holds_alternative<TrackSubscribed>(e); }));
    }
};

// Runs the event loop for a while without polling, as the program's loop would run.
void pumpFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    std::vector<double> ms;
    int missed = 0;
    void print(const char* path) {
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            std::printf("mouth-to-ear, %-18s no onset heard (%d bursts)\n", path, missed);
            return;
        }
        const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
        std::printf("mouth-to-ear, %-18s median %6.1f ms  (%zu onsets, min %.1f, max %.1f, %d missed)\n", path, median, ms.size(),
                    ms.front(), ms.back(), missed);
    }
};

AudioPublishOptions publishOptions;  // from the command line

RoomOptions unprocessed() {
    // A burst's onset is what noise suppression and gain control reshape: the latency path is
    // measured without them (they add no delay of their own).
    RoomOptions options;
    options.audioPublish = publishOptions;
    options.audioCapture.noiseSuppression = false;
    options.audioCapture.echoCancellation = false;
    options.audioCapture.autoGainControl = false;
    return options;
}

int latency(Service& service, int rounds) {
    auto ear = std::make_shared<OnsetSink>();
    auto mouth = std::make_shared<BurstSource>();
    Participant receiver(std::make_shared<BurstSource>(), ear, unprocessed());
    Participant sender(mouth, std::make_shared<DiscardSink>(), unprocessed());
    receiver.connect(service, "ear");
    sender.connect(service, "ours");

    test::NodeProcess node{QStringLiteral(VELL_LK_ONSETS)};
    if (!node.start()) return std::fprintf(stderr, "node client did not start: %s\n", qPrintable(node.lastError())), 1;
    if (!node.commandAndWait({{"cmd", "connect"}, {"url", service.url()}, {"token", service.token("node")}}, 30s) ||
        node.reportsOf("connected").empty())
        return std::fprintf(stderr, "node client did not connect\n"), 1;
    node.commandAndWait({{"cmd", "publish"}}, 30s);
    test::NodeProcess nodeEar{QStringLiteral(VELL_LK_ONSETS)};
    if (!nodeEar.start() ||
        !nodeEar.commandAndWait({{"cmd", "connect"}, {"url", service.url()}, {"token", service.token("node-ear")}, {"listen", true}}, 30s) ||
        nodeEar.reportsOf("connected").empty())
        return std::fprintf(stderr, "the node client's ear did not connect\n"), 1;
    if (!test::waitUntil([&] { return receiver.subscribed() >= 2; }, 20s)) return std::fprintf(stderr, "receiver got no tracks\n"), 1;
    pumpFor(2s);  // the jitter buffers settle

    // The node ear's first onset from `identity` after `after`.
    const auto nodeHeard = [&](const char* identity, qint64 after) -> std::optional<qint64> {
        for (const auto& report : nodeEar.reportsOf("heard")) {
            const qint64 at = report.value("at").toString().toLongLong();
            if (report.value("identity").toString() == QLatin1String(identity) && at > after) return at;
        }
        return std::nullopt;
    };
    const auto note = [](Figures& figures, qint64 said, std::optional<qint64> heard) {
        if (said && heard && *heard - said < 600'000'000) figures.ms.push_back((*heard - said) / 1e6);
        else ++figures.missed;
    };
    Figures oursToOurs, nodeToOurs, oursToNode, nodeToNode;
    for (int round = 0; round < rounds; ++round) {
        nodeEar.clearReports();
        mouth->start();
        pumpFor(700ms);
        const qint64 said = mouth->takeOnset();
        note(oursToOurs, said, said ? ear->onsetAfter(said) : std::nullopt);
        note(oursToNode, said, nodeHeard("ours", said));

        node.clearReports();
        nodeEar.clearReports();
        node.command({{"cmd", "burst"}, {"freq", kToneHz}, {"ms", kBurstMs}});
        pumpFor(700ms);
        auto onsets = node.reportsOf("onset");
        const qint64 nodeSaid = onsets.empty() ? 0 : onsets.back().value("at").toString().toLongLong();
        note(nodeToOurs, nodeSaid, nodeSaid ? ear->onsetAfter(nodeSaid) : std::nullopt);
        note(nodeToNode, nodeSaid, nodeHeard("node", nodeSaid));
    }
    oursToOurs.print("ours -> ours:");
    nodeToOurs.print("node -> ours:");
    oursToNode.print("ours -> node:");
    nodeToNode.print("node -> node:");
    return oursToOurs.ms.empty() || nodeToOurs.ms.empty() || oursToNode.ms.empty() || nodeToNode.ms.empty() ? 1 : 0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Each thread's name, CPU ticks and context switches, from /proc.
struct ThreadSample {
    QString name;
    long ticks = 0;
    long switches = 0;     // voluntary: the thread slept and was woken
    long preemptions = 0;  // involuntary: the scheduler took the core away
};
std::map<QString, ThreadSample> threadSamples() {
    std::map<QString, ThreadSample> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm")), stat(tasks.filePath(tid + "/stat")), status(tasks.filePath(tid + "/status"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
        ThreadSample sample;
        sample.name = QString::fromUtf8(comm.readAll()).trimmed();
        // Fields after the parenthesised name: state is the 3rd field, utime and stime the 14th and 15th.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12) sample.ticks = fields[11].toLong() + fields[12].toLong();
        for (const QByteArray& entry : status.readAll().split('\n'))
            if (entry.startsWith("voluntary_ctxt_switches:")) sample.switches = entry.mid(entry.indexOf(':') + 1).trimmed().toLong();
            else if (entry.startsWith("nonvoluntary_ctxt_switches:")) sample.preemptions = entry.mid(entry.indexOf(':') + 1).trimmed().toLong();
        out[tid] = sample;
    }
    return out;
}

// The microphone meter's reading, every 150 ms as the program's voice controller asks for it
// while the microphone is on.
class LevelPoll {
public:
    explicit LevelPoll(MediaRoom& room) {
        _timer.setInterval(150);
        QObject::connect(&_timer, &QTimer::timeout, [this, &room] {
            if (_polling || !room.localParticipant()) return;
            _polling = true;
            spawn(_read(room), "bench: level");
        });
        _timer.start();
    }
    int readings() const { return _readings; }

private:
    QCoro::Task<void> _read(MediaRoom& room) {
        const std::optional<double> level = co_await room.localParticipant()->microphoneLevel();
        if (level) ++_readings;
        _polling = false;
    }
    QTimer _timer;
    bool _polling = false;
    int _readings = 0;
};

// The process's CPU over `span`, with the threads that spent it (grouped by name).
void measureCpu(const char* what, std::chrono::seconds span) {
    pumpFor(3s);
    const auto threadsBefore = threadSamples();
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = Clock::now();
    pumpFor(span);
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const auto threadsAfter = threadSamples();
    std::printf("cpu, %s: %.2f %% of one core (%.1f s measured)\n", what, 100 * cpuUsed / wall, wall);
    struct Group {
        int count = 0;
        long ticks = 0;
        long switches = 0;
        long preemptions = 0;
    };
    std::map<QString, Group> groups;
    for (const auto& [tid, after] : threadsAfter) {
        const auto before = threadsBefore.find(tid);
        Group& group = groups[after.name];
        ++group.count;
        group.ticks += after.ticks - (before != threadsBefore.end() ? before->second.ticks : 0);
        group.switches += after.switches - (before != threadsBefore.end() ? before->second.switches : 0);
        group.preemptions += after.preemptions - (before != threadsBefore.end() ? before->second.preemptions : 0);
    }
    std::vector<std::pair<QString, Group>> sorted(groups.begin(), groups.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.ticks > b.second.ticks; });
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    for (const auto& [name, group] : sorted) {
        if (group.ticks == 0 && group.switches < wall) continue;
        std::printf("  %-16s x%-2d %5.2f %%  %6.0f wakeups/s  %5.0f preempted/s\n", qPrintable(name), group.count,
                    100 * group.ticks / ticksPerSecond / wall, group.switches / wall, group.preemptions / wall);
    }
}

// Ours joined as "caller" with its microphone published as the program publishes it; null, with
// the reason printed, when the microphone did not come up.
std::unique_ptr<Participant> publishingCaller(Service& service) {
    RoomOptions options;
    options.audioPublish = publishOptions;
    auto caller = std::make_unique<Participant>(std::make_shared<ToneSource>(), std::make_shared<DiscardSink>(), options);
    caller->connect(service, "caller");
    if (!caller->room->localParticipant() || !caller->room->localParticipant()->isMicrophoneEnabled()) {
        std::fprintf(stderr, "microphone not published\n");
        return nullptr;
    }
    return caller;
}

int cpu(Service& service, std::chrono::seconds span) {
    // The other end of the call is the node client, in its own process.
    test::NodeProcess node{QStringLiteral(VELL_LK_ONSETS)};
    if (!node.start() || !node.commandAndWait({{"cmd", "connect"}, {"url", service.url()}, {"token", service.token("node")}}, 30s))
        return std::fprintf(stderr, "node client did not connect\n"), 1;
    const std::unique_ptr<Participant> joined = publishingCaller(service);
    if (!joined) return 1;
    Participant& caller = *joined;
    LevelPoll poll(*caller.room);
    measureCpu("one call with one published audio track", span);
    if (poll.readings() == 0) return std::fprintf(stderr, "no microphone level read\n"), 1;
    return 0;
}

// Ours and seven node clients in one room, each sending a tone of its own, all heard by ours.
int eight(Service& service, std::chrono::seconds span) {
    constexpr int kOthers = 7;
    std::vector<std::unique_ptr<test::NodeProcess>> others;
    for (int i = 0; i < kOthers; ++i) {
        auto node = std::make_unique<test::NodeProcess>(QStringLiteral(VELL_LK_PEER));
        const QString identity = QStringLiteral("node-%1").arg(i + 1);
        if (!node->start() || !node->commandAndWait({{"cmd", "connect"}, {"url", service.url()}, {"token", service.token(identity)}}, 30s) ||
            !node->commandAndWait({{"cmd", "publish"}, {"freq", 300 + 100 * i}}, 30s))
            return std::fprintf(stderr, "node client %d did not join and publish: %s\n", i + 1, qPrintable(node->lastError())), 1;
        others.push_back(std::move(node));
    }
    const std::unique_ptr<Participant> joined = publishingCaller(service);
    if (!joined) return 1;
    Participant& caller = *joined;
    if (!test::waitUntil([&] { return caller.subscribed() >= kOthers; }, 30s))
        return std::fprintf(stderr, "ours heard %d of %d node clients\n", caller.subscribed(), kOthers), 1;
    LevelPoll poll(*caller.room);
    measureCpu("eight participants, all sending, ours hearing seven", span);
    if (poll.readings() == 0) return std::fprintf(stderr, "no microphone level read\n"), 1;
    return 0;
}

// The machine's load over the last 1, 5 and 15 minutes: figures mean little on a busy machine.
std::string loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return "unknown\n";
    const QList<QByteArray> fields = file.readLine().split(' ');
    return fields.size() >= 3 ? (fields[0] + " " + fields[1] + " " + fields[2] + "\n").toStdString() : "unknown\n";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 15;
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0) rounds = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--cpu-seconds") == 0) seconds = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--dtx") == 0) publishOptions.dtx = atoi(argv[i + 1]) != 0;
        if (qstrcmp(argv[i], "--red") == 0) publishOptions.red = atoi(argv[i + 1]) != 0;
    }
    std::printf("our senders: DTX %s, RED %s; load average %s", publishOptions.dtx ? "on" : "off", publishOptions.red ? "on" : "off",
                loadAverage().c_str());
    Service service;
    if (!service.start()) return std::fprintf(stderr, "media service did not start\n"), 1;
    const int latencyResult = latency(service, rounds);
    const int cpuResult = cpu(service, std::chrono::seconds(seconds));
    const int eightResult = eight(service, std::chrono::seconds(seconds));
    std::printf("load average at the end %s", loadAverage().c_str());
    return latencyResult || cpuResult || eightResult;
}
