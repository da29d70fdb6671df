/*
 * Checks a modal that lays a card over a window behind a dark barrier and reports one optional
 * result when it closes. The fixture's open() builds the card, and the modal's callback appends to
 * `results`, so a test can see both what was reported and how often. An empty optional means
 * closed without an answer. Closing takes effect at once for the result and the focus, while the
 * widget itself goes with a deferred delete, which the tests flush by hand before expecting a null
 * pointer.
 */
#include "ui/modal_host.h"

#include "ui/overlay_host.h"

#include "ui/kit_fixture.h"
#include "support/run_task.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace vell {
namespace {

class ModalHostTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        before = new QLineEdit(window.get());
        before->setGeometry(10, 10, 200, 30);
        showWindow();
        // Gives the window a focused widget before a modal opens, so there is a place for the
        // focus to return to.
        before->setFocus();
    }
    // A 300 by 200 card with a field, opened over the window; results land in `results`.
    ModalHost* open() {
        auto* card = new QWidget;
        card->setFixedSize(300, 200);
        field = new QLineEdit(card);
        field->setGeometry(20, 20, 200, 30);
        ModalHost* modal = ModalHost::open(window.get(), card, [this](std::optional<QVariant> result) { results.push_back(result); });
        QCoreApplication::processEvents();
        return modal;
    }
    // Sends both events straight to the given widget, with no hit test by the window. A tap sent
    // to the modal at a point inside the card therefore checks that the modal itself compares the
    // position with its card.
    static void tap(QWidget* on, QPoint at) {
        QTest::mousePress(on, Qt::LeftButton, {}, at);
        QTest::mouseRelease(on, Qt::LeftButton, {}, at);
    }

    QLineEdit* before = nullptr;
    // Belongs to the card opened last and is replaced by each open(). The Escape case reads it
    // through `this` when it acts, because it is still null when the table of cases is built.
    QLineEdit* field = nullptr;
    std::vector<std::optional<QVariant>> results;
};

TEST_F(ModalHostTest, CentredOverAHalfBlackBarrierInTheDialogsLayer) {
    OverlayHost* overlay = OverlayHost::install(window.get());
    ModalHost* modal = open();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(overlay->entries(OverlayLayer::dialogs), std::vector<QWidget*>{modal});
    EXPECT_EQ(modal->geometry(), window->rect());
    // The card is centred: in a 900 by 640 window, (900 - 300) / 2 = 300 and (640 - 200) / 2 =
    // 220. After the resize to 1000 by 700 the same sums give 350 and 250.
    EXPECT_EQ(modal->content()->geometry(), QRect(300, 220, 300, 200));

    // The barrier alone over white: white at 46 %.
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The region is a corner clear of the card, and DrawChildren alone leaves out the window
    // background, so only the barrier darkens the white.
    modal->render(&image, QPoint(), QRegion(QRect(0, 0, 50, 50)), QWidget::DrawChildren);
    EXPECT_NEAR(qRed(image.pixel(5, 5)), 255 * (1 - ModalHost::barrierOpacity), 1.0);

    // It follows the window.
    window->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(modal->geometry(), window->rect());
    EXPECT_EQ(modal->content()->geometry(), QRect(350, 250, 300, 200));
}

TEST_F(ModalHostTest, OutsideTapAndEscapeCloseWithoutAResult) {
    struct Case {
        const char* what;
        std::function<void(ModalHost*)> act;
        bool closes;
    };
    const Case cases[] = {
        {"tap on the barrier", [](ModalHost* m) { tap(m, QPoint(5, 5)); }, true},
        {"tap inside the card", [](ModalHost* m) { tap(m, m->content()->geometry().center()); }, false},
        {"press inside, release outside",
         [](ModalHost* m) {
             // A press that starts in the card, such as a text selection dragged too far, must not
             // close it on release outside.
             QTest::mousePress(m, Qt::LeftButton, {}, m->content()->geometry().center());
             QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(5, 5));
         },
         false},
        {"right button on the barrier",
         [](ModalHost* m) {
             QTest::mousePress(m, Qt::RightButton, {}, QPoint(5, 5));
             QTest::mouseRelease(m, Qt::RightButton, {}, QPoint(5, 5));
         },
         false},
        {"Escape in the card's field", [this](ModalHost*) { QTest::keyClick(field, Qt::Key_Escape); }, true},
        {"Escape on the barrier", [](ModalHost* m) { QTest::keyClick(m, Qt::Key_Escape); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        results.clear();
        QPointer<ModalHost> modal = open();
        c.act(modal);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.closes) {
            EXPECT_EQ(modal, nullptr);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0], std::nullopt);
        } else {
            ASSERT_NE(modal, nullptr);
            EXPECT_TRUE(results.empty());
            // Closes the survivor so that the next case starts with no modal open; anything this
            // reports is dropped by results.clear().
            modal->dismiss();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(ModalHostTest, TheFirstResultWinsAndFocusGoesBack) {
    ModalHost* modal = open();
    EXPECT_EQ(QApplication::focusWidget(), field);  // into the card
    // Only this first call counts. The modal must outlive it, since dismiss(), finish() and
    // isClosed() are still called on the same pointer before any deferred delete is flushed.
    modal->finish(42);
    modal->dismiss();
    modal->finish(7);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], QVariant(42));
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_TRUE(modal->isClosed());

    // A window that dies with the modal open still reports, once.
    open();
    // `before` dies with the window here, so it must not be used after this line.
    window.reset();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], std::nullopt);
}

TEST_F(ModalHostTest, AskAwaitsTheResult) {
    auto* card = new QWidget;
    card->setFixedSize(100, 100);
    // The outer optional tells whether the await has returned, the inner one whether the modal
    // gave a result; a single optional could not tell still waiting from dismissed.
    std::optional<std::optional<QVariant>> answer;
    // Everything comes in as parameters, not captures: the closure is a temporary that is gone
    // when the coroutine resumes, while parameters live in the coroutine's frame. `out` is a
    // reference, so `answer` has to outlive the wait.
    spawn([](QWidget* context, QWidget* content, std::optional<std::optional<QVariant>>& out) -> QCoro::Task<void> {
        out = co_await ModalHost::ask(context, content);
    }(window.get(), card, answer));
    ModalHost* modal = ModalHost::containing(card);
    ASSERT_NE(modal, nullptr);
    EXPECT_FALSE(answer.has_value());
    modal->finish(QStringLiteral("yes"));
    // No events are processed after finish(), so the waiting coroutine must have been resumed
    // within that call.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QVariant(QStringLiteral("yes")));
    EXPECT_EQ(ModalHost::containing(card), nullptr);
}

}  // namespace
}  // namespace vell
