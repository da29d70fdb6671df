#pragma once

#include "platform/token_protection.h"

namespace vell::test {

// Reversible protection for tests: the stored form is "fake:" and the hex of the value, so a
// test can tell protected from clear values. `available` false behaves like a missing
// Secret Service.
class FakeTokenProtection final : public TokenProtection {
public:
    std::optional<QString> protect(const QString& value) override {
        if (!available) return std::nullopt;
        return QStringLiteral("fake:") + QString::fromLatin1(value.toUtf8().toHex());
    }
    std::optional<QString> unprotect(const QString& stored) override {
        if (!stored.startsWith(QLatin1String("fake:"))) return stored;
        if (!available) return std::nullopt;
        return QString::fromUtf8(QByteArray::fromHex(stored.mid(5).toLatin1()));
    }

    bool available = true;
};

}  // namespace vell::test
