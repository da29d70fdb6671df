#pragma once

#include "core/theme_controller.h"
#include "support/memory_preferences.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"

#include <QCoreApplication>
#include <QPalette>
#include <QWidget>

namespace vell::test {

// A shown right-to-left window of the program's default size, filled with its theme's
// background and hosting overlays: where dialogs open in the benchmarks.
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

}  // namespace vell::test
