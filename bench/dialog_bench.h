#pragma once

#include "core/theme_controller.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "ui/dialog_frame.h"
#include "ui/modal_host.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QWidget>

#include <cstdlib>
#include <functional>

namespace vell::test {

// A shown right-to-left window of the program's default size, filled with its theme's
// background and hosting overlays: where the benchmarks open their dialogs.
struct DialogWindow {
    explicit DialogWindow(ThemeId theme) : controller(preferences) {
        controller.select(theme);
        widget.setLayoutDirection(Qt::RightToLeft);
        PaletteScope::install(&widget, controller);
        PaletteScope::scopeOf(&widget).animation().setValue(1.0);
        QPalette pal = widget.palette();
        pal.setColor(QPalette::Window, PaletteScope::of(&widget).background);
        widget.setPalette(pal);
        widget.setAutoFillBackground(true);
        OverlayHost::install(&widget);
        widget.resize(1180, 760);
        widget.show();
        QCoreApplication::processEvents();
    }
    MemoryPreferenceStore preferences;
    ThemeController controller;
    QWidget widget;
};

// Each iteration opens the dialog `make` builds and paints the window once; closing it and its
// clean-up are left out of the time.
inline void openToFirstFrame(benchmark::State& state, ThemeId theme, const std::function<DialogFrame*()>& make) {
    DialogWindow window(theme);
    for (auto _ : state) {
        ModalHost* modal = DialogFrame::open(&window.widget, make());
        window.widget.repaint();
        benchmark::DoNotOptimize(modal);
        state.PauseTiming();
        modal->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainEvents();
        state.ResumeTiming();
    }
}

// The main of a dialog benchmark program: offscreen, right to left, in the app's fonts.
inline int runDialogBenchmarks(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vell::test
