#include "ui/kit.h"

#include "ui/kit_fixture.h"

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

}  // namespace
}  // namespace vell
