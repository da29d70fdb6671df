// Opening a dialog on the dialog frame, from the call to its first painted frame: the card is
// built and laid out, the barrier placed over the window and the whole window painted once.
#include "features/channel/create_channel_dialog.h"
#include "ui/confirm_dialog.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include "core/theme_controller.h"

#include "support/memory_preferences.h"

#include "dialog_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>

namespace vell {
namespace {

using test::openToFirstFrame;

DialogFrame* confirmation() {
    return new ConfirmDialog({.actionLabel = QStringLiteral("ترک کانال"),
                              .message = QStringLiteral("دیگر این کانال را نمی‌بینی؛ برای برگشتن لینک دعوت یا جست‌وجوی "
                                                        "کانال‌های عمومی لازم است."),
                              .title = QStringLiteral("ترک کانال «تیم شبانه»؟")});
}

DialogFrame* createChannel() { return new CreateChannelDialog; }

}  // namespace
}  // namespace vell

using namespace vell;

#define VELL_BENCH(...) BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
VELL_BENCH(openToFirstFrame, confirmation_dark, ThemeId::official, confirmation);
VELL_BENCH(openToFirstFrame, confirmation_light, ThemeId::greenWhite, confirmation);
VELL_BENCH(openToFirstFrame, create_channel, ThemeId::official, createChannel);

int main(int argc, char** argv) { return test::runDialogBenchmarks(argc, argv); }
