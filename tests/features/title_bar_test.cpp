/*
 * Drives the application title bar by sending synthetic Qt events straight to its widgets, then
 * checks the window state, the chosen theme or the rendered pixels. Each test builds a Window,
 * which assembles a host, a window manager, a backdrop, the bar and an overlay host, and shows
 * them before the first event is sent. Actions on the bar surface in the manager or in the host's
 * theme controller, so the expectations read those as well as the bar. Tests that open the menu or
 * compare pictures switch animations to instant, a static setting that outlives a Window and is
 * therefore put back at the end.
 */
#include "features/title_bar.h"

#include "features/theme_menu_styles.h"
#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/backdrop.h"
#include "ui/overlay_host.h"
#include "ui/pixel_cache.h"
#include "ui/popup_menu.h"
#include "ui/static_backdrop.h"
#include "ui/text_style.h"

#include "platform/window_manager.h"

#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace vell;

namespace {

// The window: a backdrop, the title bar on top, an overlay host for the menu.
struct Window {
    // The backdrop is created before the bar, so as the older sibling it lies underneath. It is
    // not in the layout and takes its size by hand here. With setPreventClose(true) a close
    // becomes a closeRequested signal instead of hiding the window, which the close tests rely on.
    explicit Window(ThemeId theme = ThemeId::official, QSize size = {1180, 760}) : host(theme), manager(&host) {
        registerAppFonts();
        host.setLayoutDirection(Qt::RightToLeft);
        host.resize(size);
        backdrop = new StaticBackdrop(&host);
        backdrop->setGeometry(QRect(QPoint(0, 0), size));
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        bar = new AppTitleBar(manager, *host.controller, &host);
        column->addWidget(bar);
        column->addStretch(1);
        OverlayHost::install(&host);
        manager.setPreventClose(true);
        host.show();
        test::drainEvents();
    }

    // The global position is derived from the local one, so both describe the same point of the
    // target where it stands now. A move carries no button of its own, only the held ones in
    // buttons. That argument is the state after the event, which is why a release passes NoButton.
    void send(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        const QPointF global = target->mapToGlobal(QPointF(local));
        QMouseEvent event(type, QPointF(local), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    void click(QWidget* target, QPoint local = {10, 10}) {
        send(target, QEvent::MouseButtonPress, local, Qt::LeftButton);
        send(target, QEvent::MouseButtonRelease, local, Qt::NoButton);
    }

    // Declared before manager because members are built in this order and manager takes the
    // address of host; destruction runs the other way, so manager goes first.
    test::ThemedHost host;
    WindowManager manager;
    Backdrop* backdrop = nullptr;
    AppTitleBar* bar = nullptr;
};

}  // namespace

TEST(AppTitleBar, DoubleClickAndTheMaximiseButtonToggleMaximised) {
    Window w;
    ASSERT_FALSE(w.manager.isMaximized());
    const QPoint inside(300, 20);
    // Only the double-click event itself is sent, without the press and release that a real mouse
    // produces before it.
    w.send(w.bar->dragArea(), QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
    EXPECT_TRUE(w.manager.isMaximized());
    w.send(w.bar->dragArea(), QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
    EXPECT_FALSE(w.manager.isMaximized());
    w.click(w.bar->maximizeButton());
    EXPECT_TRUE(w.manager.isMaximized());
    w.click(w.bar->maximizeButton());
    EXPECT_FALSE(w.manager.isMaximized());
}

TEST(AppTitleBar, DraggingTheBarMovesTheWindow) {
    Window w;
    w.host.move(100, 80);
    // A window system may apply a move later, so the test waits: the expected end position is
    // counted from this one.
    ASSERT_TRUE(test::waitUntil([&] { return w.host.pos() == QPoint(100, 80); }, std::chrono::seconds(2)));
    QWidget* area = w.bar->dragArea();
    w.send(area, QEvent::MouseButtonPress, {300, 20}, Qt::LeftButton);
    // The pointer moves with the window under it; the local position stays, the global moves.
    const QPointF global = area->mapToGlobal(QPointF(300, 20)) + QPointF(140, 60);
    // Built by hand because send() would compute a global position matching the unmoved window.
    // Here the global point is shifted by (140, 60) from the press, so the window should go from
    // (100, 80) to (240, 140).
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 20), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    w.send(area, QEvent::MouseButtonRelease, {300, 20}, Qt::NoButton);
    EXPECT_TRUE(test::waitUntil([&] { return w.host.pos() == QPoint(240, 140); }, std::chrono::seconds(2)))
        << w.host.pos().x() << "," << w.host.pos().y();
}

TEST(AppTitleBar, CloseAsksAndDoesNotClose) {
    Window w;
    QSignalSpy requests(&w.manager, &WindowManager::closeRequested);
    w.click(w.bar->closeButton());
    EXPECT_EQ(requests.count(), 1);
    EXPECT_TRUE(w.host.isVisible());
    // The system's close (Alt+F4, the taskbar) goes the same way.
    EXPECT_FALSE(w.host.close());
    EXPECT_EQ(requests.count(), 2);
    EXPECT_TRUE(w.host.isVisible());
    // destroy() is the way past the prevention set up in Window: no further question, the window
    // goes.
    w.manager.destroy();
    EXPECT_FALSE(w.host.isVisible());
}

TEST(AppTitleBar, CaptionButtonHoverColors) {
    Window w;
    const LumvanePalette& palette = w.host.palette();
    auto* close = static_cast<CaptionButton*>(w.bar->closeButton());
    auto* minimize = static_cast<CaptionButton*>(w.bar->minimizeButton());
    // A leave first puts the button at rest, whatever hover it picked up when the window was
    // shown.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(close, &leave);
    EXPECT_EQ(close->targetBoxColor().alpha(), 0);
    EXPECT_EQ(close->targetIconColor(), palette.textMuted);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(close, &enter);
    QApplication::sendEvent(minimize, &enter);
    // Read right after the event without waiting for an animation: the target colours are the end
    // of the transition, not its current step. Only the close button also changes its icon colour;
    // minimise keeps the muted one.
    EXPECT_EQ(close->targetBoxColor(), QColor(0xFFE5484D));
    EXPECT_EQ(close->targetIconColor(), QColor(Qt::white));
    EXPECT_EQ(minimize->targetBoxColor(), palette.panelStrong);
    EXPECT_EQ(minimize->targetIconColor(), palette.textMuted);
}

TEST(AppTitleBar, ThemeMenuListsEveryPaletteAndRecordsTheChoice) {
    Animation::setInstantForTests(true);
    Window w(ThemeId::purple);
    w.click(w.bar->themeButton());
    auto* popup = PopupMenu::current();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->items().size(), 16u);
    int checks = 0;
    for (const PopupMenuItem& item : popup->items()) checks += item.checked ? 1 : 0;
    EXPECT_EQ(checks, 1);
    // Items are indexed by the ThemeId value, so the enum and the menu must keep the same order.
    EXPECT_TRUE(popup->items()[int(ThemeId::purple)].checked);
    test::saveRender(w.host.grab().toImage(), QStringLiteral("title_bar_theme_menu_purple"));

    // Choosing the current theme again stores nothing new but records the first-run choice.
    const QPoint purpleItem = popup->itemRect(int(ThemeId::purple)).center();
    w.click(popup, purpleItem);
    test::drainEvents();
    EXPECT_EQ(w.host.controller->effectiveId(), ThemeId::purple);
    EXPECT_TRUE(w.host.controller->chosen());
    EXPECT_EQ(PopupMenu::current(), nullptr);

    w.click(w.bar->themeButton());
    // The first menu has closed, so the pointer is fetched again rather than reused.
    popup = PopupMenu::current();
    ASSERT_NE(popup, nullptr);
    w.click(popup, popup->itemRect(int(ThemeId::cs2Vivra)).center());
    EXPECT_EQ(w.host.controller->effectiveId(), ThemeId::cs2Vivra);
    EXPECT_EQ(w.host.preferences.values.value(QStringLiteral("lumvane.theme")).toString(), QStringLiteral("cs2Vivra"));
    Animation::setInstantForTests(false);
}

TEST(AppTitleBarRender, OnSeveralPalettesToPng) {
    for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite, ThemeId::dota2Vivra}) {
        Window w(theme);
        Animation::setInstantForTests(true);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(w.bar->closeButton(), &enter);
        test::drainEvents();
        // Only the top 60 rows are grabbed, at the full default width. The sole expectation is
        // that an image exists; the look is left to the saved PNG.
        const QImage image = w.host.grab(QRect(0, 0, 1180, 60)).toImage();
        Animation::setInstantForTests(false);
        test::saveRender(image, QStringLiteral("title_bar_") + themeIdName(theme));
        EXPECT_FALSE(image.isNull());
    }
}

// Over a moving backdrop the bar repaints on every frame, so its name and its buttons at rest are
// drawn from pictures: a repaint paints none of them again, and a change of palette, width or
// device ratio shows a new picture that looks as a bar made afresh.
TEST(AppTitleBar, RepaintsFromPicturesThatFollowPaletteWidthAndRatio) {
    // The image is sized in device pixels: a bar 1000 wide at 1.5 gives 1500 columns. Rendering
    // over plain black, with children but no window background, makes pictures from two different
    // windows comparable.
    auto grab = [](QWidget* bar, double dpr) {
        QImage image((QSizeF(bar->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::black);
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // A button under the pointer shows its hover at once in both bars, not part-way.
    Animation::setInstantForTests(true);
    Window window;
    QImage shown = grab(window.bar, 1);
    // Counted after the first grab, which fills the caches. An unchanged count after the second
    // grab proves that it reused the pictures.
    const int paints = pixelCachePaints();
    EXPECT_EQ(grab(window.bar, 1), shown);
    EXPECT_EQ(pixelCachePaints(), paints);

    struct Case {
        const char* name;
        ThemeId theme;
        QSize size;
        double dpr;
    };
    // The cases build on each other in the same window, each changing one thing from the one
    // before: palette, then width, then ratio. Reordering them changes what is tested.
    const Case cases[] = {
        {"another palette", ThemeId::greenWhite, {1180, 760}, 1},
        {"narrower", ThemeId::greenWhite, {1000, 760}, 1},
        {"at 1.5x", ThemeId::greenWhite, {1000, 760}, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.host.setTheme(c.theme);
        window.host.resize(c.size);
        test::drainEvents();
        const QImage changed = grab(window.bar, c.dpr);
        // Guards against a stale picture, while the comparison with a fresh window below guards
        // against a wrong one. Both are needed, since a bar that ignored the change would fail
        // only by differing from what is expected.
        EXPECT_NE(changed, shown);
        Window fresh(c.theme, c.size);
        EXPECT_EQ(changed, grab(fresh.bar, c.dpr));
        shown = changed;
    }
    Animation::setInstantForTests(false);
}

// The menu opens right below the title bar, never over it, and ends above the window's
// bottom edge; when the sixteen items do not fit it scrolls, so the last one can be chosen.
TEST(AppTitleBar, ThemeMenuFitsTheWindowAndScrolls) {
    for (int height : {640, 760, 1000}) {
        Animation::setInstantForTests(true);
        Window w(ThemeId::official, {1180, height});
        w.click(w.bar->themeButton());
        auto* popup = PopupMenu::current();
        ASSERT_NE(popup, nullptr);
        const QRect menu = popup->menuRect();
        // The bar's height taken as a y coordinate is the first row below it, in host coordinates,
        // so the menu's top must equal it exactly.
        const int barBottom = w.bar->mapTo(&w.host, QPoint(0, w.bar->height())).y();
        EXPECT_EQ(popup->mapTo(&w.host, menu.topLeft()).y(), barBottom) << height;
        const int margin = int(st::themeMenu.margin);
        EXPECT_LE(popup->mapTo(&w.host, menu.bottomLeft()).y(), height - margin) << height;
        const int full = int(16 * st::themeMenu.itemHeight + 2 * st::themeMenu.padding);
        // Checks both directions at once: the menu is shorter than its full height exactly when
        // that height exceeds the room between the bar and the bottom margin. A menu that shrinks
        // needlessly fails as well as one that overflows.
        EXPECT_EQ(menu.height() < full, full > height - barBottom - margin) << height;
        if (height == 640) test::saveRender(w.host.grab().toImage(), QStringLiteral("title_bar_theme_menu_640"));

        const int last = 15;
        // One wheel notch (-120) per round until the last row lies wholly inside the menu.
        // itemRect is read again each time because scrolling moves it. The limit of 20 turns a
        // menu that does not scroll into a failed assertion below instead of an endless loop.
        for (int i = 0; i < 20 && !menu.contains(popup->itemRect(last)); ++i) {
            QWheelEvent wheel(QPointF(menu.center()), popup->mapToGlobal(QPointF(menu.center())), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(popup, &wheel);
        }
        ASSERT_TRUE(menu.contains(popup->itemRect(last))) << height;
        if (height == 640) test::saveRender(w.host.grab().toImage(), QStringLiteral("title_bar_theme_menu_640_scrolled"));
        w.click(popup, popup->itemRect(last).center());
        EXPECT_EQ(w.host.controller->effectiveId(), ThemeId::juggernautVivra) << height;
        Animation::setInstantForTests(false);
    }
}

// The buttons answer the keyboard: Space on close asks to close, Enter on the palette button
// opens the menu, whose keys choose a theme.
TEST(AppTitleBar, ButtonsAndMenuAnswerTheKeyboard) {
    Animation::setInstantForTests(true);
    Window w;
    // Events go directly to the target, so typing works without keyboard focus, and the release
    // reaches the same widget even if the press opened a menu.
    auto type = [](QWidget* target, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    };
    QSignalSpy requests(&w.manager, &WindowManager::closeRequested);
    type(w.bar->closeButton(), Qt::Key_Space);
    EXPECT_EQ(requests.count(), 1);

    QApplication::setActiveWindow(&w.host);
    w.host.activateWindow();
    QCoreApplication::processEvents();
    // Activating the window may already have focused it, without the ring.
    w.bar->themeButton()->clearFocus();
    w.bar->themeButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(static_cast<AbstractButton*>(w.bar->themeButton())->isFocusVisible());
    type(w.bar->themeButton(), Qt::Key_Return);
    PopupMenu* popup = PopupMenu::current();
    ASSERT_NE(popup, nullptr);
    // End moves to the last item and Return picks it, the same theme that the scrolling test
    // reaches by mouse.
    type(popup, Qt::Key_End);
    type(popup, Qt::Key_Return);
    EXPECT_EQ(PopupMenu::current(), nullptr);
    EXPECT_EQ(w.host.controller->effectiveId(), ThemeId::juggernautVivra);
    EXPECT_TRUE(w.host.controller->chosen());
    Animation::setInstantForTests(false);
}
