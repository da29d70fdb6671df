#include "platform/preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vell {

namespace {
// INI files store every scalar as text; accept the textual forms QSettings writes back.
std::optional<bool> asBool(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

template <typename Number>
std::optional<Number> asNumber(const QVariant& v) {
    bool ok = false;
    Number n{};
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        if constexpr (std::is_same_v<Number, int>) {
            if (v.typeId() == QMetaType::Double) return std::nullopt;
            n = v.toInt(&ok);
        } else {
            n = v.toDouble(&ok);
        }
        break;
    case QMetaType::QString:
        if constexpr (std::is_same_v<Number, int>) n = v.toString().toInt(&ok);
        else n = v.toString().toDouble(&ok);
        break;
    default:
        break;
    }
    return ok ? std::optional<Number>(n) : std::nullopt;
}
#ifdef Q_OS_UNIX
// Our own folders: created 0700, and an existing one of ours tightened to 0700. A link or a
// folder of someone else is left as it is.
void makeOwnFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return;
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0) {
        ::chmod(path.constData(), 0700);
    }
}

// The file holds the sealed tokens and the device id: only this user may read it. Created 0600
// before QSettings first writes it (its atomic save keeps the permissions of the file it
// replaces), and an existing one is tightened.
void makeOwnFile(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
        ::fchmod(fd, 0600);
    }
    ::close(fd);
}

// Every folder from below `root` down to the file's own, then the file.
void preparePrivateFile(const QString& root, const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    QString relative = root.isEmpty() ? QString() : QDir(root).relativeFilePath(folder);
    if (root.isEmpty() || relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        makeOwnFolder(folder);
    } else {
        QDir().mkpath(root);
        QString current = QDir(root).absolutePath();
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String(".")) continue;
            current += QLatin1Char('/') + part;
            makeOwnFolder(current);
        }
    }
    makeOwnFile(file);
}
#endif

}  // namespace

QString PreferenceStore::getString(const QString& key, const QString& fallback) const {
    const auto v = value(key);
    return v && v->typeId() == QMetaType::QString ? v->toString() : fallback;
}

bool PreferenceStore::getBool(const QString& key, bool fallback) const {
    const auto v = value(key);
    return v ? asBool(*v).value_or(fallback) : fallback;
}

int PreferenceStore::getInt(const QString& key, int fallback) const {
    const auto v = value(key);
    return v ? asNumber<int>(*v).value_or(fallback) : fallback;
}

double PreferenceStore::getDouble(const QString& key, double fallback) const {
    const auto v = value(key);
    return v ? asNumber<double>(*v).value_or(fallback) : fallback;
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& filePath) {
    const QString path = filePath.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.ini")
        : filePath;
#ifdef Q_OS_UNIX
    // The default file's folders below the user's configuration folder are all ours.
    preparePrivateFile(filePath.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) : QString(), path);
#endif
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

std::optional<QVariant> SettingsPreferenceStore::value(const QString& key) const {
    if (!_settings->contains(key)) return std::nullopt;
    return _settings->value(key);
}

void SettingsPreferenceStore::setValue(const QString& key, const QVariant& value) {
    _settings->setValue(key, value);
}

void SettingsPreferenceStore::remove(const QString& key) { _settings->remove(key); }

}  // namespace vell
