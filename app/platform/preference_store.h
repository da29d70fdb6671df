#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace vell {

// The key-value preference store. Typed getters give the caller's default for an absent
// value or one of another type, so a hand-edited file never breaks start-up.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    bool contains(const QString& key) const { return value(key).has_value(); }
    QString getString(const QString& key, const QString& fallback = {}) const;
    bool getBool(const QString& key, bool fallback) const;
    int getInt(const QString& key, int fallback) const;
    double getDouble(const QString& key, double fallback) const;
    void setString(const QString& key, const QString& v) { setValue(key, v); }
    void setBool(const QString& key, bool v) { setValue(key, v); }
    void setInt(const QString& key, int v) { setValue(key, v); }
    void setDouble(const QString& key, double v) { setValue(key, v); }
};

// QSettings in INI format in the user's configuration folder.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    // An empty path means the default per-user file.
    explicit SettingsPreferenceStore(const QString& filePath = {});
    ~SettingsPreferenceStore() override;

    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    std::unique_ptr<QSettings> _settings;
};

}  // namespace vell
