// One frame of each backdrop look at the window's default size, alone and as the animated
// backdrop makes it with the glass panels' shared blurred copy. The goal is at most 4.8 ms a
// frame: 31 frames a second within 15 % of one core. CPU is the whole process (Qt's raster
// engine hands large fills to its own threads).
#include "ui/backdrop.h"

#include "support/manual_clock.h"
#include "support/themed_host.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

using namespace vell;

namespace {

const QSize canvas(1180, 760);

void paintLook(benchmark::State& state, ThemeId id) {
    const LumvanePalette& palette = paletteFor(id);
    const auto particles = BackdropPainter::makeParticles();
    QImage target(canvas, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 2; ++i) {
        // The cached layers of a size and palette are made when the second frame confirms them.
        QPainter p(&target);
        BackdropPainter(palette, 0, QPointF(), particles).paint(p, QSizeF(canvas));
    }
    double t = 0;
    for (auto _ : state) {
        QPainter p(&target);
        BackdropPainter(palette, t, QPointF(0.3, -0.2), particles).paint(p, QSizeF(canvas));
        p.end();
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

// A palette cross-fade: every frame has a new palette, so no cached layer is reused.
void crossFadeFrame(benchmark::State& state, ThemeId from, ThemeId to) {
    const auto particles = BackdropPainter::makeParticles();
    QImage target(canvas, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    int step = 0;
    for (auto _ : state) {
        const LumvanePalette palette = LumvanePalette::lerp(paletteFor(from), paletteFor(to), (step++ % 20) / 20.0);
        QPainter p(&target);
        BackdropPainter(palette, t, QPointF(0.3, -0.2), particles).paint(p, QSizeF(canvas));
        p.end();
        t += 0.032;
        benchmark::DoNotOptimize(target.constBits());
    }
}

}  // namespace

#define VELL_BENCH(...) BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()
VELL_BENCH(paintLook, orbs, ThemeId::auroraVivra);
VELL_BENCH(paintLook, embers, ThemeId::dota2Vivra);
VELL_BENCH(paintLook, tactical, ThemeId::cs2Vivra);
VELL_BENCH(paintLook, video_fallback, ThemeId::knightVivra);
VELL_BENCH(animatedFrameWithGlass, orbs, ThemeId::auroraVivra);
VELL_BENCH(animatedFrameWithGlass, embers, ThemeId::dota2Vivra);
VELL_BENCH(animatedFrameWithGlass, tactical, ThemeId::cs2Vivra);
VELL_BENCH(crossFadeFrame, orbs, ThemeId::auroraVivra, ThemeId::neonVivra);
VELL_BENCH(crossFadeFrame, tactical, ThemeId::cs2Vivra, ThemeId::cs2Vivra);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
