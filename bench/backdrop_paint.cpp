// One frame of each backdrop look at the window's default size, and the glass panels' blurred
// copy of it. The goal is at most 4.8 ms a frame: 31 frames a second within 15 % of one core.
#include "ui/backdrop.h"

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

// A frame plus the glass panels' shared copy: scaled down and blurred with their usual sigma.
void frameWithGlass(benchmark::State& state, ThemeId id) {
    const LumvanePalette& palette = paletteFor(id);
    const auto particles = BackdropPainter::makeParticles();
    const QSize small(int(canvas.width() * Backdrop::blurScale), int(canvas.height() * Backdrop::blurScale));
    QImage frame(canvas, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (int i = 0; i < 2; ++i) {
        QPainter p(&frame);
        BackdropPainter(palette, 0, QPointF(), particles).paint(p, QSizeF(canvas));
    }
    for (auto _ : state) {
        QPainter p(&frame);
        BackdropPainter(palette, t, QPointF(0.3, -0.2), particles).paint(p, QSizeF(canvas));
        p.end();
        // What a frame with glass panels costs: the frame, its small copy and the blur.
        QImage copy = frame.scaled(small, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        blurImage(copy, 26 * Backdrop::blurScale);
        t += 0.032;
        benchmark::DoNotOptimize(copy.constBits());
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

BENCHMARK_CAPTURE(paintLook, orbs, ThemeId::auroraVivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(paintLook, embers, ThemeId::dota2Vivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(paintLook, tactical, ThemeId::cs2Vivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(paintLook, video_fallback, ThemeId::knightVivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(frameWithGlass, orbs, ThemeId::auroraVivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(frameWithGlass, tactical, ThemeId::cs2Vivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_CAPTURE(crossFadeFrame, orbs, ThemeId::auroraVivra, ThemeId::neonVivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(crossFadeFrame, tactical, ThemeId::cs2Vivra, ThemeId::cs2Vivra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
