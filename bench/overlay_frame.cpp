// One overlay frame: drawing eight rows and the RGBA bytes handed to the window. The overlay
// renders at most every 100 ms, so a frame under 2 ms keeps it under 2 % of a core.
#include "core/game_overlay.h"
#include "ui/text_style.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace vell;

namespace {

void overlayFrame(benchmark::State& state, double scale) {
    std::vector<OverlayEntry> rows;
    for (int i = 0; i < 8; ++i) {
        rows.push_back({QString::number(i), i % 2 ? QStringLiteral("هم‌تیمی شمارهٔ %1").arg(i) : QStringLiteral("Player_%1").arg(i),
                        std::nullopt, i % 3 == 0});
    }
    const LumvanePalette& palette = paletteFor(ThemeId::official);
    for (auto _ : state) {
        const QImage drawn = drawOverlay(rows, {}, palette, scale, nullptr);
        const QImage bytes = drawn.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        benchmark::DoNotOptimize(bytes.constBits());
    }
}

}  // namespace

BENCHMARK_CAPTURE(overlayFrame, scale_1, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overlayFrame, scale_1_8, 1.8)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
