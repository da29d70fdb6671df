#pragma once

#include <QByteArray>
#include <QString>

namespace vell::test {

// An access token whose expiry (the year 2100) the session never needs to renew.
inline QString longLivedAccessToken() {
    const QByteArray payload =
        QByteArray(R"({"exp":4102444800})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.sig").arg(QString::fromLatin1(payload));
}

}  // namespace vell::test
