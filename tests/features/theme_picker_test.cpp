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
        QImage shown(device, QImage::Format_ARGB32_Premultiplied);
        shown.setDevicePixelRatio(c.dpr);
        shown.fill(Qt::transparent);
        mini->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(mini->frame().size(), device);
        EXPECT_EQ(mini->frame().devicePixelRatio(), c.dpr);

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
