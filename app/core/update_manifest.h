#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace vell {

// The service's description of the newest client.
struct UpdateManifest {
    QString version;
    QString url;
    QString sha256;     // lower case, 64 hex characters
    QString signature;  // base64 of the Ed25519 signature
    qint64 size = 0;    // 0 when not given
    QStringList notes;

    static constexpr int maxVersionLength = 64;

    // None when the value is not a manifest; throws FormatError for a "size" that is no number.
    // A version outside [0-9A-Za-z.+-] or longer than 64 characters, or a sha256 that is not
    // 64 hex characters is refused, because both go into the signed text and the version into
    // a file name; so is a size below 1 byte or past what a file can hold.
    static std::optional<UpdateManifest> fromJson(const QJsonValue& value);
};

// Negative, zero or positive as `a` is older than, equal to or newer than `b`.
int compareVersions(const QString& a, const QString& b);
// tag + "|" + version + "|" + sha256 in lower case.
QString signedUpdateText(const QString& version, const QString& sha256, const QString& tag);

}  // namespace vell
