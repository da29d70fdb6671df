/*
 * Tests the sealing of tokens with a key and the protection built on it. A sealed text opens just
 * with its own key and unaltered; otherwise the result is empty, not an error. Where the system
 * cannot keep a key, protect gives nothing back, so a caller has no clear text to store by
 * mistake.
 */
#include "platform/token_protection.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vell {
namespace {

TEST(TokenSeal, RoundTripAndTamperedOrForeignTextsAreRefused) {
    const QByteArray key = token_seal::newKey();
    ASSERT_EQ(key.size(), 32);
    const QString value = QStringLiteral("eyJhbGciOi.refresh-توکن");
    const QString sealed = token_seal::seal(key, value);
    EXPECT_TRUE(token_seal::isSealed(sealed));
    EXPECT_FALSE(sealed.contains(QStringLiteral("refresh")));
    EXPECT_NE(token_seal::seal(key, value), sealed);  // a fresh nonce every time
    EXPECT_EQ(token_seal::open(key, sealed), value);

    EXPECT_EQ(token_seal::open(token_seal::newKey(), sealed), std::nullopt);
    QString tampered = sealed;
    const int last = int(tampered.size()) / 2;  // well inside the data, clear of base64 padding bits
    // Swaps in a different letter whatever stood there: A becomes B, and anything else becomes A.
    tampered[last] = tampered[last] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_EQ(token_seal::open(key, tampered), std::nullopt);
    EXPECT_EQ(token_seal::open(key, sealed.left(12)), std::nullopt);
    // The mark is right but the rest is not base64; the next line tries a text with no mark.
    EXPECT_EQ(token_seal::open(key, QStringLiteral("vsb1:***")), std::nullopt);
    EXPECT_EQ(token_seal::open(key, value), std::nullopt);
}

TEST(TokenProtection, WithoutASecretServiceNothingIsProtectedOrWrittenInClear) {
    // No session bus: there is no Secret Service to keep the key.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Both variables go, since the bus may also be looked up below the runtime folder. This has to
    // happen before the protection is created.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir");
    auto protection = createTokenProtection();
    EXPECT_EQ(test::runTask(protection->protect(QStringLiteral("secret"))), std::nullopt);
    EXPECT_EQ(test::runTask(protection->unprotect(token_seal::seal(token_seal::newKey(), QStringLiteral("secret")))), std::nullopt);
    // A text without the mark passes through unchanged, whereas the sealed one above is refused
    // for want of its key.
    EXPECT_EQ(test::runTask(protection->unprotect(QStringLiteral("clear-value"))), QStringLiteral("clear-value"));
    if (!bus.isNull()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (!runtime.isNull()) qputenv("XDG_RUNTIME_DIR", runtime);
    else qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace vell
