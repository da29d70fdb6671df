/*
 * Runs a confirm dialog from call to answer: a coroutine awaits showConfirmDialog and stores its
 * bool, while the test finds the dialog among the window's overlay entries and acts on it. The
 * overlay host has to be on the window before a dialog is looked up. The tests read the stored
 * answer right after acting, without turning the event loop in between, so the answer has to
 * arrive during the act itself.
 */
#include "ui/confirm_dialog.h"

#include "ui/overlay_host.h"
#include "ui/text_block.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"
#include "support/run_task.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

namespace vell {
namespace {

class ConfirmDialogTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        OverlayHost::install(window.get());
        showWindow();
    }
    // Awaits `task` on its own, storing its answer.
    static void start(QCoro::Task<bool> task, std::optional<bool>& out) {
        // The lambda captures nothing: its parameters live in the coroutine frame, while captures
        // would die with the temporary closure at the end of this statement. `o` stays a
        // reference, so the caller's optional must outlive the wait.
        spawn([](QCoro::Task<bool> t, std::optional<bool>& o) -> QCoro::Task<void> { o = co_await std::move(t); }(std::move(task), out));
    }
    // The dialog that showConfirmDialog put up, found in the overlay.
    ConfirmDialog* shownDialog() {
        for (QWidget* entry : OverlayHost::of(window.get())->entries(OverlayLayer::dialogs)) {
            // A closed modal can still be listed until its deferred delete runs, so it is passed
            // over.
            if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
                return qobject_cast<ConfirmDialog*>(modal->content());
            }
        }
        return nullptr;
    }
};

TEST_F(ConfirmDialogTest, TrueOnlyForTheActionButton) {
    struct Case {
        const char* what;
        std::function<void(ConfirmDialog*)> act;
        bool expected;
    };
    const Case cases[] = {
        {"the action", [](ConfirmDialog* d) { d->actionButton()->click(); }, true},
        {"انصراف", [](ConfirmDialog* d) { d->cancelButton()->click(); }, false},
        {"a tap on the barrier",
         [](ConfirmDialog* d) {
             // The barrier is the ModalHost around the dialog; the point (3, 3) is in its corner,
             // away from the content.
             QWidget* barrier = ModalHost::containing(d);
             QTest::mousePress(barrier, Qt::LeftButton, {}, QPoint(3, 3));
             QTest::mouseRelease(barrier, Qt::LeftButton, {}, QPoint(3, 3));
         },
         false},
        {"Escape", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty means not answered yet, which a plain bool could not tell from a refusal.
        std::optional<bool> answer;
        start(showConfirmDialog(window.get(), QStringLiteral("ترک کانال"), QStringLiteral("دیگر این کانال را نمی‌بینی."),
                                QStringLiteral("ترک کانال «تیم»؟")),
              answer);
        ConfirmDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(answer.has_value());
        c.act(dialog);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
        // Deferred deletes are flushed by hand, as no event loop runs here to do it; the next case
        // then starts with an empty overlay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(shownDialog(), nullptr);
    }
}

TEST_F(ConfirmDialogTest, FalseWhenTheWindowDiesMeanwhile) {
    std::optional<bool> answer;
    start(showConfirmDialog(window.get(), QStringLiteral("حذف"), {}, QStringLiteral("این پیام حذف شود؟")), answer);
    ASSERT_NE(shownDialog(), nullptr);
    // The coroutine is still suspended when its window goes; it must resume with false, not stay
    // unanswered.
    window.reset();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

TEST_F(ConfirmDialogTest, TextsAndTheDangerButton) {
    auto* extra = new TextBlock(QStringLiteral("محتوای بیشتر"), [](const LumvanePalette& p) { return appTextStyle(12, {.color = p.text}); });
    spawn(showConfirmDialog(window.get(), {.actionLabel = QStringLiteral("بلاک"),
                                           .message = QStringLiteral("تا وقتی بلاک است، پیامی رد و بدل نمی‌شود."),
                                           .title = QStringLiteral("«سارا» بلاک شود؟"),
                                           .extra = extra}));
    ConfirmDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->title(), QStringLiteral("«سارا» بلاک شود؟"));
    EXPECT_EQ(dialog->actionButton()->label(), QStringLiteral("بلاک"));
    EXPECT_TRUE(dialog->body()->isAncestorOf(extra));
    // The action is filled with the palette's danger color (sampled beside its label).
    const LumvanePalette& palette = PaletteScope::of(window.get());
    DialogButton* action = dialog->actionButton();
    const QImage image = test::grabWindow(window.get());
    // Mapped to window coordinates because the picture is of the whole window.
    const QPoint inside = action->mapTo(window.get(), QPoint(8, action->height() / 2));
    EXPECT_EQ(image.pixelColor(inside).rgb(), palette.danger.rgb());
    // Without a message or extra content there is no body at all.
    dialog->dismiss();
    // No deferred deletes were flushed since the dismissal, so the lookup relies on skipping
    // closed modals to find this second dialog.
    spawn(showConfirmDialog(window.get(), QStringLiteral("حذف"), {}, QStringLiteral("این پیام حذف شود؟")));
    ASSERT_NE(shownDialog(), nullptr);
    EXPECT_EQ(shownDialog()->body(), nullptr);
}

}  // namespace
}  // namespace vell
