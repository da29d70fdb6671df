/*
 * Parses the argument list into a LaunchOptions value and holds one such value for the process,
 * which has the defaults until setLaunchOptions replaces it.
 */
#include "core/launch_options.h"

#include <algorithm>

namespace vell {
namespace {

LaunchOptions& processOptions() {
    static LaunchOptions options;
    return options;
}

}  // namespace

LaunchOptions LaunchOptions::parse(const QStringList& arguments) {
    LaunchOptions options;
    const QString prefix = QString::fromLatin1(settingsDemoPrefix);
    for (const QString& argument : arguments) {
        if (argument == QLatin1String(minimizedFlag)) {
            options.minimized = true;
        } else if (argument == QLatin1String(stageDemoFlag)) {
            options.stageDemo = true;
        } else if (argument == QLatin1String(overlayDemoFlag)) {
            options.overlayDemo = true;
        } else if (argument.startsWith(prefix)) {
            bool ok = false;
            // Decimal only, as typed: no sign-less hex, no surrounding spaces.
            const QString rest = argument.mid(prefix.size());
            // toLongLong ignores surrounding spaces, so they are ruled out first; ok then stays
            // false.
            const qlonglong value = rest.trimmed() == rest ? rest.toLongLong(&ok, 10) : 0;
            if (ok) {
                // Clamped before narrowing to int: with seven sections, 99 becomes 6 and -3
                // becomes 0.
                options.settingsDemo = int(std::clamp<qlonglong>(value, 0, settingsSectionCount - 1));
            } else {
                // A later malformed value cancels an earlier good one: "--settings-demo=2"
                // followed by "--settings-demo=x" leaves none.
                options.settingsDemo.reset();
            }
        }
    }
    return options;
}

bool LaunchOptions::startMinimized(const PreferenceStore& preferences) const {
    return minimized && preferences.getBool(QStringLiteral("vell.startMinimized"), true);
}

const LaunchOptions& launchOptions() { return processOptions(); }

void setLaunchOptions(const LaunchOptions& options) { processOptions() = options; }

std::optional<int> settingsDemoSection() { return processOptions().settingsDemo; }

}  // namespace vell
