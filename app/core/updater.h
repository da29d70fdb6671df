#pragma once

#include "base/clock.h"
#include "base/observable.h"
#include "base/tasks.h"
#include "core/update_manifest.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vell {

class InstallerLauncher;

enum class UpdateStatus { idle, checking, available, downloading, ready, installing, error };
// "UpdateStatus.idle", ...
QString updateStatusName(UpdateStatus status);

bool verifyManifest(const QString& sha256, const QString& signature, const QString& version,
                    const QString& publicKeyBase64, const QString& tag);

struct UpdaterOptions {
    QString manifestUrl;       // empty: the API base address + "/desktop/vell-latest.json"
    QString publicKey;         // empty: the build setting (44 characters of base64)
    QString tag;               // empty: the build setting
    QString currentVersion;    // empty: the build setting
    QString downloadFolder;    // empty: "CorvantineVell-Update" in the system's temporary folder
    std::optional<QSslConfiguration> tls;  // only tests replace the system's trust
    std::function<void()> exitProcess;     // empty: leave the event loop with exit code 0
    // The most bytes taken when neither the manifest nor the reply says how many will come.
    qint64 unknownSizeLimit = qint64(512) << 20;
};

// Keeps the client up to date from the service's signed manifest.
class Updater : public Observable {
    Q_OBJECT
public:
    Updater(Clock& clock, InstallerLauncher& launcher, UpdaterOptions options = {}, QObject* parent = nullptr);
    ~Updater() override;

    UpdateStatus status() const { return _status; }
    const std::optional<UpdateManifest>& manifest() const { return _manifest; }
    double progress() const { return _progress; }
    const std::optional<QString>& error() const { return _error; }
    bool dismissed() const { return _dismissed; }
    // False where the system's package manager installs updates; updateNow then only says so.
    bool installSupported() const;

    void start();
    QCoro::Task<void> check(bool manual = false);
    // None, or the sentence to show when this system installs updates its own way.
    QCoro::Task<std::optional<QString>> updateNow();
    void dismiss();
    void dispose() override;

    static const QStringList installerSwitches;
    static constexpr Millis checkTimeout{15000};
    static constexpr Millis downloadSilence{30000};
    static constexpr Millis firstCheckDelay{6000};
    static constexpr Millis checkInterval{21600000};

private:
    void _setStatus(UpdateStatus status, std::optional<QString> error = std::nullopt);
    QCoro::Task<bool> _download();
    QCoro::Task<void> _install();
    QString _updateDirectory() const;
    QNetworkReply* _get(const QString& url, bool manifestHeaders);

    Clock& _clock;
    InstallerLauncher& _launcher;
    UpdaterOptions _options;
    QNetworkAccessManager* _http;
    UpdateStatus _status = UpdateStatus::idle;
    std::optional<UpdateManifest> _manifest;
    double _progress = 0;
    std::optional<QString> _error;
    bool _dismissed = false;
    std::optional<QString> _installer;
    QString _installerSha256;
    TimerHandle _firstCheck;
    TimerHandle _periodicCheck;
    Attempts _checks;
    QPointer<QNetworkReply> _downloadReply;
    LifeToken _life;
};

}  // namespace vell
