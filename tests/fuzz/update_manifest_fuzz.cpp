// Feeds arbitrary texts to the update manifest reader: it may only accept, refuse or throw a
// format error, and what it accepts must be safe to put into a file name and the signed text.
#include "core/update_manifest.h"

#include "base/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace vell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    std::optional<UpdateManifest> manifest;
    try {
        manifest = UpdateManifest::fromJson(value);
    } catch (const FormatError&) {
        return 0;
    }
    // Version texts of any shape compare without failing, and the order is antisymmetric.
    const QString text = QString::fromUtf8(bytes.left(40));
    if (compareVersions(text, "0.3.1") != -compareVersions("0.3.1", text)) std::abort();
    if (!manifest) return 0;
    if (manifest->version.isEmpty() || manifest->sha256.size() != 64 || manifest->size < 0) std::abort();
    for (const QChar c : manifest->version) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                             c == '+' || c == '-';
        if (!allowed) std::abort();
    }
    if (signedUpdateText(manifest->version, manifest->sha256, "corvantine-vell").count('|') != 2) std::abort();
    if (QUrl(manifest->url).scheme() != "https") std::abort();
    return 0;
}
