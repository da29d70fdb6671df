#pragma once

#include "platform/preference_store.h"

#include <QStringList>

#include <optional>

namespace vell {

// What the command line asks of this start. Only the four flags below are recognised; every
// other argument is ignored.
struct LaunchOptions {
    static constexpr const char* minimizedFlag = "--minimized";
    static constexpr const char* settingsDemoPrefix = "--settings-demo=";
    static constexpr const char* stageDemoFlag = "--stage-demo";
    static constexpr const char* overlayDemoFlag = "--overlay-demo";
    // The settings dialog has this many sections; a settings-demo value is kept inside them.
    static constexpr int settingsSectionCount = 7;

    bool minimized = false;
    // The settings dialog's section to open 3 s after start; none without the flag.
    std::optional<int> settingsDemo;
    bool stageDemo = false;
    bool overlayDemo = false;

    // Flags match exactly (letter case included). For `--settings-demo=` the last argument
    // with the prefix decides: a decimal integer (clamped to the sections), or none when the
    // rest is not one.
    static LaunchOptions parse(const QStringList& arguments);

    // Start hidden in the notification area: the flag was given and `vell.startMinimized` is
    // true or absent. Without the flag the window always shows.
    bool startMinimized(const PreferenceStore& preferences) const;
};

// The options of this process, set once by the entry point before the root view runs.
const LaunchOptions& launchOptions();
void setLaunchOptions(const LaunchOptions& options);
// The settings-demo section of this process (read by the settings dialog).
std::optional<int> settingsDemoSection();

}  // namespace vell
