/*
 * Holds preferences in a hash that tests can fill and inspect directly; a key that is absent or
 * was removed reads as nullopt, which differs from a stored but invalid QVariant.
 */
#pragma once

#include "platform/preference_store.h"

#include <QHash>

namespace vell::test {

// Preferences kept in memory for one test.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return *it;
    }
    void setValue(const QString& key, const QVariant& value) override { values.insert(key, value); }
    void remove(const QString& key) override { values.remove(key); }

    QHash<QString, QVariant> values;
};

}  // namespace vell::test
