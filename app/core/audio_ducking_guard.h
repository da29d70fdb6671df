#pragma once

#include <QCoroTask>

namespace vell {

class DuckingValueStore;
class PreferenceStore;

// Keeps Windows from lowering other programs' sound during a call, and always puts the
// user's own choice back: the value is saved in the preferences before it is changed, so a
// client that ended during a call restores it at its next start.
class AudioDuckingGuard {
public:
    AudioDuckingGuard(PreferenceStore& preferences, DuckingValueStore& store);

    // Switches ducking off, saving the user's value once. Never fails.
    QCoro::Task<void> apply();
    // Puts the saved value back (or deletes the value when there was none). Synchronous, so
    // a relaunch can call it right before the process ends. Never fails; a saved value that
    // could not be written back stays saved for the next restore.
    void restore();

    static constexpr const char* previousKey = "vell.duckPrevious";
    static constexpr const char* missingText = "missing";

private:
    PreferenceStore& _preferences;
    DuckingValueStore& _store;
};

}  // namespace vell
