/*
 * Checks how the selected theme is kept in preferences and how a change turns into a cross-fade. A
 * ThemeController reads its state from the preference store when built and emits changed; a
 * PaletteScope installed on a QObject reacts by blending from the palette it shows to the new one,
 * and descendants find it through their parents. Several tests move the fade by hand with
 * animation().setValue, so blends are checked without waiting. A restart is imitated by a second
 * controller over the same store.
 */
#include "ui/palette_scope.h"
#include "core/theme_controller.h"

#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace vell {
namespace {

using test::MemoryPreferenceStore;

const QString themeKey = QStringLiteral("lumvane.theme");
const QString chosenKey = QStringLiteral("lumvane.themeChosen");

TEST(ThemeController, StartsFromPreferencesWithoutWriting) {
    struct Case {
        std::optional<QString> stored;
        ThemeId expected;
    };
    // An unknown or empty stored name falls back to official, as does a missing one. The store
    // must stay untouched, so an unknown name is still there after the start.
    for (const Case& c : {Case{std::nullopt, ThemeId::official}, Case{QStringLiteral("greenWhite"), ThemeId::greenWhite},
                          Case{QStringLiteral("juggernautVivra"), ThemeId::juggernautVivra},
                          Case{QStringLiteral("nightOwl"), ThemeId::official}, Case{QString(), ThemeId::official}}) {
        MemoryPreferenceStore prefs;
        if (c.stored) prefs.values.insert(themeKey, *c.stored);
        const auto before = prefs.values;
        ThemeController controller(prefs);
        EXPECT_EQ(controller.effectiveId(), c.expected) << c.stored.value_or("<none>").toStdString();
        EXPECT_FALSE(controller.chosen());
        EXPECT_EQ(prefs.values, before);
    }
}

TEST(ThemeController, SelectWritesAndNotifiesOnlyOnChange) {
    MemoryPreferenceStore prefs;
    prefs.values.insert(chosenKey, true);
    ThemeController controller(prefs);
    EXPECT_TRUE(controller.chosen());
    QSignalSpy spy(&controller, &Observable::changed);

    // No theme is stored, so official is already in effect: selecting it is no change, sends no
    // signal and leaves the key absent.
    controller.select(ThemeId::official);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(prefs.values.contains(themeKey));

    controller.select(ThemeId::cs2Vivra);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(controller.effectiveId(), ThemeId::cs2Vivra);
    EXPECT_EQ(prefs.values.value(themeKey).toString(), QStringLiteral("cs2Vivra"));

    // Survives a restart.
    ThemeController again(prefs);
    EXPECT_EQ(again.effectiveId(), ThemeId::cs2Vivra);
}

TEST(ThemeController, MarkChosenAlwaysWritesBothKeysAndNotifies) {
    MemoryPreferenceStore prefs;
    prefs.values.insert(themeKey, QStringLiteral("unknownTheme"));
    ThemeController controller(prefs);
    QSignalSpy spy(&controller, &Observable::changed);

    // The theme in effect is stored, not the name that was read: unknownTheme had fallen back to
    // official, so official replaces it.
    controller.markChosen();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(controller.chosen());
    EXPECT_EQ(prefs.values.value(themeKey).toString(), QStringLiteral("official"));
    EXPECT_EQ(prefs.values.value(chosenKey), QVariant(true));

    controller.markChosen();
    EXPECT_EQ(spy.count(), 2);

    ThemeController again(prefs);
    EXPECT_TRUE(again.chosen());
}

// The controller is built on prefs, so prefs is declared first and destroyed after it. Each child
// QObject is declared after its parent; it is destroyed first and leaves the parent's child list,
// so the parent does not delete a member a second time.
class PaletteScopeTest : public ::testing::Test {
protected:
    MemoryPreferenceStore prefs;
    ThemeController controller{prefs};
    QObject root;
    QObject child{&root};
    QObject grandChild{&child};
};

TEST_F(PaletteScopeTest, FoundFromDescendantsAndMissingOutside) {
    QObject outside;
    EXPECT_EQ(PaletteScope::find(&grandChild), nullptr);
    EXPECT_THROW(PaletteScope::of(&grandChild), std::logic_error);

    PaletteScope* scope = PaletteScope::install(&root, controller);
    EXPECT_EQ(PaletteScope::find(&grandChild), scope);
    EXPECT_EQ(&PaletteScope::controllerOf(&child), &controller);
    EXPECT_TRUE(PaletteScope::of(&grandChild).sameValues(paletteFor(ThemeId::official)));
    EXPECT_EQ(PaletteScope::find(&outside), nullptr);

    delete scope;
    EXPECT_EQ(PaletteScope::find(&grandChild), nullptr);
}

TEST_F(PaletteScopeTest, CrossFadeStartsAtOldColoursAndEndsAtTheNewPalette) {
    PaletteScope* scope = PaletteScope::install(&root, controller);
    QSignalSpy changes(scope, &PaletteScope::paletteChanged);
    // The serial can differ between palettes whose colours are equal, so it reveals a replaced
    // palette where sameValues would see no difference.
    const quint64 before = scope->palette().serial;

    controller.select(ThemeId::greenWhite);
    ASSERT_GE(changes.count(), 1);
    EXPECT_TRUE(scope->isFading());
    // First frame: the old colours and identity, but a new palette object.
    EXPECT_NE(scope->palette().serial, before);
    EXPECT_EQ(scope->palette().id, ThemeId::official);
    EXPECT_EQ(scope->palette().background, paletteFor(ThemeId::official).background);

    // Halfway through the curve the identity has switched.
    scope->animation().setValue(0.5);
    EXPECT_EQ(scope->palette().id, ThemeId::greenWhite);
    EXPECT_FALSE(scope->palette().isDark);

    scope->animation().setValue(1.0);
    EXPECT_TRUE(scope->palette().sameValues(paletteFor(ThemeId::greenWhite)));
}

TEST_F(PaletteScopeTest, RealFadeFinishesWithinItsDuration) {
    PaletteScope* scope = PaletteScope::install(&root, controller);
    QSignalSpy changes(scope, &PaletteScope::paletteChanged);
    controller.select(ThemeId::neonVivra);
    // Here the animation runs in real time. 3000 ms leaves a slow machine room beyond the 650 ms
    // fade.
    ASSERT_TRUE(test::waitUntil([&] { return !scope->isFading(); }, std::chrono::milliseconds(3000)));
    EXPECT_GT(changes.count(), 2);  // several frames, not a jump
    EXPECT_TRUE(scope->palette().sameValues(paletteFor(ThemeId::neonVivra)));
}

TEST_F(PaletteScopeTest, ChangeMidFadeStartsFromTheBlendOnScreen) {
    PaletteScope* scope = PaletteScope::install(&root, controller);
    controller.select(ThemeId::greenWhite);
    // 300 ms into 650 ms.
    scope->animation().setValue(300.0 / 650.0);
    // Taken as a copy, because the next select changes the scope's palette. 300 / 650 is about
    // 0.46, so the blend lies between both ends and matches neither.
    const LumvanePalette blended = scope->palette();
    EXPECT_FALSE(blended.sameValues(paletteFor(ThemeId::official)));
    EXPECT_FALSE(blended.sameValues(paletteFor(ThemeId::greenWhite)));

    controller.select(ThemeId::purple);
    EXPECT_TRUE(scope->isFading());
    EXPECT_EQ(scope->animation().value(), 0.0);
    // The new fade begins at the blended colours, not at either table palette.
    EXPECT_EQ(scope->palette().background, blended.background);
    EXPECT_EQ(scope->palette().accent, blended.accent);

    scope->animation().setValue(1.0);
    EXPECT_TRUE(scope->palette().sameValues(paletteFor(ThemeId::purple)));
}

TEST_F(PaletteScopeTest, NotificationWithoutChangeRestartsTowardsTheSamePalette) {
    PaletteScope* scope = PaletteScope::install(&root, controller);
    const quint64 before = scope->palette().serial;
    // markChosen notifies although the theme stays official, so the fade runs from official to
    // official: a new serial, the same values.
    controller.markChosen();
    EXPECT_TRUE(scope->isFading());
    EXPECT_NE(scope->palette().serial, before);
    EXPECT_TRUE(scope->palette().sameValues(paletteFor(ThemeId::official)));
}

TEST_F(PaletteScopeTest, InstantSwitchCompletesAtOnce) {
    // The setting belongs to Animation as a whole, so it is put back at the end, or later tests
    // would not fade. The checks in between are EXPECT, which carry on after a failure and so
    // reach the reset.
    Animation::setInstantForTests(true);
    PaletteScope* scope = PaletteScope::install(&root, controller);
    controller.select(ThemeId::dota2Vivra);
    EXPECT_FALSE(scope->isFading());
    EXPECT_TRUE(scope->palette().sameValues(paletteFor(ThemeId::dota2Vivra)));
    Animation::setInstantForTests(false);
}

}  // namespace
}  // namespace vell
