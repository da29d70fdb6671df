/*
 * Exercises the controller that loads ads, hands them out by placement, reloads them on a timer
 * and reports impressions and clicks. Two kinds of time meet here: reload periods and the
 * impression hour run on the manual clock, while HTTP exchanges with the scripted server take real
 * time on the event loop. A test therefore advances the clock and then waits for the requests to
 * arrive and their replies to be read. The fake browser records the links it is given.
 */
#include "core/ads_controller.h"

#include "support/fake_browser.h"
#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

QJsonObject ad(const QString& id, std::optional<QString> placement = std::nullopt, const QString& link = "https://ads.example/x") {
    QJsonObject json{{"id", id}, {"title", "عنوان " + id}, {"linkUrl", link}};
    if (placement) json.insert("placement", *placement);
    return json;
}

QStringList ids(const std::vector<VellAd>& ads) {
    QStringList out;
    for (const auto& a : ads) out << a.id;
    return out;
}

class AdsControllerTest : public ::testing::Test {
protected:
    void serve(const QJsonArray& list) { http.on("GET", "/vell/ads", test::ScriptedReply::json(200, list)); }
    // The count is the total since the test began, not the number of further loads. The final wait
    // has a condition that stays false, so it simply runs the loop for 50 ms.
    void waitForLoads(int count) {
        ASSERT_TRUE(test::waitUntil([&] { return http.countOf("GET", "/vell/ads") >= count; }));
        test::drainEvents();
        // The reply is read on the loop after it was served.
        test::waitUntil([&] { return false; }, 50ms);
    }
    int reports(const QString& id, const char* kind) {
        return http.countOf("POST", QByteArray("/vell/ads/") + id.toUtf8() + '/' + kind);
    }

    // Order matters: the members are built from top to bottom, the client needs the server's
    // address and the clock, and the controller needs the client, browser and clock.
    test::ManualClock clock;
    test::ScriptedHttpServer http;
    ApiClient api{http.baseUrl(), clock};
    test::FakeBrowser browser;
    AdsController ads{api, browser, clock};
};

TEST_F(AdsControllerTest, LoadsAtStartAndEveryTenMinutesAndSortsByPlacement) {
    // Placements are compared with their case, so HOME and home are different places.
    serve({ad("a"), ad("b", "HOME"), ad("c", "SIDEBAR"), ad("d", "home")});
    ads.start();
    ads.start();  // once is enough
    waitForLoads(1);
    EXPECT_EQ(ids(ads.adsFor("SIDEBAR")), QStringList({"a", "c"})) << "no placement means the sidebar";
    EXPECT_EQ(ids(ads.adsFor("HOME")), QStringList({"b"}));
    EXPECT_EQ(ids(ads.adsFor("home")), QStringList({"d"}));
    EXPECT_EQ(http.countOf("GET", "/vell/ads"), 1);
    EXPECT_TRUE(http.requestsTo("GET", "/vell/ads")[0].header("authorization").isEmpty());

    // A failed reload keeps what was shown.
    http.on("GET", "/vell/ads", test::ScriptedReply::json(500, QJsonObject{}));
    // Ten minutes: the reload fires and is answered with the 500, so the four ads stay.
    clock.advance(600s);
    waitForLoads(2);
    EXPECT_EQ(ads.ads().size(), 4u);

    serve({ad("e", "HOME")});
    // 599 s after the last reload nothing may be requested; the one second after it completes the
    // next 600.
    clock.advance(599s);
    test::drainEvents();
    EXPECT_EQ(http.countOf("GET", "/vell/ads"), 2);
    clock.advance(1s);
    waitForLoads(3);
    EXPECT_EQ(ids(ads.ads()), QStringList({"e"}));
}

TEST_F(AdsControllerTest, ResetEmptiesUntilTheNextStart) {
    serve({ad("a")});
    ads.start();
    waitForLoads(1);
    ASSERT_EQ(ads.ads().size(), 1u);

    // A load still under way at the reset is dropped.
    http.on("GET", "/vell/ads", test::ScriptedReply::json(200, QJsonArray{ad("late")}).after(200ms));
    // The request is under way when the reset comes. The wait of 400 ms is twice the reply's
    // delay, so the late list has arrived and been ignored by the time the ads are checked.
    spawn(ads.refresh());
    ads.reset();
    EXPECT_TRUE(ads.adsFor("SIDEBAR").empty());
    test::waitUntil([&] { return false; }, 400ms);
    EXPECT_TRUE(ads.ads().empty());
    // Two whole reload periods, so a timer left running would add requests to the two made so far.
    clock.advance(1200s);
    test::drainEvents();
    EXPECT_EQ(http.countOf("GET", "/vell/ads"), 2) << "no timer after a reset";

    serve({ad("b")});
    ads.start();
    waitForLoads(3);
    EXPECT_EQ(ids(ads.ads()), QStringList({"b"}));
}

TEST_F(AdsControllerTest, ImpressionsAtMostOnceAnHour) {
    // The server refuses each report, yet the calls within the hour are still held back: the limit
    // counts attempts, not successes.
    http.on("POST", "/vell/ads/a/impression", test::ScriptedReply::empty(500));
    const VellAd a = VellAd::fromJson(ad("a"));
    ads.recordImpression(a);
    ads.recordImpression(a);
    clock.advance(3599s);
    ads.recordImpression(a);
    ASSERT_TRUE(test::waitUntil([&] { return reports("a", "impression") == 1; }));
    // 3599 s and 1 s make 3600, a full hour since the first report, so the next one goes out.
    clock.advance(1s);
    ads.recordImpression(a);
    ASSERT_TRUE(test::waitUntil([&] { return reports("a", "impression") == 2; }));
    // The record outlives a sign-out.
    ads.reset();
    // The second report has just been made, so this call falls within its hour, and the reset has
    // not cleared that.
    ads.recordImpression(a);
    test::waitUntil([&] { return false; }, 100ms);
    EXPECT_EQ(reports("a", "impression"), 2);
}

TEST_F(AdsControllerTest, OpeningReportsAndOpensOnlyWebLinks) {
    struct Case {
        QString link;
        bool opens;
    };
    const Case cases[] = {
        {"https://shop.example/deal?x=1", true},
        {"http://shop.example/", true},
        {"mailto:sales@example.com", false},
        {"javascript:alert(1)", false},
        {"not a link at all", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        // A new id for each row lets its click count start from zero.
        const QString id = QStringLiteral("ad%1").arg(++n);
        browser.opened.clear();
        test::runTask(ads.openAd(VellAd::fromJson(ad(id, std::nullopt, c.link))));
        // The click is reported for every row, including those whose link is not opened.
        ASSERT_TRUE(test::waitUntil([&] { return reports(id, "click") == 1; }));
        ASSERT_EQ(browser.opened.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(browser.opened[0], QUrl(c.link));
        }
    }
}

}  // namespace
