/*
 * Checks the in-game overlay from choosing rows to the image handed to the surface. The free
 * functions drawOverlay, overlayPosition and pickMonitor are tested directly with exact sizes,
 * pixels and points. The other tests build an overlay on fake voice, surface and clock: they
 * change the voice or the current settings, ask for a render with notify() or refresh(), and
 * advance the clock to let it happen. Avatar tests add a local HTTP server, whose answers arrive
 * in real time and so need waitUntil.
 */
#include "core/game_overlay.h"

#include "support/fake_overlay.h"
#include "support/manual_clock.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"
#include "ui/text_style.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

VellUser user(const QString& id, const QString& name, std::optional<QString> avatar = std::nullopt) {
    VellUser u;
    u.id = id;
    u.displayName = name;
    u.avatarUrl = avatar;
    return u;
}

OverlayConfig enabledConfig(double scale = 1.0) {
    OverlayConfig c;
    c.enabled = true;
    c.scale = scale;
    return c;
}

// The colour a pixel shows over black, to compare with palette colours.
QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

// Compares red, green and blue separately and ignores alpha. The tolerance leaves room for
// antialiasing and blending.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class GameOverlayTest : public ::testing::Test {
protected:
    void SetUp() override { registerAppFonts(); }

    GameOverlay make(std::function<OverlayConfig()> source) {
        return GameOverlay(voice, std::move(source), surface, resolve, clock);
    }
    // The overlay reads its settings through a lambda over current, so a test changes them by
    // assigning current and calling refresh(). The lambda captures the fixture, so the overlay
    // must not outlive it.
    std::unique_ptr<GameOverlay> overlayWith(OverlayConfig config) {
        current = config;
        auto o = std::make_unique<GameOverlay>(voice, [this] { return current; }, surface, resolve, clock);
        o->attach();
        return o;
    }
    // Replaces the participants with u0, u1 and so on; speaking holds ids of that form. It does
    // not notify, so an attached overlay needs a refresh() or notify() afterwards.
    void callWith(int count, QSet<QString> speaking = {}) {
        voice.calling = true;
        voice.participants.clear();
        for (int i = 0; i < count; ++i) voice.participants.push_back(user(QString("u%1").arg(i), QString("نفر %1").arg(i)));
        voice.speaking = speaking;
    }
    // 100 ms is the shortest gap between two renders, so a request held back by that limit becomes
    // due here.
    void renderNow() {
        clock.advance(100ms);
        test::drainEvents();
    }

    test::ManualClock clock;
    test::FakeOverlayVoice voice;
    test::FakeOverlaySurface surface;
    OverlayConfig current;
    // Addresses starting with "http" pass unchanged, and other text is put behind a loopback
    // address. Null and empty both mean no avatar.
    GameOverlay::Resolver resolve = [](const std::optional<QString>& p) -> std::optional<QString> {
        if (!p || p->isEmpty()) return std::nullopt;
        return p->startsWith("http") ? *p : "http://127.0.0.1:1" + *p;
    };
    const LumvanePalette& palette = paletteFor(ThemeId::official);
};

TEST_F(GameOverlayTest, RowsFollowTheCallTheLimitAndOnlySpeaking) {
    auto overlay = overlayWith(enabledConfig());
    callWith(12, {"u3", "u9"});
    auto rows = overlay->entriesFor(current);
    // Twelve people are in the call, but the default limit keeps the first eight in call order.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].userId, "u0");
    EXPECT_EQ(rows[7].userId, "u7");
    EXPECT_TRUE(rows[3].speaking);

    OverlayConfig only = current;
    only.onlySpeaking = true;
    rows = overlay->entriesFor(only);
    // u9 is tenth in the call and still appears, so the speaking filter is applied before the
    // limit of eight.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].userId, "u9");

    only.enabled = false;
    EXPECT_TRUE(overlay->entriesFor(only).empty());
    // current is still enabled here, so the empty result comes from the missing call alone.
    voice.calling = false;
    EXPECT_TRUE(overlay->entriesFor(current).empty());
}

TEST_F(GameOverlayTest, ImageSizeFollowsRowsAndClampedScale) {
    auto rows = [](int n) {
        std::vector<OverlayEntry> out;
        for (int i = 0; i < n; ++i) out.push_back({QString::number(i), "x", std::nullopt, false});
        return out;
    };
    // The height is 52 per row less 2: 3 * 52 - 2 = 154 and 8 * 52 - 2 = 414. The width does not
    // depend on the rows.
    EXPECT_EQ(drawOverlay(rows(3), {}, palette, 1.0, resolve).size(), QSize(230, 154));
    EXPECT_EQ(drawOverlay(rows(8), {}, palette, 1.0, resolve).size(), QSize(230, 414));
    // The overlay clamps its scale before drawing: 0.5 draws as 0.7, 2.5 as 1.8.
    current = enabledConfig(0.5);
    callWith(3);
    auto overlay = overlayWith(current);
    overlay->refresh();
    renderNow();
    // Fractions round up: 230 * 0.7 = 161 and 154 * 0.7 = 107.8, which becomes 108. At 1.8 below,
    // 277.2 becomes 278.
    EXPECT_EQ(surface.last.size(), QSize(161, 108));
    current.scale = 2.5;
    overlay->refresh();
    renderNow();
    EXPECT_EQ(surface.last.size(), QSize(414, 278));
    EXPECT_EQ(surface.last.format(), QImage::Format_RGBA8888_Premultiplied);
}

TEST_F(GameOverlayTest, PixelsShowRingDiscAndRightToLeftNames) {
    const std::vector<OverlayEntry> rows = {{"a", "سارا", std::nullopt, true}, {"b", "", std::nullopt, false}};
    const QImage image = drawOverlay(rows, {}, palette, 1.0, resolve);
    // Geometry at scale 1: the avatar is at the right end with radius 18, so cx = 207. The row
    // centres are cy0 = 25 and cy1 = 77, one row step of 52 apart. A change to the drawing's
    // layout must be repeated here.
    const double r = 18, cx = 230 - 5 - r, cy0 = 2 + 23, cy1 = cy0 + 52;
    // Speaking ring just outside the avatar circle, in the accent colour.
    EXPECT_TRUE(near(at(image, cx + r + 1.5, cy0), palette.accent)) << at(image, cx + r + 1.5, cy0).name().toStdString();
    // No ring on the silent row: the row fill there.
    EXPECT_FALSE(near(at(image, cx + r + 1.5, cy1), palette.accent));
    // Fallback disc: accent at its upper right, accent2 at its lower left.
    EXPECT_TRUE(near(at(image, cx + 0.55 * r, cy0 - 0.55 * r), palette.accent, 40));
    // 0.55 * 18 = 9.9 pixels along both axes stays well inside the disc. The tolerance is 40
    // because the gradient has already mixed some of the other colour in at these points.
    EXPECT_TRUE(near(at(image, cx - 0.55 * r, cy0 + 0.55 * r), palette.accent2, 40));
    // The empty name still gets an initial in the disc (onAccent glyph pixels near its centre).
    int glyph = 0;
    // Counts matching pixels in a 13 x 13 square, since the exact shape of the glyph depends on
    // the font.
    for (int x = int(cx - 6); x <= int(cx + 6); ++x)
        for (int y = int(cy1 - 6); y <= int(cy1 + 6); ++y) glyph += near(image.pixelColor(x, y), palette.onAccent, 30);
    EXPECT_GT(glyph, 3);
    // The name is laid out from the right end of its box.
    auto inkIn = [&](int x0, int x1, double cy) {
        // The background sample is taken 15 pixels below the row centre, outside the band of 8
        // above and below that is searched for ink, so the text cannot spoil it.
        const QColor fill = image.pixelColor(40, int(cy) + 15);
        int ink = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = int(cy) - 8; y <= int(cy) + 8; ++y) ink += !near(image.pixelColor(x, y), fill, 20);
        return ink;
    };
    // The avatar's left edge is at 207 - 18 = 189, so 120 to 168 is where a right-aligned name
    // begins. The short name must leave the far left end empty.
    EXPECT_GT(inkIn(120, 168, cy0), 20);
    EXPECT_EQ(inkIn(10, 80, cy0), 0);
}

TEST_F(GameOverlayTest, PlacementPerCornerAndMonitor) {
    const MonitorInfo area{0, 0, 1920, 1040, true};
    const QSize size(230, 154);
    // The margin is 16 on both axes: y = 1040 - 154 - 16 = 870, and for the right corners x = 1920
    // - 230 - 16 = 1674.
    EXPECT_EQ(overlayPosition(area, OverlayCorner::bottomLeft, size), QPoint(16, 870));
    EXPECT_EQ(overlayPosition(area, OverlayCorner::bottomRight, size), QPoint(1674, 870));
    EXPECT_EQ(overlayPosition(area, OverlayCorner::topLeft, size), QPoint(16, 16));
    EXPECT_EQ(overlayPosition(area, OverlayCorner::topRight, size), QPoint(1674, 16));
    const std::vector<MonitorInfo> two = {area, {1920, 0, 3200, 1024, false}};
    // An index past the end gives the last monitor and -1 gives the first. With no monitors at all
    // a 1920 x 1080 area stands in, so placement still has something to work with.
    EXPECT_EQ(pickMonitor(two, 5), two[1]);
    EXPECT_EQ(pickMonitor(two, -1), two[0]);
    EXPECT_EQ(pickMonitor({}, 0), (MonitorInfo{0, 0, 1920, 1080, true}));

    current = enabledConfig();
    current.monitor = 5;
    current.corner = OverlayCorner::topLeft;
    surface.displays = two;
    callWith(3);
    auto overlay = overlayWith(current);
    overlay->refresh();
    renderNow();
    // The corner is relative to the chosen monitor, which starts at x = 1920: 1920 + 16 = 1936.
    EXPECT_EQ(surface.position, QPoint(1936, 16));
}

TEST_F(GameOverlayTest, RendersAtMostOncePerHundredMilliseconds) {
    callWith(2);
    auto overlay = overlayWith(enabledConfig());
    voice.notify();
    // Runs what is already due without moving time, so the render happens at time 0 and the later
    // steps count from there.
    clock.advance(0ms);
    EXPECT_EQ(surface.presents, 1) << "the first request renders at once";
    // Ten requests spread over 50 ms. They must neither render early nor push the pending render
    // back.
    for (int i = 0; i < 10; ++i) {
        clock.advance(5ms);
        voice.notify();
    }
    test::drainEvents();
    EXPECT_EQ(surface.presents, 1);
    // 50 ms + 50 ms makes 100 ms since the first render, and the ten requests come out as one.
    clock.advance(50ms);
    test::drainEvents();
    EXPECT_EQ(surface.presents, 2) << "the merged requests render 100 ms after the last start";

    // Nobody speaks and onlySpeaking is set, so there are no rows left to show.
    voice.speaking = {};
    OverlayConfig only = current;
    only.onlySpeaking = true;
    current = only;
    overlay->refresh();
    renderNow();
    EXPECT_FALSE(surface.shown) << "nobody speaking hides the overlay";
}

TEST_F(GameOverlayTest, PreviewShowsDemoRowsThenHides) {
    auto overlay = overlayWith(OverlayConfig{});  // disabled, no call
    overlay->preview();
    clock.advance(0ms);
    ASSERT_TRUE(surface.shown);
    EXPECT_EQ(surface.last.size(), QSize(230, 154));
    // During a preview the demo rows are returned even though the settings are disabled and there
    // is no call.
    const auto rows = overlay->entriesFor(current);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].name, QString::fromUtf8("هم‌تیمی"));
    // The preview lasts six seconds: it is still visible at 5999 ms and ends with the next
    // millisecond.
    clock.advance(5999ms);
    test::drainEvents();
    EXPECT_TRUE(surface.shown);
    clock.advance(1ms);
    renderNow();
    EXPECT_FALSE(surface.shown);
}

TEST_F(GameOverlayTest, AvatarsFetchedOnceOverHttpOnlyAndBounded) {
    test::ScriptedHttpServer http;
    QImage face(300, 300, QImage::Format_RGB32);
    face.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "PNG");
    // No answer is scripted for missing.png, which makes it the failing download.
    http.on("GET", "/a/good.png", test::ScriptedReply::text(200, png, "image/png"));
    http.on("GET", "/a/huge.png", test::ScriptedReply::text(200, QByteArray(5 * 1024 * 1024, 'x'), "image/png"));
    const QString base = http.baseUrl();
    voice.calling = true;
    voice.participants = {user("1", "a", base + "/a/good.png"), user("2", "b", base + "/a/missing.png"),
                          user("3", "c", base + "/a/huge.png"), user("4", "d", "file:///etc/passwd")};
    auto overlay = overlayWith(enabledConfig());
    overlay->refresh();
    renderNow();
    // Failed avatars are counted too: they are stored as entries without an image, so the size
    // reaches four although one picture loads.
    ASSERT_TRUE(test::waitUntil([&] { return overlay->avatars().size() == 4; }));
    const auto good = overlay->avatars().value(base + "/a/good.png");
    ASSERT_TRUE(good.has_value());
    // The 300 x 300 picture is stored scaled down to 128 x 128.
    EXPECT_EQ(good->size(), QSize(128, 128));
    EXPECT_FALSE(overlay->avatars().value(base + "/a/missing.png").has_value());
    EXPECT_FALSE(overlay->avatars().value(base + "/a/huge.png").has_value());
    EXPECT_FALSE(overlay->avatars().value("file:///etc/passwd").has_value());

    // Three more renders with the same people. The stored entries, failed ones included, must keep
    // them from asking the server again.
    for (int i = 0; i < 3; ++i) {
        overlay->refresh();
        renderNow();
    }
    EXPECT_EQ(http.countOf("GET", "/a/missing.png"), 1);
    EXPECT_EQ(http.countOf("GET", "/a/good.png"), 1);
    // The picture is drawn inside the circle.
    const double cx = 230 - 5 - 18, cy = 2 + 23;
    EXPECT_TRUE(near(surface.last.pixelColor(int(cx), int(cy)), QColor(10, 200, 30)));
}

TEST_F(GameOverlayTest, DisposedOverlayOpensNoWindow) {
    test::ScriptedHttpServer http;
    // The delay keeps the avatar request open while the overlay is disposed below.
    http.on("GET", "/slow.png", test::ScriptedReply::text(404, "no").after(200ms));
    voice.calling = true;
    voice.participants = {user("1", "a", http.baseUrl() + "/slow.png")};
    auto overlay = overlayWith(enabledConfig());
    overlay->refresh();
    renderNow();
    ASSERT_TRUE(surface.shown);
    overlay->dispose();
    EXPECT_FALSE(surface.shown);
    // Taken after dispose(), so the checks below see just what the later triggers cause.
    const int presents = surface.presents;
    voice.notify();
    overlay->preview();
    // Far beyond the 100 ms render gap, so a request accepted after dispose() would have been
    // rendered by now.
    clock.advance(1s);
    // The condition is never true, so this processes events for the full 300 ms, longer than the
    // server's 200 ms. Advancing the manual clock cannot replace it, because the server does not
    // use that clock.
    test::waitUntil([] { return false; }, 300ms);  // the late avatar answer arrives meanwhile
    EXPECT_EQ(surface.presents, presents);
    EXPECT_FALSE(surface.shown);
}

// Produces pictures for a person to look at; the one thing checked is that saving worked. The rows
// cover a right-to-left name, a Latin one, one too long for its box and an empty one.
TEST_F(GameOverlayTest, RenderOverAGameLikeBackdrop) {
    const std::vector<OverlayEntry> rows = {{"1", "سارا", std::nullopt, true},
                                            {"2", "Arash_Pro", std::nullopt, false},
                                            {"3", "هم‌تیمی با نامی خیلی خیلی بلند که جا نمی‌شود", std::nullopt, false},
                                            {"4", "", std::nullopt, true}};
    for (double s : {1.0, 1.8}) {
        const QImage overlay = drawOverlay(rows, {}, palette, s, resolve);
        QImage scene(overlay.width() + 120, overlay.height() + 80, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scene);
        QLinearGradient sky(0, 0, 0, scene.height());
        sky.setColorAt(0, QColor(90, 140, 200));
        sky.setColorAt(0.6, QColor(200, 170, 120));
        sky.setColorAt(1, QColor(60, 80, 40));
        // Covers the whole scene first, because a new QImage starts with undefined pixels.
        painter.fillRect(scene.rect(), sky);
        painter.setPen(QPen(QColor(255, 255, 255, 160), 2));
        for (int x = 0; x < scene.width(); x += 24) painter.drawLine(x, scene.height(), scene.width() / 2, scene.height() / 3);
        painter.drawImage(QPoint(scene.width() - overlay.width() - 16, 16), overlay);
        // The painter must finish before the image it paints on is saved.
        painter.end();
        EXPECT_FALSE(test::saveRender(scene, QString("game_overlay_%1").arg(s)).isEmpty());
    }
}

}  // namespace
