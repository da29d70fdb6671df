#include "platform/token_protection.h"

#include <QDir>
#include <QFileInfo>

#include <libsecret/secret.h>
#include <sodium.h>

namespace vell {

namespace {

const SecretSchema* keySchema() {
    static const SecretSchema schema = {
        "org.corvantine.vell.TokenKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Without a session bus libsecret would try to launch one; there is no Secret Service then.
bool sessionBusPresent() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// A random key kept in the Secret Service seals the values; the sealed text is stored.
class SecretServiceProtection final : public TokenProtection {
public:
    ~SecretServiceProtection() override {
        if (!_key.isEmpty()) sodium_memzero(_key.data(), static_cast<size_t>(_key.size()));
    }

    std::optional<QString> protect(const QString& value) override {
        if (!_ensureKey(true)) return std::nullopt;
        QString sealed = token_seal::seal(_key, value);
        if (sealed.isEmpty()) return std::nullopt;
        return sealed;
    }

    std::optional<QString> unprotect(const QString& stored) override {
        if (!token_seal::isSealed(stored)) return stored;
        if (!_ensureKey(false)) return std::nullopt;
        return token_seal::open(_key, stored);
    }

private:
    bool _ensureKey(bool create) {
        if (!_key.isEmpty()) return true;
        if (!sessionBusPresent()) return false;
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", "token-key", nullptr);
        if (error) {
            g_error_free(error);
            return false;  // no Secret Service reachable
        }
        if (found) {
            const auto key = QByteArray::fromBase64Encoding(QByteArray(found), QByteArray::AbortOnBase64DecodingErrors);
            secret_password_free(found);
            if (key && (*key).size() == crypto_secretbox_KEYBYTES) {
                _key = *key;
                return true;
            }
        }
        if (!create) return false;
        QByteArray key = token_seal::newKey();
        if (key.isEmpty()) return false;
        const QByteArray text = key.toBase64();
        const gboolean stored = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                                           "Corvantine Vell sign-in key", text.constData(), nullptr,
                                                           &error, "purpose", "token-key", nullptr);
        if (error) g_error_free(error);
        if (!stored) return false;
        _key = key;
        return true;
    }

    QByteArray _key;
};

}  // namespace

std::unique_ptr<TokenProtection> createTokenProtection() { return std::make_unique<SecretServiceProtection>(); }

}  // namespace vell
