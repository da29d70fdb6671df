/*
 * Checks dialogs from opening to answer: the ways they close, how the card is laid out, and how it
 * gives way to the size of the window. The tests build a frame with makeFrame() and mostly show it
 * with open(), whose callback appends to `results`, so a test can count the answers as well as
 * compare them. One test awaits the answer in a coroutine instead. Layout is right to left, so the
 * end edge is the left one in the position checks.
 */
#include "ui/dialog_frame.h"

#include "ui/confirm_dialog.h"
#include "ui/glass.h"
#include "ui/overlay_host.h"
#include "ui/text_block.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"
#include "support/run_task.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace vell {
namespace {

class DialogFrameTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // OverlayHost::of() finds nothing for a window without a host, so one is installed before
        // a dialog opens.
        OverlayHost::install(window.get());
        showWindow();
    }
    // A small dialog with a body of `bodyHeight`, "انصراف" and an action ending it with "done".
    DialogFrame* makeFrame(int bodyHeight = 80, const DialogFrameStyle& style = st::smallDialog) {
        auto* frame = new DialogFrame(QStringLiteral("عنوان"), style);
        auto* body = new QWidget;
        body->setMinimumHeight(bodyHeight);
        frame->setBody(body);
        // The order of these two calls matters: the tests take buttons().front() for cancel and
        // buttons().back() for the action.
        frame->addCancelButton();
        frame->addActionButton(QStringLiteral("انجام"), QStringLiteral("done"));
        return frame;
    }
    ModalHost* open(DialogFrame* frame) {
        ModalHost* modal = DialogFrame::open(window.get(), frame, [this](std::optional<QVariant> r) { results.push_back(r); });
        // Runs the pending layout and show events, so a test can read geometry and pixels as soon
        // as open() returns.
        QCoreApplication::processEvents();
        return modal;
    }
    // The events go straight to `on`, whatever child lies at that point, and `at` is in the
    // coordinates of `on`.
    static void tap(QWidget* on, QPoint at) {
        QTest::mousePress(on, Qt::LeftButton, {}, at);
        QTest::mouseRelease(on, Qt::LeftButton, {}, at);
    }
    // Grabs the whole window rather than the widget, so the colour is what ends up on screen with
    // all layers stacked. `at` is in the widget's coordinates, and the mapped point is used as an
    // image pixel unscaled.
    QColor pixelAt(QWidget* widget, QPoint at) {
        const QImage image = test::grabWindow(window.get());
        return image.pixelColor(widget->mapTo(window.get(), at));
    }

    // One entry for each answer, oldest first. std::nullopt means the dialog closed without a
    // value.
    std::vector<std::optional<QVariant>> results;
};

TEST_F(DialogFrameTest, EveryWayOfClosingGivesOneResult) {
    struct Case {
        const char* what;
        std::function<void(ModalHost*, DialogFrame*)> act;
        std::optional<QVariant> expected;
    };
    // Each case gets both widgets because the barrier belongs to the modal while keys and buttons
    // belong to the frame. The last case tries to answer three times: the first answer, "done",
    // must win, and the frame must survive the later calls.
    const Case cases[] = {
        {"the action", [](ModalHost*, DialogFrame* f) { f->buttons().back()->click(); }, QVariant(QStringLiteral("done"))},
        {"cancel", [](ModalHost*, DialogFrame* f) { f->buttons().front()->click(); }, std::nullopt},
        {"a tap on the barrier", [](ModalHost* m, DialogFrame*) { tap(m, QPoint(4, 4)); }, std::nullopt},
        {"Escape", [](ModalHost*, DialogFrame* f) { QTest::keyClick(f, Qt::Key_Escape); }, std::nullopt},
        {"the action twice, then cancel",
         [](ModalHost*, DialogFrame* f) {
             f->buttons().back()->click();
             f->finish(QStringLiteral("again"));
             f->buttons().front()->click();
         },
         QVariant(QStringLiteral("done"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        results.clear();
        DialogFrame* frame = makeFrame();
        QPointer<ModalHost> modal = open(frame);
        ASSERT_NE(modal, nullptr);
        EXPECT_TRUE(frame->isOpen());
        c.act(modal, frame);
        // Deferred deletes do not run by themselves outside an event loop. Flushing them here lets
        // the QPointer show that closing really destroys the modal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(modal, nullptr);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], c.expected);
    }
    // A tap inside the card is no tap on the barrier.
    results.clear();
    DialogFrame* frame = makeFrame();
    ModalHost* modal = open(frame);
    // The modal itself receives this tap, so it has to tell from the position that the point lies
    // within the card.
    tap(modal, frame->geometry().center());
    EXPECT_TRUE(results.empty());
    // The window dying with the dialog open still answers, once.
    window.reset();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::nullopt);
}

TEST_F(DialogFrameTest, AskedDialogCompletesWhenTheWindowDies) {
    // The outer optional tells whether the coroutine has got past its co_await, the inner one is
    // the dialog's answer. A single optional could not tell "still waiting" from "closed without a
    // value".
    std::optional<std::optional<QVariant>> answer;
    // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement, before the dialog answers.
    spawn([](QWidget* context, DialogFrame* frame, std::optional<std::optional<QVariant>>& out) -> QCoro::Task<void> {
        out = co_await DialogFrame::ask(context, frame);
    }(window.get(), makeFrame(), answer));
    EXPECT_FALSE(answer.has_value());
    window.reset();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(DialogFrameTest, CardTitleBodyAndButtonsRightToLeft) {
    DialogFrame* frame = makeFrame(120);
    open(frame);
    const QRect card = frame->geometry();
    EXPECT_EQ(card.center(), window->rect().center());
    // The style's width is that of the content alone; the padding on both sides comes on top of
    // it.
    EXPECT_EQ(card.width(), int(st::smallDialog.width + st::smallDialog.padding.left() + st::smallDialog.padding.right()));
    DialogButton* cancel = frame->buttons().front();
    DialogButton* action = frame->buttons().back();
    EXPECT_EQ(cancel->label(), QStringLiteral("انصراف"));
    // Right to left the row sits at the left (end) edge, "انصراف" first in reading order (right).
    EXPECT_LT(action->geometry().left(), cancel->geometry().left());
    EXPECT_EQ(action->geometry().left(), int(st::smallDialog.padding.left()));
    EXPECT_EQ(cancel->geometry().bottom(), action->geometry().bottom());
    // Title above body above buttons; the body whole, unscrolled.
    EXPECT_LT(frame->scrollArea()->geometry().top(), cancel->geometry().top());
    EXPECT_EQ(frame->scrollArea()->verticalScrollBar()->maximum(), 0);
    // The opaque card, on solidSurface.
    EXPECT_EQ(pixelAt(frame, QPoint(card.width() / 2, card.height() / 2)).rgb(), solidSurface(PaletteScope::of(window.get())).rgb());
}

TEST_F(DialogFrameTest, TheBodyScrollsWhenTheWindowIsShort) {
    window->resize(900, 400);
    QCoreApplication::processEvents();
    DialogFrame* frame = makeFrame(900);
    open(frame);
    const QMargins inset = st::smallDialog.modal.inset;
    // A body of 900 cannot fit in a window of 400, so the frame takes all the height that the
    // modal's insets leave.
    EXPECT_EQ(frame->height(), 400 - inset.top() - inset.bottom());
    // Title and buttons stay; only the body gives way.
    EXPECT_GT(frame->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(frame->buttons().back()->geometry().bottom(), frame->height());
    // Growing the window gives the body its room back.
    window->resize(900, 1200);
    QCoreApplication::processEvents();
    // With 1200 to fill, the frame can hold the whole body of 900 plus title and buttons, so it
    // must end up taller than the body alone.
    EXPECT_GT(frame->height(), 900);
}

TEST_F(DialogFrameTest, BarrierPerDialogAndLargeDialogsOnGlass) {
    // The default barrier: black at 54 %.
    DialogFrame* small = makeFrame();
    ModalHost* modal = open(small);
    EXPECT_EQ(modal->options().barrier, QColor::fromRgbF(0, 0, 0, 0.54));
    // This dismissal is the first entry in `results`, which is why the large dialog's answer is
    // looked up at index 1 below.
    small->dismiss();

    // A dialog of its own barrier, and the large one: glass, fixed maximum size, close button.
    DialogFrameStyle style = derive(st::largeDialog, [](DialogFrameStyle& s) { s.modal.barrier = QColor::fromRgbF(0, 0, 0, 0.87); });
    window->resize(1400, 1000);
    QCoreApplication::processEvents();
    DialogFrame* large = makeFrame(2000, style);
    modal = open(large);
    auto* panel = qobject_cast<GlassPanel*>(modal->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->child(), large);
    // The window of 1400 x 1000 is larger than the panel, so this size is the style's maximum and
    // not a limit set by the window. The body of 2000 then has to scroll.
    EXPECT_EQ(panel->size(), QSize(860, 700));
    EXPECT_GT(large->scrollArea()->verticalScrollBar()->maximum(), 0);
    // The barrier alone over the window's white: white at 13 %.
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Renders only a corner of 20 x 20, well away from the centred panel, onto a white image that
    // stands in for the window.
    modal->render(&image, QPoint(), QRegion(QRect(0, 0, 20, 20)), QWidget::DrawChildren);
    // Black at 87 % leaves 255 * 0.13 = 33.15 of the white, so a red of 32 to 34 passes.
    EXPECT_NEAR(qRed(image.pixel(5, 5)), 255 * 0.13, 1.5);
    ASSERT_NE(large->closeButton(), nullptr);
    // Right to left the close button is at the title's left end.
    EXPECT_LT(large->closeButton()->geometry().center().x(), large->width() / 2);
    large->closeButton()->click();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], std::nullopt);
}

TEST_F(DialogFrameTest, ATitleAccessorySitsBeforeTheCloseButtonOnlyWhileShown) {
    DialogFrame* frame = makeFrame(80, st::largeDialog);
    auto* ring = new QWidget;
    ring->setFixedSize(18, 18);
    frame->setTitleAccessory(ring);
    open(frame);
    // Right to left: the close button at the title's left end, the accessory just right of it.
    const QRect close = frame->closeButton()->geometry();
    EXPECT_TRUE(ring->isVisible());
    EXPECT_GT(ring->geometry().left(), close.right());
    EXPECT_LT(ring->geometry().right(), frame->width() / 2);
    EXPECT_EQ(ring->geometry().center().y(), close.center().y());
    auto* title = frame->findChild<TextBlock*>();
    ASSERT_NE(title, nullptr);
    // Reading from the left the order is close button, accessory, title.
    EXPECT_GT(title->geometry().left(), ring->geometry().right()) << "the title leaves it room";
    const int titleWidth = title->width();
    ring->hide();
    // No events are processed between hide() and this check, so the title has to be laid out again
    // at once when the accessory's visibility changes.
    EXPECT_GT(title->width(), titleWidth) << "hidden, it takes no room";
    ring->show();
    EXPECT_EQ(title->width(), titleWidth);
}

}  // namespace
}  // namespace vell
