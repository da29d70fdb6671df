// The hotkey capture on the UI thread: from a key press reaching the window to the box showing
// what was pressed, painted. A modifier alone is shown and the window painted; a combination is
// shown, painted in the box and the dialog closed.
#include "features/settings/hotkey_capture_dialog.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include "core/theme_controller.h"

#include "support/memory_preferences.h"

#include "dialog_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <memory>

namespace vell {
namespace {

using Window = test::DialogWindow;

// An X11 key press as the window system delivers it: key code and keysym.
void pressKey(QWidget* target, int key, quint32 keycode, quint32 keysym, Qt::KeyboardModifiers modifiers) {
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, keycode, keysym, 0);
    QApplication::sendEvent(target, &override);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, keycode, keysym, 0);
    QApplication::sendEvent(target, &press);
}

HotkeyCaptureDialog* openCapture(Window& window) {
    auto* dialog = new HotkeyCaptureDialog(QStringLiteral("بستن/باز کردن میکروفون"));
    DialogFrame::open(&window.widget, dialog);
    dialog->box()->setFocus();
    window.widget.repaint();
    return dialog;
}

void closeAll() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void modifierShown(benchmark::State& state) {
    Window window(ThemeId::official);
    for (auto _ : state) {
        state.PauseTiming();
        HotkeyCaptureDialog* dialog = openCapture(window);
        state.ResumeTiming();
        pressKey(dialog->box(), Qt::Key_Control, 37, 0xffe3, Qt::ControlModifier);
        window.widget.repaint();
        benchmark::DoNotOptimize(dialog->box()->text());
        state.PauseTiming();
        dialog->dismiss();
        closeAll();
        state.ResumeTiming();
    }
}

void combinationShown(benchmark::State& state) {
    Window window(ThemeId::official);
    for (auto _ : state) {
        state.PauseTiming();
        HotkeyCaptureDialog* dialog = openCapture(window);
        pressKey(dialog->box(), Qt::Key_Control, 37, 0xffe3, Qt::ControlModifier);
        window.widget.repaint();
        state.ResumeTiming();
        pressKey(dialog->box(), Qt::Key_M, 58, 'm', Qt::ControlModifier);
        benchmark::DoNotOptimize(dialog->capture().shown());
        state.PauseTiming();
        closeAll();
        state.ResumeTiming();
    }
}

}  // namespace
}  // namespace vell

using namespace vell;

BENCHMARK(modifierShown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(combinationShown)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return test::runDialogBenchmarks(argc, argv); }
