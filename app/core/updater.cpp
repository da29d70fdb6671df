/*
 * Looks for a newer client, downloads its installer while hashing it, and hands the file to a
 * launcher. One status steers the flow: check leads to available, updateNow runs _download to
 * reach ready and then _install, and each step looks at the status before it acts. Failed checks,
 * downloads and launches end up in the status and an error code that listeners read, not in
 * exceptions. The network steps are coroutines that may resume after the object is gone, so they
 * test a life token before they touch members again.
 */
#include "core/updater.h"

#include "base/errors.h"
#include "platform/installer_launcher.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <sodium.h>

#include <algorithm>

namespace vell {

namespace {

// Waits until `reply` finished; throws when it was destroyed first (its manager went away).
QCoro::Task<void> finished(QPointer<QNetworkReply> reply) {
    if (!reply) throw std::runtime_error("reply gone");
    // A finished reply does not emit the signal again, so waiting for it here would never end.
    if (reply->isFinished()) co_return;
    Completion<void> done;
    // Both connections end with this object, which lives in the coroutine's frame. Once the wait
    // is over, the later deletion of the reply can no longer reach the completion.
    QObject guard;
    QObject::connect(reply.data(), &QNetworkReply::finished, &guard, [done]() mutable { done.setValue(); });
    QObject::connect(reply.data(), &QObject::destroyed, &guard, [done]() mutable {
        done.setException(std::make_exception_ptr(std::runtime_error("reply gone")));
    });
    co_await done;
}

// Aborting makes the reply emit finished, so a coroutine waiting in finished() resumes and does
// its own cleanup.
void stop(QNetworkReply* reply) {
    if (reply && reply->isRunning()) reply->abort();
}

// Gives 0 when no HTTP status arrived, for example after a failed connection. _download uses this
// to tell a server's refusal from a network failure.
int statusOf(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

std::optional<QByteArray> strictBase64(const QString& text) {
    // Without the abort option Qt skips characters that are not base64, and a damaged key or
    // signature could still decode to something.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

const char* const unsupportedInstall = "به‌روزرسانی در لینوکس با مدیر بسته‌های سیستم نصب می‌شود.";

}  // namespace

QString updateStatusName(UpdateStatus status) {
    // Indexed by the enum's value, so the order here must follow UpdateStatus.
    static const char* const names[] = {"idle", "checking", "available", "downloading", "ready", "installing", "error"};
    return QStringLiteral("UpdateStatus.") + QLatin1String(names[int(status)]);
}

bool verifyManifest(const QString& sha256, const QString& signature, const QString& version,
                    const QString& publicKeyBase64, const QString& tag) {
    // A repeated call returns 1, which is fine; only a negative result means the library cannot be
    // used.
    if (sodium_init() < 0) return false;
    const auto key = strictBase64(publicKeyBase64);
    const auto sig = strictBase64(signature);
    // The verify call takes no lengths for key and signature and reads a fixed number of bytes
    // from each, so both sizes must be checked before it.
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES || !sig || sig->size() != crypto_sign_BYTES) return false;
    // The signature covers tag, version and digest. The installer's bytes are tied to it later,
    // when _download compares their hash with that same digest.
    const QByteArray message = signedUpdateText(version, sha256, tag).toUtf8();
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(key->constData())) == 0;
}

const QStringList Updater::installerSwitches = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS"};

Updater::Updater(Clock& clock, InstallerLauncher& launcher, UpdaterOptions options, QObject* parent)
    : Observable(parent), _clock(clock), _launcher(launcher), _options(std::move(options)),
      _http(new QNetworkAccessManager(this)) {
    // Empty options are filled in once here, so the other methods use them without a fallback of
    // their own.
    if (_options.manifestUrl.isEmpty()) {
        _options.manifestUrl = QLatin1String(build::apiBase) + QStringLiteral("/desktop/vell-latest.json");
    }
    if (_options.publicKey.isEmpty()) _options.publicKey = QLatin1String(build::updatePublicKey);
    if (_options.tag.isEmpty()) _options.tag = QLatin1String(build::updateTag);
    if (_options.currentVersion.isEmpty()) _options.currentVersion = QLatin1String(build::clientVersion);
    if (_options.downloadFolder.isEmpty()) _options.downloadFolder = QDir::temp().filePath("CorvantineVell-Update");
    if (!_options.exitProcess) _options.exitProcess = [] { QCoreApplication::exit(0); };
}

Updater::~Updater() = default;

bool Updater::installSupported() const { return _launcher.supported(); }

void Updater::start() {
    // Cancelling first makes a second call restart the schedule instead of doubling it. The first
    // check comes after 6 seconds, the periodic ones every 6 hours.
    _firstCheck.cancel();
    _periodicCheck.cancel();
    _firstCheck = _clock.singleShot(firstCheckDelay, this, [this] { spawn(check(false), "update check"); });
    _periodicCheck = _clock.periodic(checkInterval, this, [this] { spawn(check(false), "update check"); });
}

void Updater::dismiss() {
    // Leaves the status and the offer as they are. The next check that finds a newer version
    // clears the flag again, even if it is the same version.
    _dismissed = true;
    notifyListeners();
}

void Updater::dispose() {
    _firstCheck.cancel();
    _periodicCheck.cancel();
    // The abort lets a waiting _download resume and remove its partial file.
    if (_downloadReply) _downloadReply->abort();
    Observable::dispose();
}

void Updater::_setStatus(UpdateStatus status, std::optional<QString> error) {
    _status = status;
    // An error lasts for one status: a call without one clears the previous text.
    _error = std::move(error);
    notifyListeners();
}

QNetworkReply* Updater::_get(const QString& url, bool manifestHeaders) {
    QNetworkRequest request{QUrl(url)};
    if (manifestHeaders) {
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Cache-Control", "no-cache");
    }
    if (_options.tls) request.setSslConfiguration(*_options.tls);
    return _http->get(request);
}

QCoro::Task<void> Updater::check(bool manual) {
    // A check would overwrite the status, and with it a running download or an installer that is
    // ready to launch.
    if (_status == UpdateStatus::downloading || _status == UpdateStatus::installing || _status == UpdateStatus::ready) {
        co_return;
    }
    // Only the newest check's answer counts, and only while nothing else took over.
    const quint64 attempt = _checks.next();
    _setStatus(UpdateStatus::checking);
    const auto alive = _life.watch();
    std::optional<UpdateManifest> found;
    try {
        QPointer<QNetworkReply> reply = _get(_options.manifestUrl, true);
        // After 15 seconds the abort ends the wait below with a network error, so the check counts
        // as failed.
        TimerHandle deadline = _clock.singleShot(checkTimeout, reply, [reply] {
            if (reply) reply->abort();
        });
        co_await finished(reply);
        if (reply) {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError && statusOf(reply) == 200) {
                QJsonParseError parseError;
                const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
                if (parseError.error == QJsonParseError::NoError && document.isObject()) {
                    found = UpdateManifest::fromJson(document.object());
                }
            }
        }
    } catch (...) {
        // A manifest whose size is not a number and a reply destroyed early both arrive here and
        // count as no manifest.
        found.reset();
    }
    // The life token comes first because the other two conditions read members.
    if (!alive || !_checks.isCurrent(attempt) || _status != UpdateStatus::checking) co_return;
    if (!found) {
        _manifest.reset();
        // Only a check the user asked for reports its failure; an automatic one goes quietly back
        // to idle.
        if (manual) {
            _setStatus(UpdateStatus::error, QStringLiteral("check-failed"));
        } else {
            _setStatus(UpdateStatus::idle);
        }
        co_return;
    }
    // Only the first three numbers count, and they compare as numbers: 1.10.0 is newer than 1.9.3,
    // while 1.2.0+5 equals 1.2.0 and is not offered.
    if (compareVersions(found->version, _options.currentVersion) > 0) {
        _manifest = std::move(found);
        _dismissed = false;
        _setStatus(UpdateStatus::available);
    } else {
        _manifest.reset();
        // Here the error field carries a notice, not a failure: the status is idle and the text
        // tells a user who asked that nothing newer exists.
        _setStatus(UpdateStatus::idle, manual ? std::optional<QString>(QStringLiteral("uptodate")) : std::nullopt);
    }
}

QCoro::Task<std::optional<QString>> Updater::updateNow() {
    if (!_launcher.supported()) co_return QString::fromUtf8(unsupportedInstall);
    const auto alive = _life.watch();
    // The error status allows another try with the manifest still held; without one _download
    // returns false. When the status is ready, the download is skipped and the installer starts
    // directly.
    if (_status == UpdateStatus::available || _status == UpdateStatus::error) {
        const bool downloaded = co_await _download();
        // A failed download also returns none; the caller learns the reason from status() and
        // error().
        if (!alive || !downloaded) co_return std::nullopt;
    }
    co_await _install();
    co_return std::nullopt;
}

QString Updater::_updateDirectory() const {
    // The result is not looked at here; _download tests that the folder exists before it opens the
    // file.
    QDir().mkpath(_options.downloadFolder);
    return _options.downloadFolder;
}

QCoro::Task<bool> Updater::_download() {
    if (!_manifest || _status == UpdateStatus::downloading) co_return false;
    // A check that lands meanwhile may replace the offer; this download keeps its own.
    const UpdateManifest manifest = *_manifest;
    _progress = 0;
    _setStatus(UpdateStatus::downloading);
    const auto alive = _life.watch();

    // Checked before anything is requested, because the digest that decides about the download is
    // only worth comparing once its signature holds.
    if (!verifyManifest(manifest.sha256, manifest.signature, manifest.version, _options.publicKey, _options.tag)) {
        _setStatus(UpdateStatus::error, QStringLiteral("bad-signature"));
        co_return false;
    }

    struct Stream {
        QFile file;
        QCryptographicHash hash{QCryptographicHash::Sha256};
        qint64 received = 0;
        qint64 total = 0;   // for progress: content length, else the manifest's size
        qint64 limit = -1;  // the most bytes accepted
        int status = 0;
        bool refused = false;  // stalled, too large or not writable
        TimerHandle silence;
    };
    // This coroutine is the sole lasting owner. The handlers hold weak pointers, so a late signal
    // finds nothing to write to and the file is not kept open.
    auto stream = std::make_shared<Stream>();
    const QString folder = _updateDirectory();
    const QString target = QDir(folder).filePath(QStringLiteral("CorvantineVell-Setup-") + manifest.version + ".exe");
    // The data collects under this name and gets the .exe name only after its hash has matched.
    const QString part = target + QStringLiteral(".part");
    // The code for every failure without one of its own: a stall, too many bytes, a write error or
    // a lost connection.
    QString failure = QStringLiteral("download-failed");
    bool ok = false;
    try {
        if (QFile::exists(part)) QFile::remove(part);
        stream->file.setFileName(part);
        if (!QDir(folder).exists() || !stream->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw std::runtime_error("part file");
        }
        QPointer<QNetworkReply> reply = _get(manifest.url, false);
        // Lets dispose abort the transfer.
        _downloadReply = reply;
        std::weak_ptr<Stream> weak = stream;
        // The first bytes must come within 30 s, and so must every later chunk.
        auto arm = [this, reply, weak] {
            if (auto s = weak.lock()) {
                s->silence = _clock.singleShot(downloadSilence, reply, [reply, weak] {
                    // Set before the abort, since that finishes the reply and the code after the
                    // wait reads the flag. A stalled 404 is thus reported as download-failed, not
                    // as http 404.
                    if (auto s = weak.lock()) s->refused = true;
                    stop(reply);
                });
            }
        };
        arm();
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply, weak, arm, size = manifest.size,
                                                               cap = _options.unknownSizeLimit] {
            auto s = weak.lock();
            if (!s || !reply) return;
            arm();
            s->status = statusOf(reply);
            // Another status's body is read and dropped; the status decides the code.
            if (s->status != 200) return;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const qint64 announced = length.isValid() ? length.toLongLong() : -1;
            // Only a longer reply is refused here; a shorter one goes on and is left to the hash.
            if (announced >= 0 && size > 0 && announced > size) {
                s->refused = true;
                stop(reply);
                return;
            }
            s->total = announced >= 0 ? announced : size;
            // With a manifest size of 1000, an announced 800 sets the limit to 800 and no
            // announcement sets it to 1000. With neither, the cap applies, and a total of 0 means
            // no progress is reported.
            s->limit = announced >= 0 ? announced : (size > 0 ? size : cap);
        });
        connect(reply, &QIODevice::readyRead, this, [this, reply, weak, arm] {
            auto s = weak.lock();
            if (!s || !reply) return;
            arm();
            const QByteArray chunk = reply->readAll();
            if (s->status != 200 || s->refused) return;
            s->received += chunk.size();
            // Tested before the write, so the chunk that crosses the limit does not reach the
            // file.
            if (s->limit >= 0 && s->received > s->limit) {
                s->refused = true;
                stop(reply);
                return;
            }
            if (s->file.write(chunk) != chunk.size()) {
                s->refused = true;
                stop(reply);
                return;
            }
            // Hashing each chunk as it is written avoids reading the whole file again at the end.
            s->hash.addData(chunk);
            if (s->total >= 1) {
                _progress = std::clamp(double(s->received) / double(s->total), 0.0, 1.0);
                notifyListeners();
            }
        });
        co_await finished(reply);
        stream->silence.cancel();
        if (reply) {
            reply->deleteLater();
            if (!stream->refused && stream->status != 200 && stream->status != 0) {
                failure = QStringLiteral("http ") + QString::number(stream->status);
            } else if (!stream->refused && reply->error() == QNetworkReply::NoError && stream->status == 200) {
                // Buffered bytes may fail to reach the disk only now, so the flush result is kept
                // and checked along with the file's error.
                const bool flushed = stream->file.flush();
                stream->file.close();
                const QString digest = QString::fromLatin1(stream->hash.result().toHex());
                if (!flushed || stream->file.error() != QFileDevice::NoError) {
                    failure = QStringLiteral("download-failed");
                } else if (digest != manifest.sha256) {
                    failure = QStringLiteral("bad-hash");
                } else {
                    // QFile::rename does not replace an existing file, so an earlier copy has to
                    // go first. If the rename fails, ok stays false.
                    if (QFile::exists(target)) QFile::remove(target);
                    ok = QFile::rename(part, target);
                }
            }
        }
    } catch (...) {
        ok = false;
    }
    // Closed before the removal, because Windows does not delete a file that is still open.
    stream->file.close();
    // Uses locals only and so runs ahead of the life check: the partial file goes even when the
    // updater no longer exists.
    if (!ok) QFile::remove(part);
    if (!alive) co_return false;
    _downloadReply.clear();
    if (!ok) {
        _setStatus(UpdateStatus::error, failure);
        co_return false;
    }
    _installer = target;
    // Kept for _install, which gives it to the launcher together with the path.
    _installerSha256 = manifest.sha256;
    _progress = 1;
    _setStatus(UpdateStatus::ready);
    co_return true;
}

QCoro::Task<void> Updater::_install() {
    // The status changes before the launch, so a second call finds installing and leaves.
    if (!_installer || _status != UpdateStatus::ready) co_return;
    _setStatus(UpdateStatus::installing);
    const QString installer = *_installer;
    switch (_launcher.launch(installer, _installerSha256, installerSwitches)) {
    case InstallerLauncher::Result::started: {
        const auto alive = _life.watch();
        co_await _clock.sleep(Millis(600));
        // The sleep may outlast this object, and the exit function is one of its members. Until
        // the exit the status stays installing, which also holds off checks.
        if (alive) _options.exitProcess();
        co_return;
    }
    case InstallerLauncher::Result::badHash:
        // The file changed after it was verified: it is not ours any more.
        QFile::remove(installer);
        _installer.reset();
        _setStatus(UpdateStatus::error, QStringLiteral("bad-hash"));
        co_return;
    // The file stays on disk, but the error status sends the next updateNow through a new
    // download.
    case InstallerLauncher::Result::failed:
        _setStatus(UpdateStatus::error, QStringLiteral("install-failed"));
        co_return;
    }
}

}  // namespace vell
