#include "core/update_manifest.h"

#include "base/errors.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>

namespace vell {

namespace {
// 2^53: past it a JSON number no longer counts bytes exactly, and no installer is near it.
constexpr double largestFileSize = 9007199254740992.0;
}  // namespace

std::optional<UpdateManifest> UpdateManifest::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const char* key : {"version", "url", "sha256", "signature"}) {
        if (!object.value(QLatin1String(key)).isString()) return std::nullopt;
    }
    UpdateManifest manifest;
    manifest.version = object.value("version").toString();
    manifest.url = object.value("url").toString();
    manifest.sha256 = object.value("sha256").toString().toLower();
    manifest.signature = object.value("signature").toString();
    const QUrl url(manifest.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    static const QRegularExpression versionPattern(QStringLiteral("\\A[0-9A-Za-z.+-]+\\z"));
    static const QRegularExpression digestPattern(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    // The version goes into the installer's file name: a long one would fail there, later.
    if (manifest.version.size() > maxVersionLength || !versionPattern.match(manifest.version).hasMatch()) {
        return std::nullopt;
    }
    if (!digestPattern.match(manifest.sha256).hasMatch()) return std::nullopt;
    if (object.contains("size")) {
        const QJsonValue size = object.value("size");
        if (!size.isDouble()) throw FormatError(QStringLiteral("size is not a number"));
        // Truncated. A size that is given must be one a file can have: an empty, negative or
        // absurd one makes the manifest wrong, rather than a download without a limit.
        const double number = std::trunc(size.toDouble());
        if (!(number >= 1 && number <= largestFileSize)) return std::nullopt;
        manifest.size = static_cast<qint64>(number);
    }
    if (const QJsonValue notes = object.value("notes"); notes.isArray()) {
        for (const QJsonValue& note : notes.toArray()) {
            if (note.isString()) manifest.notes << note.toString();
        }
    }
    return manifest;
}

int compareVersions(const QString& a, const QString& b) {
    auto numbers = [](const QString& version) {
        const QStringList pieces = version.section('+', 0, 0).split('.');
        std::array<long long, 3> out{0, 0, 0};
        for (int i = 0; i < 3 && i < pieces.size(); ++i) {
            bool ok = false;
            const long long n = pieces[i].trimmed().toLongLong(&ok);
            out[i] = ok ? n : 0;
        }
        return out;
    };
    const auto x = numbers(a);
    const auto y = numbers(b);
    for (int i = 0; i < 3; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

QString signedUpdateText(const QString& version, const QString& sha256, const QString& tag) {
    return tag + '|' + version + '|' + sha256.toLower();
}

}  // namespace vell
