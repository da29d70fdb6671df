/*
 * Checks the update banner, from its tables of visibility, headlines and error lines to whole
 * updates over HTTPS with a real Updater. publish() signs a manifest for the given installer bytes
 * and puts both on the test server, check() lets the updater fetch it, and the banner's buttons
 * drive the download from there. A fake launcher and an empty exitProcess keep the end of an
 * update from running an installer or ending the test program. Downloads advance in the event
 * loop, so tests wait for a status with waitUntil(); those that watch a glide or slide first turn
 * instant animations off.
 */
#include "features/banners/update_banner.h"

#include "ui/animation.h"
#include "ui/static_backdrop.h"
#include "ui/buttons.h"
#include "ui/kit.h"
#include "ui/overlay_host.h"
#include "ui/text_style.h"

#include "support/fake_installer_launcher.h"
#include "support/manual_clock.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/themed_host.h"
#include "support/tls_test_server.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sodium.h>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace vell {
namespace {

TEST(UpdateBannerTables, ShownOnlyForAKeptOfferInAStatusThatSaysSomething) {
    // Three things must hold together: a status with something to say, a kept manifest and no
    // dismissal. The error status appears on both sides: a failed download still has its manifest
    // and shows the card, a failed check has none and does not.
    const struct {
        UpdateStatus status;
        bool manifest;
        bool dismissed;
        bool shown;
    } cases[] = {
        {UpdateStatus::available, true, false, true},    {UpdateStatus::downloading, true, false, true},
        {UpdateStatus::ready, true, false, true},        {UpdateStatus::installing, true, false, true},
        {UpdateStatus::error, true, false, true},        {UpdateStatus::idle, true, false, false},
        {UpdateStatus::checking, true, false, false},    {UpdateStatus::available, false, false, false},
        {UpdateStatus::error, false, false, false},  // a failed manual check holds no offer
        {UpdateStatus::available, true, true, false},    {UpdateStatus::error, true, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updateCardShown(c.status, c.manifest, c.dismissed), c.shown)
            << updateStatusName(c.status).toStdString() << " manifest " << c.manifest << " dismissed " << c.dismissed;
    }
}

TEST(UpdateBannerTables, HeadlinesPerStatusWithPersianDigits) {
    // Ready and installing share one headline without a version, so the card's text does not
    // change between the two.
    const struct {
        UpdateStatus status;
        const char* headline;
    } cases[] = {
        {UpdateStatus::available, "نسخه‌ی ۱۲.۳۴.۵۶۷۸۹ آماده است"},
        {UpdateStatus::downloading, "در حال دانلود نسخه‌ی ۱۲.۳۴.۵۶۷۸۹…"},
        {UpdateStatus::ready, "در حال نصب؛ برنامه خودش دوباره باز می‌شود"},
        {UpdateStatus::installing, "در حال نصب؛ برنامه خودش دوباره باز می‌شود"},
        {UpdateStatus::error, "به‌روزرسانی انجام نشد"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updateHeadline(c.status, "12.34.56789"), QString::fromUtf8(c.headline));
    }
    // Only the digits are exchanged; the dots, the hyphen and the letters of a pre-release name
    // stay as they are.
    EXPECT_EQ(updateHeadline(UpdateStatus::available, "1.0.0-beta0"), "نسخه‌ی ۱.۰.۰-beta۰ آماده است");
}

TEST(UpdateBannerTables, ErrorLinesPerCodeAndPercentages) {
    const QString invalid = "فایل به‌روزرسانی معتبر نبود و نصب نشد. بعداً دوباره امتحان کن.";
    const QString failed = "دانلود به‌روزرسانی ناموفق بود. دوباره امتحان کن.";
    // The two codes about the file's validity have their own line. Other codes, among them an HTTP
    // status, and a missing code fall back to the download line.
    const struct {
        std::optional<QString> code;
        QString line;
    } lines[] = {
        {"bad-signature", invalid}, {"bad-hash", invalid},       {"download-failed", failed},
        {"http 404", failed},       {"install-failed", failed},  {std::nullopt, failed},
    };
    for (const auto& c : lines) EXPECT_EQ(updateErrorLine(c.code), c.line) << c.code.value_or("none").toStdString();

    // Rounded to whole percents and capped: 0.456 gives 46, 0.004 gives 0, 0.995 already gives
    // 100, and 1.7 stays at 100.
    const struct {
        double progress;
        const char* text;
    } percents[] = {{0, "۰٪"}, {0.456, "۴۶٪"}, {0.004, "۰٪"}, {0.995, "۱۰۰٪"}, {1, "۱۰۰٪"}, {1.7, "۱۰۰٪"}};
    for (const auto& c : percents) EXPECT_EQ(updatePercent(c.progress), QString::fromUtf8(c.text)) << c.progress;
}

// Used both in the updater's options and in the text publish() signs; the two have to agree for a
// signature to be accepted.
const QString tag = "corvantine-vell";

// The banner over a real updater that talks to an HTTPS test server with a manifest signed here.
class UpdateBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isReady()) << "the test server could not start (openssl missing?)";
        ASSERT_TRUE(registerAppFonts());
        // sodium_init() returns 1 when the library was already initialised, which happens from the
        // second test on, so just a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        // A new key pair for each test; the updater gets the public half below and publish() signs
        // with the secret one.
        crypto_sign_keypair(publicKey, secretKey);
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        UpdaterOptions options;
        options.manifestUrl = server.baseUrl() + "/desktop/vell-latest.json";
        options.publicKey = QByteArray(reinterpret_cast<char*>(publicKey), 32).toBase64();
        options.tag = tag;
        // The base for the versions in the tests: 0.4.0 and 0.12.0 are newer and become offers,
        // 0.3.1 is not.
        options.currentVersion = "0.3.1";
        options.downloadFolder = dir.filePath("update");
        options.tls = server.clientConfiguration();
        // Does nothing, so that the test process lives on after the installer has been launched.
        options.exitProcess = [] {};
        updater = std::make_unique<Updater>(clock, launcher, options);
        host = std::make_unique<test::ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(1180, 760);
        backdrop = new StaticBackdrop(host.get());
        backdrop->setGeometry(host->rect());
        banner = new UpdateBanner(*updater, host.get());
        // The banner is a layer over the whole host, not just the card in its corner, which is why
        // the tests look at its mask.
        banner->setGeometry(host->rect());
        host->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The host goes first because its child, the banner, refers to the updater.
        host.reset();
        updater.reset();
        Animation::setInstantForTests(false);
    }

    void publish(const QByteArray& installer, QStringList notes = {}, const QString& version = "0.4.0",
                 bool goodSignature = true) {
        const QString sha = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
        // For a bad signature the signed text names another version, 0.4.09 for a manifest with
        // 0.4.0. The signature is well formed but belongs to a different text.
        const QByteArray text = signedUpdateText(goodSignature ? version : version + "9", sha, tag).toUtf8();
        unsigned char sig[64];
        // The length may be left out with nullptr, since a detached signature has a fixed size of
        // 64 bytes.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.constData()), text.size(),
                             secretKey);
        QJsonObject m{{"version", version},
                      {"url", server.baseUrl() + "/files/setup.exe"},
                      {"sha256", sha},
                      {"signature", QString(QByteArray(reinterpret_cast<char*>(sig), 64).toBase64())},
                      {"notes", QJsonArray::fromStringList(notes)}};
        // Scripts both paths, so a test that wants a failing or partial reply has to set it after
        // publish(), or it is overwritten here.
        server.on("/desktop/vell-latest.json", {200, QJsonDocument(m).toJson()});
        server.on("/files/setup.exe", {200, installer});
    }
    // Returns when the check has ended, so a test can look at the banner on the next line. Without
    // an argument it is a periodic check, not a manual one.
    void check(bool manual = false) { test::runTask(updater->check(manual)); }
    void render(const QString& name) {
        // Leaves the host on greenWhite, the last theme of the loop.
        for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
            host->setTheme(theme);
            QCoreApplication::processEvents();
            test::saveRender(host->grab().toImage(), name + "_" + themeIdName(theme));
        }
    }

    // The updater is given clock and launcher, and its options come from server and dir, so these
    // are declared before it and outlive it.
    test::ManualClock clock;
    test::TlsTestServer server;
    test::FakeInstallerLauncher launcher;
    QTemporaryDir dir;
    unsigned char publicKey[32];
    unsigned char secretKey[64];
    std::unique_ptr<Updater> updater;
    std::unique_ptr<test::ThemedHost> host;
    UpdateBanner* banner = nullptr;
    StaticBackdrop* backdrop = nullptr;
};

TEST_F(UpdateBannerTest, AnOfferShowsThreeNotesAtTheBottomLeftAndTheWholeUpdateFollows) {
    EXPECT_FALSE(banner->isCardShown());
    const QByteArray installer(200000, 'x');
    // Five notes go in so that the limit of three shows.
    publish(installer, {"یک", "دو", "سه", "چهار", "پنج"}, "0.12.0");
    check();
    ASSERT_TRUE(banner->isCardShown());
    EXPECT_EQ(banner->headline(), "نسخه‌ی ۰.۱۲.۰ آماده است");
    EXPECT_EQ(banner->notes(), QStringList({"یک", "دو", "سه"}));
    EXPECT_TRUE(banner->errorLine().isEmpty());
    EXPECT_FALSE(banner->showsProgress());
    ASSERT_TRUE(banner->showsButtons());
    EXPECT_EQ(banner->updateButton()->label(), UpdateBanner::updateLabel);
    // The physical bottom-left corner, also in right to left.
    const QRect card = banner->card()->geometry();
    EXPECT_EQ(card.left(), 20);
    // QRect::bottom() is the last row inside the rectangle, one less than its edge, hence the + 1.
    // With a host height of 760 the edge lies at 740.
    EXPECT_EQ(card.bottom() + 1, host->height() - 20);
    EXPECT_EQ(card.width(), 340);
    // Only the card takes the pointer.
    EXPECT_TRUE(banner->mask().contains(card.center()));
    // The middle of the host is x 590, far right of the card, which ends at 360; a press there has
    // to reach what lies below the banner.
    EXPECT_FALSE(banner->mask().contains(QPoint(host->width() / 2, host->height() / 2)));
    render("update_banner_available");

    // Downloading: no buttons, no notes, the bar; then ready and installing.
    std::vector<QString> headlines;
    // The downloading status can come and go inside waitUntil(), so the banner is sampled at each
    // change of the updater. The flags latch: one sample with buttons is enough to fail the check
    // afterwards.
    bool buttonsWhileDownloading = false;
    bool progressWhileDownloading = false;
    QObject::connect(updater.get(), &Observable::changed, banner, [&] {
        headlines.push_back(banner->headline());
        if (updater->status() == UpdateStatus::downloading) {
            buttonsWhileDownloading |= banner->showsButtons();
            progressWhileDownloading |= banner->showsProgress();
            EXPECT_TRUE(banner->notes().isEmpty());
        }
    });
    banner->updateButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return updater->status() == UpdateStatus::installing; }));
    EXPECT_FALSE(buttonsWhileDownloading);
    EXPECT_TRUE(progressWhileDownloading);
    EXPECT_NE(std::find(headlines.begin(), headlines.end(), QString("در حال دانلود نسخه‌ی ۰.۱۲.۰…")), headlines.end());
    EXPECT_EQ(banner->headline(), "در حال نصب؛ برنامه خودش دوباره باز می‌شود");
    EXPECT_FALSE(banner->showsButtons());
    EXPECT_FALSE(banner->showsProgress());
    EXPECT_TRUE(banner->isCardShown());
    ASSERT_EQ(launcher.launches.size(), 1u);
}

TEST_F(UpdateBannerTest, ADownloadShowsItsPercentageAndTheBarGlidesToIt) {
    // Let the bar glide for real.
    Animation::setInstantForTests(false);
    publish(QByteArray(100000, 'y'));
    // Set after publish(), which scripted the whole file. The reply is held at 45600 of 100000
    // bytes, a progress of 0.456, so the percentage and the bar have a fixed target.
    server.on("/files/setup.exe", {200, QByteArray(100000, 'y'), true, 45600});
    check();
    banner->updateButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return updater->progress() > 0.45; }));
    EXPECT_EQ(banner->percentText(), "۴۶٪");
    EXPECT_TRUE(banner->showsProgress());
    EXPECT_LT(banner->barValue(), 0.456) << "the bar glides from where it was";
    // Slightly under the target of 0.456, so the wait does not hang on the last fraction of the
    // glide.
    ASSERT_TRUE(test::waitUntil([&] { return banner->barValue() >= 0.455; }));
    render("update_banner_downloading");
    // The download is still incomplete here, so the updater is disposed of before the fixture
    // comes down.
    updater->dispose();
}

TEST_F(UpdateBannerTest, ErrorsShowTheirLineAndRetryAndLaterHidesUntilTheNextOffer) {
    const QByteArray installer(50000, 'z');
    const struct {
        const char* name;
        // Run inside the loop and not while the table is built, because both cases script the same
        // paths and the later one would win.
        std::function<void()> setUp;
        QString line;
    } cases[] = {
        {"bad signature", [&] { publish(installer, {"یادداشت"}, "0.4.0", false); },
         "فایل به‌روزرسانی معتبر نبود و نصب نشد. بعداً دوباره امتحان کن."},
        {"missing file",
         [&] {
             publish(installer, {"یادداشت"});
             // The manifest stays valid and just the file is gone, so this case fails in the
             // download and not in the signature.
             server.on("/files/setup.exe", {404, "gone"});
         },
         "دانلود به‌روزرسانی ناموفق بود. دوباره امتحان کن."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        // The second case begins in the error status the first one left; the check brings a new
        // offer, and the button starts a download again.
        check();
        banner->updateButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return updater->status() == UpdateStatus::error; }));
        EXPECT_TRUE(banner->isCardShown());
        EXPECT_EQ(banner->headline(), "به‌روزرسانی انجام نشد");
        EXPECT_EQ(banner->errorLine(), c.line);
        EXPECT_TRUE(banner->notes().isEmpty()) << "notes only while available";
        EXPECT_EQ(banner->updateButton()->label(), UpdateBanner::retryLabel);
        if (QString(c.name) == "missing file") render("update_banner_error");
    }

    // A retry starts the download again.
    server.on("/files/setup.exe", {200, installer});
    banner->updateButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return updater->status() == UpdateStatus::installing; }));
    EXPECT_EQ(banner->headline(), "در حال نصب؛ برنامه خودش دوباره باز می‌شود");
}

TEST_F(UpdateBannerTest, LaterAndFailedChecksHideTheCardAndTheNextOfferBringsItBack) {
    publish(QByteArray(1000, 'a'));
    // The manifest is good and the file fails, which gives an error status that still holds an
    // offer, the case where the card can be dismissed.
    server.on("/files/setup.exe", {500, "no"});
    check();
    banner->updateButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return updater->status() == UpdateStatus::error; }));
    banner->laterButton()->click();
    EXPECT_FALSE(banner->isCardShown()) << "dismissed in the error status";
    // Also true for an empty region, since the right edge of an empty QRect is -1.
    EXPECT_TRUE(banner->mask().boundingRect().right() < 0) << "nothing of the layer takes the pointer";
    // The version is the same 0.4.0 as before, so a dismissal lasts until the next check and not
    // for the whole version.
    check();
    EXPECT_TRUE(banner->isCardShown()) << "the next check offers it again";

    // A periodic check that fails drops the offer; the next good one brings it back.
    server.on("/desktop/vell-latest.json", {500, "down"});
    check();
    EXPECT_FALSE(banner->isCardShown());
    publish(QByteArray(1000, 'a'));
    check();
    EXPECT_TRUE(banner->isCardShown());

    // A manual check that finds nothing, or fails, shows nothing.
    publish(QByteArray(1000, 'a'), {}, "0.3.1");
    check(true);
    EXPECT_EQ(updater->error(), "uptodate");
    EXPECT_FALSE(banner->isCardShown());
    server.on("/desktop/vell-latest.json", {200, "not json"});
    check(true);
    // The error status alone does not bring the card: no manifest is held, as in the table above.
    EXPECT_EQ(updater->status(), UpdateStatus::error);
    EXPECT_FALSE(banner->isCardShown());
}

TEST_F(UpdateBannerTest, WhereTheSystemInstallsUpdatesTheButtonSaysSo) {
    OverlayHost::install(host.get());
    // Set before the click, because the button is what leads to the toast; the offer itself is
    // still shown.
    launcher.isSupported = false;
    publish(QByteArray(1000, 'a'));
    check();
    banner->updateButton()->click();
    ASSERT_TRUE(test::waitUntil([] { return Toast::current() != nullptr; }));
    EXPECT_EQ(Toast::current()->message(), "به‌روزرسانی در لینوکس با مدیر بسته‌های سیستم نصب می‌شود.");
    EXPECT_EQ(updater->status(), UpdateStatus::available) << "nothing is downloaded";
}

TEST_F(UpdateBannerTest, TheCardSlidesInFromTheLeftAndBelowAndOutTheSameWay) {
    // With instant animations the card would be in place at once and there would be no slide to
    // look at.
    Animation::setInstantForTests(false);
    publish(QByteArray(1000, 'a'));
    check();
    ASSERT_TRUE(banner->isCardShown());
    // Held early on its way in (before the curve's overshoot), whatever the machine's load.
    banner->switchAnimation().setValue(0.1);
    // The card's geometry is its resting place even during the slide, while the mask reaches to
    // where the card is shown at the moment. Comparing the two gives the direction.
    const QRect rest = banner->card()->geometry();
    const QRect reach = banner->mask().boundingRect();
    // The card rests at 20, so the mask must begin left of -28, outside the host.
    EXPECT_LT(reach.left(), rest.left() - 48) << "on its way from the left";
    EXPECT_GT(reach.bottom(), rest.bottom() + 48) << "and from below";
    // Lets the held animation run on to its end in real time, hence the generous limit of ten
    // seconds.
    banner->switchAnimation().forward();
    ASSERT_TRUE(test::waitUntil([&] { return banner->shownFraction() >= 1.0; }, 10s));
    banner->laterButton()->click();
    // isCardShown() turns false at the click, while the widget stays visible until the slide has
    // ended; a test for the card being gone has to wait for the widget.
    EXPECT_FALSE(banner->isCardShown());
    EXPECT_TRUE(banner->card()->isVisible()) << "it slides out before it is gone";
    ASSERT_TRUE(test::waitUntil([&] { return !banner->card()->isVisible(); }, 10s));
}

}  // namespace
}  // namespace vell
