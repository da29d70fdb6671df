#include "platform/token_protection.h"

#include "base/tasks.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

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

// The stored key, or a new one stored first when `create`; empty when there is none. Blocks on
// D-Bus (and on an unlock prompt), so it runs on a worker thread and touches no shared state.
QByteArray fetchKey(bool create) {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", "token-key", nullptr);
    if (error) {
        g_error_free(error);
        return {};  // no Secret Service reachable
    }
    if (found) {
        const auto key = QByteArray::fromBase64Encoding(QByteArray(found), QByteArray::AbortOnBase64DecodingErrors);
        secret_password_free(found);
        if (key && (*key).size() == crypto_secretbox_KEYBYTES) return *key;
    }
    if (!create) return {};
    QByteArray key = token_seal::newKey();
    if (key.isEmpty()) return {};
    const QByteArray text = key.toBase64();
    const gboolean stored = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                                       "Corvantine Vell sign-in key", text.constData(), nullptr,
                                                       &error, "purpose", "token-key", nullptr);
    if (error) g_error_free(error);
    if (!stored) return {};
    return key;
}

// The key once known, and the one fetch under way: two calls never create two keys.
struct KeyState {
    QByteArray key;
    std::optional<Completion<void>> fetching;
    bool fetchingCreates = false;

    ~KeyState() {
        if (!key.isEmpty()) sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    }
};

// Holds the state by value: the protection may be destroyed while a fetch runs.
QCoro::Task<QByteArray> ensureKey(std::shared_ptr<KeyState> state, bool create) {
    while (true) {
        if (!state->key.isEmpty()) co_return QByteArray(state->key);
        if (state->fetching) {
            const Completion<void> running = *state->fetching;
            const bool runningCreates = state->fetchingCreates;
            co_await running;
            // That fetch only looked: look again, and create when still missing.
            if (create && !runningCreates) continue;
            co_return QByteArray(state->key);
        }
        if (!sessionBusPresent()) co_return QByteArray();
        Completion<void> done;
        state->fetching = done;
        state->fetchingCreates = create;
        QFuture<QByteArray> fetch = QtConcurrent::run(fetchKey, create);
        const QByteArray key = co_await fetch;
        if (!key.isEmpty()) state->key = key;
        state->fetching.reset();
        done.setValue();
        co_return QByteArray(key);
    }
}

// A random key kept in the Secret Service seals the values; the sealed text is stored.
class SecretServiceProtection final : public TokenProtection {
public:
    QCoro::Task<std::optional<QString>> protect(QString value) override {
        const QByteArray key = co_await ensureKey(_state, true);
        if (key.isEmpty()) co_return std::nullopt;
        QString sealed = token_seal::seal(key, value);
        if (sealed.isEmpty()) co_return std::nullopt;
        co_return sealed;
    }

    QCoro::Task<std::optional<QString>> unprotect(QString stored) override {
        if (!token_seal::isSealed(stored)) co_return stored;
        const QByteArray key = co_await ensureKey(_state, false);
        if (key.isEmpty()) co_return std::nullopt;
        co_return token_seal::open(key, stored);
    }

private:
    std::shared_ptr<KeyState> _state = std::make_shared<KeyState>();
};

}  // namespace

std::unique_ptr<TokenProtection> createTokenProtection() { return std::make_unique<SecretServiceProtection>(); }

}  // namespace vell
