/*
 * Drives the updater through a whole round against a TLS test server: fetch the manifest, compare
 * versions, verify the signature, download, verify the hash, start the installer, exit. publish()
 * puts a signed manifest and its installer on the server; check() then moves the status to
 * available, and updateNow() carries on to installing or error. Time comes from a ManualClock, so
 * timeouts and intervals pass when a test advances it, while network events need waitUntil or
 * drainEvents. The launcher is a fake and the process exit a counter, so nothing is installed.
 * Version comparison and manifest parsing are tested without the fixture.
 */
#include "core/updater.h"

#include "base/errors.h"
#include "support/fake_installer_launcher.h"
#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/tls_test_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sodium.h>

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

const QString tag = "corvantine-vell";

TEST(UpdateVersions, NewerOnlyByTheFirstThreeNumbers) {
    for (const char* newer : {"0.3.2+7", "0.4", "1.0.0-beta", "0.10.0"}) {
        EXPECT_GT(compareVersions(newer, "0.3.1"), 0) << newer;
    }
    for (const char* notNewer : {"0.3.1", "0.3.1.9", "0.3", "0.2.9", "x.y"}) {
        EXPECT_LE(compareVersions(notNewer, "0.3.1"), 0) << notNewer;
    }
}

// A manifest that parses, which the tests vary one field at a time. The hash is in capitals, so a
// correct read shows that it is turned to lower case. The signature is not verified at this stage.
QJsonObject manifestJson(const QString& version = "0.4.0") {
    return {{"version", version},
            {"url", "https://127.0.0.1/setup.exe"},
            {"sha256", QString(64, 'A')},
            {"signature", "c2ln"}};
}

TEST(UpdateManifest, ReadsAndRefuses) {
    auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject o = manifestJson();
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        return o;
    };
    const auto good = UpdateManifest::fromJson(with("notes", QJsonArray{1, "a", "b"}));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->sha256, QString(64, 'a'));
    EXPECT_EQ(good->notes, QStringList({"a", "b"}));
    EXPECT_EQ(good->size, 0);
    // A fraction is cut off, not rounded. A manifest without a size reads as 0, so an explicit 0
    // is refused below rather than taken for a missing size.
    EXPECT_EQ(UpdateManifest::fromJson(with("size", 1234.9))->size, 1234);
    EXPECT_EQ(UpdateManifest::fromJson(with("version", QString(64, '1')))->version, QString(64, '1'));
    EXPECT_TRUE(UpdateManifest::fromJson(with("notes", "text"))->notes.isEmpty());

    // These rows must give an empty result, not an exception. The ones with a line end matter
    // because $ in a regular expression can also match before a final newline. The version becomes
    // part of the installer's file name, so a slash could lead out of the download folder.
    const struct {
        const char* name;
        QJsonValue value;
    } refused[] = {
        {"not an object", QJsonArray{manifestJson()}},
        {"http address", with("url", "http://127.0.0.1/setup.exe")},
        {"no address", with("url", "not an address")},
        {"missing signature", with("signature", QJsonValue::Undefined)},
        {"version is a number", with("version", 4)},
        {"version with a bar", with("version", "0.4|x")},
        {"version with a slash", with("version", "../../0.4")},
        {"empty version", with("version", "")},
        {"version with a line end", with("version", "0.4\n")},
        {"hash with a line end", with("sha256", QString(64, 'a') + "\n")},
        {"short hash", with("sha256", QString(63, 'a'))},
        {"hash not hex", with("sha256", QString(64, 'g'))},
        {"version of 65 characters", with("version", QString(65, '1'))},
        {"size 0", with("size", 0)},
        {"size below one byte", with("size", 0.5)},
        {"negative size", with("size", -300000)},
        {"size past what a file can hold", with("size", 1e300)},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(UpdateManifest::fromJson(c.value)) << c.name;
    }
    // A size of the wrong type throws instead, and check() turns that into check-failed.
    EXPECT_THROW(UpdateManifest::fromJson(with("size", "12")), FormatError);
}

// Gives each test a new key pair, server and temporary folder. The updater is declared after the
// clock, server, launcher and folder it works with, so it is destroyed before them.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isReady()) << "the test server could not start (openssl missing?)";
        // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so 0
        // and 1 both pass. It must come before the key pair is made.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey, secretKey);
        UpdaterOptions options;
        options.manifestUrl = server.baseUrl() + "/desktop/vell-latest.json";
        options.publicKey = QByteArray(reinterpret_cast<char*>(publicKey), 32).toBase64();
        options.tag = tag;
        options.currentVersion = "0.3.1";
        options.downloadFolder = folder();
        options.tls = server.clientConfiguration();
        options.exitProcess = [this] { ++exits; };
        // The cap for a download whose length is unknown: 1 << 20 is 1048576 bytes, and the case
        // that breaks it sends one more.
        options.unknownSizeLimit = 1 << 20;
        updater = std::make_unique<Updater>(clock, launcher, options);
        QObject::connect(updater.get(), &Observable::changed, updater.get(), [this] {
            if (updater->status() == UpdateStatus::downloading) progressSeen.push_back(updater->progress());
        });
    }

    QString folder() const { return dir.filePath("CorvantineVell-Update"); }
    QStringList filesLeft() const { return QDir(folder()).entryList(QDir::Files); }

    // Signs a text made from version, hash and tag, not the installer itself; the hash ties the
    // file to it. The signature is detached: 64 raw bytes, sent as base64 like the public key.
    QString sign(const QString& version, const QString& sha256) {
        const QByteArray text = signedUpdateText(version, sha256, tag).toUtf8();
        unsigned char sig[64];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.constData()), text.size(),
                             secretKey);
        return QByteArray(reinterpret_cast<char*>(sig), 64).toBase64();
    }

    // Publishes a manifest for `installer` and serves the installer with `reply`.
    void publish(const QByteArray& installer, test::TlsReply reply = {}, std::optional<qint64> size = std::nullopt,
                 const QString& version = "0.4.0") {
        // Hash and signature are made for `installer` even when the reply carries other bytes,
        // which is how a test serves a body that fails the hash check.
        const QString sha = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
        QJsonObject m{{"version", version},
                      {"url", server.baseUrl() + "/files/setup.exe"},
                      {"sha256", sha},
                      {"signature", sign(version, sha)}};
        if (size) m.insert("size", double(*size));
        server.on("/desktop/vell-latest.json", {200, QJsonDocument(m).toJson()});
        // An empty body means the caller chose only how to reply, so the installer itself is
        // filled in.
        if (reply.body.isEmpty()) reply.body = installer;
        server.on("/files/setup.exe", reply);
    }

    void checkAvailable() {
        test::runTask(updater->check(true));
        ASSERT_EQ(updater->status(), UpdateStatus::available);
    }

    static QByteArray installerBytes(int size = 300000) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) bytes[i] = char((i * 131) & 0xff);
        return bytes;
    }

    test::ManualClock clock;
    test::TlsTestServer server;
    test::FakeInstallerLauncher launcher;
    QTemporaryDir dir;
    unsigned char publicKey[32];
    unsigned char secretKey[64];
    std::unique_ptr<Updater> updater;
    std::vector<double> progressSeen;
    int exits = 0;
};

TEST_F(UpdaterTest, GoodUpdateDownloadsVerifiesAndInstalls) {
    const QByteArray installer = installerBytes();
    publish(installer);
    checkAvailable();
    EXPECT_EQ(updater->manifest()->version, "0.4.0");

    // The task is held while it runs: after the launch it waits on the manual clock, so the status
    // stays at installing until the test advances time.
    auto running = updater->updateNow();
    ASSERT_TRUE(test::waitUntil([&] { return updater->status() == UpdateStatus::installing; }));
    const QString target = QDir(folder()).filePath("CorvantineVell-Setup-0.4.0.exe");
    EXPECT_EQ(filesLeft(), QStringList{"CorvantineVell-Setup-0.4.0.exe"});
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), installer);
    EXPECT_DOUBLE_EQ(updater->progress(), 1.0);
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_GT(progressSeen.back(), 0.0) << "progress per chunk";
    EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));

    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].path, target);
    EXPECT_EQ(launcher.launches[0].arguments, QStringList({"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS"}));
    // 599 ms + 1 ms reaches the 600 ms between the launch and the exit; the first step shows that
    // the exit does not come early.
    clock.advance(599ms);
    EXPECT_EQ(exits, 0);
    clock.advance(1ms);
    EXPECT_EQ(test::runTask(std::move(running)), std::nullopt);
    EXPECT_EQ(exits, 1);
}

TEST_F(UpdaterTest, FailedDownloadsEndInTheirCodeAndLeaveNothing) {
    const QByteArray installer = installerBytes(50000);
    // `downloads` tells how far the update got. A bad signature is refused before the installer is
    // requested, hence 0; the others fail during or after their one request. In the bad hash row
    // byte 10 is 1310 & 0xff = 30 and becomes '?', which is 63. A body cut short without an
    // announced length looks complete, so the hash is what catches it.
    const struct {
        const char* name;
        std::function<void()> setUp;
        QString code;
        int downloads;
    } cases[] = {
        {"bad signature",
         [&] {
             publish(installer);
             // Signed over another version.
             const QString sha = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
             QJsonObject m{{"version", "0.4.0"}, {"url", server.baseUrl() + "/files/setup.exe"}, {"sha256", sha},
                           {"signature", sign("0.4.1", sha)}};
             server.on("/desktop/vell-latest.json", {200, QJsonDocument(m).toJson()});
         },
         "bad-signature", 0},
        {"bad hash", [&] { publish(installer, {200, QByteArray(installer).replace(10, 1, "?")}); }, "bad-hash", 1},
        {"not found", [&] { publish(installer, {404, "missing"}); }, "http 404", 1},
        {"body beyond the manifest's size", [&] { publish(installer, {200, installer, false}, installer.size() - 1); },
         "download-failed", 1},
        {"announced length beyond the manifest's size", [&] { publish(installer, {}, 1000); }, "download-failed", 1},
        {"body cut short", [&] { publish(installer, {200, installer.left(1000), false}); }, "bad-hash", 1},
        {"no size anywhere, body beyond the cap",
         [&] {
             const QByteArray large = installerBytes((1 << 20) + 1);
             publish(large, {200, large, false});
         },
         "download-failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server and one updater, so requests are counted as a difference, and
        // each check after the first has to lead from the previous error back to available.
        const int before = server.countOf("/files/setup.exe");
        c.setUp();
        checkAvailable();
        EXPECT_EQ(test::runTask(updater->updateNow()), std::nullopt);
        EXPECT_EQ(updater->status(), UpdateStatus::error);
        EXPECT_EQ(updater->error(), c.code);
        EXPECT_EQ(server.countOf("/files/setup.exe") - before, c.downloads);
        EXPECT_TRUE(filesLeft().isEmpty()) << filesLeft().join(", ").toStdString();
        EXPECT_TRUE(updater->manifest().has_value()) << "the offer stays for another try";
        EXPECT_TRUE(launcher.launches.empty());
    }
}

TEST_F(UpdaterTest, StalledBodyFailsAfterThirtySilentSeconds) {
    const QByteArray installer = installerBytes(50000);
    // Announces 50000 bytes but sends 20000, so progress stops at 0.4 with the body unfinished.
    publish(installer, {200, installer, true, 20000});
    checkAvailable();
    auto running = updater->updateNow();
    // Every byte the server sends has arrived, so no late chunk re-arms the silence timer.
    ASSERT_TRUE(test::waitUntil([&] { return updater->progress() >= 20000.0 / installer.size(); }));
    test::drainEvents();
    // 29 s of silence are still allowed; the thirtieth ends the download. Draining events in
    // between lets a timeout that fires too early show itself.
    clock.advance(29s);
    test::drainEvents();
    EXPECT_EQ(updater->status(), UpdateStatus::downloading);
    clock.advance(1s);
    test::runTask(std::move(running));
    EXPECT_EQ(updater->error(), QString("download-failed"));
    EXPECT_TRUE(filesLeft().isEmpty());
}

TEST_F(UpdaterTest, UnknownLengthReportsProgressOnlyAtTheEnd) {
    const QByteArray installer = installerBytes();
    // Neither the reply nor the manifest gives a size, so there is no total to divide by and
    // progress stays 0 while downloading.
    publish(installer, {200, installer, false});
    checkAvailable();
    launcher.failStart = true;
    test::runTask(updater->updateNow());
    EXPECT_TRUE(std::all_of(progressSeen.begin(), progressSeen.end(), [](double p) { return p == 0; }));
    // The download passed its checks, so it stays on disk when only the start fails.
    EXPECT_EQ(filesLeft(), QStringList{"CorvantineVell-Setup-0.4.0.exe"});
    // A failed start is an error, not a status stuck at installing.
    EXPECT_EQ(updater->status(), UpdateStatus::error);
    EXPECT_EQ(updater->error(), QString("install-failed"));
}

TEST_F(UpdaterTest, InstallerChangedAfterDownloadIsNotStarted) {
    const QByteArray installer = installerBytes();
    publish(installer);
    checkAvailable();
    int checksDuringInstall = 0;
    launcher.beforeLaunch = [&](const QString& path) {
        // Another process of the user swaps the file between the download and the start.
        QFile file(path);
        // ReadWrite does not truncate: ten bytes are overwritten and the length stays 300000, so a
        // check of the size alone would miss the swap.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("MZ swapped");
        file.close();
        // Checks do nothing meanwhile.
        test::runTask(updater->check(true));
        if (updater->status() == UpdateStatus::installing) ++checksDuringInstall;
    };
    test::runTask(updater->updateNow());
    // Shows that the hook ran and that the nested check left the status at installing. The single
    // manifest request counted below shows that this check never reached the server.
    EXPECT_EQ(checksDuringInstall, 1);
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_EQ(updater->status(), UpdateStatus::error);
    EXPECT_EQ(updater->error(), QString("bad-hash"));
    EXPECT_TRUE(filesLeft().isEmpty());
    EXPECT_EQ(server.countOf("/desktop/vell-latest.json"), 1);
}

TEST_F(UpdaterTest, ChecksEndInTheirStatus) {
    // A manual check reports its outcome; an automatic one ends in idle with no code even for a
    // manifest it refuses. Being up to date is a code with status idle, not an error. The long
    // version has 4 + 61 = 65 characters, one over the limit.
    const struct {
        const char* name;
        test::TlsReply manifest;
        bool manual;
        UpdateStatus status;
        std::optional<QString> code;
    } cases[] = {
        {"same version, manual", {200, QJsonDocument(QJsonObject{{"version", "0.3.1"}, {"url", "https://x/y"},
                                                                 {"sha256", QString(64, 'a')}, {"signature", ""}}).toJson()},
         true, UpdateStatus::idle, "uptodate"},
        {"same version, automatic", {200, QJsonDocument(QJsonObject{{"version", "0.3.1"}, {"url", "https://x/y"},
                                                                    {"sha256", QString(64, 'a')}, {"signature", ""}}).toJson()},
         false, UpdateStatus::idle, std::nullopt},
        {"http address, automatic", {200, QJsonDocument(QJsonObject{{"version", "0.4"}, {"url", "http://x/y"},
                                                                    {"sha256", QString(64, 'a')}, {"signature", ""}}).toJson()},
         false, UpdateStatus::idle, std::nullopt},
        {"http address, manual", {200, QJsonDocument(QJsonObject{{"version", "0.4"}, {"url", "http://x/y"},
                                                                 {"sha256", QString(64, 'a')}, {"signature", ""}}).toJson()},
         true, UpdateStatus::error, "check-failed"},
        {"size is text", {200, QJsonDocument(QJsonObject{{"version", "0.4"}, {"url", "https://x/y"}, {"size", "9"},
                                                         {"sha256", QString(64, 'a')}, {"signature", ""}}).toJson()},
         true, UpdateStatus::error, "check-failed"},
        {"negative size", {200, QJsonDocument(QJsonObject{{"version", "0.4"}, {"url", "https://x/y"}, {"size", -1},
                                                          {"sha256", QString(64, 'a')}, {"signature", ""}}).toJson()},
         true, UpdateStatus::error, "check-failed"},
        {"version of 65 characters",
         {200, QJsonDocument(QJsonObject{{"version", "0.4." + QString(61, '1')}, {"url", "https://x/y"},
                                         {"sha256", QString(64, 'a')}, {"signature", ""}}).toJson()},
         true, UpdateStatus::error, "check-failed"},
        {"not JSON", {200, "<html>"}, true, UpdateStatus::error, "check-failed"},
        {"server error", {500, "{}"}, true, UpdateStatus::error, "check-failed"},
    };
    // One updater runs the rows in order, so they also show that an earlier result is cleared: the
    // automatic check in row two must remove the uptodate left by row one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/desktop/vell-latest.json", c.manifest);
        test::runTask(updater->check(c.manual));
        EXPECT_EQ(updater->status(), c.status);
        EXPECT_EQ(updater->error(), c.code);
        EXPECT_FALSE(updater->manifest().has_value());
    }
}

TEST_F(UpdaterTest, OnlyTheNewestOfOverlappingChecksApplies) {
    // The first check's answer never completes; a second one finds an update.
    server.on("/desktop/vell-latest.json", {200, QByteArray(200, ' '), true, 10});
    auto first = updater->check(true);
    // Waits until the first request has arrived; otherwise publish could replace the unfinished
    // answer before that check receives it.
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf("/desktop/vell-latest.json") == 1; }));
    publish(installerBytes(1000));
    test::runTask(updater->check(false));
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    clock.advance(15s);  // the first one times out now
    test::runTask(std::move(first));
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    EXPECT_EQ(updater->error(), std::nullopt);
}

TEST_F(UpdaterTest, TimersCheckAtSixSecondsThenEverySixHours) {
    publish(installerBytes(1000));
    updater->start();
    clock.advance(5999ms);
    test::drainEvents();
    EXPECT_EQ(server.countOf("/desktop/vell-latest.json"), 0);
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return updater->status() == UpdateStatus::available; }));
    // Dismissing hides the offer without withdrawing it: the status stays available, and the next
    // check that finds the update clears the flag.
    updater->dismiss();
    EXPECT_TRUE(updater->dismissed());
    EXPECT_EQ(updater->status(), UpdateStatus::available);
    clock.advance(6h);
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf("/desktop/vell-latest.json") == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return !updater->dismissed(); })) << "a new offer shows again";
    // Disposing stops the timers, so six more hours bring no third request.
    updater->dispose();
    clock.advance(6h);
    test::drainEvents();
    EXPECT_EQ(server.countOf("/desktop/vell-latest.json"), 2);
}

TEST_F(UpdaterTest, WithoutAnInstallerUpdatesAreOnlyReported) {
    launcher.isSupported = false;
    publish(installerBytes(1000));
    checkAvailable();
    // With an unsupported launcher updateNow returns a text to show, requests no installer and
    // leaves the status as it was. The text says that updates on Linux are installed through the
    // system's package manager.
    const auto said = test::runTask(updater->updateNow());
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(*said, QString::fromUtf8("به‌روزرسانی در لینوکس با مدیر بسته‌های سیستم نصب می‌شود."));
    EXPECT_EQ(server.countOf("/files/setup.exe"), 0);
    EXPECT_EQ(updater->status(), UpdateStatus::available);
}

}  // namespace
