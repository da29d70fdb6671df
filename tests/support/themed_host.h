#pragma once

#include "ui/palette_scope.h"
#include "core/theme_controller.h"
#include "support/memory_preferences.h"
#include "support/renders.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace vell::test {

// A top-level widget with a theme controller over in-memory preferences and a palette scope,
// for views that read the palette. setTheme() lands on the palette at once.
class ThemedHost : public QWidget {
public:
    explicit ThemedHost(ThemeId theme = ThemeId::official)
        : controller(std::make_unique<ThemeController>(preferences)) {
        PaletteScope::install(this, *controller);
        setTheme(theme);
    }

    void setTheme(ThemeId theme) {
        controller->select(theme);
        PaletteScope::scopeOf(this).animation().setValue(1.0);
    }

    const LumvanePalette& palette() const { return PaletteScope::of(this); }

    MemoryPreferenceStore preferences;
    std::unique_ptr<ThemeController> controller;
};

}  // namespace vell::test
