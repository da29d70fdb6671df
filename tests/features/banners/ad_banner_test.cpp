/*
 * Checks the rotation index and the ad banner against a scripted HTTP server, a clock moved by
 * hand and a fake browser. The fixture wires an AdsController to an ApiClient on that server;
 * serve() scripts a list with its report replies and reloads the controller, and banner() puts an
 * AdBanner on the shown host. The banners of a test share the controller, so a later serve() also
 * reaches banners already standing. Rotation follows clock.advance(), while requests and pictures
 * take real time, so the tests wait for them with waitUntil().
 */
#include "features/banners/ad_banner.h"

#include "ui/animation.h"
#include "ui/static_backdrop.h"
#include "ui/image_view.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "core/ads_controller.h"
#include "core/api.h"

#include "support/fake_browser.h"
#include "support/manual_clock.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"
#include "support/themed_host.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace vell {
namespace {

TEST(AdRotation, TheCounterModuloTheCandidates) {
    // Without candidates there must be no index at all, as a remainder by zero is undefined.
    // Otherwise the index wraps: 3 of 3 gives 0 again.
    const struct {
        int counter;
        int count;
        std::optional<int> index;
    } cases[] = {
        {0, 0, std::nullopt}, {5, 0, std::nullopt}, {0, 1, 0}, {9, 1, 0},
        {0, 3, 0},            {1, 3, 1},            {3, 3, 0}, {7, 5, 2},  // five candidates at 7: the third
        {7, 2, 1},  // the list shrank to two: the second
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adIndexFor(c.counter, c.count), c.index) << c.counter << " of " << c.count;
    }
}

QJsonObject ad(const QString& id, const QString& placement, const QJsonObject& extra = {}) {
    QJsonObject json{{"id", id}, {"title", "عنوان " + id}, {"body", "متن " + id}, {"linkUrl", "https://ads.example/" + id},
                     {"placement", placement}};
    // insert() replaces a key that is already there, so extra can override a default such as
    // linkUrl, or set body to null while the key stays in the object.
    for (auto it = extra.begin(); it != extra.end(); ++it) json.insert(it.key(), it.value());
    return json;
}

QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0x4a, 0x7d, 0xe8));
    QByteArray bytes;
    // The buffer writes straight into bytes, which holds the encoded picture once save() returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AdBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown() still runs, so it has to cope
        // with a null host.
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // The setting is static and outlives the fixture, so TearDown() has to switch it back.
        Animation::setInstantForTests(true);
        host = std::make_unique<test::ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(900, 600);
        layout = new QVBoxLayout(host.get());
        // A child of the host but not in its layout: a test that wants it in a picture has to give
        // it its geometry.
        backdrop = new StaticBackdrop(host.get());
        host->show();
    }
    void TearDown() override {
        // The host takes its banners with it while the controller, API client and clock they were
        // given still exist.
        host.reset();
        Animation::setInstantForTests(false);
    }
    void serve(const QJsonArray& list) {
        // The replies to the reports are scripted before refresh(), because a banner may report an
        // ad as soon as the new list shows it.
        http.on("GET", "/vell/ads", test::ScriptedReply::json(200, list));
        for (const QJsonValue& item : list) {
            const QByteArray base = "/vell/ads/" + item.toObject().value("id").toString().toUtf8();
            http.on("POST", base + "/click", test::ScriptedReply::empty(204));
            http.on("POST", base + "/impression", test::ScriptedReply::empty(204));
        }
        test::runTask(ads.refresh());
    }
    AdBanner* banner(const QString& placement, bool fullWidth = false) {
        auto* b = new AdBanner(ads, api, placement, fullWidth, clock);
        // The layout makes the banner a child of the host, which then owns it. With an alignment
        // it gets the width of its size hint, not the full row.
        layout->addWidget(b, 0, Qt::AlignHCenter);
        QCoreApplication::processEvents();
        return b;
    }
    QString shownId(AdBanner* b) const { return b->shownAd() ? b->shownAd()->id : QString(); }
    // Counts what has reached the server, so a report just sent may not show yet; wait for it
    // before comparing.
    int impressions(const QString& id) const {
        return http.countOf("POST", QByteArray("/vell/ads/") + id.toUtf8() + "/impression");
    }
    int clicks(const QString& id) const { return http.countOf("POST", QByteArray("/vell/ads/") + id.toUtf8() + "/click"); }
    // Lets the card paint and the reports reach the server.
    void settle() {
        // The condition never holds, so this spends the full 120 ms in the event loop. The manual
        // clock stands still meanwhile, so no rotation falls into it.
        test::waitUntil([] { return false; }, 120ms);
    }

    // The order matters: api needs the server's address and the clock, and ads needs api, browser
    // and clock. Destruction runs the other way round.
    test::ManualClock clock;
    test::ScriptedHttpServer http;
    ApiClient api{http.baseUrl(), clock};
    test::FakeBrowser browser;
    AdsController ads{api, browser, clock};
    std::unique_ptr<test::ThemedHost> host;
    QVBoxLayout* layout = nullptr;
    StaticBackdrop* backdrop = nullptr;
};

TEST_F(AdBannerTest, WithoutAnAdForItsPlacementItTakesNoSpaceAndReportsNothing) {
    serve({ad("s1", "SIDEBAR")});
    AdBanner* home = banner(homeAdPlacement);
    settle();
    EXPECT_FALSE(home->isVisible());
    EXPECT_FALSE(home->shownAd());
    EXPECT_EQ(impressions("s1"), 0);
    // Its ads arrive with the next load.
    serve({ad("s1", "SIDEBAR"), ad("h1", "HOME")});
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(shownId(home), "h1");
    ASSERT_TRUE(test::waitUntil([&] { return impressions("h1") == 1; }));
    EXPECT_EQ(impressions("s1"), 0);
}

TEST_F(AdBannerTest, RotatesEveryThirtySecondsPerBannerAndKeepsTheCounterWhenTheListChanges) {
    // The placements are mixed on purpose: the home banner has to pick h1, h2, h3 and the sidebar
    // one s1, s2, both in list order.
    serve({ad("h1", "HOME"), ad("s1", "SIDEBAR"), ad("h2", "HOME"), ad("h3", "HOME"), ad("s2", "SIDEBAR")});
    AdBanner* home = banner(homeAdPlacement);
    AdBanner* side = banner(sidebarAdPlacement, true);
    EXPECT_EQ(shownId(home), "h1");
    EXPECT_EQ(shownId(side), "s1");
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        // Stopping one second short of the period shows that the counter turns at 30 seconds and
        // not earlier.
        clock.advance(29s);
        EXPECT_EQ(home->counter(), i) << "not before the period";
        clock.advance(1s);
        seen << shownId(home);
    }
    EXPECT_EQ(seen, QStringList({"h2", "h3", "h1", "h2"}));
    EXPECT_EQ(shownId(side), "s1") << "counter 4 of two sidebar ads";
    EXPECT_EQ(side->counter(), 4);

    // Five candidates at counter 7 show the third; the list shrinking to two shows the second.
    serve({ad("a", "HOME"), ad("b", "HOME"), ad("c", "HOME"), ad("d", "HOME"), ad("e", "HOME")});
    // Three periods take the counter from 4 to 7; the new list did not reset it. 7 modulo 5 is 2,
    // which is "c", and 7 modulo 2 is 1, which is "b".
    clock.advance(90s);
    ASSERT_EQ(home->counter(), 7);
    EXPECT_EQ(shownId(home), "c");
    serve({ad("a", "HOME"), ad("b", "HOME")});
    EXPECT_EQ(shownId(home), "b");
    EXPECT_EQ(home->titleText()->text(), "عنوان b");
}

TEST_F(AdBannerTest, ASingleAdIsReportedOnceAnHourHoweverOftenItRebuilds) {
    serve({ad("h1", "HOME")});
    AdBanner* home = banner(homeAdPlacement);
    ASSERT_TRUE(test::waitUntil([&] { return impressions("h1") == 1; }));
    // Five rounds cover 150 seconds, well inside the hour, so the count must stay at 1. The 3600
    // seconds after the loop then pass the hour and allow a second report.
    for (int i = 0; i < 5; ++i) {
        clock.advance(30s);  // a rotation to the same ad
        host->setTheme(i % 2 ? ThemeId::official : ThemeId::greenWhite);
        settle();
    }
    EXPECT_EQ(shownId(home), "h1");
    EXPECT_EQ(impressions("h1"), 1);
    clock.advance(3600s);
    ASSERT_TRUE(test::waitUntil([&] { return impressions("h1") == 2; }));
}

TEST_F(AdBannerTest, ATapReportsTheClickAndOpensOnlyHttpAndHttpsLinks) {
    const struct {
        const char* link;
        bool opens;
    } cases[] = {
        {"https://ads.example/a", true},
        {"http://ads.example/a", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://ads.example/a", false},
        {"httpx://ads.example/a", false},
        {"https-evil://ads.example/a", false},
        {"ads.example/a", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new id per case starts the click count at zero, so waiting for 1 cannot be met by an
        // earlier case.
        const QString id = QStringLiteral("ad%1").arg(++n);
        serve({ad(id, "HOME", {{"linkUrl", c.link}})});
        AdBanner* home = banner(homeAdPlacement);
        browser.opened.clear();
        home->card()->click();
        // The click is reported for links that do not open too. Waiting for it proves the tap was
        // handled before the browser is checked for staying unused.
        ASSERT_TRUE(test::waitUntil([&] { return clicks(id) == 1; })) << c.link;
        test::drainEvents();
        ASSERT_EQ(browser.opened.size(), c.opens ? 1u : 0u) << c.link;
        if (c.opens) EXPECT_EQ(browser.opened[0].toString(), QString::fromUtf8(c.link));
        // Removes the banner from the layout, so the next case has just its own.
        delete home;
    }
}

TEST_F(AdBannerTest, PictureAndBodyAreEachLeftOutWithoutTheirValue) {
    // Only the wide picture gets a reply; missing.png has none, so that its load fails.
    http.on("GET", "/media/wide.png", test::ScriptedReply::text(200, pngOf({800, 400}), "image/png"));
    serve({ad("pic", "HOME", {{"imageUrl", "/media/wide.png"}}),
           ad("plain", "HOME", {{"body", QJsonValue::Null}}),
           ad("broken", "HOME", {{"imageUrl", "/media/missing.png"}})});
    host->resize(1180, 760);
    AdBanner* home = banner(homeAdPlacement);
    ASSERT_TRUE(test::waitUntil([&] { return home->picture()->state() == ImageView::State::loaded; }));
    EXPECT_TRUE(home->picture()->isVisible());
    EXPECT_EQ(home->picture()->url(), http.baseUrl() + "/media/wide.png");
    EXPECT_EQ(home->picture()->decodeSize().width(), 600);
    // The 800 x 400 picture keeps its 2:1 shape; the tolerance of 2 leaves room for rounding to
    // whole pixels.
    EXPECT_NEAR(home->picture()->height() * 2, home->picture()->width(), 2);
    EXPECT_EQ(home->width(), 460) << "a HOME banner never grows past 460";
    EXPECT_TRUE(home->bodyText()->isVisible());
    backdrop->setGeometry(host->rect());
    backdrop->lower();
    settle();
    test::saveRender(host->grab().toImage(), "ad_banner_picture");

    // One period moves the counter to 1, the ad without a picture, and the next one to 2, the ad
    // whose picture fails.
    clock.advance(30s);
    EXPECT_EQ(shownId(home), "plain");
    EXPECT_FALSE(home->picture()->isVisible()) << "no address: the card starts with the title row";
    EXPECT_FALSE(home->bodyText()->isVisible()) << "no body: the card ends with the title row";
    EXPECT_EQ(home->width(), 460) << "centred without a picture, it still takes its width";
    EXPECT_GT(home->titleText()->width(), 200);

    clock.advance(30s);
    EXPECT_EQ(shownId(home), "broken");
    ASSERT_TRUE(test::waitUntil([&] { return !home->picture()->isVisible(); })) << "a failed picture is left out";
}

TEST_F(AdBannerTest, SidebarBannerTakesTheWholeWidthAndRendersOnBothPalettes) {
    serve({ad("s1", "SIDEBAR",
              {{"title", "یک عنوان بلند برای تبلیغ که در یک خط جا نمی‌شود و با سه نقطه کوتاه می‌شود"},
               {"body", "متن <b>تبلیغ</b> که ساده نشان داده می‌شود و در بیشتر از دو خط ادامه پیدا می‌کند تا "
                        "کوتاه شدنش دیده شود؛ یک جملهٔ دیگر هم اینجا هست."}})});
    host->resize(250, 300);
    layout->setContentsMargins(10, 10, 10, 10);
    AdBanner* side = banner(sidebarAdPlacement, true);
    QCoreApplication::processEvents();
    // The host's 250 less the two side margins of 10.
    EXPECT_EQ(side->width(), 230);
    for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        host->setTheme(theme);
        settle();
        test::saveRender(host->grab().toImage(), QStringLiteral("ad_banner_sidebar_%1").arg(themeIdName(theme)));
    }
}

}  // namespace
}  // namespace vell
