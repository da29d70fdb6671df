// The update banner's whole path against the development service: a service of its own, given a
// signing key and a loopback certificate made here, offers a signed manifest; the banner shows
// it, downloads the installer over HTTPS with its progress, verifies it and reaches installing.
#include "features/banners/update_banner.h"

#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/static_backdrop.h"
#include "ui/text_style.h"
#include "core/updater.h"

#include "support/fake_installer_launcher.h"
#include "support/node_process.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <sodium.h>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace vell {
namespace {

// Runs one update from check to install in a single process, with a real service child and a real
// updater but a stubbed installer launcher and exit. Key, certificate and service come first,
// because the updater's options are built from the key, the certificate and the port the service
// reports. The banner is attached before the check, so it follows the updater's status from there:
// available, then downloading after the click, then installing. Layout direction and instant
// animation are set process-wide before the widgets exist.
TEST(ChannelSettingsUpdateEndToEnd, ASignedOfferGoesFromTheBannerToInstalling) {
    ASSERT_GE(sodium_init(), 0);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The test's own key and certificate: the service has none of its own.
    unsigned char seed[crypto_sign_SEEDBYTES];
    // One random seed ties both sides together: the service gets the seed, the updater gets the
    // public key derived from it. Seeds that differed would make the manifest's signature fail to
    // verify.
    randombytes_buf(seed, sizeof seed);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    const QString certPath = folder.filePath("cert.pem");
    const QString keyPath = folder.filePath("key.pem");
    QProcess openssl;
    // Self-signed, so the certificate can serve as its own authority below. The address is also a
    // subjectAltName because the host is reached by IP, and TLS host checks match an IP against
    // that entry.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << "openssl is needed";

    test::NodeProcess service(QStringLiteral(VELL_DEVSERVICE_CHILD), {QStringLiteral(VELL_DEVSERVICE)});
    const auto listening = service.start({
        {"VELL_DEV_UPDATE_KEY", QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(seed), sizeof seed).toBase64())},
        {"VELL_DEV_UPDATE_TLS_CERT", certPath},
        {"VELL_DEV_UPDATE_TLS_KEY", keyPath},
        {"VELL_DEV_UPDATE_VERSION", "1.2.10"},
    });
    ASSERT_TRUE(listening) << service.lastError().toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(listening->value("rest").toInt());

    QFile certFile(certPath);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities instead of adding to them, so the download can succeed over
    // TLS only with the certificate made above.
    tls.setCaCertificates({QSslCertificate(certFile.readAll())});
    test::FakeInstallerLauncher launcher;
    UpdaterOptions options;
    options.manifestUrl = base + "/desktop/vell-latest.json";
    options.publicKey = QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64();
    // Must be lower than the version the service is told to offer: 0.3.1 against 1.2.10 makes an
    // update available.
    options.currentVersion = "0.3.1";
    options.downloadFolder = folder.filePath("update");
    options.tls = tls;
    int exits = 0;
    // Counts instead of quitting, since a real exit would end the test process before its last
    // checks.
    options.exitProcess = [&] { ++exits; };
    Updater updater(Clock::system(), launcher, options);

    ASSERT_TRUE(registerAppFonts());
    QApplication::setLayoutDirection(Qt::RightToLeft);
    Animation::setInstantForTests(true);
    auto host = std::make_unique<test::ThemedHost>();
    host->setLayoutDirection(Qt::RightToLeft);
    host->resize(940, 640);
    (new StaticBackdrop(host.get()))->setGeometry(host->rect());
    auto* banner = new UpdateBanner(updater, host.get());
    banner->setGeometry(host->rect());
    host->show();

    test::runTask(updater.check());
    ASSERT_EQ(updater.status(), UpdateStatus::available) << "the service offers the signed update";
    EXPECT_TRUE(banner->isCardShown());
    // The version is shown in Persian digits: 1.2.10 becomes ۱.۲.۱۰.
    EXPECT_EQ(banner->headline(), "نسخه‌ی ۱.۲.۱۰ آماده است");
    EXPECT_EQ(banner->notes(), QStringList({"اتاق‌های خصوصی سریع‌تر باز می‌شوند", "صدای تماس پایدارتر شد"}));
    QCoreApplication::processEvents();
    test::saveRender(host->grab().toImage(), "update_banner_e2e_available_940");

    std::vector<double> progress;
    // The banner is the connection's context object, so destroying the banner also cuts this
    // lambda off from the local vector it fills.
    QObject::connect(&updater, &Observable::changed, banner, [&] {
        if (updater.status() == UpdateStatus::downloading) progress.push_back(updater.progress());
    });
    banner->updateButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return updater.status() == UpdateStatus::installing; }, 20s))
        << updater.error().value_or("no error").toStdString();
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(banner->headline(), "در حال نصب؛ برنامه خودش دوباره باز می‌شود");
    ASSERT_EQ(launcher.launches.size(), 1u) << "the verified installer is started";
    EXPECT_TRUE(test::waitUntil([&] { return exits == 1; }));
    // Destroys the banner while the updater and the progress vector are still alive; left to scope
    // exit, the vector would go first.
    host.reset();
    Animation::setInstantForTests(false);
}

}  // namespace
}  // namespace vell
