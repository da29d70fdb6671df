// The voice stage's frame costs: one whole stage frame with eight speaking tiles, the UI
// thread's CPU while eight participants speak in turn, and drawing a shared 1080p screen.
//   bench_stage_frame                       the frame, clearing a frame apart, and the 1080p drawing
//                                           (Google Benchmark)
//   bench_stage_frame --cpu-seconds=N       the UI thread's CPU share over N seconds (default 10)
#include "features/stage/participant_tile.h"
#include "features/stage/screen_spotlight.h"
#include "features/stage/voice_stage.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"
#include "ui/video_view.h"

#include "core/api.h"
#include "core/session.h"
#include "core/theme_controller.h"
#include "core/vell_socket.h"
#include "core/voice_controller.h"

#include "support/fake_media.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace vell {
namespace {

// A call of fixed participants whose speakers the benchmark sets.
class BenchVoice : public VoiceController {
public:
    using VoiceController::VoiceController;
    std::vector<VellUser> people;
    QSet<QString> speaking;
    void start() {
        _status = VoiceStatus::connected;
        _roomId = QStringLiteral("r1");
        _roomTitle = QStringLiteral("رنکد 🔥");
        notifyListeners();
    }
    void speak(QSet<QString> ids) {
        speaking = std::move(ids);
        notifyListeners();
    }
    std::vector<VellUser> stageParticipants() const override { return people; }
    std::optional<QString> selfId() const override { return QStringLiteral("p0"); }
    std::optional<QString> leaderId() const override { return QStringLiteral("p1"); }
    QSet<QString> speakingIds() const override { return speaking; }
};

struct StageWindow {
    explicit StageWindow(int participants) : controller(preferences) {
        widget.setLayoutDirection(Qt::RightToLeft);
        PaletteScope::install(&widget, controller);
        PaletteScope::scopeOf(&widget).animation().setValue(1.0);
        OverlayHost::install(&widget);
        for (int i = 0; i < participants; ++i) {
            VellUser user;
            user.id = QStringLiteral("p%1").arg(i);
            user.displayName = QStringLiteral("بازیکن %1").arg(i + 1);
            voice.people.push_back(user);
        }
        voice.start();
        auto* column = new QVBoxLayout(&widget);
        column->setContentsMargins(QMargins());
        stage = new VoiceStage(voice, api, {.onOpenChat = [] {}, .onShareScreen = [] {}});
        column->addWidget(stage);
        widget.resize(1180, 760);
        widget.show();
        QCoreApplication::processEvents();
    }
    ~StageWindow() { voice.dispose(); }
    QSet<QString> everyone() const {
        QSet<QString> ids;
        for (const VellUser& user : voice.people) ids.insert(user.id);
        return ids;
    }

    test::MemoryPreferenceStore preferences;
    ThemeController controller;
    ApiClient api{QStringLiteral("http://127.0.0.1:9"), Clock::system()};
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>()};
    VellSocket socket{session, QUrl(QStringLiteral("http://127.0.0.1:9"))};
    test::FakeMediaEngine engine;
    BenchVoice voice{api, session, socket, engine};
    QWidget widget;
    VoiceStage* stage = nullptr;
};

// One whole stage frame at 1.5x: eight speaking tiles with their glows, rings and equalisers.
void stageFrame(benchmark::State& state) {
    StageWindow window(8);
    window.voice.speak(window.everyone());
    // Let the rings and frames settle; the equalisers keep running.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400) QCoreApplication::processEvents();
    // The window paints its own background into the frame (as it does into its backing store),
    // so the frame is not cleared first; clearing 8 MB is measured apart (frameClear).
    QImage image(QSize(1180 * 3 / 2, 760 * 3 / 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.5);
    image.fill(Qt::black);
    for (auto _ : state) {
        QCoreApplication::processEvents();  // the animations' next step
        window.widget.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}

// Clearing a 1180 × 760 frame at 1.5x, which the frame above leaves out.
void frameClear(benchmark::State& state) {
    QImage image(QSize(1180 * 3 / 2, 760 * 3 / 2), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        benchmark::DoNotOptimize(image.bits());
    }
}

// One received 1080p frame drawn by the spotlight's video view at 1.5x, the frame already decoded.
void sharedScreenFrame(benchmark::State& state) {
    test::MemoryPreferenceStore preferences;
    ThemeController controller(preferences);
    QWidget host;
    PaletteScope::install(&host, controller);
    auto track = std::make_shared<test::FakeVideoTrack>(QStringLiteral("v"));
    auto* view = new VideoView(track, &host);
    view->resize(1140, 470);  // the spotlight of a 1180 × 760 stage
    host.resize(1180, 760);
    host.show();
    QImage frames[2] = {QImage(1920, 1080, QImage::Format_RGB32), QImage(1920, 1080, QImage::Format_RGB32)};
    frames[0].fill(QColor(0x20, 0x40, 0x90));
    frames[1].fill(QColor(0x90, 0x30, 0x60));
    QImage target(QSize(1140 * 3 / 2, 470 * 3 / 2), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(1.5);
    int i = 0;
    for (auto _ : state) {
        track->push(frames[i++ % 2]);
        view->render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
    state.counters["painted"] = view->framesPainted();
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The UI thread's CPU share while eight participants speak in turn, one every 300 ms, for
// `seconds`: the stage follows the controller, the rings and frames glide, the equaliser runs.
int measureCpu(int seconds) {
    StageWindow window(8);
    int turn = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] { window.voice.speak({QStringLiteral("p%1").arg(++turn % 8)}); });
    turns.start(300);
    QElapsedTimer wall;
    const double cpuStart = threadSeconds();
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double share = (threadSeconds() - cpuStart) / (wall.elapsed() / 1000.0) * 100.0;
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("UI thread CPU, 8 participants speaking in turn every 300 ms, %d s, offscreen at 1x: %.1f %% of a core "
                "(%d speaker changes, load average %.1f)\n",
                seconds, share, turn, load[0]);
    return 0;
}

}  // namespace
}  // namespace vell

using namespace vell;

BENCHMARK(stageFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(frameClear)->Unit(benchmark::kMillisecond);
BENCHMARK(sharedScreenFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    registerAppFonts();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cpu-seconds=", 14) == 0) return measureCpu(std::atoi(argv[i] + 14));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
