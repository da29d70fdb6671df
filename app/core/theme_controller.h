#pragma once

#include "core/palette.h"
#include "base/observable.h"

namespace vell {

class PreferenceStore;

// The user's theme and whether the first-run choice has been made, kept in the preferences
// under `lumvane.theme` (the id's name) and `lumvane.themeChosen`.
class ThemeController : public Observable {
    Q_OBJECT
public:
    static constexpr const char* themeKey = "lumvane.theme";
    static constexpr const char* chosenKey = "lumvane.themeChosen";

    // Reads both keys; an absent or unknown theme name gives `official`. Writes nothing.
    explicit ThemeController(PreferenceStore& preferences, QObject* parent = nullptr);

    ThemeId effectiveId() const { return _id; }
    bool chosen() const { return _chosen; }
    const LumvanePalette& palette() const { return paletteFor(_id); }

    // Changes, stores and notifies; nothing at all when `id` is already the theme.
    void select(ThemeId id);
    // Records the first-run choice, stores both keys and notifies, also when nothing changed.
    void markChosen();

private:
    PreferenceStore& _preferences;
    ThemeId _id = ThemeId::official;
    bool _chosen = false;
};

}  // namespace vell
