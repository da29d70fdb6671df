#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vell {

// Protects the stored tokens for the current user. A protected value is a text that only this
// user on this machine can turn back into the value. The platform's key store may be slow
// (a D-Bus round trip, an unlock prompt), so both calls are awaited; the object may be
// destroyed while one is under way.
class TokenProtection {
public:
    virtual ~TokenProtection() = default;

    // The stored form of `value`, or none when no protection is available right now; the
    // caller then keeps the value in memory only and never writes it in the clear.
    virtual QCoro::Task<std::optional<QString>> protect(QString value) = 0;
    // The value of a stored form; none when it cannot be unprotected (tampered, another user,
    // the key is gone). A stored text that was never protected is returned unchanged.
    virtual QCoro::Task<std::optional<QString>> unprotect(QString stored) = 0;
};

// The platform's protection: DPAPI on Windows; on Linux a key kept in the Secret Service
// sealing the value with libsodium, fetched off the event loop. Never null; without a Secret
// Service it protects nothing.
std::unique_ptr<TokenProtection> createTokenProtection();

// Symmetric sealing of the Linux protection (XSalsa20-Poly1305), apart so it can be tested
// without a Secret Service. Sealed texts begin with sealedPrefix.
namespace token_seal {
inline constexpr char sealedPrefix[] = "vsb1:";
QByteArray newKey();
QString seal(const QByteArray& key, const QString& value);
// None when the text is not sealed with this key or was changed.
std::optional<QString> open(const QByteArray& key, const QString& sealed);
bool isSealed(const QString& stored);
}  // namespace token_seal

}  // namespace vell
