/*
 * Keeps the theme and the first-run flag in memory, loaded once from the preferences, and passes
 * each change to the store before listeners are told.
 */
#include "core/theme_controller.h"

#include "platform/preference_store.h"

namespace vell {

ThemeController::ThemeController(PreferenceStore& preferences, QObject* parent)
    : Observable(parent), _preferences(preferences) {
    const QString stored = _preferences.getString(QString::fromLatin1(themeKey));
    _id = themeIdFromName(stored).value_or(ThemeId::official);
    _chosen = _preferences.getBool(QString::fromLatin1(chosenKey), false);
}

void ThemeController::select(ThemeId id) {
    if (id == _id) return;
    _id = id;
    _preferences.setString(QString::fromLatin1(themeKey), themeIdName(_id));
    notifyListeners();
}

void ThemeController::markChosen() {
    _chosen = true;
    _preferences.setBool(QString::fromLatin1(chosenKey), true);
    // select returns early for the current theme, so a user who accepts the default gets its name
    // stored only here.
    _preferences.setString(QString::fromLatin1(themeKey), themeIdName(_id));
    notifyListeners();
}

}  // namespace vell
