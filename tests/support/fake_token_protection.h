#pragma once

#include "platform/token_protection.h"

#include "base/tasks.h"

namespace vell::test {

// Reversible protection for tests: the stored form is "fake:" and the hex of the value, so a
// test can tell protected from clear values. `available` false behaves like a missing
// Secret Service; while `slow` is set every call waits for it, like a key store that takes
// its time.
class FakeTokenProtection final : public TokenProtection {
public:
    QCoro::Task<std::optional<QString>> protect(QString value) override {
        if (slow) {
            const Completion<void> gate = *slow;
            co_await gate;
        }
        if (!available) co_return std::nullopt;
        co_return storedForm(value);
    }
    QCoro::Task<std::optional<QString>> unprotect(QString stored) override {
        if (slow) {
            const Completion<void> gate = *slow;
            co_await gate;
        }
        co_return available || !stored.startsWith(QLatin1String("fake:")) ? revealed(stored) : std::nullopt;
    }

    // What protect() stores for `value`, and back.
    static QString storedForm(const QString& value) { return QStringLiteral("fake:") + QString::fromLatin1(value.toUtf8().toHex()); }
    static std::optional<QString> revealed(const QString& stored) {
        if (!stored.startsWith(QLatin1String("fake:"))) return stored;
        return QString::fromUtf8(QByteArray::fromHex(stored.mid(5).toLatin1()));
    }

    bool available = true;
    std::optional<Completion<void>> slow;
};

}  // namespace vell::test
