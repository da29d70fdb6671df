/*
 * Checks that the guard holds a stored ducking value at 3 between apply and restore, then puts
 * back what was there. The old value is kept as text in the preferences, where a later guard can
 * find it. That entry means a restore is still owed: apply leaves an existing one alone, and
 * restore drops it once the value is back or there is no key to hold it.
 */
#include "core/audio_ducking_guard.h"

#include "support/fake_ducking_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace vell;

namespace {

constexpr const char* key = AudioDuckingGuard::previousKey;

// An absent entry gives nullopt, which keeps "nothing owed" apart from any saved text.
std::optional<QString> saved(const test::MemoryPreferenceStore& prefs) {
    const auto v = prefs.value(key);
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

struct DuckingCase {
    const char* name;
    bool keyExists;
    // Empty with keyExists true means the key is there without the value; restore then has to
    // delete what apply wrote.
    std::optional<quint64> value;
    std::optional<QString> savedBefore;
    // After apply:
    std::optional<quint64> valueAfterApply;
    std::optional<QString> savedAfterApply;
    // After restore:
    std::optional<quint64> valueAfterRestore;
    std::optional<QString> savedAfterRestore;
};

TEST(AudioDuckingGuard, ApplyThenRestoreOverRegistryStates) {
    // In the fourth case the store holds 1 and the preferences "2": apply writes 3 but keeps "2",
    // so restore gives 2, not 1. In the second case nothing was saved, so restore leaves the 3
    // alone.
    const DuckingCase cases[] = {
        {"user value saved and put back", true, 0, {}, 3, "0", 0, {}},
        {"already off: nothing saved", true, 3, {}, 3, {}, 3, {}},
        {"absent value saved as missing and deleted", true, {}, {}, 3, "missing", {}, {}},
        {"earlier save is never overwritten", true, 1, "2", 3, "2", 2, {}},
        {"left at 3 by an ended client", true, 3, "0", 3, "0", 0, {}},
        {"saved text that is no number restores as 1", true, 3, "abc", 3, "abc", 1, {}},
        {"no key: nothing to do", false, {}, {}, {}, {}, {}, {}},
        {"no key: the saved value is dropped", false, {}, "0", {}, "0", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryPreferenceStore prefs;
        test::FakeDuckingStore store;
        store.keyExists = c.keyExists;
        store.value = c.value;
        if (c.savedBefore) prefs.setString(key, *c.savedBefore);
        AudioDuckingGuard guard(prefs, store);

        test::runTask(guard.apply());
        EXPECT_EQ(store.value, c.valueAfterApply);
        EXPECT_EQ(saved(prefs), c.savedAfterApply);

        guard.restore();
        EXPECT_EQ(store.value, c.valueAfterRestore);
        EXPECT_EQ(saved(prefs), c.savedAfterRestore);
    }
}

TEST(AudioDuckingGuard, FailedWriteKeepsTheSavedValueForTheNextRestore) {
    test::MemoryPreferenceStore prefs;
    test::FakeDuckingStore store;
    store.value = 1;
    AudioDuckingGuard guard(prefs, store);
    test::runTask(guard.apply());
    ASSERT_EQ(store.value, 3u);

    store.failWrites = true;
    // Dropping the entry after this failed write would lose the 1, and the second restore would
    // have nothing to put back.
    guard.restore();
    EXPECT_EQ(store.value, 3u);
    EXPECT_EQ(saved(prefs), QString("1"));

    store.failWrites = false;
    guard.restore();
    EXPECT_EQ(store.value, 1u);
    EXPECT_EQ(saved(prefs), std::nullopt);
}

TEST(AudioDuckingGuard, SwitchingCallsRestoresThenSavesAgain) {
    test::MemoryPreferenceStore prefs;
    test::FakeDuckingStore store;
    store.value = 0;
    AudioDuckingGuard guard(prefs, store);
    test::runTask(guard.apply());
    guard.restore();
    EXPECT_EQ(store.value, 0u);
    // The restore removed the entry, so this apply has to save 0 afresh before it writes 3.
    test::runTask(guard.apply());
    EXPECT_EQ(store.value, 3u);
    EXPECT_EQ(saved(prefs), QString("0"));
    EXPECT_EQ(store.writes, (std::vector<quint32>{3, 0, 3}));
}

TEST(AudioDuckingGuard, UnsupportedStoreIsLeftAlone) {
    test::MemoryPreferenceStore prefs;
    test::FakeDuckingStore store;
    store.isSupported = false;
    prefs.setString(key, "0");
    AudioDuckingGuard guard(prefs, store);
    test::runTask(guard.apply());
    guard.restore();
    EXPECT_TRUE(store.writes.empty());
    EXPECT_EQ(store.removals, 0);
    EXPECT_EQ(saved(prefs), QString("0"));
}

}  // namespace
