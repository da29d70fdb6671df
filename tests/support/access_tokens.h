#pragma once

#include <QByteArray>
#include <QString>

namespace vell::test {

// An access token carrying `claims` (JSON text) as its payload; nothing here checks the signature.
inline QString accessTokenWith(const QByteArray& claims) {
    const QByteArray payload = claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.sig").arg(QString::fromLatin1(payload));
}

// An access token that expires at `exp` (seconds since the epoch).
inline QString accessTokenExpiringAt(qint64 exp) {
    return accessTokenWith(QByteArray(R"({"exp":)") + QByteArray::number(exp) + '}');
}

// An access token whose expiry (the year 2100) the session never needs to renew.
inline QString longLivedAccessToken() { return accessTokenExpiringAt(4102444800); }

}  // namespace vell::test
