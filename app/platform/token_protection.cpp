/*
 * Encrypts and authenticates text with libsodium's secretbox under a key the caller holds, and
 * turns it back. A sealed text is the prefix, then base64url of nonce, tag and ciphertext in that
 * order, so opening it needs nothing but the text and the key. Failures come back as an empty
 * value or nullopt.
 */
#include "platform/token_protection.h"

#include <sodium.h>

namespace vell::token_seal {

namespace {
// The static runs sodium_init once, even when a worker thread and the event loop arrive together;
// a result of 1 means it was already initialised and counts as ready.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}
}  // namespace

QByteArray newKey() {
    if (!sodiumReady()) return {};
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

bool isSealed(const QString& stored) { return stored.startsWith(QLatin1String(sealedPrefix)); }

QString seal(const QByteArray& key, const QString& value) {
    if (!sodiumReady() || key.size() != crypto_secretbox_KEYBYTES) return {};
    const QByteArray plain = value.toUtf8();
    // Ten bytes of UTF-8 need 24 + 16 + 10 = 50 bytes.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // A nonce must not repeat under one key, so each call draws a new one.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    return QLatin1String(sealedPrefix) + QString::fromLatin1(box.toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<QString> open(const QByteArray& key, const QString& sealed) {
    if (!sodiumReady() || key.size() != crypto_secretbox_KEYBYTES || !isSealed(sealed)) return std::nullopt;
    // sizeof counts the terminating zero: 6 - 1 skips the five characters of the prefix.
    const auto decoded = QByteArray::fromBase64Encoding(sealed.mid(int(sizeof(sealedPrefix)) - 1).toLatin1(),
                                                        QByteArray::Base64UrlEncoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& box = *decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Anything shorter would give `plain` a negative size; exactly 40 bytes is a sealed empty
    // value.
    if (box.size() < overhead) return std::nullopt;
    QByteArray plain(box.size() - overhead, Qt::Uninitialized);
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(box.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
}

}  // namespace vell::token_seal
