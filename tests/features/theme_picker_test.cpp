#include "features/theme_picker.h"

#include "ui/backdrop.h"
#include "ui/buttons.h"
#include "ui/static_backdrop.h"
#include "ui/text_style.h"

#include "ui/animation.h"
#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/themed_host.h"
#include "features/focus_rings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QPaintEvent>
#include <QScreen>

#include <cmath>
#include <map>

using namespace vell;

namespace {

void click(QWidget* target) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

struct Picker {
    explicit Picker(ThemeId theme = ThemeId::official, QSize window = {1180, 760}, Clock& clock = Clock::system())
        : host(theme) {
        registerAppFonts();
        host.setLayoutDirection(Qt::RightToLeft);
        host.resize(window);
        backdrop = new StaticBackdrop(&host);
        backdrop->setGeometry(QRect(QPoint(0, 0), window));
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 44, 0, 0);
        screen = new ThemePickerScreen(*host.controller, [this] { ++done; }, &host, clock);
        column->addWidget(screen);
    }
    test::ThemedHost host;
    Backdrop* backdrop = nullptr;
    ThemePickerScreen* screen = nullptr;
    int done = 0;
};

struct InstantAnimations {
    InstantAnimations() { Animation::setInstantForTests(true); }
    ~InstantAnimations() { Animation::setInstantForTests(false); }
};

// The official picker at the default size, shown and past its entrances, on a clock that moves only
// when told, so the miniatures stand still unless a test moves them.
struct EnteredPicker {
    EnteredPicker() : picker(ThemeId::official, {1180, 760}, clock) {
        picker.host.show();
        clock.advance(std::chrono::seconds(3));
        test::drainEvents();
    }
    InstantAnimations instant;  // first: the picker's widgets are made with instant animations
    test::ManualClock clock;
    Picker picker;
};

}  // namespace

TEST(ThemePicker, PickingACardAndContinuingStoresTheThemeOnce) {
    Animation::setInstantForTests(true);
    Picker picker;
    picker.host.show();
    auto& cards = picker.screen->cards();
    ASSERT_EQ(cards.size(), 8u);
    EXPECT_EQ(cards.front()->palette().id, ThemeId::official);
    EXPECT_TRUE(cards.front()->isSelected());

    click(cards[3]);  // redWhite
    EXPECT_EQ(picker.host.controller->effectiveId(), ThemeId::redWhite);
    EXPECT_TRUE(cards[3]->isSelected());
    EXPECT_FALSE(cards[0]->isSelected());
    EXPECT_EQ(picker.screen->continueButton()->label(), QStringLiteral("ادامه با تم «قرمز و سفید»"));
    EXPECT_FALSE(picker.host.controller->chosen());

    int notifications = 0;
    QObject::connect(picker.host.controller.get(), &Observable::changed, [&] { ++notifications; });
    click(picker.screen->continueButton());
    click(picker.screen->continueButton());
    EXPECT_EQ(picker.done, 1);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(picker.host.controller->chosen());
    EXPECT_EQ(picker.host.preferences.values.value(QStringLiteral("lumvane.theme")).toString(), QStringLiteral("redWhite"));
    EXPECT_EQ(picker.host.preferences.values.value(QStringLiteral("lumvane.themeChosen")).toBool(), true);
    Animation::setInstantForTests(false);
}

// A card answers Space and Enter as it answers a click, and so does the continue button.
// The screen is built before it is placed under the root's scope: nothing of it is painted or
// measured outside it, and the cards' shadows follow the scope's (light or dark) palette.
TEST(ThemePicker, BuiltBeforeItIsPlacedUsesTheScope) {
    for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        const int before = paletteFallbackCount();
        test::ThemedHost host(theme);
        registerAppFonts();
        host.resize(1180, 760);
        auto* screen = new ThemePickerScreen(*host.controller, [] {}, nullptr);
        (new QVBoxLayout(&host))->addWidget(screen);
        host.show();
        QApplication::processEvents();
        host.grab();
        EXPECT_EQ(paletteFallbackCount(), before);
        const ThemeCard* card = screen->findChild<ThemeCard*>();
        ASSERT_NE(card, nullptr);
        const bool dark = host.palette().isDark;
        EXPECT_NEAR(card->shadows().at(1).color.alphaF(),
                    dark ? st::themeCard.deepShadowAlphaDark : st::themeCard.deepShadowAlphaLight, 1e-3);
    }
}

TEST(ThemePicker, CardsAnswerTheKeyboard) {
    Animation::setInstantForTests(true);
    Picker picker;
    picker.host.show();
    auto& cards = picker.screen->cards();
    QTest::keyClick(cards[5], Qt::Key_Space);
    EXPECT_EQ(picker.host.controller->effectiveId(), cards[5]->palette().id);
    EXPECT_TRUE(cards[5]->isSelected());
    QTest::keyClick(cards[1], Qt::Key_Return);
    EXPECT_EQ(picker.host.controller->effectiveId(), cards[1]->palette().id);
    EXPECT_TRUE(cards[1]->isSelected());
    EXPECT_FALSE(cards[5]->isSelected());
    EXPECT_FALSE(picker.host.controller->chosen());
    QTest::keyClick(picker.screen->continueButton(), Qt::Key_Return);
    EXPECT_EQ(picker.done, 1);
    EXPECT_TRUE(picker.host.controller->chosen());
    Animation::setInstantForTests(false);
}

// Tab goes from card to card and to the continue button; the scroll area around them is no
// stop of its own (it would show no ring).
TEST(ThemePicker, KeyboardStopsAreTheCardsAndTheContinueButton) {
    Animation::setInstantForTests(true);
    test::ManualClock clock;
    Picker picker(ThemeId::official, {1180, 760}, clock);
    picker.host.show();
    clock.advance(std::chrono::seconds(3));  // every card and the button have entered
    QApplication::processEvents();
    const auto stops = test::focusStops(&picker.host);
    EXPECT_EQ(stops.size(), picker.screen->cards().size() + 1);
    for (QWidget* stop : stops) EXPECT_FALSE(stop->inherits("QAbstractScrollArea")) << stop->metaObject()->className();
    EXPECT_NE(std::find(stops.begin(), stops.end(), picker.screen->continueButton()), stops.end());
    // Every stop shows a ring that stands out from the control unfocused, over the backdrop: the
    // selected card's accent border too. A stop the scroll area shows only in part is left out.
    int judged = 0;
    for (QWidget* stop : stops) {
        if (stop->visibleRegion().boundingRect() != stop->rect()) continue;
        ++judged;
        const int ring = test::ringPixels(stop, [&] { clock.advance(std::chrono::seconds(1)); });
        EXPECT_GE(ring, test::outline(stop) / 2) << stop->metaObject()->className();
    }
    EXPECT_GE(judged, 6);
    Animation::setInstantForTests(false);
}

TEST(ThemePicker, TitleSizeFollowsTheScreen) {
    EXPECT_EQ(ThemePickerScreen::titleSizeFor(999), 34);
    EXPECT_EQ(ThemePickerScreen::titleSizeFor(1000), 42);
}

// One clock moves every miniature, and only those that can be seen, while the screen is on
// screen; hidden or minimised nothing ticks, and the loop resumes where it stood.
TEST(ThemePicker, OneTickerMovesTheMiniaturesInViewWhileShown) {
    test::ManualClock clock;
    // 560 high: the first run of five cards is in view, the second below it.
    Picker picker(ThemeId::official, {1180, 560}, clock);
    picker.host.show();
    test::drainEvents();
    // The entrances wait on the same clock; once they have started only the ticker's is left.
    clock.advance(Millis(1000));
    test::drainEvents();
    MiniatureTicker& ticker = picker.screen->miniatureTicker();
    const auto& cards = picker.screen->cards();
    ASSERT_EQ(cards.size(), 8u);
    auto progressOf = [&](std::size_t i) { return cards[i]->miniature()->progress(); };
    const double perFrame = double(MiniatureTicker::frame.count()) / st::themeCard.miniLoop.count();
    const double start = progressOf(0);

    EXPECT_TRUE(ticker.isTicking());
    EXPECT_EQ(clock.pendingTimers(), 1u);  // one timer for all eight cards
    clock.advance(MiniatureTicker::frame * 10);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(progressOf(i), start + 10 * perFrame, 1e-9) << i;
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(progressOf(i), 0.0) << i;

    QScrollBar* bar = picker.screen->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    clock.advance(MiniatureTicker::frame);
    EXPECT_NEAR(progressOf(7), start + 11 * perFrame, 1e-9);

    struct Step {
        const char* what;
        std::function<void()> pause, resume;
    } steps[] = {
        {"hidden", [&] { picker.screen->hide(); }, [&] { picker.screen->show(); }},
        {"minimised", [&] { picker.host.setWindowState(Qt::WindowMinimized); },
         [&] { picker.host.setWindowState(Qt::WindowNoState); }},
    };
    for (const Step& step : steps) {
        const double before = progressOf(7);
        step.pause();
        EXPECT_FALSE(ticker.isTicking()) << step.what;
        EXPECT_EQ(clock.pendingTimers(), 0u) << step.what;
        clock.advance(Millis(3000));
        step.resume();
        test::drainEvents();
        EXPECT_TRUE(ticker.isTicking()) << step.what;
        clock.advance(MiniatureTicker::frame);
        EXPECT_NEAR(progressOf(7), before + perFrame, 1e-9) << step.what;
    }
}

TEST(ThemePicker, TickerSleepsWhileNoMiniatureIsInView) {
    test::ManualClock clock;
    // Only the brand and the title fit above the fold.
    Picker picker(ThemeId::official, {1180, 250}, clock);
    picker.host.show();
    test::drainEvents();
    MiniatureTicker& ticker = picker.screen->miniatureTicker();
    clock.advance(Millis(1000));  // past the entrances' waits
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_EQ(picker.screen->cards().front()->miniature()->progress(), 0.0);

    QScrollBar* bar = picker.screen->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    EXPECT_TRUE(ticker.isTicking());
    clock.advance(MiniatureTicker::frame);
    EXPECT_GT(picker.screen->cards().front()->miniature()->progress(), 0.0);
}

// A miniature renders its frame at its own size in device pixels, and the frame (panels laid
// over the moving ground at once) looks as the whole miniature painted in one go.
TEST(ThemePicker, MiniatureRendersAtItsSizeInDevicePixels) {
    Picker picker(ThemeId::official);
    picker.host.show();
    test::drainEvents();
    struct Case {
        std::size_t card;
        double dpr, progress;
        bool active;
    } cases[] = {{0, 1.0, 0.0, false}, {1, 1.5, 0.3, true}, {4, 2.0, 0.8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        ThemeCard* card = picker.screen->cards()[c.card];
        MiniLumvane* mini = card->miniature();
        mini->setProgress(c.progress);
        mini->setActive(c.active);
        const QSize device = (QSizeF(mini->size()) * c.dpr).toSize();
        QImage rendered(device, QImage::Format_ARGB32_Premultiplied);
        rendered.setDevicePixelRatio(c.dpr);
        mini->render(&rendered, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage& shown = mini->frame();
        EXPECT_EQ(shown.size(), device);
        EXPECT_EQ(mini->frameRatio(), c.dpr);

        // The whole miniature painted in one go, then cut to its rounded shape.
        QImage unclipped(device, QImage::Format_ARGB32_Premultiplied);
        unclipped.setDevicePixelRatio(c.dpr);
        unclipped.fill(Qt::transparent);
        {
            QPainter p(&unclipped);
            p.setRenderHint(QPainter::Antialiasing);
            MiniLumvane::paint(p, QSizeF(mini->size()), card->palette(), c.progress, c.active);
        }
        QImage whole(device, QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(c.dpr);
        whole.fill(Qt::transparent);
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(mini->size())), st::themeCard.miniRadius, st::themeCard.miniRadius);
            p.setClipPath(clip);
            p.drawImage(QPointF(0, 0), unclipped);
        }
        int worst = 0;
        for (int y = 0; y < device.height(); ++y) {
            for (int x = 0; x < device.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = whole.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        // Glows move by whole device pixels; their blur hides it.
        EXPECT_LE(worst, 4);
    }
}

TEST(ThemePickerRender, OnSeveralPalettesToPng) {
    for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite, ThemeId::navyOrange}) {
        Animation::setInstantForTests(true);
        Picker picker(theme);
        picker.host.show();
        // The entrances wait for their delays (the last card's is 930 ms).
        test::waitUntil([] { return false; }, std::chrono::milliseconds(1100));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(picker.screen->cards()[2], &enter);
        test::drainEvents();
        const QImage image = picker.host.grab().toImage();
        Animation::setInstantForTests(false);
        test::saveRender(image, QStringLiteral("theme_picker_") + themeIdName(theme));
        EXPECT_EQ(qAlpha(image.pixel(5, 5)), 255);
    }
}

// The column is the screen's width less 32 on each side, at most 1180; cards 204 wide and 22
// apart: 5 + 3 at the default 1180-wide window (a 1116 column), 3 + 3 + 2 at the smallest, 940.
TEST(ThemePicker, CardsPerRunFollowTheColumn) {
    struct Case {
        int windowWidth;
        std::vector<int> runs;
        double title;
    } cases[] = {{1180, {5, 3}, 42}, {940, {3, 3, 2}, 34}, {1600, {5, 3}, 42}};
    for (const auto& c : cases) {
        Animation::setInstantForTests(true);
        Picker picker(ThemeId::official, {c.windowWidth, 760});
        picker.host.show();
        test::drainEvents();
        std::vector<int> runs;
        int lastTop = -1;
        for (ThemeCard* card : picker.screen->cards()) {
            if (card->y() != lastTop) runs.push_back(0);
            ++runs.back();
            lastTop = card->y();
        }
        EXPECT_EQ(runs, c.runs) << c.windowWidth;
        // The first card sits at the start, the right edge in right to left.
        EXPECT_GT(picker.screen->cards()[0]->x(), picker.screen->cards()[1]->x()) << c.windowWidth;
        EXPECT_EQ(ThemePickerScreen::titleSizeFor(picker.screen->width()), c.title) << c.windowWidth;
        Animation::setInstantForTests(false);
    }
}

namespace {

// The region each watched widget is asked to paint.
struct PaintWatch : QObject {
    explicit PaintWatch(std::initializer_list<QWidget*> widgets) {
        for (QWidget* w : widgets) {
            w->installEventFilter(this);
            painted[w] = QRegion();
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            painted[w] += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(w->window(), QPoint(0, 0)));
        }
        return false;
    }
    void clear() {
        for (auto& [w, region] : painted) region = QRegion();
    }
    std::map<QWidget*, QRegion> painted;  // in window coordinates
};

int worstDifference(const QImage& a, const QImage& b, const QRect& area) {
    int worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

int countDifferent(const QImage& a, const QImage& b, const QRect& area, int by) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > by) ++count;
        }
    }
    return count;
}

QImage renderAt(QWidget* window, double dpr) {
    QImage image((QSizeF(window->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    window->render(&image);
    return image;
}

QImage shownBy(QWidget* window) { return window->screen()->grabWindow(window->winId()).toImage(); }

}  // namespace

// A held card (selected, settled) is drawn from its picture, as its effect draws it, at 1 and
// 1.5, after another card is picked and after the window is resized (the cards move); a new
// frame of its miniature repaints only the miniature's scaled box, not the card and its shadows
// around it.
TEST(ThemePicker, HeldCardLooksAsThroughItsEffectAndAFrameRepaintsOnlyItsMiniature) {
    EnteredPicker entered;
    Picker& picker = entered.picker;
    const auto& cards = picker.screen->cards();
    struct Step {
        ThemeId pick;
        int width;
    } steps[] = {{ThemeId::official, 1180}, {ThemeId::greenWhite, 1180}, {ThemeId::greenWhite, 940}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.width);
        const ThemeId pick = step.pick;
        picker.screen->pick(pick);
        picker.host.resize(step.width, 760);
        picker.backdrop->setGeometry(picker.host.rect());
        test::drainEvents();
        ThemeCard* held = nullptr;
        for (ThemeCard* card : cards) {
            EXPECT_EQ(card->isHeld(), card->palette().id == pick) << int(card->palette().id);
            if (card->isHeld()) held = card;
        }
        ASSERT_NE(held, nullptr);
        const QRect area = held->heldPicture()->geometry().translated(held->heldPicture()->parentWidget()->mapTo(&picker.host, QPoint(0, 0)));
        for (double dpr : {1.0, 1.5}) {
            SCOPED_TRACE(dpr);
            const QImage picture = renderAt(&picker.host, dpr);
            held->setHeldFromPicture(false);
            test::drainEvents();
            EXPECT_FALSE(held->isHeld());
            const QImage effect = renderAt(&picker.host, dpr);
            held->setHeldFromPicture(true);
            test::drainEvents();
            EXPECT_TRUE(held->isHeld());
            const QRect device = QRectF(QRectF(area).topLeft() * dpr, QSizeF(area.size()) * dpr).toAlignedRect() & picture.rect();
            // The miniature and the badge are scaled as layers of their own, not in one picture
            // with the card: their one-pixel edges may differ a little, nothing else.
            EXPECT_LE(worstDifference(picture, effect, device), 24);
            EXPECT_LE(countDifferent(picture, effect, device, 6), device.width() * device.height() / 100);
        }

        // A frame: the backdrop repaints under the miniature's scaled box only.
        PaintWatch watch{picker.backdrop, held};
        MiniLumvane* mini = held->miniature();
        mini->setProgress(std::fmod(mini->progress() + 0.5, 1.0));
        test::drainEvents();
        const QRectF miniBox(QPointF(mini->mapTo(&picker.host, QPoint(0, 0))), QSizeF(mini->size()));
        // Up by the lift, grown about the card's centre.
        const QPointF centre = QRectF(QPointF(held->mapTo(&picker.host, QPoint(0, 0))), QSizeF(held->size())).center();
        QTransform t;
        t.translate(0, -st::themeCard.lift);
        t.translate(centre.x(), centre.y());
        t.scale(st::themeCard.selectedScale, st::themeCard.selectedScale);
        t.translate(-centre.x(), -centre.y());
        const QRect scaled = t.mapRect(miniBox).toAlignedRect().adjusted(-2, -2, 2, 2);
        EXPECT_FALSE(watch.painted[picker.backdrop].isEmpty());
        EXPECT_TRUE((watch.painted[picker.backdrop] - scaled).isEmpty()) << watch.painted[picker.backdrop].boundingRect().width();
    }
}

// A new frame of a miniature repaints its box only, from its kept layers, and the window then
// shows what a whole repaint shows; a tick that moves no glow by a whole pixel repaints nothing.
TEST(ThemePicker, AFrameOfTheMiniatureRepaintsOnlyItsBox) {
    EnteredPicker entered;
    Picker& picker = entered.picker;
    ThemeCard* card = picker.screen->cards()[2];
    ASSERT_FALSE(card->isSelected());
    MiniLumvane* mini = card->miniature();
    PaintWatch watch{picker.backdrop, mini};
    mini->setProgress(std::fmod(mini->progress() + 0.5, 1.0));
    test::drainEvents();
    const QRect box(mini->mapTo(&picker.host, QPoint(0, 0)), mini->size());
    EXPECT_FALSE(watch.painted[mini].isEmpty());
    EXPECT_FALSE(watch.painted[picker.backdrop].isEmpty());
    EXPECT_TRUE((watch.painted[picker.backdrop] - box).isEmpty());
    const QImage framed = shownBy(&picker.host);
    picker.host.update();
    test::drainEvents();
    EXPECT_EQ(worstDifference(framed, shownBy(&picker.host), box.adjusted(-2, -2, 2, 2)), 0);

    watch.clear();
    mini->setProgress(mini->progress() + 1e-4);
    test::drainEvents();
    EXPECT_TRUE(watch.painted[mini].isEmpty());
}

// Both glows step together by whole logical pixels, so a loop of a miniature at rest (a sway of
// 3 pixels each way) is 12 frames at any scale: 3 pixels out, 6 across and 3 back, not a frame
// for each glow's own step nor for each device pixel. On screen each of them is one repaint.
TEST(ThemePicker, BothGlowsMoveInTheSameFrame) {
    EnteredPicker entered;
    Picker& picker = entered.picker;
    ThemeCard* card = picker.screen->cards()[2];
    ASSERT_FALSE(card->isLifted());
    MiniLumvane* mini = card->miniature();
    const int ticks = int(st::themeCard.miniLoop / MiniatureTicker::frame);
    for (double dpr : {1.5, 2.0}) {
        SCOPED_TRACE(dpr);
        int frames = 0;
        mini->setProgress(0.0);
        mini->ensureFrame(dpr);
        QImage last = mini->frame().copy();
        for (int tick = 1; tick <= ticks; ++tick) {
            mini->setProgress(double(tick) / ticks);
            mini->ensureFrame(dpr);
            if (mini->frame() != last) ++frames;
            last = mini->frame().copy();
        }
        EXPECT_EQ(frames, 4 * 3);
    }

    // On screen: the card at rest, and the held card, whose sway of 9 pixels each way is shown
    // from its kept pictures (36 steps), with no repaint for a tick that moved no glow.
    ThemeCard* held = picker.screen->cards()[0];
    ASSERT_TRUE(held->isHeld());
    struct Case {
        MiniLumvane* mini;
        QWidget* shown;
        int frames;
    } cases[] = {{mini, mini, 4 * 3}, {held->miniature(), held->heldPicture(), 4 * 9}};
    for (const Case& c : cases) {
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) ++paints;
                return false;
            }
        } count;
        c.shown->installEventFilter(&count);
        for (int loop = 0; loop < 2; ++loop) {
            c.mini->setProgress(0.0);
            test::drainEvents();
            count.paints = 0;
            for (int tick = 1; tick <= ticks; ++tick) {
                c.mini->setProgress(double(tick) / ticks);
                test::drainEvents();
            }
            EXPECT_EQ(count.paints, c.frames) << c.frames << " loop " << loop;
        }
        c.shown->removeEventFilter(&count);
    }
}

// Where the miniature is drawn over a card, the card's body is not copied under its opaque
// part; the body still shows under its rounded corners: the window equals the frame laid over
// the card drawn without its miniature.
TEST(ThemePicker, TheCardBodyShowsUnderTheMiniaturesCorners) {
    EnteredPicker entered;
    Picker& picker = entered.picker;
    for (double dpr : {1.0, 1.5}) {
        SCOPED_TRACE(dpr);
        MiniLumvane* mini = picker.screen->cards()[2]->miniature();
        EXPECT_FALSE(mini->opaqueRegion(dpr).isEmpty());
        mini->hide();
        const QImage without = renderAt(&picker.host, dpr);
        mini->show();
        const QImage with = renderAt(&picker.host, dpr);
        const QImage& frame = mini->frame();
        ASSERT_EQ(mini->frameRatio(), dpr);
        const QPointF at = QPointF(mini->mapTo(&picker.host, QPoint(0, 0))) * dpr;
        const QPoint corner(int(std::floor(at.x() + 0.5)), int(std::floor(at.y() + 0.5)));
        QImage expected = without.copy();
        expected.setDevicePixelRatio(1.0);
        {
            QPainter p(&expected);
            p.drawImage(corner, frame);
        }
        const QRect box(corner, frame.size());
        EXPECT_LE(worstDifference(with, expected, box.adjusted(-2, -2, 2, 2)), 1);
    }
}

// A held card keeps its miniature's box for each step of the sway: shown again, a step is the
// picture it was when first composed, steps differ from each other, and each looks as the card
// through its effect does.
TEST(ThemePicker, HeldCardKeepsEachStepOfItsMiniature) {
    EnteredPicker entered;
    Picker& picker = entered.picker;
    ThemeCard* held = picker.screen->cards()[0];
    ASSERT_TRUE(held->isHeld());
    MiniLumvane* mini = held->miniature();
    const QRect area = held->heldPicture()->geometry().translated(held->heldPicture()->parentWidget()->mapTo(&picker.host, QPoint(0, 0)));
    const double progresses[] = {0.0, 0.04, 0.25, 0.6, 0.75};
    for (double dpr : {1.0, 1.5}) {
        SCOPED_TRACE(dpr);
        const QRect device = QRectF(QRectF(area).topLeft() * dpr, QSizeF(area.size()) * dpr).toAlignedRect() & renderAt(&picker.host, dpr).rect();
        std::vector<QImage> first;
        for (double progress : progresses) {
            mini->setProgress(progress);
            first.push_back(renderAt(&picker.host, dpr));
        }
        EXPECT_GT(worstDifference(first[2], first[4], device), 0);
        EXPECT_GT(worstDifference(first[0], first[2], device), 0);
        for (std::size_t i = 0; i < std::size(progresses); ++i) {
            SCOPED_TRACE(progresses[i]);
            mini->setProgress(progresses[i]);
            EXPECT_EQ(worstDifference(renderAt(&picker.host, dpr), first[i], device), 0);
        }
        held->setHeldFromPicture(false);
        test::drainEvents();
        for (std::size_t i = 0; i < std::size(progresses); ++i) {
            SCOPED_TRACE(progresses[i]);
            mini->setProgress(progresses[i]);
            const QImage effect = renderAt(&picker.host, dpr);
            EXPECT_LE(worstDifference(effect, first[i], device), 24);
            EXPECT_LE(countDifferent(effect, first[i], device, 6), device.width() * device.height() / 100);
        }
        held->setHeldFromPicture(true);
        test::drainEvents();
        ASSERT_TRUE(held->isHeld());
    }
}

// A card at rest keeps the frames of its sway: back at a step it shows the picture it kept, and
// that picture is what a miniature composing the step anew shows.
TEST(ThemePicker, AMiniatureAtRestKeepsTheFramesOfItsSway) {
    Picker picker(ThemeId::official);
    picker.host.show();
    test::drainEvents();
    ThemeCard* card = picker.screen->cards()[3];
    ASSERT_FALSE(card->miniature()->isActive());
    MiniLumvane* mini = card->miniature();
    // One progress for each whole-pixel step, both signs: sin(2 pi p) x 3 = 0, 1, 2, 3.
    const double progresses[] = {0.0, 0.054, 0.116, 0.25, 0.446, 0.75, 0.946};
    for (double dpr : {1.0, 1.5}) {
        SCOPED_TRACE(dpr);
        std::vector<qint64> first;
        for (double progress : progresses) {
            mini->setProgress(progress);
            mini->ensureFrame(dpr);
            first.push_back(mini->frame().cacheKey());
        }
        for (std::size_t i = 0; i < std::size(progresses); ++i) {
            SCOPED_TRACE(progresses[i]);
            mini->setProgress(progresses[i]);
            mini->ensureFrame(dpr);
            EXPECT_EQ(mini->frame().cacheKey(), first[i]);
            MiniLumvane fresh(card->palette());
            fresh.resize(mini->size());
            fresh.setProgress(progresses[i]);
            fresh.ensureFrame(dpr);
            EXPECT_EQ(fresh.frame(), mini->frame());
        }
        EXPECT_NE(first[0], first[3]);
    }
}
