/*
 * Drives the popup menu with synthetic mouse and key events and checks where it opens, which row
 * is highlighted, what it hands back and who has the focus afterwards. A menu is opened at a point
 * with a list of entries and a callback, which receives the value of the chosen entry, or an empty
 * optional when the menu closes without a choice. While a menu is open, PopupMenu::current()
 * returns it, so tests that didn't open it themselves can still find it. Input is sent straight to
 * the menu widget, and rows are hit through itemRect(), in the menu's own coordinates. Some steps
 * build on state left by earlier ones, such as the clipboard, the selection or the highlighted
 * row, so their order matters.
 */
#include "ui/popup_menu.h"

#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/modal_host.h"
#include "ui/overlay_host.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QTest>

namespace vell {
namespace {

class PopupMenuTest : public test::KitTest {
protected:
    // Each value equals its row index, so a test can compare the chosen value directly with the
    // row it clicked or keyed. Zero or a negative n gives an empty list.
    std::vector<PopupMenuItem> numbered(int n) {
        std::vector<PopupMenuItem> items;
        for (int i = 0; i < n; ++i) items.push_back({.label = QStringLiteral("گزینه %1").arg(i), .value = i});
        return items;
    }
};

TEST_F(PopupMenuTest, FitsTheWindowAndScrollsWhenItDoesNot) {
    OverlayHost::install(window.get());
    showWindow();
    // The four cases follow from 652 pixels of menu. At y 44 a 900 window leaves 856 below,
    // enough. Windows of 680 and 640 leave 636 and 596, too little, so the menu scrolls and still
    // stays below the point. At y 700 in a 760 window only 60 remain below, but the 700 above are
    // enough, so it opens upwards without scrolling.
    struct Case {
        int windowHeight;
        QPoint at;
        bool scrolls;
        bool below;  // opens below the point
    };
    // 16 entries of 40 are 652 tall with the padding.
    for (const Case& c : {Case{900, QPoint(600, 44), false, true}, Case{680, QPoint(600, 44), true, true},
                          Case{640, QPoint(600, 44), true, true}, Case{760, QPoint(600, 700), false, false}}) {
        SCOPED_TRACE(c.windowHeight);
        window->resize(900, c.windowHeight);
        // Starts as an engaged -1, a value no row has, so a callback that never ran cannot pass
        // for the choice of row 15.
        std::optional<QVariant> result = QVariant(-1);
        PopupMenu* menu = PopupMenu::open(window.get(), c.at, numbered(16), [&](auto chosen) { result = chosen; });
        ASSERT_NE(menu, nullptr);
        const QRect box = menu->menuRect();
        EXPECT_TRUE(QRect(0, 0, 900, c.windowHeight).contains(box));
        // One check covers both directions: a menu opened upwards has its top above the point, so
        // the comparison is false, as the last case expects.
        EXPECT_EQ(box.top() >= c.at.y(), c.below);
        // Right to left: the menu's right edge at the point.
        EXPECT_EQ(box.right() + 1, c.at.x());
        // The last entry can always be reached.
        menu->ensureVisible(15);
        // The panel's rectangle was read before scrolling. Only the rows move inside it, so the
        // scrolled row is compared with the same box.
        EXPECT_TRUE(box.contains(menu->itemRect(15)));
        EXPECT_EQ(menu->scrollOffset() > 0, c.scrolls);
        // Keys: End then Enter chooses the last entry.
        QTest::keyClick(menu, Qt::Key_End);
        // Choosing closes the menu, which leaves current() null and lets the next case open a new
        // one. The menu pointer is not used after this key.
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->toInt(), 15);
        EXPECT_EQ(PopupMenu::current(), nullptr);
    }
}

TEST_F(PopupMenuTest, ReturnsTheChosenValueOrNone) {
    showWindow();
    // Awaited, chosen with the mouse; a disabled entry cannot be chosen.
    auto items = numbered(3);
    items[1].enabled = false;
    // Queued before runTask blocks on the awaited choice. The zero timer fires once events are
    // processed, and by then choose() must have opened the menu for current() to find it.
    QTimer::singleShot(0, [&] {
        PopupMenu* menu = PopupMenu::current();
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(1).center());
        // The same menu must still be open after the click on the disabled row, otherwise the
        // second click would have nothing to land on. That second click gives the awaited result,
        // 2.
        EXPECT_EQ(PopupMenu::current(), menu);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(2).center());
    });
    std::optional<QVariant> chosen = test::runTask(PopupMenu::choose(window.get(), QPoint(400, 100), items));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->toInt(), 2);

    // A click outside, or Escape, closes it with none.
    for (int way = 0; way < 2; ++way) {
        bool called = false;
        // Starts engaged, so finding it empty later proves that the callback overwrote it. The
        // separate flag tells a call with no choice from no call at all.
        std::optional<QVariant> result = QVariant(-1);
        PopupMenu* menu = PopupMenu::open(window.get(), QPoint(400, 100), numbered(3), [&](auto c) {
            called = true;
            result = c;
        });
        // The click goes to the menu widget itself, at a point its panel cannot cover: three rows
        // of 40 with the 12 of padding are 132 tall, so from y 100 they end near 232, far above
        // 600.
        if (way == 0) QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 600));
        else QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(called);
        EXPECT_FALSE(result.has_value());
    }
}

TEST_F(PopupMenuTest, TextFieldsHaveAPersianEditMenu) {
    auto* field = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")}, window.get());
    field->setGeometry(20, 20, 400, 90);
    showWindow();
    QLineEdit* input = field->input();
    // These two helpers flatten the entries into plain lists, so one comparison checks the order
    // and the state of the whole menu: cut, copy, paste, select all.
    const auto labels = [](const std::vector<PopupMenuItem>& items) {
        QStringList out;
        for (const auto& i : items) out << i.label;
        return out;
    };
    const auto enabled = [](const std::vector<PopupMenuItem>& items) {
        QList<bool> out;
        for (const auto& i : items) out << i.enabled;
        return out;
    };
    // The clipboard is shared by the whole application and outlives a test. Text left in it would
    // turn the paste entry on and break the expectations below.
    QGuiApplication::clipboard()->clear();
    // Empty, nothing to paste: all off.
    EXPECT_EQ(labels(editMenuItems(input)),
              QStringList({QStringLiteral("برش"), QStringLiteral("کپی"), QStringLiteral("چسباندن"), QStringLiteral("انتخاب همه")}));
    EXPECT_EQ(enabled(editMenuItems(input)), QList<bool>({false, false, false, false}));
    input->setText(QStringLiteral("user@example.com"));
    EXPECT_EQ(enabled(editMenuItems(input)), QList<bool>({false, false, false, true}));
    input->setSelection(0, 4);
    // The first four characters are selected, so cut and copy turn on. Paste stays off because the
    // clipboard is still empty, and select all stays on because the selection is only part of the
    // text.
    EXPECT_EQ(enabled(editMenuItems(input)), QList<bool>({true, true, false, true}));

    // Right-click opens the kit's menu (not Qt's), which keeps the selection; copy runs on it.
    input->setFocus();
    input->setSelection(0, 4);
    // The event is built by hand and carries the same point twice, in the input's own coordinates
    // and in global ones, as a real right-click would.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 20), input->mapToGlobal(QPoint(30, 20)));
    QApplication::sendEvent(input, &event);
    PopupMenu* menu = PopupMenu::current();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(labels(menu->items())[1], QStringLiteral("کپی"));
    EXPECT_EQ(input->selectedText(), QStringLiteral("user"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(1).center());
    // The copied word stays in the clipboard and is what the paste below inserts.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("user"));
    EXPECT_TRUE(input->hasFocus());

    // Paste, cut and select all do what they say.
    input->setCursorPosition(int(input->text().size()));
    // Moving the cursor to the end also dropped the selection. With "user" still selected, pasting
    // "user" would replace it with itself, and the text would not show whether the paste had
    // worked.
    runEditAction(input, EditAction::paste);
    EXPECT_EQ(input->text(), QStringLiteral("user@example.comuser"));
    runEditAction(input, EditAction::selectAll);
    EXPECT_EQ(input->selectedText(), input->text());
    EXPECT_FALSE(editMenuItems(input)[3].enabled);  // all selected already
    runEditAction(input, EditAction::cut);
    EXPECT_TRUE(input->text().isEmpty());
    // The cut text is now in the clipboard, which is why paste is on in the password field's menu
    // below.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("user@example.comuser"));

    // A password is never cut or copied, even when selected.
    auto* password = new AppField({.label = QStringLiteral("رمز"), .icon = QStringLiteral("lock"), .obscure = true},
                                  window.get());
    password->setText(QStringLiteral("secret"));
    password->input()->selectAll();
    // Select all is off here because everything is already selected, not because the field hides
    // its text. Cut and copy are off despite that selection.
    EXPECT_EQ(enabled(editMenuItems(password->input())), QList<bool>({false, false, true, false}));
}

TEST_F(PopupMenuTest, KeysPassOverSeparatorsAndDisabledEntries) {
    OverlayHost::install(window.get());
    showWindow();
    // Separators count as rows, so the indexes run from 0 to 5: separators at 1 and 4, the
    // disabled entry at 2. Only rows 0, 3 and 5 can be highlighted by the keys.
    std::vector<PopupMenuItem> items = {
        {.label = QStringLiteral("کپی لینک"), .value = QStringLiteral("copy"), .icon = QStringLiteral("link")},
        PopupMenuItem::separatorLine(),
        {.label = QStringLiteral("بی‌صدا"), .value = QStringLiteral("mute"), .enabled = false},
        {.label = QStringLiteral("ترک کانال"), .value = QStringLiteral("leave"), .icon = QStringLiteral("logout"), .danger = true},
        PopupMenuItem::separatorLine(),
        {.label = QStringLiteral("حذف"), .value = QStringLiteral("delete"), .icon = QStringLiteral("delete"), .danger = true},
    };
    std::optional<QVariant> result;
    bool closed = false;
    PopupMenu* menu = PopupMenu::open(window.get(), QPoint(600, 60), items, [&](auto chosen) {
        closed = true;
        result = chosen;
    });
    ASSERT_NE(menu, nullptr);
    // A separator's row is a thin one, and the rows follow on without gaps.
    EXPECT_EQ(menu->itemRect(1).height(), int(st::popupMenu.separatorHeight));
    // QRect::bottom() is the last pixel row inside the rectangle, so the next row starts one
    // further down.
    EXPECT_EQ(menu->itemRect(2).top(), menu->itemRect(1).bottom() + 1);
    struct Step {
        Qt::Key key;
        int highlighted;
    };
    // Each step starts from the row the previous one left. Down goes 0, 3, 5 and wraps to 0, then
    // Up wraps back to 5. End and Home land on the last and first selectable rows.
    for (const Step& step : {Step{Qt::Key_Down, 0}, Step{Qt::Key_Down, 3}, Step{Qt::Key_Down, 5}, Step{Qt::Key_Down, 0},
                             Step{Qt::Key_Up, 5}, Step{Qt::Key_Up, 3}, Step{Qt::Key_Up, 0}, Step{Qt::Key_End, 5},
                             Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(menu, step.key);
        EXPECT_EQ(menu->highlighted(), step.highlighted) << "after key " << step.key;
    }
    // The pointer neither highlights nor chooses a separator.
    QTest::mouseMove(menu, menu->itemRect(1).center());
    // Home had left row 0 highlighted, so -1 shows that pointing at a separator clears the
    // highlight instead of keeping the old one.
    EXPECT_EQ(menu->highlighted(), -1);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(1).center());
    EXPECT_FALSE(closed);
    // A danger entry is chosen like any other.
    QTest::keyClick(menu, Qt::Key_Down);
    // With the highlight cleared, the first Down lands on row 0 and this one on row 3, past the
    // separator and the disabled entry.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->toString(), QStringLiteral("leave"));
}

TEST_F(PopupMenuTest, DangerEntriesAreDrawnInTheDangerColor) {
    OverlayHost::install(window.get());
    showWindow();
    PopupMenu* menu = PopupMenu::open(window.get(), QPoint(600, 60),
                                      {{.label = QStringLiteral("ویرایش"), .value = 1, .icon = QStringLiteral("edit")},
                                       {.label = QStringLiteral("حذف"), .value = 2, .icon = QStringLiteral("delete"), .danger = true}},
                                      {});
    const QImage image = test::grabWindow(window.get());
    const LumvanePalette& palette = PaletteScope::of(window.get());
    // Counts the pixels of a row that carry `color` at near full strength.
    const auto inked = [&](int row, const QColor& color) {
        // Item rectangles are relative to the menu while the image covers the window, so the row
        // is shifted by the menu's position before its pixels are read.
        const QRect r = menu->itemRect(row).translated(menu->mapTo(window.get(), QPoint()));
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The three channel differences are added up: 7 in each gives 21 and counts, 8 in
                // each gives 24 and does not. Blended edge pixels of the glyphs therefore mostly
                // fall out.
                if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 24) ++n;
            }
        }
        return n;
    };
    EXPECT_GT(inked(1, palette.danger), 40);
    // Zero matters as much as the count above: it shows that the danger colour stays in its own
    // row.
    EXPECT_EQ(inked(0, palette.danger), 0);
    EXPECT_GT(inked(0, palette.text), 40);
    menu->dismiss();
}

// A dialog opened from a menu's entry gives the focus back to the control that opened the
// menu, however the dialog closes and whether that control had the focus (Tab) or was only
// clicked; with that control gone by then, to the first control of its screen. Never to the
// window's first control (a title bar's button), where Qt would put it by itself.
TEST_F(PopupMenuTest, ADialogOpenedFromAnEntryGivesTheFocusBackToWhatOpenedTheMenu) {
    OverlayHost::install(window.get());
    auto* titleButton = new GhostButton(QStringLiteral("پوسته"), window.get());
    titleButton->setClickedCallback([] {});
    titleButton->setGeometry(10, 10, 120, 40);
    auto* screen = new QWidget(window.get());
    screen->setGeometry(0, 60, 900, 580);
    auto* first = new GhostButton(QStringLiteral("اول"), screen);
    first->setClickedCallback([] {});
    first->setGeometry(10, 10, 120, 40);
    showWindow();

    struct Case {
        const char* what;
        bool byKeyboard;  // reached by Tab and driven by keys, else clicked
        bool closeByButton;
        bool openerGone;
    };
    const Case cases[] = {
        {"keys, Escape", true, false, false},
        {"keys, the dialog's button", true, true, false},
        {"clicks, Escape", false, false, false},
        {"clicks, the dialog's button", false, true, false},
        {"the opener removed while the dialog is open", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, since one case deletes it. It comes after `first` in the
        // screen, so `first` stays the screen's first control. A child added to a window already
        // on show stays hidden until show() is called.
        auto* opener = new GhostButton(QStringLiteral("منو"), screen);
        opener->setGeometry(200, 10, 120, 40);
        opener->show();
        // Becomes null when the button is destroyed, so it tells both that the dialog was built
        // and, later, that it is gone.
        QPointer<GhostButton> close;
        opener->setClickedCallback([&] {
            PopupMenu::open(opener, QPoint(0, opener->height()), {{.label = QStringLiteral("تنظیمات"), .value = 1}},
                            [&](std::optional<QVariant> chosen) {
                                // A menu closed without a choice must not open the dialog.
                                if (!chosen) return;
                                auto* card = new QWidget;
                                card->setFixedSize(300, 200);
                                close = new GhostButton(QStringLiteral("بستن"), card);
                                close->setGeometry(20, 20, 120, 40);
                                close->setClickedCallback([&] { ModalHost::containing(close)->finish(1); });
                                ModalHost::open(screen, card);
                            });
        });
        // What the window's activation does: its first control takes the focus.
        titleButton->setFocus(Qt::ActiveWindowFocusReason);
        if (c.byKeyboard) {
            opener->setFocus(Qt::TabFocusReason);
            QTest::keyClick(opener, Qt::Key_Return);
        } else {
            QTest::mouseClick(opener, Qt::LeftButton);
        }
        PopupMenu* menu = PopupMenu::current();
        ASSERT_NE(menu, nullptr);
        if (c.byKeyboard) {
            // Nothing is highlighted in a fresh menu, so one Down reaches its only row and Return
            // chooses it.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(0).center());
        }
        ASSERT_TRUE(close);
        QCoreApplication::processEvents();
        // Checked before closing: the Escape below goes to whichever widget has the focus, so that
        // widget has to be inside the dialog.
        ASSERT_NE(ModalHost::containing(QApplication::focusWidget()), nullptr) << "the focus is in the dialog";
        if (c.openerGone) delete opener;
        if (c.closeByButton) {
            QTest::mouseClick(close, Qt::LeftButton);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // Widgets released with deleteLater() are destroyed only when their deferred-delete events
        // are delivered. Without this flush the dialog's button could still exist when the next
        // line checks for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(close, nullptr) << "the dialog closed";
        QWidget* expected = c.openerGone ? static_cast<QWidget*>(first) : opener;
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        EXPECT_FALSE(titleButton->hasFocus());
        if (!c.openerGone) delete opener;
    }
}

}  // namespace
}  // namespace vell
