#include "platform/preference_store.h"

#include <QSettings>
#include <QStandardPaths>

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
