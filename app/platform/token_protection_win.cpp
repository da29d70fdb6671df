/*
 * Implements the token protection with DPAPI, whose blobs are binary and therefore travel as
 * prefixed base64url text. Both coroutines hand straight over to a static function and await
 * nothing, so no state has to outlive a suspension.
 */
#include "platform/token_protection.h"

#include "platform/win32/data_protection.h"

namespace vell {

namespace {

// Also tells protected texts from plain ones: with a different prefix, texts already stored would
// be returned as if they were plain values.
constexpr char protectedPrefix[] = "dpapi1:";

// DPAPI for the current user; the blob is stored as base64url text after a prefix. DPAPI is
// local and quick, so it runs on the loop.
class DpapiProtection final : public TokenProtection {
public:
    QCoro::Task<std::optional<QString>> protect(QString value) override { co_return protectNow(value); }
    QCoro::Task<std::optional<QString>> unprotect(QString stored) override { co_return unprotectNow(stored); }

private:
    static std::optional<QString> protectNow(const QString& value) {
        const QByteArray plain = value.toUtf8();
        // The view borrows from `plain`, which therefore has to stay alive through the call.
        const auto blob = win32::protectForUser(std::string_view(plain.constData(), static_cast<size_t>(plain.size())));
        if (!blob) return std::nullopt;
        const QByteArray bytes(blob->data(), static_cast<qsizetype>(blob->size()));
        return QLatin1String(protectedPrefix) + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
    }

    static std::optional<QString> unprotectNow(const QString& stored) {
        // A text without the prefix passes through unchanged, so nullopt is left to mean that
        // unprotecting failed.
        if (!stored.startsWith(QLatin1String(protectedPrefix))) return stored;
        // Skips sizeof 8 - 1 = 7 characters, the prefix without its terminating zero.
        const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(sizeof(protectedPrefix)) - 1).toLatin1(),
                                                            QByteArray::Base64UrlEncoding |
                                                                QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        const QByteArray& blob = *decoded;
        const auto plain = win32::unprotectForUser(std::string_view(blob.constData(), static_cast<size_t>(blob.size())));
        if (!plain) return std::nullopt;
        return QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size()));
    }
};

}  // namespace

std::unique_ptr<TokenProtection> createTokenProtection() { return std::make_unique<DpapiProtection>(); }

}  // namespace vell
