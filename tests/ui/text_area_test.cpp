/*
 * Exercises AppTextArea inside a real window: growth with its text, the length limit and counter,
 * Enter handling, change signals, the edit menu and a rendered picture. The fixture places each
 * area by hand, so a test that changes the text calls relayOut before it checks the height. Input
 * goes in as key, mouse and context menu events sent to the inner editor or its viewport, and
 * results are read back from the area, its text cursor, its scroll bar or the clipboard.
 */
#include "ui/text_area.h"

#include "ui/overlay_host.h"
#include "ui/popup_menu.h"

#include "ui/kit_fixture.h"
#include "support/manual_clock.h"
#include "support/renders.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QScrollBar>
#include <QPainter>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

namespace vell {
namespace {

class TextAreaTest : public test::KitTest {
protected:
    // The window is the Qt parent and deletes the area. Call showWindow first: a child added to a
    // visible parent stays hidden until its own show. The height is computed once, for the empty
    // text, and does not follow later changes by itself.
    AppTextArea* area(TextAreaOptions options) {
        auto* a = new AppTextArea(std::move(options), window.get());
        a->setGeometry(20, 20, 320, a->heightForWidth(320));
        a->show();
        a->input()->setFocus();
        return a;
    }
    // Typed as key presses carrying their text (QTest types ASCII only).
    void type(AppTextArea* a, const QString& text) {
        // Walks UTF-16 code units, so a character outside the basic plane, such as an emoji, would
        // arrive as two half presses. Tests put those in through the clipboard or setText.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(a->input(), &press);
        }
    }
    void relayOut(AppTextArea* a) { a->resize(a->width(), a->heightForWidth(a->width())); }
};

// The composer draws its own caret; Qt's, 0 px wide, must not repaint what lies under the
// transparent editor on each of its blinks. Its other timer still runs: a click after a double
// click's interval places the caret instead of selecting the line as a triple click.
TEST_F(TextAreaTest, QtsUndrawnBlinkRepaintsNothingAndATripleClickStillEnds) {
    test::ManualClock clock;
    class Panel final : public QWidget {
    public:
        using QWidget::QWidget;
        // The panel is the area's parent, so whatever is repainted beneath the transparent editor
        // passes through this count.
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent* event) override {
            ++paints;
            QPainter(this).fillRect(event->rect(), Qt::black);
        }
    };
    auto* panel = new Panel(window.get());
    panel->setGeometry(0, 0, 400, 200);
    // This clock is never advanced here, while qWait lets real time pass, so the waits below run
    // Qt's own timers.
    auto* a = new AppTextArea({.clock = &clock}, panel);
    a->setGeometry(20, 20, 320, a->heightForWidth(320));
    showWindow();
    a->input()->setFocus();
    a->setText(QStringLiteral("one two three"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(a->input()->hasFocus());

    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // Zero would mean that the platform does not blink, and the wait below would then prove
    // nothing.
    ASSERT_GT(flash, 0);
    // Drops the paints caused by showing, focusing and setting the text.
    panel->paints = 0;
    // The flash time is a full on and off cycle: at 1000 ms the caret toggles at 500 and 1000, and
    // the wait of 1200 covers both.
    QTest::qWait(flash + 200);
    EXPECT_EQ(panel->paints, 0);

    QTextCursor inTwo(a->input()->document());
    // Position 5 lies between "t" and "w", inside the word that spans 4 to 7.
    inTwo.setPosition(5);
    QWidget* viewport = a->input()->viewport();
    const QPoint at = a->input()->cursorRect(inTwo).center();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    ASSERT_EQ(a->input()->textCursor().selectedText(), QStringLiteral("two"));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    EXPECT_FALSE(a->input()->textCursor().hasSelection()) << a->input()->textCursor().selectedText().toStdString();
}

TEST_F(TextAreaTest, GrowsLineByLineToItsMaximumThenScrolls) {
    showWindow();
    AppTextArea* a = area({.minLines = 1, .maxLines = 5});
    const int oneLine = a->height();
    EXPECT_EQ(a->visibleLines(), 1);

    a->setText(QStringLiteral("یک\nدو\nسه"));
    relayOut(a);
    EXPECT_EQ(a->visibleLines(), 3);
    EXPECT_GT(a->height(), oneLine);
    EXPECT_EQ(a->input()->verticalScrollBar()->maximum(), 0);

    // Eight lines against a maximum of five: the height stops at five and the rest is reached by
    // scrolling, hence the non-zero scroll range.
    a->setText(QStringLiteral("۱\n۲\n۳\n۴\n۵\n۶\n۷\n۸"));
    relayOut(a);
    EXPECT_EQ(a->visibleLines(), 5);
    const int five = a->height();
    EXPECT_GT(a->input()->verticalScrollBar()->maximum(), 0);
    // One long paragraph wraps and counts by its wrapped lines.
    a->setText(QString(400, QLatin1Char('x')));
    relayOut(a);
    EXPECT_EQ(a->height(), five);

    a->setText(QString());
    relayOut(a);
    EXPECT_EQ(a->height(), oneLine);
    // The minimum holds without any text: an empty area still shows three lines.
    EXPECT_EQ(area({.minLines = 3, .maxLines = 3})->visibleLines(), 3);
}

TEST_F(TextAreaTest, LengthLimitRefusesAndCutsInsertionsAndShowsTheCounter) {
    showWindow();
    AppTextArea* a = area({.maxLength = 5, .showCounter = true});
    type(a, QStringLiteral("abcdefg"));
    EXPECT_EQ(a->text(), QStringLiteral("abcde"));
    EXPECT_EQ(a->counterText(), QStringLiteral("۵/۵"));

    // A paste keeps what fits of its start, where it was put.
    a->setText(QStringLiteral("ab"));
    // The caret goes to the start to show that the cut applies to the pasted text, not to the end
    // of the document. With 2 of 5 units used, 3 are free: "XYZ" goes in, "W" is dropped, and the
    // caret ends at 3.
    a->input()->moveCursor(QTextCursor::Start);
    QGuiApplication::clipboard()->setText(QStringLiteral("XYZW"));
    a->input()->paste();
    EXPECT_EQ(a->text(), QStringLiteral("XYZab"));
    EXPECT_EQ(a->input()->textCursor().position(), 3);
    EXPECT_EQ(a->counterText(), QStringLiteral("۵/۵"));

    // An emoji (two code units) that does not fit whole is left out whole.
    a->setText(QStringLiteral("abcd"));
    a->input()->moveCursor(QTextCursor::End);
    // One unit is free and the emoji needs two; taking half would leave a lone surrogate in the
    // text.
    QGuiApplication::clipboard()->setText(QStringLiteral("🎮"));
    a->input()->paste();
    EXPECT_EQ(a->text(), QStringLiteral("abcd"));

    // Text set from code is held to the limit too; no counter without one asked for.
    a->setText(QStringLiteral("1234567"));
    EXPECT_EQ(a->text(), QStringLiteral("12345"));
    EXPECT_TRUE(area({.maxLength = 5})->counterText().isEmpty());
}

TEST_F(TextAreaTest, EnterSubmitsWhenAskedAndShiftEnterBreaksTheLine) {
    showWindow();
    int submitted = 0;
    AppTextArea* chat = area({.onSubmit = [&] { ++submitted; }});
    type(chat, QStringLiteral("سلام"));
    QTest::keyClick(chat->input(), Qt::Key_Return);
    // The keypad's Enter is a different key code and carries a modifier of its own, which must not
    // count as Shift or Control.
    QTest::keyClick(chat->input(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submitted, 2);
    // Submitting leaves the text in place and adds no line break; clearing it is up to the submit
    // handler.
    EXPECT_EQ(chat->text(), QStringLiteral("سلام"));
    QTest::keyClick(chat->input(), Qt::Key_Return, Qt::ShiftModifier);
    type(chat, QStringLiteral("خوبی"));
    EXPECT_EQ(submitted, 2);
    EXPECT_EQ(chat->text(), QStringLiteral("سلام\nخوبی"));
    // Control with Return does not submit either, so the count stays at 2.
    QTest::keyClick(chat->input(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submitted, 2);

    // Without a submit action Enter is a line break.
    AppTextArea* note = area({});
    type(note, QStringLiteral("a"));
    QTest::keyClick(note->input(), Qt::Key_Return);
    type(note, QStringLiteral("b"));
    EXPECT_EQ(note->text(), QStringLiteral("a\nb"));
}

TEST_F(TextAreaTest, OnlyTheUsersChangesAreEdits) {
    showWindow();
    AppTextArea* a = area({});
    QSignalSpy changed(a, &AppTextArea::textChanged);
    QSignalSpy edited(a, &AppTextArea::textEdited);
    a->setText(QStringLiteral("پیش‌نویس"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(edited.count(), 0);
    type(a, QStringLiteral("!"));
    EXPECT_EQ(edited.count(), 1);
    // The signal carries the whole text, not just the typed character.
    EXPECT_EQ(edited.last().first().toString(), QStringLiteral("پیش‌نویس!"));
}

// Right-click opens the kit's Persian menu, which acts on the field's selection.
TEST_F(TextAreaTest, ContextMenuIsTheKitsEditMenu) {
    OverlayHost::install(window.get());
    showWindow();
    AppTextArea* a = area({});
    a->setText(QStringLiteral("متن کامل"));
    a->input()->selectAll();
    // Sent directly to the viewport, with the same point in local and global coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), a->input()->viewport()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(a->input()->viewport(), &event);
    PopupMenu* menu = PopupMenu::current();
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    QList<bool> enabled;
    for (const PopupMenuItem& item : menu->items()) {
        labels << item.label;
        enabled << item.enabled;
    }
    // The order matters: the checks and the click below pick items by index, 0 for cut and 3 for
    // select all.
    EXPECT_EQ(labels, QStringList({"برش", "کپی", "چسباندن", "انتخاب همه"}));
    EXPECT_EQ(enabled[0], true);
    EXPECT_EQ(enabled[3], false);  // all selected already
    // Cut shows both effects at once: the selection reaches the clipboard and leaves the field.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(0).center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("متن کامل"));
    EXPECT_TRUE(a->text().isEmpty());
}

TEST_F(TextAreaTest, Renders) {
    QPalette background = window->palette();
    background.setColor(QPalette::Window, controller->palette().background);
    window->setPalette(background);
    window->setAutoFillBackground(true);
    showWindow();
    AppTextArea* empty = area({.label = QStringLiteral("توضیح کانال (اختیاری)"),
                               .hint = QStringLiteral("پیام بنویس…"),
                               .maxLength = 300,
                               .showCounter = true});
    AppTextArea* full = area({.hint = QStringLiteral("پیام بنویس…"), .maxLines = 3});
    full->setText(QStringLiteral("سلام! امشب ساعت ۹ رنکد بازی می‌کنیم؟\nهر کی هست بیاد روم «رنکد 🔥»\nGG"));
    // Both areas start at the same place, so this one moves down to keep the first visible.
    full->move(20, 140);
    // Measured again because the height from area() was for empty text; the two line breaks give
    // at least three lines, the maximum here.
    full->resize(320, full->heightForWidth(320));
    test::drainEvents();
    // The picture is not compared with a reference; the check is only that saving gave a non-empty
    // result.
    EXPECT_FALSE(test::saveRender(test::grabWindow(window.get()).copy(0, 0, 380, 260), QStringLiteral("text_area")).isEmpty());
    EXPECT_EQ(empty->counterText(), QStringLiteral("۰/۳۰۰"));
}

}  // namespace
}  // namespace vell
