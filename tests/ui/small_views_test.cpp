/*
 * Checks a set of small call and profile widgets in two ways: by asking them for their geometry,
 * colours and texts, and by rendering them and reading single pixels back. The shared fixture
 * shows its window before the test body runs and holds a clock, a scripted HTTP server and the API
 * client the avatars load through. A second fixture builds on it with a session, a fake media
 * engine and a voice controller, and its test has to join a call before it feeds microphone levels
 * to the meter. The window runs right to left, so the start side is the right one in all the
 * position checks. The last test saves a picture of the widgets in each of two themes.
 */
#include "ui/avatar.h"
#include "ui/column.h"
#include "ui/game_chip.h"
#include "ui/mic_meter.h"
#include "ui/quality_bars.h"
#include "ui/round_icon_button.h"

#include "core/api.h"
#include "core/voice_controller.h"

#include "support/access_tokens.h"
#include "support/fake_media.h"
#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"
#include "ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>

namespace vell {
namespace {

using test::ScriptedReply;

// The widget drawn alone on a transparent image.
QImage paintAlone(QWidget* widget) {
    // The image has the widget's logical size and a pixel ratio of 1, so the tests can use widget
    // coordinates directly as pixel coordinates.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the widget's own background fill. What
    // the widget does not paint stays transparent, and the alpha checks in the tests rely on that.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// `top` drawn over `under`, as the painter blends them.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    // `under` counts only as far as `top` lets it through. With both at half opacity a = 0.5, b =
    // 0.25 and out = 0.75, so a red of 1 over a red of 0 gives 0.5 / 0.75 × 255 = 170.
    const double b = under.alphaF() * (1 - a);
    const double out = a + b;
    // Two fully transparent colours would make `mix` divide by zero.
    if (out <= 0) return QColor(0, 0, 0, 0);
    const auto mix = [&](double t, double u) { return int(std::lround((t * a + u * b) / out * 255)); };
    return QColor(mix(top.redF(), under.redF()), mix(top.greenF(), under.greenF()), mix(top.blueF(), under.blueF()),
                  int(std::lround(out * 255)));
}

// Compares the four channels separately, alpha included, so a colour of the right hue but the
// wrong opacity fails. The default absorbs rounding in the blending; callers pass 40 where the
// pixel lies on a gradient, an edge or a ring and has no exact expected value.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The window is already on screen when a test starts, and Qt does not show children added to a
// visible parent by itself. That is why the tests call show() on a widget before they check its
// visibility or pixels.
class SmallViewsTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        showWindow();
    }
    const LumvanePalette& palette() { return controller->palette(); }

    // Keep this order: members are initialised as declared, and `api` needs the clock and the
    // server's address in its own initialiser. They are destroyed in reverse, so `api` goes first.
    test::ManualClock clock;
    test::ScriptedHttpServer server;
    ApiClient api{server.baseUrl(), clock};
};

// A character here is what a reader sees as one, not one QChar. The family is three emoji held
// together by two joiners, 8 UTF-16 units; the flag is two regional indicators, 4 units; the last
// case is an e with a combining accent, 2 units. Cutting any of them after the first unit would
// show a broken or different sign. An empty name gives the Persian question mark.
TEST_F(SmallViewsTest, AvatarLetterIsTheFirstWholeCharacter) {
    struct Case {
        QString name;
        QString letter;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("؟")},
        {QStringLiteral("سارا"), QStringLiteral("س")},
        {QStringLiteral("ali"), QStringLiteral("a")},  // case kept
        {QStringLiteral("👨‍👩‍👧 خانواده"), QStringLiteral("👨‍👩‍👧")},
        {QStringLiteral("🇮🇷 تیم"), QStringLiteral("🇮🇷")},
        {QStringLiteral("🎮"), QStringLiteral("🎮")},
        {QStringLiteral("e\u0301mile"), QStringLiteral("e\u0301")},
    };
    for (const Case& c : cases) EXPECT_EQ(avatarLetter(c.name), c.letter) << c.name.toStdString();
}

// Without an address, with an empty one or one that fails, the letter tile stands where the
// picture would be; a good one is decoded at twice the size and shows in the circle.
TEST_F(SmallViewsTest, AvatarShowsTheLetterUnlessThePictureLoads) {
    // Plain red serves as the marker for a loaded picture: the pixel checks below tell it from the
    // letter tile by that colour alone.
    server.on("GET", "/media/me.png", ScriptedReply::text(200, test::pngOf({256, 256}, Qt::red), "image/png"));
    server.on("GET", "/media/gone.png", ScriptedReply::text(404, "no"));
    struct Case {
        std::optional<QString> url;
        bool loads;
    };
    const Case cases[] = {{std::nullopt, false}, {QString(), false}, {QStringLiteral("/media/gone.png"), false},
                          {QStringLiteral("/media/me.png"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or(QStringLiteral("<none>")).toStdString());
        auto* avatar = new VellAvatar({.name = QStringLiteral("سارا"), .url = c.url, .size = 32}, api, window.get());
        avatar->show();
        // The widget is 8 px larger than the avatar's size, 4 px on each side: 32 becomes 40,
        // which puts the middle at (20, 20).
        EXPECT_EQ(avatar->size(), QSize(40, 40));
        // Loading goes through the event loop, so the state has to leave `loading` before anything
        // is painted. A failed or missing picture leaves it too, which lets the four cases share
        // this wait.
        ASSERT_TRUE(test::waitUntil([&] { return avatar->picture()->state() != ImageView::State::loading; }));
        EXPECT_EQ(avatar->showsPicture(), c.loads);
        const QImage shot = paintAlone(avatar);
        const QColor middle = shot.pixelColor(20, 20);
        if (c.loads) {
            // The address is given relative to the server and resolved against its base. Reading
            // *c.url is valid here because the one case that loads has an address.
            EXPECT_EQ(avatar->resolvedUrl(), server.baseUrl() + *c.url);
            EXPECT_EQ(avatar->picture()->image().width(), 64);
            EXPECT_EQ(middle.rgb(), QColor(Qt::red).rgb());
        } else {
            // The accent gradient of the letter tile, never a broken-picture mark.
            EXPECT_NE(middle.rgb(), QColor(Qt::red).rgb());
            EXPECT_EQ(middle.alpha(), 255);
            // Pixel 8 has its centre at 8.5 and the tile starts 4 px in, so the gradient is
            // sampled at (8.5 − 4) / 32 ≈ 0.14 of the way from accent2 to accent.
            EXPECT_TRUE(near(shot.pixelColor(8, 20), lerpColor(palette().accent2, palette().accent, (8.5 - 4) / 32), 40));
        }
        // Outside the picture's circle (size − 3 across, in a 40 square) nothing is drawn.
        EXPECT_EQ(shot.pixelColor(2, 2).alpha(), 0);
        delete avatar;
    }
    // One case uses this address, so a count of 1 means that showing and painting the avatar did
    // not fetch the picture a second time.
    EXPECT_EQ(server.countOf("GET", "/media/me.png"), 1);
}

// `online` has three states: unset draws no dot, true a dot in the success colour, false a muted
// one. The ring is checked apart from the dot, in the window itself.
TEST_F(SmallViewsTest, AvatarPresenceDotAndRing) {
    auto* none = new VellAvatar({.name = QStringLiteral("a"), .size = 40}, api, window.get());
    none->show();
    EXPECT_EQ(none->dotRect(), std::nullopt);
    // The same avatar without a dot supplies the colour beneath it. The offline dot is
    // translucent, so its expected pixel has to be blended with what was there before.
    const QImage bare = paintAlone(none);

    for (bool online : {true, false}) {
        SCOPED_TRACE(online);
        auto* avatar = new VellAvatar({.name = QStringLiteral("a"), .size = 40, .online = online}, api, window.get());
        avatar->show();
        const QRectF dot = *avatar->dotRect();
        // 0.3 × size, in the bottom corner at the end side: bottom left in right to left.
        EXPECT_DOUBLE_EQ(dot.width(), 12);
        EXPECT_DOUBLE_EQ(dot.left(), 0);
        EXPECT_DOUBLE_EQ(dot.bottom(), 48);
        const QImage shot = paintAlone(avatar);
        const QColor centre = shot.pixelColor(dot.center().toPoint());
        const QColor fill = online ? palette().success : scaleAlpha(palette().textMuted, 0.7);
        const QColor want = over(fill, bare.pixelColor(dot.center().toPoint()));
        EXPECT_TRUE(near(centre, want, 4)) << centre.name(QColor::HexArgb).toStdString() << " "
                                           << want.name(QColor::HexArgb).toStdString();
        // The 2-px edge.
        EXPECT_TRUE(near(shot.pixelColor(QPointF(dot.center().x(), dot.bottom() - 1).toPoint()), palette().background2, 40));
        delete avatar;
    }

    // The ring and its glow go through the avatar's effect: read them as the window shows them.
    auto* speaking = new VellAvatar({.name = QStringLiteral("a"), .size = 40, .ring = true}, api, window.get());
    speaking->move(100, 100);
    speaking->show();
    EXPECT_DOUBLE_EQ(speaking->ringShown(), 1.0);
    // The avatar stands at (100, 100) and is 48 px square, so x = 124 is its centre line. y = 101
    // falls on the ring just inside the top edge, and y = 96 is 4 px above the widget, where only
    // the glow reaches.
    const QPoint ringTop(124, 101);
    const QPoint above(124, 96);  // beside the avatar, in the glow
    QImage shot = test::grabWindow(window.get());
    EXPECT_TRUE(near(shot.pixelColor(ringTop), palette().success, 40)) << shot.pixelColor(ringTop).name().toStdString();
    const QColor glowed = shot.pixelColor(above);
    speaking->setRing(false);
    EXPECT_DOUBLE_EQ(speaking->ringShown(), 0.0);
    shot = test::grabWindow(window.get());
    EXPECT_FALSE(near(shot.pixelColor(ringTop), palette().success, 40));
    EXPECT_NE(shot.pixelColor(above), glowed);
    // (124, 60) lies 40 px above the avatar and serves as plain window background. An exact match
    // means that no trace of the glow is left.
    EXPECT_EQ(shot.pixelColor(above), shot.pixelColor(124, 60));
}

// The rows are ordered by precedence and some set flags that a later row would match as well. Both
// filled rows are also active, so filled wins over active. The plain row sets danger without
// active or filled, which changes nothing.
TEST_F(SmallViewsTest, RoundIconButtonColorsByFirstMatchingRow) {
    const LumvanePalette& p = palette();
    struct Case {
        const char* name;
        RoundIconButtonOptions options;
        QColor background;
        QColor icon;
    };
    const auto tap = [] {};
    const Case cases[] = {
        {"filled danger", {.icon = "call_end", .onTap = tap, .active = true, .danger = true, .filled = true}, p.danger, Qt::white},
        {"filled", {.icon = "call", .onTap = tap, .active = true, .filled = true}, p.accent, p.onAccent},
        {"active", {.icon = "mic_off", .onTap = tap, .active = true, .danger = true}, scaleAlpha(p.danger, 0.2), p.danger},
        {"plain", {.icon = "mic", .onTap = tap, .danger = true}, scaleAlpha(p.text, 0.08), p.text},
        {"no action", {.icon = "mic"}, scaleAlpha(p.text, 0.08), scaleAlpha(p.text, 0.4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoundIconButton button(c.options, window.get());
        // No row sets a size, so this also pins the default of 36.
        EXPECT_EQ(button.size(), QSize(36, 36));
        EXPECT_EQ(button.background(), c.background);
        EXPECT_EQ(button.iconColor(), c.icon);
    }

    RoundIconButton plain({.icon = "mic", .onTap = tap, .size = 40}, window.get());
    // Hovering raises the background from 0.08 to 0.14 of the text colour.
    test::hover(&plain);
    EXPECT_EQ(plain.background(), scaleAlpha(p.text, 0.14));
}

TEST_F(SmallViewsTest, RoundIconButtonWithoutAnActionKeepsItsTooltipAndIgnoresTaps) {
    int taps = 0;
    auto* button = new RoundIconButton({.icon = "call", .tooltip = QStringLiteral("در تماس <هستی>"), .size = 34}, window.get());
    button->show();
    // With no handler set, a click has to pass without calling the empty function.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(button->toolTip(), QStringLiteral("در تماس <هستی>"));

    // A handler set later turns the same button into a live one: the click now counts, and the
    // icon goes from the faded text colour to the full one.
    button->setOnTap([&] { ++taps; });
    test::hover(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button->iconColor(), palette().text);

    RoundIconButton bare({.icon = "call"}, window.get());
    EXPECT_TRUE(bare.toolTip().isEmpty());
}

TEST_F(SmallViewsTest, QualityBarsLightAndColorByQuality) {
    using Q = media::ConnectionQuality;
    const LumvanePalette& p = palette();
    struct Case {
        Q quality;
        int lit;
        QColor color;
        const char* tooltip;
    };
    const Case cases[] = {
        {Q::excellent, 4, p.success, "اتصال عالی"},
        {Q::good, 3, p.success, "اتصال خوب"},
        {Q::poor, 2, QColor(0xFFFFC857), "اتصال ضعیف؛ ممکن است صدا بپرد"},
        {Q::lost, 1, p.danger, "اتصال در حال قطع شدن"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lit);
        auto* bars = new QualityBars(c.quality, 20, window.get());
        bars->show();
        // Lit bars are counted from index 0, the shortest: for poor, bars 0 and 1 take the
        // quality's colour and bars 2 and 3 the faded one.
        EXPECT_EQ(litBars(c.quality), c.lit);
        EXPECT_EQ(bars->toolTip(), QString::fromUtf8(c.tooltip));
        EXPECT_EQ(bars->size(), QSize(20, 20));
        const QImage shot = paintAlone(bars);
        for (int i = 0; i < 4; ++i) {
            const QRectF bar = bars->barRect(i);
            // Heights grow in equal steps up to the full size: at 20 px they are 9.5, 13, 16.5 and
            // 20, all standing on the bottom edge.
            EXPECT_NEAR(bar.height(), (0.3 + 0.7 * (i + 1) / 4) * 20, 1e-9);
            EXPECT_DOUBLE_EQ(bar.bottom(), 20);
            const QColor seen = shot.pixelColor(bar.center().toPoint());
            const QColor want = i < c.lit ? c.color : scaleAlpha(p.textMuted, 0.35);
            EXPECT_TRUE(near(seen, want, 4)) << i;
        }
        // Bar 1 stands at the start side: the right in right to left.
        EXPECT_GT(bars->barRect(0).left(), bars->barRect(3).left());
        delete bars;
    }
}

// Unknown shows nothing: no size, no tooltip, and no gap in a row.
TEST_F(SmallViewsTest, UnknownQualityShowsNothing) {
    auto* owner = new QWidget(window.get());
    auto* start = new QWidget;
    start->setFixedSize(10, 10);
    auto* bars = new QualityBars(media::ConnectionQuality::unknown, 18, owner);
    auto* end = new QWidget;
    end->setFixedSize(10, 10);
    row(owner, {.gap = space::s}, {start, bars, end, Stretch{}});
    owner->setGeometry(0, 0, 200, 20);
    owner->show();
    // Runs the layout now; otherwise the new positions would wait for a posted layout request.
    owner->layout()->activate();
    EXPECT_TRUE(bars->toolTip().isEmpty());
    EXPECT_EQ(bars->size(), QSize(0, 0));
    EXPECT_FALSE(bars->isVisible());
    // Right to left, `start` is on the right and `end` to its left. QRect::right() is the last
    // pixel inside, so the + 1 gives the true edge. A hidden widget that still counted in the row
    // would leave two gaps here instead of one.
    EXPECT_EQ(start->x() - (end->geometry().right() + 1), space::s);

    // The change of quality alone has to bring the bars back; the test does not call show().
    bars->setQuality(media::ConnectionQuality::good);
    owner->layout()->activate();
    EXPECT_TRUE(bars->isVisible());
    EXPECT_EQ(bars->size(), QSize(18, 18));
    EXPECT_EQ(start->x() - (end->geometry().right() + 1), 18 + 2 * space::s);
}

TEST_F(SmallViewsTest, GameChipFitsItsContentAndShrinksItsTitle) {
    auto* normal = new GameChip(QStringLiteral("Counter-Strike 2"), false, window.get());
    auto* compact = new GameChip(QStringLiteral("Counter-Strike 2"), true, window.get());
    EXPECT_GT(normal->sizeHint().width(), compact->sizeHint().width());
    // Vertical padding plus one line of text, rounded up: 6 + 11.5 × 1.3 = 20.95 gives 21, and for
    // the compact chip 2 + 10.5 × 1.3 = 15.65 gives 16.
    EXPECT_EQ(normal->sizeHint().height(), int(std::ceil(2 * 3 + 11.5 * 1.3)));
    EXPECT_EQ(compact->sizeHint().height(), int(std::ceil(2 * 1 + 10.5 * 1.3)));

    // In a column narrower than the title the pill keeps to the column.
    auto* narrow = new QWidget(window.get());
    auto* chip = new GameChip(QStringLiteral("Counter-Strike 2: Global Offensive"), false);
    column(narrow, {}, {Item{chip, 0, Qt::AlignLeading}});
    narrow->setGeometry(0, 0, 80, 40);
    narrow->show();
    narrow->layout()->activate();
    EXPECT_LE(chip->width(), 80);
    EXPECT_GE(chip->width(), chip->minimumSizeHint().width());
    narrow->setFixedWidth(400);
    narrow->layout()->activate();
    // Given room again, the chip returns to its natural width and does not stretch to the 400 px,
    // because it is aligned to the leading side.
    EXPECT_EQ(chip->width(), chip->sizeHint().width());
}

// The level is multiplied by 3.2 and held between 0 and 1: 0.1 gives 0.32, 0.3125 just reaches 1,
// 0.9 stays at 1 and −0.2 at 0. A closed microphone gives 0 at whatever level the table tries.
TEST(MicMeterFill, ScalesTheLevelAndIsEmptyWhileClosed) {
    struct Case {
        double level;
        bool open;
        double fill;
    };
    const Case cases[] = {{0.0, true, 0.0},     {0.1, true, 0.32},  {0.3125, true, 1.0}, {0.9, true, 1.0},
                          {-0.2, true, 0.0},    {1.0, false, 0.0},  {0.5, false, 0.0}};
    for (const Case& c : cases) EXPECT_NEAR(micMeterFill(c.level, c.open), c.fill, 1e-9) << c.level << c.open;
}

// The meter in a call: it follows the level notifier and applies the microphone rule when the
// level changes, not when the controller changes otherwise.
class MicMeterTest : public SmallViewsTest {
protected:
    // The session gets its tokens and profile before any test body runs, so join() starts with a
    // signed-in user.
    void SetUp() override {
        SmallViewsTest::SetUp();
        test::runTask(session.setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}, false));
        UserProfile me;
        me.id = QStringLiteral("me");
        session.setProfile(me);
    }
    // The controller is disposed first, and events still queued are run while the session, socket,
    // engine and window exist. The members are destroyed only after this returns.
    void TearDown() override {
        voice.dispose();
        test::drainEvents();
        SmallViewsTest::TearDown();
    }
    void join() {
        // The co_return makes this lambda a coroutine although it awaits nothing. Take care when
        // adding captures: a coroutine reads them from the lambda object, which must then outlive
        // it.
        VoiceController::TokenFetch fetch = [](QString) -> QCoro::Task<CallToken> {
            CallToken token;
            token.url = QStringLiteral("ws://127.0.0.1:7880");
            token.token = QStringLiteral("media-token");
            co_return token;
        };
        test::runTask(voice.connectCall(QStringLiteral("c1"), false, fetch, QStringLiteral("r1"), QStringLiteral("روم")));
        ASSERT_EQ(voice.status(), VoiceStatus::connected);
    }

    // Declared in order of dependence: the session needs the store, the socket needs the session,
    // and the controller needs the session, socket and engine. The controller therefore comes last
    // and is destroyed first.
    test::MemoryPreferenceStore prefs;
    Session session{prefs, api, std::make_unique<test::FakeTokenProtection>(), clock};
    VellSocket socket{session, QUrl(QStringLiteral("http://127.0.0.1:9"))};
    test::FakeMediaEngine engine;
    VoiceController voice{api, session, socket, engine, clock};
};

TEST_F(MicMeterTest, FollowsTheLevelWhileTheMicrophoneIsOpen) {
    join();
    MicMeter meter(voice, window.get());
    voice.micLevel().set(0.1);
    // Read straight after the level is set, with no event loop in between: 0.1 × 3.2 = 0.32. The
    // next level gives 1.6 and is held at 1.
    EXPECT_NEAR(meter.fill(), 0.32, 1e-9);
    voice.micLevel().set(0.5);
    EXPECT_DOUBLE_EQ(meter.fill(), 1.0);
    EXPECT_DOUBLE_EQ(meter.shownFill(), 1.0);

    // Muting closes the microphone (the controller drops the level); a level while muted
    // leaves the meter empty.
    test::runTask(voice.toggleMute());
    EXPECT_DOUBLE_EQ(meter.fill(), 0.0);
    voice.micLevel().set(0.6);
    EXPECT_DOUBLE_EQ(meter.fill(), 0.0);
    test::runTask(voice.toggleMute());
    voice.micLevel().set(0.2);
    EXPECT_NEAR(meter.fill(), 0.64, 1e-9);

    test::runTask(voice.toggleDeafen());
    voice.micLevel().set(0.3);
    EXPECT_DOUBLE_EQ(meter.fill(), 0.0);
    // Hearing is turned back on before push-to-talk is tried, so the empty meter below comes from
    // the released key and not from deafening.
    test::runTask(voice.toggleDeafen());
    test::runTask(voice.setPushToTalkMode(true));
    voice.micLevel().set(0.25);
    EXPECT_DOUBLE_EQ(meter.fill(), 0.0);  // push-to-talk released
    voice.pushToTalk(true);
    // 0.26 rather than 0.25 again, as the meter acts on a change of level: 0.26 × 3.2 = 0.832.
    voice.micLevel().set(0.26);
    EXPECT_NEAR(meter.fill(), 0.832, 1e-9);

    // The fill grows from the start side: the right in right to left.
    meter.setGeometry(0, 0, 200, 4);
    // At a fill of 0.832 about 166 of the 200 px are filled, from x ≈ 34 to the right edge. Pixel
    // 190 is therefore inside the fill, and pixel 10 shows the bare track.
    const QImage shot = paintAlone(&meter);
    EXPECT_GT(shot.pixelColor(190, 2).alpha(), 200);
    EXPECT_TRUE(near(shot.pixelColor(10, 2), palette().border, 4));
}

// Every small view at dark and light, right to left, to be looked at.
TEST_F(SmallViewsTest, RendersDarkAndLight) {
    for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        // The theme is chosen and its events are run before the panel is built, so palette() below
        // already returns the new colours.
        controller->select(theme);
        test::drainEvents();
        // The panel lives on the stack and takes the widgets laid out in it along when the round
        // ends, so the second theme starts with new ones.
        QWidget panel(window.get());
        panel.setAutoFillBackground(true);
        QPalette bg = panel.palette();
        bg.setColor(QPalette::Window, palette().background);
        panel.setPalette(bg);
        const auto avatar = [&](AvatarOptions o) { return new VellAvatar(std::move(o), api); };
        const auto button = [&](RoundIconButtonOptions o) { return new RoundIconButton(std::move(o)); };
        const auto tap = [] {};
        column(&panel, {.gap = space::l, .margins = {space::xl, space::xl, space::xl, space::xl}},
               {row({avatar({.name = QStringLiteral("سارا"), .size = 48, .online = true}),
                     avatar({.name = QStringLiteral("👨‍👩‍👧 خانواده"), .size = 48, .online = false}),
                     avatar({.name = QString(), .size = 34}),
                     avatar({.name = QStringLiteral("Arash"), .size = 48, .ring = true}),
                     avatar({.name = QStringLiteral("کاربر"), .size = 22, .online = true}), Stretch{}},
                    {.gap = space::xxl, .align = Qt::AlignVCenter}),
                row({button({.icon = "mic", .onTap = tap, .tooltip = QStringLiteral("قطع صدا"), .size = 40}),
                     button({.icon = "mic_off", .onTap = tap, .active = true, .size = 40}),
                     button({.icon = "call", .onTap = tap, .filled = true, .size = 40}),
                     button({.icon = "call_end", .onTap = tap, .danger = true, .filled = true, .size = 46}),
                     button({.icon = "settings", .size = 34}), Stretch{}},
                    {.gap = space::m, .align = Qt::AlignVCenter}),
                row({new QualityBars(media::ConnectionQuality::excellent, 18), new QualityBars(media::ConnectionQuality::good, 18),
                     new QualityBars(media::ConnectionQuality::poor, 18), new QualityBars(media::ConnectionQuality::lost, 18),
                     new QualityBars(media::ConnectionQuality::unknown, 18), Stretch{}},
                    {.gap = space::m}),
                row({new GameChip(QStringLiteral("Dota 2"), false), new GameChip(QStringLiteral("Counter-Strike 2"), true),
                     Stretch{}},
                    {.gap = space::s, .align = Qt::AlignVCenter}),
                Stretch{}});
        panel.setGeometry(0, 0, 460, 300);
        panel.show();
        ASSERT_TRUE(test::waitUntil([&] { return true; }));
        test::drainEvents();
        // The name depends on whether the palette is dark, so the two themes have to differ in
        // that for both pictures to be kept.
        const QString name = QStringLiteral("small_views_%1").arg(palette().isDark ? "dark" : "light");
        EXPECT_FALSE(test::saveRender(panel.grab().toImage(), name).isEmpty());
    }
}

}  // namespace
}  // namespace vell
