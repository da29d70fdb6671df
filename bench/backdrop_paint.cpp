// One frame of each backdrop look at the window's default size, at scale 1 and 1.5 (the
// budget holds at 1.5: 1770 x 1140 device pixels), alone, as the animated backdrop makes it
// with the glass panels' shared blurred copy, and during a palette cross-fade. The goal is at
// most 4.8 ms a frame: 31 frames a second within 15 % of one core. CPU is the whole process
// (Qt's raster engine hands large fills to its own threads).
#include "ui/animated_backdrop.h"
#include "ui/backdrop_painter.h"
#include "ui/video_backdrop.h"

#include "support/manual_clock.h"
#include "support/themed_host.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

using namespace vell;

namespace {

const QSize canvas(1180, 760);

QImage frameImage(double scale) {
    QImage target((QSizeF(canvas) * scale).toSize(), QImage::Format_RGB32);
    target.setDevicePixelRatio(scale);
    return target;
}

void paintLook(benchmark::State& state, ThemeId id, double scale) {
    const LumvanePalette& palette = paletteFor(id);
    const auto particles = BackdropPainter::makeParticles();
    QImage target = frameImage(scale);
    // The cached layers of a size and palette are made when the second frame confirms them.
    for (int i = 0; i < 2; ++i) BackdropPainter(palette, 0, QPointF(), particles).render(target);
    double t = 0;
    for (auto _ : state) {
        BackdropPainter(palette, t, QPointF(0.3, -0.2), particles).render(target);
        t += 0.032;
        benchmark::DoNotOptimize(target.constBits());
    }
}

// A frame that holds the shadows and fills of four translucent panels side by side, as home's
// row of panels casts them: against paintLook, what holding them costs the frame.
void heldFrame(benchmark::State& state, ThemeId id, double scale) {
    const LumvanePalette& palette = paletteFor(id);
    const auto particles = BackdropPainter::makeParticles();
    QImage target = frameImage(scale);
    const std::vector<BoxShadow> shadows{{QColor(0, 0, 0, 115), QPointF(0, 24), 50, 0}};
    const QColor fill = palette.panel;
    std::vector<CastShadow> cast;
    for (const QRectF& box : {QRectF(14, 44, 250, 702), QRectF(276, 44, 528, 702), QRectF(816, 44, 272, 702), QRectF(1100, 44, 66, 702)}) {
        cast.push_back({&box, box, 22, shadows, QRectF(QPointF(0, 0), QSizeF(canvas)), CastFill{fill, QColor(fill.red(), fill.green(), fill.blue(), fill.alpha() * 85 / 100)}});
    }
    const HeldLayers held = BackdropPainter::heldLayers(cast, target.size(), scale);
    for (int i = 0; i < 2; ++i) BackdropPainter(palette, 0, QPointF(), particles).render(target, &held);
    double t = 0;
    for (auto _ : state) {
        BackdropPainter(palette, t, QPointF(0.3, -0.2), particles).render(target, &held);
        t += 0.032;
        benchmark::DoNotOptimize(target.constBits());
    }
}

// What the animated backdrop does per accepted tick under glass panels: the frame, then its
// small blurred copy for the panels (blur 26, as most panels use).
void animatedFrameWithGlass(benchmark::State& state, ThemeId id) {
    test::ThemedHost host(id);
    host.resize(canvas);
    test::ManualClock clock;
    auto* backdrop = new AnimatedBackdrop(&host, clock);
    backdrop->resize(canvas);
    backdrop->setApplicationState(Qt::ApplicationActive);
    host.show();
    for (auto _ : state) {
        clock.advance(Millis(32));
        benchmark::DoNotOptimize(backdrop->frame().constBits());
        benchmark::DoNotOptimize(backdrop->blurred(26).image.constBits());
    }
}

// A palette cross-fade as the animated backdrop draws it: the two palettes' renderings, each
// from its own cached layers, blended by the fade's progress.
void crossFadeFrame(benchmark::State& state, ThemeId from, ThemeId to, double scale) {
    const auto particles = BackdropPainter::makeParticles();
    QImage target = frameImage(scale);
    // Both palettes' layers are made before, as the fade's first frame does (firstFadeFrame).
    BackdropPainter::renderCrossFade(target, BackdropPainter(paletteFor(from), 0, QPointF(), particles),
                                     BackdropPainter(paletteFor(to), 0, QPointF(), particles), 0.5);
    double t = 0;
    int step = 0;
    for (auto _ : state) {
        const double amount = 0.05 + (step++ % 19) / 20.0;
        BackdropPainter::renderCrossFade(target, BackdropPainter(paletteFor(from), t, QPointF(0.3, -0.2), particles),
                                         BackdropPainter(paletteFor(to), t, QPointF(0.3, -0.2), particles), amount);
        t += 0.032;
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The first frame of a fade between two palettes not drawn before: both palettes' cached layers
// are made within it (each iteration uses two new palette objects).
void firstFadeFrame(benchmark::State& state, ThemeId from, ThemeId to, double scale) {
    const auto particles = BackdropPainter::makeParticles();
    QImage target = frameImage(scale);
    LumvanePalette a = paletteFor(from), b = paletteFor(to);
    quint64 serial = 1u << 20;
    for (auto _ : state) {
        a.serial = ++serial;
        b.serial = ++serial;
        BackdropPainter::renderCrossFade(target, BackdropPainter(a, 1.0, QPointF(0.3, -0.2), particles),
                                         BackdropPainter(b, 1.0, QPointF(0.3, -0.2), particles), 0.05);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// A frame while the window is resized: every frame has a new size, so nothing cached is used.
void resizeFrame(benchmark::State& state, ThemeId id, double scale) {
    const auto particles = BackdropPainter::makeParticles();
    int step = 0;
    double t = 0;
    for (auto _ : state) {
        QImage target((QSizeF(canvas.width() - (step++ % 40), canvas.height()) * scale).toSize(), QImage::Format_RGB32);
        target.setDevicePixelRatio(scale);
        BackdropPainter(paletteFor(id), t, QPointF(0.3, -0.2), particles).render(target);
        t += 0.032;
        benchmark::DoNotOptimize(target.constBits());
    }
}

// One frame of a video theme at the window's size: the clip's current image covering it under the
// veil and vignette. Each iteration pauses or resumes the clip, which makes the frame anew.
void videoFrame(benchmark::State& state, ThemeId theme) {
    test::ThemedHost host(theme);
    host.resize(canvas);
    auto* video = new VideoBackdrop(*paletteFor(theme).videoAsset, &host);
    video->resize(canvas);
    host.show();
    while (!video->hasImage()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    bool active = false;
    for (auto _ : state) {
        video->setApplicationState((active = !active) ? Qt::ApplicationActive : Qt::ApplicationInactive);
        benchmark::DoNotOptimize(video->frame().constBits());
    }
}

}  // namespace

#define VELL_BENCH(...) BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()
VELL_BENCH(paintLook, orbs, ThemeId::auroraVivra, 1.0);
VELL_BENCH(paintLook, embers, ThemeId::dota2Vivra, 1.0);
VELL_BENCH(paintLook, tactical, ThemeId::cs2Vivra, 1.0);
VELL_BENCH(paintLook, orbs_x1_5, ThemeId::auroraVivra, 1.5);
VELL_BENCH(paintLook, embers_x1_5, ThemeId::dota2Vivra, 1.5);
VELL_BENCH(paintLook, tactical_x1_5, ThemeId::cs2Vivra, 1.5);
VELL_BENCH(paintLook, video_fallback_x1_5, ThemeId::knightVivra, 1.5);
VELL_BENCH(heldFrame, orbs, ThemeId::auroraVivra, 1.0);
VELL_BENCH(heldFrame, orbs_x1_5, ThemeId::auroraVivra, 1.5);
VELL_BENCH(animatedFrameWithGlass, orbs, ThemeId::auroraVivra);
VELL_BENCH(animatedFrameWithGlass, embers, ThemeId::dota2Vivra);
VELL_BENCH(animatedFrameWithGlass, tactical, ThemeId::cs2Vivra);
VELL_BENCH(crossFadeFrame, orbs_x1_5, ThemeId::auroraVivra, ThemeId::neonVivra, 1.5);
VELL_BENCH(crossFadeFrame, orbs_to_tactical_x1_5, ThemeId::auroraVivra, ThemeId::cs2Vivra, 1.5);
VELL_BENCH(crossFadeFrame, embers_to_orbs_x1_5, ThemeId::dota2Vivra, ThemeId::sunsetVivra, 1.5);
VELL_BENCH(crossFadeFrame, tactical_to_embers_x1_5, ThemeId::cs2Vivra, ThemeId::dota2Vivra, 1.5);
VELL_BENCH(firstFadeFrame, orbs_x1_5, ThemeId::auroraVivra, ThemeId::neonVivra, 1.5);
VELL_BENCH(firstFadeFrame, orbs_to_tactical_x1_5, ThemeId::auroraVivra, ThemeId::cs2Vivra, 1.5);
VELL_BENCH(resizeFrame, orbs_x1_5, ThemeId::auroraVivra, 1.5);
VELL_BENCH(resizeFrame, tactical_x1_5, ThemeId::cs2Vivra, 1.5);
VELL_BENCH(videoFrame, knight, ThemeId::knightVivra);
VELL_BENCH(resizeFrame, embers_x1_5, ThemeId::dota2Vivra, 1.5);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
