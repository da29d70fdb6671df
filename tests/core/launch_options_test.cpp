/*
 * Tests command-line parsing and the decision to start hidden, each as a table of cases run
 * through one loop. The first table feeds argument lists to LaunchOptions::parse and compares four
 * fields of the result. The second sets the minimized flag by hand, so it does not depend on
 * parsing, and pairs it with a stored preference. SCOPED_TRACE puts the row's name into a failure
 * message.
 */
#include "core/launch_options.h"

#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(LaunchOptions, FlagsMatchExactlyAndTheLastSettingsDemoDecides) {
    struct Case {
        const char* name;
        QStringList arguments;
        bool minimized;
        std::optional<int> settingsDemo;
        bool stageDemo;
        bool overlayDemo;
    };
    // A number outside the sections is clamped, so 40 becomes 6 and -3 becomes 0, but text that is
    // no integer, or one too large to hold, gives no value. The last occurrence wins even when it
    // is bad: 2 followed by z ends as nullopt, not 2.
    const Case cases[] = {
        {"nothing", {}, false, std::nullopt, false, false},
        {"minimized", {"--minimized"}, true, std::nullopt, false, false},
        {"minimized with a suffix", {"--minimized=1"}, false, std::nullopt, false, false},
        {"minimized in capitals", {"--MINIMIZED"}, false, std::nullopt, false, false},
        {"settings demo 3", {"--settings-demo=3"}, false, 3, false, false},
        {"settings demo letter", {"--settings-demo=x"}, false, std::nullopt, false, false},
        {"settings demo empty", {"--settings-demo="}, false, std::nullopt, false, false},
        {"settings demo with a space", {"--settings-demo= 2"}, false, std::nullopt, false, false},
        {"two settings demos", {"--settings-demo=2", "--settings-demo=5"}, false, 5, false, false},
        {"a bad one after a good one clears it", {"--settings-demo=2", "--settings-demo=z"}, false, std::nullopt,
         false, false},
        {"beyond the last section", {"--settings-demo=40"}, false, 6, false, false},
        {"negative", {"--settings-demo=-3"}, false, 0, false, false},
        {"huge", {"--settings-demo=99999999999999999999"}, false, std::nullopt, false, false},
        {"all combined", {"--stage-demo", "other", "--overlay-demo", "--minimized", "--settings-demo=1"}, true, 1,
         true, true},
        {"unknown arguments only", {"--verbose", "stage-demo"}, false, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchOptions options = LaunchOptions::parse(c.arguments);
        EXPECT_EQ(options.minimized, c.minimized);
        EXPECT_EQ(options.settingsDemo, c.settingsDemo);
        EXPECT_EQ(options.stageDemo, c.stageDemo);
        EXPECT_EQ(options.overlayDemo, c.overlayDemo);
    }
}

TEST(LaunchOptions, StartsMinimizedOnlyWithTheFlagAndTheSettingNotOff) {
    struct Case {
        const char* name;
        bool flag;
        // An empty optional means the key is not written, which must count as allowed, unlike a
        // stored false.
        std::optional<QVariant> stored;
        bool hidden;
    };
    const Case cases[] = {
        {"flag, nothing stored", true, std::nullopt, true},
        {"flag, stored true", true, QVariant(true), true},
        {"flag, stored false", true, QVariant(false), false},
        {"flag, stored as text false", true, QVariant(QStringLiteral("false")), false},
        {"no flag, stored true", false, QVariant(true), false},
        {"no flag, nothing stored", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row keeps one row's setting from reaching the next, so rows without
        // a stored value really meet a missing key.
        test::MemoryPreferenceStore preferences;
        if (c.stored) preferences.setValue(QStringLiteral("vell.startMinimized"), *c.stored);
        LaunchOptions options;
        options.minimized = c.flag;
        EXPECT_EQ(options.startMinimized(preferences), c.hidden);
    }
}

}  // namespace
}  // namespace vell
