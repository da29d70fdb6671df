#include "ui/kit.h"

#include "ui/kit_fixture.h"
#include "ui/pixel_cache.h"

#include "support/manual_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

namespace vell {
namespace {

using std::chrono::milliseconds;

class ToastTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Toast::setClock(&clock);
        showWindow();
    }
    void TearDown() override {
        if (Toast::current()) Toast::current()->dispose();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Toast::setClock(nullptr);
        KitTest::TearDown();
    }
    test::ManualClock clock;
};

TEST_F(ToastTest, NewToastReplacesTheCurrentOneAtOnceAndRunsItsFullTime) {
    Toast::show(window.get(), QStringLiteral("کپی شد"), {.kind = ToastKind::success});
    QPointer<ToastView> first = Toast::current();
    ASSERT_TRUE(first);
    clock.advance(milliseconds(900));
    Toast::show(window.get(), QStringLiteral("ذخیره شد"));
    QPointer<ToastView> second = Toast::current();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(!first || !first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    // The second one stays its own 3200 ms, counted from its own start.
    clock.advance(milliseconds(3199));
    EXPECT_EQ(Toast::current(), second.data());
    EXPECT_TRUE(second->isVisible());
    clock.advance(milliseconds(1));
    EXPECT_EQ(Toast::current(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}

TEST_F(ToastTest, AnOlderToastsEndLeavesTheNewerOne) {
    // Real exits this time, so the older one is mid-exit when the newer one comes.
    Animation::setInstantForTests(false);
    Toast::show(window.get(), QStringLiteral("اول"));
    QPointer<ToastView> first = Toast::current();
    QTest::qWait(350);  // fully in
    clock.advance(milliseconds(3200));
    ASSERT_TRUE(first);
    ASSERT_EQ(Toast::current(), first.data());
    Toast::show(window.get(), QStringLiteral("دوم"));
    ToastView* second = Toast::current();
    // Longer than the older one's 420 ms exit.
    QTest::qWait(600);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Toast::current(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first);

    clock.advance(milliseconds(3200));
    EXPECT_TRUE(test::waitUntil([] { return Toast::current() == nullptr; }, milliseconds(2000)));
}

// Time running out while the window is minimised: nobody sees an exit, so the toast goes at once
// (a hidden window is covered in the layout tests).
TEST_F(ToastTest, ATimedOutToastInAMinimisedWindowGoesAtOnce) {
    Animation::setInstantForTests(false);
    Toast::show(window.get(), QStringLiteral("ذخیره شد"));
    QPointer<ToastView> toast = Toast::current();
    ASSERT_TRUE(toast);
    window->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    clock.advance(milliseconds(3200));
    EXPECT_EQ(Toast::current(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(toast);
}

TEST_F(ToastTest, KindPicksColorAndDefaultIconAndClicksPassThrough) {
    const LumvanePalette& palette = PaletteScope::of(window.get());
    struct Case {
        ToastOptions options;
        QString icon;
        QColor color;
    };
    for (const Case& c : {Case{{}, "info", palette.accent},
                          Case{{.kind = ToastKind::error}, "error", palette.danger},
                          Case{{.kind = ToastKind::success}, "check_circle", palette.success},
                          Case{{.icon = "content_copy", .kind = ToastKind::error}, "content_copy", palette.danger}}) {
        Toast::show(window.get(), QStringLiteral("پیام"), c.options);
        EXPECT_EQ(Toast::current()->iconName(), c.icon);
        EXPECT_EQ(Toast::current()->kindColor(palette), c.color);
    }

    // The card sits centred, 28 above the bottom edge; a long message wraps within 520.
    const QString longText = QStringLiteral("این یک پیام بسیار طولانی است که در یک خط جا نمی‌شود ").repeated(4);
    Toast::show(window.get(), longText);
    const QRectF card = Toast::current()->cardRect();
    EXPECT_LE(card.width(), 520);
    EXPECT_GT(card.height(), 2 * 13 + 2 * 14 * 1.55 - 1);
    EXPECT_NEAR(card.center().x(), window->width() / 2.0, 1);
    EXPECT_NEAR(card.bottom(), window->height() - 28, 1);

    int clicks = 0;
    auto* below = new QPushButton(window.get());
    below->setGeometry(card.toRect());
    below->show();
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
    Toast::current()->raise();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->childAt(card.center().toPoint()), below);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, card.center().toPoint());
    EXPECT_EQ(clicks, 1);
}

class SlidingTabsTest : public test::KitTest {};

TEST_F(SlidingTabsTest, CellsSplitTheTrackFromTheRightAndTapsReportTheirIndex) {
    QList<int> taps;
    auto* tabs = new SlidingTabs({QStringLiteral("موبایل"), QStringLiteral("ایمیل")},
                                 {QStringLiteral("smartphone"), QStringLiteral("mail")}, 0,
                                 [&](int i) { taps << i; }, window.get());
    tabs->setGeometry(10, 10, 300, 48);
    showWindow();
    EXPECT_DOUBLE_EQ(tabs->cellRect(0).width(), 146);
    EXPECT_DOUBLE_EQ(tabs->cellRect(0).left(), 150);  // the start edge is the right one
    EXPECT_DOUBLE_EQ(tabs->cellRect(1).left(), 4);
    EXPECT_EQ(tabs->indicatorRect(), tabs->cellRect(0));

    // Through the window, as a user clicks: anywhere in a cell, not only on its text.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(window.get(), QPoint(20, 40)));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(window.get(), QPoint(290, 8)));
    EXPECT_EQ(taps, QList<int>({1, 0}));
    // The control keeps no choice of its own.
    EXPECT_EQ(tabs->index(), 0);
    tabs->setIndex(1);
    EXPECT_EQ(tabs->indicatorRect(), tabs->cellRect(1));
}

// The control repaints with every renewal of the glass under it: at rest from a kept picture,
// which must follow all that changes its look, and live while it slides.
TEST_F(SlidingTabsTest, AtRestARepaintCopiesAPictureThatFollowsItsLook) {
    showTheme(ThemeId::official);
    showWindow();
    const QStringList labels{QStringLiteral("موبایل"), QStringLiteral("ایمیل")};
    const QStringList icons{QStringLiteral("smartphone"), QStringLiteral("mail")};
    const auto make = [&](int index) {
        auto* tabs = new SlidingTabs(labels, icons, index, [](int) {}, window.get());
        tabs->setGeometry(40, 40, 320, 48);
        tabs->show();
        QCoreApplication::processEvents();
        return tabs;
    };
    // The control with its indicator's shadow below it.
    const auto shot = [&](QWidget* tabs) {
        return window->grab(tabs->geometry().marginsAdded(QMargins(16, 12, 16, 24))).toImage();
    };
    SlidingTabs* tabs = make(0);
    const QImage first = shot(tabs);
    // The cells paint nothing of their own (the control paints them): a repaint sends them no
    // paint event.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } cellPaints;
    for (int i = 0; i < tabs->count(); ++i) tabs->cell(i)->installEventFilter(&cellPaints);
    const int paints = pixelCachePaints();
    tabs->repaint();
    EXPECT_EQ(shot(tabs), first);
    EXPECT_EQ(pixelCachePaints(), paints) << "a repaint at rest painted its picture again";
    EXPECT_EQ(cellPaints.paints, 0);
    for (int i = 0; i < tabs->count(); ++i) tabs->cell(i)->removeEventFilter(&cellPaints);

    struct Change {
        const char* name;
        std::function<void(SlidingTabs*)> apply;
    };
    const std::vector<Change> changes{
        {"index", [](SlidingTabs* t) { t->setIndex(1); }},
        {"focus", [](SlidingTabs* t) { t->cell(0)->setFocus(Qt::TabFocusReason); }},
        {"width", [](SlidingTabs* t) { t->resize(280, 48); }},
        {"direction", [](SlidingTabs* t) { t->setLayoutDirection(Qt::LeftToRight); }},
        {"theme", [&](SlidingTabs*) { showTheme(ThemeId::greenWhite); }},
    };
    QImage before = first;
    for (std::size_t n = 0; n < changes.size(); ++n) {
        SCOPED_TRACE(changes[n].name);
        changes[n].apply(tabs);
        QCoreApplication::processEvents();
        ASSERT_EQ(tabs->cell(0)->isFocusVisible(), n >= 1) << "the focus ring's cell";
        const QImage changed = shot(tabs);
        EXPECT_NE(changed, before);
        // A new control given every change so far, at the same place, looks the same.
        tabs->hide();
        SlidingTabs* fresh = make(0);
        for (std::size_t k = 0; k <= n; ++k) {
            if (changes[k].name != std::string("theme")) changes[k].apply(fresh);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(shot(fresh), changed);
        delete fresh;
        tabs->show();
        if (n >= 1) tabs->cell(0)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        before = changed;
    }

    // While the indicator slides it paints where it is, not the picture of where it goes.
    tabs->cell(0)->clearFocus();
    QCoreApplication::processEvents();
    Animation::setInstantForTests(false);
    const int beforeSlide = pixelCachePaints();
    tabs->setIndex(0);
    const QImage sliding = shot(tabs);
    EXPECT_EQ(pixelCachePaints(), beforeSlide);
    Animation::setInstantForTests(true);
    tabs->setIndex(1);
    tabs->setIndex(0);
    QCoreApplication::processEvents();
    EXPECT_NE(sliding, shot(tabs));
}

}  // namespace
}  // namespace vell
