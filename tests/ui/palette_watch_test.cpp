#include "ui/palette_watch.h"
#include "ui/palette_scope.h"
#include "core/theme_controller.h"

#include "support/memory_preferences.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace vell {
namespace {

TEST(PaletteWatch, FollowsTheScopeItIsPlacedUnder) {
    test::MemoryPreferenceStore prefs;
    ThemeController controller(prefs);
    QWidget root;
    PaletteScope::install(&root, controller);

    // Made before it has a place, as layouts do.
    auto* view = new QWidget;
    int changes = 0;
    followPalette(view, [&] { ++changes; });
    controller.select(ThemeId::purple);
    EXPECT_EQ(changes, 0);

    view->setParent(&root);
    const int afterPlacing = changes;
    EXPECT_GE(afterPlacing, 1);  // caught up with the palette on placement
    controller.select(ThemeId::redWhite);
    EXPECT_GT(changes, afterPlacing);

    // Taken out again: no more calls.
    view->setParent(nullptr);
    const int detached = changes;
    controller.select(ThemeId::official);
    EXPECT_EQ(changes, detached);
    delete view;
    controller.select(ThemeId::navyOrange);  // the watcher died with its widget
}

}  // namespace
}  // namespace vell
