/*
 * Exercises a painted, scrolling list whose rows come from a keyed model, along with the key diff
 * that turns one set of rows into the next. The fixture owns a model that counts how often the
 * list asks for a height or a paint, so a test can change the rows, let the list react and compare
 * the counts, row places and row states. Input arrives as synthetic events sent straight to the
 * widget, and results are read from signal spies and from the list's own queries. Rows are tracked
 * by key, not index, which is why hover, press, menu and scroll position can be checked across
 * updates that shift indices. A second, fixed-height model covers dragging to reorder, and a last
 * parameterized test saves a rendering for each of two themes.
 */
#include "ui/painted_list.h"

#include "ui/list_diff.h"
#include "ui/overlay_host.h"
#include "ui/popup_menu.h"
#include "ui/text_style.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <map>

namespace vell {
namespace {

// One row of the test list: a section header or an item with text that wraps.
struct Item {
    QString id;
    QString text;
    bool header = false;
    // Compares id, text and header together. Tests that set equal rows again and expect no repaint
    // depend on this, as does comparing the rows of two models.
    bool operator==(const Item&) const = default;
};

// Items with a more button at their end edge (area 1); headers do not react.
class TestRows final : public KeyedRows<Item> {
public:
    static constexpr int more = 1;
    static constexpr double padding = 12;
    static constexpr double moreSize = 28;

    // Both counters are mutable because the list calls rowHeight and paintRow as const methods.
    // They go by key, so a count stays with its row when an insert shifts the indices.
    mutable std::map<QString, int> paints;    // paintRow calls per key
    mutable std::map<QString, int> measures;  // rowHeight calls per key
    // Null until a list exists, since the list is constructed from the model. paintRow needs it;
    // rowHeight does not, so a model without a list can still be asked for heights.
    const QWidget* host = nullptr;            // where the palette is read

    // Used for measuring and for painting alike. If the two differed, text would wrap at other
    // places than its height was computed for.
    TextStyle style() const { return appTextStyle(14); }
    // The more button, laid out left to right in the row.
    static QRectF moreRect(double width) { return QRectF(width - padding - moreSize, padding, moreSize, moreSize); }

    int rowHeight(int row, int width) const override {
        ++measures[at(row).id];
        if (at(row).header) return 32;
        // Leaves padding at both ends and between text and button, plus the button itself. At
        // width 354 that is 354 - 36 - 28 = 290 for the text. paintRow must use the same width.
        const double textWidth = width - 3 * padding - moreSize;
        // Rounded up because rows have whole-pixel heights: a text 40.2 high gives 64.2 with its
        // padding and so a row of 65, where 64 would cut into the padding.
        return int(std::ceil(measureText(at(row).text, style(), textWidth).height() + 2 * padding));
    }
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override {
        // Counted before the header branch returns, so that headers show up in the paint counts
        // too.
        ++paints[at(row).id];
        const Item& item = at(row);
        const LumvanePalette& palette = paletteOf(host);
        if (item.header) {
            paintText(painter, paint.place(QRectF(padding, 0, paint.width() - 2 * padding, 32)), item.text,
                      appTextStyle(12, {.color = palette.textMuted, .weight = 700}));
            return;
        }
        // The insets are the same on the left and the right, so this box needs no place() call,
        // unlike the text and the button below.
        const QRectF box = paint.rect.adjusted(4, 2, -4, -2);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = palette.text;
        // A pressed row wins over a hovered one: down gives 0.12 even while over is set. Hover and
        // an open menu share 0.06, and otherwise the fill is fully transparent.
        fill.setAlphaF(paint.state.down ? 0.12 : paint.state.over || paint.state.menuOpen ? 0.06 : 0.0);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 12, 12);
        const QRectF textRect(padding, padding, paint.width() - 3 * padding - moreSize, paint.rect.height() - 2 * padding);
        paintText(painter, paint.place(textRect), item.text, style().withColor(palette.text), {.wrap = true});
        if (paint.state.over) {
            QColor dot = paint.state.overArea == more ? palette.accent : palette.textMuted;
            painter.setBrush(dot);
            const QRectF button = paint.place(moreRect(paint.width()));
            // Draws three dots 7 apart around the button's center, at offsets -7, 0 and 7. The
            // middle dot keeps the group symmetric, so mirroring does not change its look.
            for (int i = -1; i <= 1; ++i) painter.drawEllipse(button.center() + QPointF(i * 7, 0), 2.2, 2.2);
        }
    }
    bool rowInteractive(int row) const override { return !at(row).header; }
    // The position is expected in the row's left-to-right layout, the same space as moreRect. At
    // width 354 the button covers x from 314 to 342; on a right-to-left screen that is the left
    // end of the row.
    int rowArea(int row, QPointF pos, int width) const override {
        if (at(row).header) return row_area::none;
        return moreRect(width).contains(pos) ? more : row_area::body;
    }
    QString areaToolTip(int, int area) const override { return area == more ? QStringLiteral("بیشتر") : QString(); }

protected:
    QString keyOf(const Item& item) const override { return item.id; }
};

// Builds a text from i alone: i % 7 + 1 phrases, starting at phrase i % 4. For i = 5 that is six
// phrases in the order 1, 2, 3, 0, 1, 2. Neighboring rows therefore differ in length and height,
// while two calls with the same i give equal rows.
QString longText(int i) {
    static const QString words[] = {QStringLiteral("سلام بچه‌ها،"), QStringLiteral("کی برای رنک آماده‌ست؟"),
                                    QStringLiteral("من تا ده دقیقه دیگه می‌رسم"), QStringLiteral("صدای میکروفونم رو دارین؟")};
    QString text;
    for (int w = 0; w <= i % 7; ++w) text += words[(i + w) % 4] + QLatin1Char(' ');
    return text.trimmed();
}

// Covers the half-open range from `from` up to but excluding `to`, so items(0, 20) followed by
// items(20, 40) has no repeated key. A row's key and text depend on its number alone, which lets
// tests rebuild part of a list and have it match.
std::vector<Item> items(int from, int to) {
    std::vector<Item> out;
    for (int i = from; i < to; ++i) out.push_back({QStringLiteral("r%1").arg(i), longText(i)});
    return out;
}

// The first list is taken by value and extended, so the caller's vectors stay as they were.
std::vector<Item> concat(std::vector<Item> a, const std::vector<Item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Delivers the event synchronously, past the window system, so its effect can be checked on the
// next line. The global position is derived from the local one because the list reports menu
// positions in global coordinates.
void send(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
// A move has no button of its own; what is held goes into `held`. Drags must pass Qt::LeftButton
// here, or the move reads as plain hovering.
void moveTo(QWidget* w, QPointF pos, Qt::MouseButtons held = Qt::NoButton) {
    send(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
void press(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton) { send(w, QEvent::MouseButtonPress, pos, b, b); }
// The set of held buttons is empty because Qt reports the state after the release, in which the
// released button no longer counts.
void release(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton) {
    send(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}
// Carries no modifiers and goes directly to the widget. Tests that need Shift or Ctrl use
// QTest::keyClick instead.
void key(QWidget* w, int k, QEvent::Type type = QEvent::KeyPress) {
    QKeyEvent event(type, k, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

class PaintedListTest : public test::KitTest {
protected:
    // The model must exist before the list, and the list before `host`, so the order here is
    // fixed. The size of 360 by 400 is what the coordinates used in the tests refer to, such as
    // (180, 200) for the middle.
    void SetUp() override {
        KitTest::SetUp();
        list = new PaintedList(rows, window.get());
        rows.host = list;
        list->setGeometry(0, 0, 360, 400);
    }
    // Processes events once so that the paints and layout caused by showing are done before a test
    // starts counting.
    void shown() {
        showWindow();
        QCoreApplication::processEvents();
    }
    // Paints what is pending and returns the keys painted.
    std::map<QString, int> paintsNow() {
        // Counts from earlier paints are dropped first, so the returned map covers this one
        // repaint.
        rows.paints.clear();
        // repaint() covers the whole widget without waiting for the event loop, so rows in view
        // are painted whether or not they had changed. Tests also use it to reach a settled state
        // before a change whose repaints they count.
        list->repaint();
        return rows.paints;
    }
    // Forces no paint of its own: it just lets queued events run. What it returns is therefore
    // what the list itself chose to repaint after the last change, which makes it the right
    // measure for partial updates.
    std::map<QString, int> pendingPaints() {
        rows.paints.clear();
        QCoreApplication::processEvents();
        return rows.paints;
    }
    // In list coordinates, as the mouse helpers expect. The rect depends on the scroll position,
    // so ask again after scrolling or changing rows.
    QPointF centerOf(const QString& key) { return QRectF(list->rowRect(key)).center(); }

    TestRows rows;
    PaintedList* list = nullptr;
};

TEST(ListDiff, KeyedDiffTable) {
    struct Case {
        const char* name;
        std::vector<QString> before;
        std::vector<QString> after;
        std::vector<QString> changed;  // keys whose content differs
        // `removed` holds indices into `before`; the other three hold indices into `after`.
        std::vector<int> removed, inserted, moved, updated;
    };
    // In "all at once", a and c leave (0 and 2 in `before`), while x and y arrive (0 and 4 in
    // `after`). Of the shared keys b, d, e the order becomes e, b, d: b and d keep their order, so
    // e at 1 is the single move, and d at 3 is the update. In "swap" either key could count as
    // moved; the expected choice is the one now on top.
    const std::vector<Case> cases = {
        {"same", {"a", "b", "c"}, {"a", "b", "c"}, {}, {}, {}, {}, {}},
        {"from empty", {}, {"a", "b"}, {}, {}, {0, 1}, {}, {}},
        {"to empty", {"a", "b"}, {}, {}, {0, 1}, {}, {}, {}},
        {"prepend a page", {"c", "d"}, {"a", "b", "c", "d"}, {}, {}, {0, 1}, {}, {}},
        {"append", {"a", "b"}, {"a", "b", "c"}, {}, {}, {2}, {}, {}},
        {"remove in the middle", {"a", "b", "c", "d"}, {"a", "d"}, {}, {1, 2}, {}, {}, {}},
        {"update in place", {"a", "b", "c"}, {"a", "b", "c"}, {"b"}, {}, {}, {}, {1}},
        {"first moved below the last", {"a", "b", "c"}, {"b", "c", "a"}, {}, {}, {}, {2}, {}},
        {"last moved to the top", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, {}, {}, {}, {0}, {}},
        {"swap", {"a", "b"}, {"b", "a"}, {}, {}, {}, {0}, {}},
        {"all at once", {"a", "b", "c", "d", "e"}, {"x", "e", "b", "d", "y"}, {"d"}, {0, 2}, {0, 4}, {1}, {3}},
        {"insert between edited ends", {"a", "b", "c", "d"}, {"a", "b", "x", "c", "d"}, {"a", "d"}, {}, {2}, {}, {0, 4}},
        {"remove between edited ends", {"a", "b", "x", "c", "d"}, {"a", "b", "c", "d"}, {"b", "c"}, {2}, {}, {}, {1, 2}},
        {"move between kept ends", {"a", "b", "c", "d", "e"}, {"a", "d", "b", "c", "e"}, {"e"}, {}, {}, {1}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Receives an index into `before` and one into `after`, and checks that both name the same
        // key. Content may be compared just for such pairs; mixing up the two index spaces would
        // fail here rather than give a wrong diff.
        const auto sameContent = [&](int before, int after) {
            const QString& key = c.after[std::size_t(after)];
            EXPECT_EQ(c.before[std::size_t(before)], key);
            return std::find(c.changed.begin(), c.changed.end(), key) == c.changed.end();
        };
        const ListDiff diff = diffByKey(c.before, c.after, sameContent);
        EXPECT_EQ(diff.removed, c.removed);
        EXPECT_EQ(diff.inserted, c.inserted);
        EXPECT_EQ(diff.moved, c.moved);
        EXPECT_EQ(diff.updated, c.updated);
    }
}

TEST_F(PaintedListTest, RepeatedKeysKeepTheirFirstRow) {
    // The second "a" is dropped, not merged: the first row keeps its text and the count falls from
    // three to two. Keys stay unique, which lookups by key depend on.
    rows.set({{"a", "one"}, {"b", "two"}, {"a", "three"}});
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.at(0).text, "one");
}

TEST_F(PaintedListTest, OnlyRowsInViewAreMeasuredAndPainted) {
    rows.set(items(0, 5000));
    shown();
    const auto painted = paintsNow();
    // Both ends of the range are inclusive, hence the + 1 when it is compared with the number of
    // painted rows.
    const auto [first, last] = list->visibleRange();
    ASSERT_EQ(first, 0);
    ASSERT_GT(last, 2);
    EXPECT_LT(last, 40);
    EXPECT_EQ(int(painted.size()), last - first + 1);
    EXPECT_EQ(painted.count("r0"), 1u);
    // Rows 0 to `last` are last + 1 rows; the bound leaves room for one more to be measured beyond
    // the view.
    EXPECT_LE(int(rows.measures.size()), last + 2);

    // Scrolled far down: the rows there, and nothing else, are measured and painted.
    rows.measures.clear();
    list->scrollTo(100000);
    const auto there = paintsNow();
    const auto [first2, last2] = list->visibleRange();
    EXPECT_GT(first2, 1000);
    EXPECT_EQ(int(there.size()), last2 - first2 + 1);
    for (const auto& [key, count] : there) EXPECT_EQ(count, 1) << qPrintable(key);
    // With more than a thousand rows above the view, this bound also proves that the list reaches
    // the scroll position without asking those rows for their heights.
    EXPECT_LE(int(rows.measures.size()), last2 - first2 + 2);

    // Heights are kept per width: painting again measures nothing; a new width measures again.
    rows.measures.clear();
    paintsNow();
    EXPECT_TRUE(rows.measures.empty());
    // The height stays at 400, so the new measuring comes from the width alone: narrower text
    // wraps into more lines.
    list->resize(300, 400);
    paintsNow();
    EXPECT_FALSE(rows.measures.empty());
    EXPECT_LE(int(rows.measures.size()), list->visibleRange().second - list->visibleRange().first + 2);
}

TEST_F(PaintedListTest, UpdatingOneRowRepaintsOnlyThatRow) {
    rows.set(items(0, 50));
    shown();
    paintsNow();
    auto next = items(0, 50);
    next[2].text = next[2].text + QStringLiteral("!");  // same height
    // Guards the test's own premise. If the extra character started a new line, r2 would grow, the
    // rows below would move, and repainting them would be correct. The probe is a separate model,
    // so it does not touch the counts of `rows`.
    ASSERT_EQ(rows.rowHeight(2, 354), [&] {
        TestRows probe;
        probe.set(next);
        return probe.rowHeight(2, 354);
    }());
    // The height check above called rowHeight on `rows` itself and was counted, so the counter has
    // to start again.
    rows.measures.clear();
    rows.set(next);
    const auto painted = pendingPaints();
    EXPECT_EQ(painted, (std::map<QString, int>{{"r2", 1}}));
    // One measure for r2 means its stored height was given up because its text changed, while the
    // other rows kept theirs.
    EXPECT_EQ(rows.measures, (std::map<QString, int>{{"r2", 1}}));

    // Setting the same rows again paints nothing.
    rows.set(next);
    EXPECT_TRUE(pendingPaints().empty());
}

// Rows above the first one that moved keep their pixels; a change below the view paints
// nothing; an edited row plus a scroll bar change paints the row, not everything between them.
TEST_F(PaintedListTest, AnInsertOrRemovalRepaintsFromTheFirstRowThatMoved) {
    // Sixty rows reach well past the bottom of the view, so a change at the end is out of sight
    // but still alters the total height and with it the scroll bar.
    const std::vector<Item> base = items(0, 60);
    // Applies a change to a copy of the base rows, so the cases do not build on one another.
    const auto with = [&](auto change) {
        std::vector<Item> next = base;
        change(next);
        return next;
    };
    struct Case {
        const char* name;
        std::vector<Item> next;
        QString firstMoved;  // empty: no row in view moves
        QString edited;      // a row above it repainted in place
    };
    // Inserting at index 3 makes the new row "n" the first one to repaint. Removing index 3 takes
    // out r3, so r4 moves up into its place and repainting starts there. In the last case r58, the
    // second to last of the sixty, is removed far below the edited r0.
    const std::vector<Case> cases = {
        {"insert in view", with([](auto& v) { v.insert(v.begin() + 3, Item{"n", QStringLiteral("تازه")}); }), "n", {}},
        {"removal in view", with([](auto& v) { v.erase(v.begin() + 3); }), "r4", {}},
        {"append below", with([](auto& v) { v.push_back(Item{"n", QStringLiteral("تازه")}); }), {}, {}},
        {"edit at the top, removal below", with([](auto& v) {
             v[0].text += QStringLiteral("!");
             v.erase(v.end() - 2);
         }),
         {}, "r0"},
    };
    rows.set(base);
    shown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rows.set(base);
        // Paints the base rows now. Otherwise the repaints from returning to them would be counted
        // as part of the case.
        paintsNow();
        const auto [top, bottom] = list->visibleRange();
        // At least six rows must be in view, so that index 3 and rows after it are visible and the
        // expected repaints are not an empty set.
        ASSERT_GT(bottom - top, 4);
        rows.set(c.next);
        const auto painted = pendingPaints();
        std::map<QString, int> expected;
        if (!c.edited.isEmpty()) expected[c.edited] = 1;
        const auto [first, last] = list->visibleRange();
        // Stays true once the first moved row is met, so that row and those below it down to the
        // end of the view are expected exactly once. With an empty firstMoved it stays false.
        bool moved = false;
        for (int row = first; row <= last; ++row) {
            moved = moved || (!c.firstMoved.isEmpty() && rows.rowKey(row) == c.firstMoved);
            if (moved) expected[rows.rowKey(row)] = 1;
        }
        EXPECT_EQ(painted, expected);
    }
}

// A ranged update leaves the list as setting the whole list would: the same rows, places,
// scroll position, hover, keyboard row, menu row and repaints.
TEST_F(PaintedListTest, ARangedUpdateLeavesTheListAsSettingItWhole) {
    // Adds enough text to make the row taller, so the rows below it move and the scroll range
    // changes too, not just the row's content.
    const auto renamed = [](std::vector<Item> v, std::size_t at) {
        v[at].text += QStringLiteral(" و باز هم یک خط دیگر برای اینکه بلندتر شود");
        return v;
    };
    // Uses keys starting with "n", which cannot collide with the "r" keys of the base rows. The
    // shift by 3 gives texts other than those of the base rows with the same number.
    const auto fresh = [](int n) {
        std::vector<Item> out;
        for (int i = 0; i < n; ++i) out.push_back({QStringLiteral("n%1").arg(i), longText(i + 3)});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Item> base;
        // The span replaces `count` rows starting at `first`. A count of 0 is a plain insert
        // before `first`, and an empty span is a plain removal.
        int first;
        int count;
        std::vector<Item> span;
        int scroll = 0;
        bool ranged = true;  // false: a key of the span is listed outside it
    };
    const std::vector<Item> base = items(0, 40);
    // In the last case r20 is put after r2 while it still stands at its old place. The joined list
    // has 41 entries, and since a repeated key keeps its first row, 40 rows remain with r20 now at
    // index 3. setRange reports false there, but the outcome must still match.
    const std::vector<Case> cases = {
        {"edit inside", base, 2, 3, renamed(items(2, 5), 1)},
        {"insert inside", base, 2, 2, concat(concat(items(2, 3), fresh(1)), items(3, 4))},
        {"remove inside", base, 2, 3, concat(items(2, 3), items(4, 5))},
        {"reorder inside", base, 2, 3, concat(items(4, 5), items(2, 4))},
        {"at the start", base, 0, 1, concat(fresh(2), items(0, 1))},
        {"at the end", base, 39, 1, concat(items(39, 40), fresh(3))},
        {"an empty span takes new rows", base, 3, 0, fresh(2)},
        {"an empty span stays empty", base, 3, 0, {}},
        {"a span emptied", base, 1, 4, {}},
        {"the whole list", base, 0, 40, fresh(5)},
        {"above the view, scrolled", base, 1, 2, concat(items(1, 3), fresh(4)), 900},
        {"in view, scrolled", base, 12, 3, renamed(concat(items(12, 13), items(14, 15)), 0), 900},
        {"grows a short list past the view", items(0, 3), 1, 1, concat(items(1, 2), fresh(30))},
        {"shrinks a scrolled list to fit", base, 3, 37, {}, 900},
        {"a key listed outside the span", base, 2, 1, concat(items(2, 3), items(20, 21)), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two models and two lists go through the same steps; one is updated by range, the other
        // as a whole. Whatever differs between them afterwards comes from the ranged path.
        TestRows ranged, whole;
        auto* a = new PaintedList(ranged, window.get());
        auto* b = new PaintedList(whole, window.get());
        ranged.host = a;
        whole.host = b;
        a->setGeometry(0, 0, 360, 400);
        b->setGeometry(400, 0, 360, 400);
        // The fixture's own list has the same place as `a` and would overlap it.
        list->hide();
        ranged.set(c.base);
        whole.set(c.base);
        shown();
        // Gives both lists the same scroll position, keyboard row, menu row and hover, so the
        // update has state to preserve. Keys are looked up after scrolling, because the row found
        // at a point depends on it.
        for (PaintedList* l : {a, b}) {
            l->scrollTo(c.scroll);
            l->repaint();
            l->setCurrentKey(l->keyAt(QPoint(100, 200)));
            l->setMenuKey(l->keyAt(QPoint(100, 300)));
            moveTo(l, QPointF(100, 40));
        }
        ASSERT_EQ(a->overKey(), b->overKey());
        // An empty hover in both lists would make the later comparison of hover keys pass without
        // testing anything.
        ASSERT_FALSE(a->overKey().isEmpty());
        ranged.paints.clear();
        whole.paints.clear();

        // Joins the rows before the span, the span, and the rows after it. For first = 2 and count
        // = 3 that is base rows 0 and 1, then the span, then base row 5 onward.
        std::vector<Item> next(c.base.begin(), c.base.begin() + c.first);
        next.insert(next.end(), c.span.begin(), c.span.end());
        next.insert(next.end(), c.base.begin() + c.first + c.count, c.base.end());
        EXPECT_EQ(ranged.setRange(c.first, c.count, c.span), c.ranged);
        whole.set(next);
        // Runs after both updates, so repaints still queued from the setup or caused by the update
        // land in both counters before they are compared.
        QCoreApplication::processEvents();

        EXPECT_EQ(ranged.rows(), whole.rows());
        ASSERT_EQ(ranged.rowCount(), whole.rowCount());
        for (int row = 0; row < whole.rowCount(); ++row) {
            ASSERT_EQ(ranged.rowKey(row), whole.rowKey(row));
            EXPECT_EQ(a->rowRect(ranged.rowKey(row)), b->rowRect(whole.rowKey(row))) << qPrintable(whole.rowKey(row));
        }
        EXPECT_EQ(a->scrollTop(), b->scrollTop());
        EXPECT_EQ(a->scrollMax(), b->scrollMax());
        EXPECT_EQ(a->scrollBar()->isVisible(), b->scrollBar()->isVisible());
        EXPECT_EQ(a->visibleRange(), b->visibleRange());
        EXPECT_EQ(a->overKey(), b->overKey());
        EXPECT_EQ(a->currentKey(), b->currentKey());
        EXPECT_EQ(a->menuKey(), b->menuKey());
        EXPECT_EQ(ranged.paints, whole.paints);
        EXPECT_EQ(a->keyAt(QPoint(100, 40)), b->keyAt(QPoint(100, 40)));
        // The key a later ranged update checks against follows too.
        EXPECT_TRUE(ranged.setRange(0, 0, {{"late", QStringLiteral("تازه")}}));
        // The span is empty and sits at the end, so the "late" just inserted at the front lies
        // outside it and the call must report false.
        EXPECT_FALSE(ranged.setRange(ranged.rowCount(), 0, {{"late", QStringLiteral("تکرار")}}));
        // The lists refer to the models declared in this loop body, so they go first. This also
        // clears the window for the next case.
        delete a;
        delete b;
    }
}

TEST_F(PaintedListTest, HoverPressAndMenuFollowTheirRowThroughUpdates) {
    rows.set(items(10, 60));
    shown();
    list->scrollTo(300);
    const QString key = list->keyAt(QPoint(180, 200));
    ASSERT_FALSE(key.isEmpty());
    const QRect before = list->rowRect(key);
    // The pointer stays at this spot for the whole test; no later move refreshes the hover. What
    // the list reports after the update must come from the update itself.
    moveTo(list, QPointF(180, 200));
    press(list, QPointF(180, 200));
    list->setMenuKey(key);
    ASSERT_TRUE(list->stateOf(key).over);
    ASSERT_TRUE(list->stateOf(key).down);

    // A page above, a row removed above, the row itself changed, rows added below.
    auto next = concat(items(0, 10), items(11, 60));
    for (Item& item : next) {
        if (item.id == key) item.text += QStringLiteral(" (ویرایش شده)");
    }
    next = concat(next, items(60, 70));
    rows.set(next);

    // Compares the corner and not the full rect, since the longer text may have made the row
    // taller.
    EXPECT_EQ(list->rowRect(key).topLeft(), before.topLeft());  // nothing moved on screen
    const RowState state = list->stateOf(key);
    EXPECT_TRUE(state.over);
    EXPECT_TRUE(state.down);
    EXPECT_TRUE(state.menuOpen);
    // The press also made this row the current one, though no key was used.
    EXPECT_EQ(list->currentKey(), key);

    QSignalSpy activated(list, &PaintedList::activated);
    release(list, QPointF(180, 200));
    // The press came before the update and the release after it, and together they still make one
    // click on the row.
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), key);
    EXPECT_EQ(activated.at(0).at(1).toInt(), row_area::body);

    // A row that leaves takes its state along: its press clicks nothing.
    press(list, QPointF(180, 200));
    auto without = rows.rows();
    without.erase(std::find_if(without.begin(), without.end(), [&](const Item& i) { return i.id == key; }));
    rows.set(without);
    EXPECT_TRUE(list->downKey().isEmpty());
    EXPECT_TRUE(list->menuKey().isEmpty());
    // Hover need not become empty: another row may now lie under the resting pointer. It just must
    // not name the removed row.
    EXPECT_NE(list->overKey(), key);
    release(list, QPointF(180, 200));
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(PaintedListTest, ClicksFollowTheClickableRules) {
    // The braces build a one-row list whose third value marks it as a header; items() leaves that
    // flag false.
    rows.set(concat({{"h", QStringLiteral("امروز"), true}}, items(0, 5)));
    shown();
    QSignalSpy activated(list, &PaintedList::activated);
    QSignalSpy menus(list, &PaintedList::contextMenuRequested);
    const QRect r1 = list->rowRect("r1");
    // Right to left: the more button, laid out at the end edge, is at the left.
    const QPointF more = QRectF(mirrored(TestRows::moreRect(r1.width()), r1.width(), Qt::RightToLeft))
                             .translated(r1.topLeft())
                             .center();
    const QPointF body = QRectF(r1).center();

    // The expected counts are running totals, because the spies are not cleared between steps. A
    // step that repeats the previous numbers is one that must do nothing, so the order of the
    // steps matters.
    struct Step {
        const char* name;
        std::function<void()> act;
        int clicks;  // activations expected after it
        int menus;
    };
    // A click needs press and release in the same row and the same area, and the press must not
    // have left the row in between. That is why "dragged off and back" stays at 1 although it ends
    // where it began. A menu request likewise needs the right button pressed and released on one
    // row.
    const std::vector<Step> steps = {
        {"press and release on the body", [&] { press(list, body); release(list, body); }, 1, 0},
        {"press on the more button, release on the body",
         [&] { press(list, more); moveTo(list, body, Qt::LeftButton); release(list, body); }, 1, 0},
        {"dragged off and back", [&] {
             press(list, body);
             moveTo(list, centerOf("r3"), Qt::LeftButton);
             moveTo(list, body, Qt::LeftButton);
             release(list, body);
         }, 1, 0},
        {"more button", [&] { press(list, more); release(list, more); }, 2, 0},
        {"a header does not react", [&] { press(list, centerOf("h")); release(list, centerOf("h")); }, 2, 0},
        {"right click", [&] { press(list, body, Qt::RightButton); release(list, body, Qt::RightButton); }, 2, 1},
        {"right press here, release on another row",
         [&] { press(list, body, Qt::RightButton); release(list, centerOf("r3"), Qt::RightButton); }, 2, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(activated.count(), step.clicks);
        EXPECT_EQ(menus.count(), step.menus);
    }
    // Index 1 is the second activation, made by the "more button" step; it carries that area
    // rather than the body.
    EXPECT_EQ(activated.at(1).at(1).toInt(), TestRows::more);
    EXPECT_EQ(menus.at(0).at(0).toString(), "r1");
    EXPECT_EQ(menus.at(0).at(2).toPoint(), list->mapToGlobal(body.toPoint()));

    // Leaving the list clears hover and press.
    moveTo(list, body);
    press(list, body);
    // Moving the real pointer out is not possible here, so the leave event is sent by hand, with
    // the left button still down.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list, &leave);
    EXPECT_TRUE(list->overKey().isEmpty());
    EXPECT_TRUE(list->downKey().isEmpty());
}

TEST_F(PaintedListTest, ARowMenuMarksItsRowUntilItCloses) {
    OverlayHost::install(window.get());
    rows.set(items(0, 10));
    shown();
    struct Case {
        const char* name;
        std::function<void(PopupMenu*)> close;
        // An empty value stands for a menu closed without a choice.
        std::optional<QVariant> answer;
    };
    // choose() counts from 0, so 1 picks the second entry, whose value is "delete". The callback
    // gets that value, not the label shown.
    const std::vector<Case> cases = {
        {"chosen", [](PopupMenu* menu) { menu->choose(1); }, QVariant(QStringLiteral("delete"))},
        {"dismissed", [](PopupMenu* menu) { menu->dismiss(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer optional tells whether the callback ran at all, the inner one what it was
        // given. With a single optional, a dismissal and a callback that never ran would look
        // alike.
        std::optional<std::optional<QVariant>> answered;
        PopupMenu* menu = list->openRowMenu(
            "r2", list->rowRect("r2").center(),
            {{QStringLiteral("پاسخ"), QStringLiteral("reply")}, {QStringLiteral("حذف"), QStringLiteral("delete")}},
            [&](std::optional<QVariant> chosen) { answered = chosen; });
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(list->stateOf("r2").menuOpen);
        rows.set(concat(items(0, 10), items(10, 12)));  // an update meanwhile keeps the mark
        EXPECT_TRUE(list->stateOf("r2").menuOpen);
        c.close(menu);
        // Lets work queued by the closing menu finish before the answer and the row's mark are
        // read.
        QCoreApplication::processEvents();
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(*answered, c.answer);
        EXPECT_FALSE(list->stateOf("r2").menuOpen);
        // Removes the two rows added while the menu was open, so the next case starts from the
        // same ten.
        rows.set(items(0, 10));
    }
}

TEST_F(PaintedListTest, KeyboardMovesTheCurrentRowAndActivatesIt) {
    // Two headers are placed where they matter: one above the first item, so focus and Home have
    // something to pass over, and one between r2 and r3, so a single Down has to jump it.
    std::vector<Item> all{{"h0", QStringLiteral("کانال‌ها"), true}};
    all = concat(all, items(0, 3));
    all.push_back({"h1", QStringLiteral("پیام‌های مستقیم"), true});
    all = concat(all, items(3, 80));
    rows.set(all);
    shown();
    list->clearFocus();  // the window's activation gave it the focus, not the keyboard
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentKey(), "r0");  // Tab focus lands on the first row that reacts

    QSignalSpy activated(list, &PaintedList::activated);
    struct Step {
        int key;
        QString current;
    };
    // Each step continues from the row the previous one reached. At either end the key leaves the
    // current row where it is instead of wrapping around: Up on r0 stays on r0, and Down on r79
    // stays on r79.
    const std::vector<Step> steps = {
        {Qt::Key_Down, "r1"}, {Qt::Key_Down, "r2"}, {Qt::Key_Down, "r3"},  // skips the header
        {Qt::Key_Up, "r2"},   {Qt::Key_Home, "r0"}, {Qt::Key_Up, "r0"},    // nothing above
        {Qt::Key_End, "r79"}, {Qt::Key_Down, "r79"},
    };
    for (const Step& step : steps) {
        key(list, step.key);
        EXPECT_EQ(list->currentKey(), step.current) << step.key;
    }
    // The current row is kept in view.
    EXPECT_EQ(list->scrollTop(), list->scrollMax());
    EXPECT_TRUE(list->rect().contains(list->rowRect("r79")));

    // A page up moves by about the list's height.
    const int before = list->rowRect(list->currentKey()).top();
    key(list, Qt::Key_PageUp);
    const QString paged = list->currentKey();
    ASSERT_NE(paged, "r79");
    // Both tops below are read after this scroll, so their difference is a distance within the
    // content and does not depend on the scroll position.
    list->ensureVisible(paged);
    // The tolerance of 120 is there because a page ends on a whole row and the rows differ in
    // height: the step can miss 400 by about a row.
    EXPECT_NEAR(list->rowRect("r79").top() - list->rowRect(paged).top(), list->height(), 120);
    EXPECT_LT(list->rowRect(paged).top(), before);
    key(list, Qt::Key_PageDown);
    // mid(1) drops the leading "r", leaving the row number. Page Down must get at least three rows
    // further, which a plain Down would not.
    EXPECT_GT(list->currentKey().mid(1).toInt(), paged.mid(1).toInt() + 2);
    // Returns to r79, whichever row the two page keys ended on, because the activations below are
    // checked against it.
    key(list, Qt::Key_End);

    // Return activates on the press alone, unlike Space, which shows the row as pressed first and
    // clicks when let go.
    key(list, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), "r79");
    key(list, Qt::Key_Space);
    EXPECT_EQ(activated.count(), 1);  // Space clicks on release
    EXPECT_TRUE(list->stateOf("r79").down);
    key(list, Qt::Key_Space, QEvent::KeyRelease);
    EXPECT_EQ(activated.count(), 2);
    EXPECT_FALSE(list->stateOf("r79").down);
}

// The menu key or Shift+F10 asks for the keyboard's row's menu under the row's start corner;
// a click hides the focus ring, the next key brings it back.
TEST_F(PaintedListTest, TheMenuKeyAsksForTheRowsMenuAndAClickHidesTheRing) {
    // Set explicitly because the expected menu position depends on it: right to left, a row's
    // start corner is its right one.
    list->setLayoutDirection(Qt::RightToLeft);
    std::vector<Item> all{{"h0", QStringLiteral("کانال‌ها"), true}};
    rows.set(concat(all, items(0, 30)));
    shown();
    list->clearFocus();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(list->currentKey(), "r0");
    EXPECT_TRUE(list->stateOf("r0").focused);
    EXPECT_FALSE(list->stateOf("r1").focused);

    QSignalSpy menus(list, &PaintedList::contextMenuRequested);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool asks;
    };
    for (const Case& c : {Case{Qt::Key_Menu, Qt::NoModifier, true}, Case{Qt::Key_F10, Qt::ShiftModifier, true},
                          Case{Qt::Key_F10, Qt::NoModifier, false}, Case{Qt::Key_F10, Qt::ControlModifier, false}}) {
        SCOPED_TRACE(c.key);
        // Cleared for each case, so the counts here are not running totals and index 0 is this
        // case's request.
        menus.clear();
        QTest::keyClick(list, Qt::Key(c.key), c.modifiers);
        ASSERT_EQ(menus.count(), c.asks ? 1 : 0);
        if (!c.asks) continue;
        EXPECT_EQ(menus.at(0).at(0).toString(), "r0");
        // A request from the keyboard has no pointer to tell an area from, so it reports the body.
        EXPECT_EQ(menus.at(0).at(1).toInt(), row_area::body);
        EXPECT_EQ(menus.at(0).at(2).toPoint(), list->mapToGlobal(list->rowRect("r0").bottomRight()));
    }

    // A click moves the keyboard's row there without a ring; a key shows it again.
    QTest::mouseClick(list, Qt::LeftButton, {}, centerOf("r2").toPoint());
    // The current row and the ring are separate: the click moves the first to r2 and hides the
    // second. Down then goes on from r2, not from r0 where the keyboard left off.
    EXPECT_EQ(list->currentKey(), "r2");
    EXPECT_FALSE(list->stateOf("r2").focused);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentKey(), "r3");
    EXPECT_TRUE(list->stateOf("r3").focused);

    // Without the focus no row has a ring.
    list->clearFocus();
    EXPECT_FALSE(list->stateOf("r3").focused);
}

TEST_F(PaintedListTest, TopAnchoredKeepsTheTopRowWhenRowsComeAndGoAbove) {
    rows.set(items(20, 100));
    shown();
    list->scrollTo(500);
    // One pixel below the edge finds the row cut by the top of the view. Its top may be negative,
    // and the rect compared later includes that offset.
    const QString top = list->keyAt(QPoint(180, 1));
    const QRect before = list->rowRect(top);
    // The list goes from 80 rows to 99: twenty come in above and r20 goes. The scroll position has
    // to change by the difference in height for the row to stay in place.
    rows.set(concat(items(0, 20), items(21, 100)));  // a page above, one row above removed
    EXPECT_EQ(list->rowRect(top), before);
    // Resizing keeps the top row's top where it was.
    list->resize(300, 420);
    // The narrower width can wrap the text into more lines, so the row's height may change and
    // just its top is compared.
    EXPECT_EQ(list->rowRect(top).top(), before.top());
}

TEST_F(PaintedListTest, BottomAnchoredChatKeepsTheViewedRowAndPagesNearTheTop) {
    list->setAnchor(PaintedList::Anchor::bottom);
    // A few rows sit on the bottom edge.
    rows.set(items(0, 2));
    shown();
    // QRect::bottom() is top + height - 1, so a row resting on the lower edge of a 400 high list
    // has bottom 399. The same + 1 appears in the checks further down.
    EXPECT_EQ(list->rowRect("r1").bottom() + 1, list->height());
    EXPECT_TRUE(list->isNearBottom());

    // The first page starts at the newest row.
    rows.set(items(50, 100));
    EXPECT_EQ(list->scrollTop(), list->scrollMax());
    EXPECT_GT(list->scrollMax(), 0);
    EXPECT_EQ(list->rowRect("r99").bottom() + 1, list->height());

    // Scrolled up to the top, a page of older rows keeps the viewed row in place; putting it
    // there is no user scroll, so no further page is asked for.
    QSignalSpy nearTop(list, &PaintedList::scrolledNearTop);
    list->scrollTo(list->scrollMax() - 300);
    EXPECT_EQ(nearTop.count(), 0);
    list->scrollTo(0);
    EXPECT_EQ(list->scrollTop(), 0);
    EXPECT_EQ(list->rowRect("r50").top(), 0);
    EXPECT_EQ(nearTop.count(), 1);
    const QString viewed = list->keyAt(QPoint(180, 200));
    const QRect before = list->rowRect(viewed);
    rows.set(concat(items(0, 50), items(50, 100)));
    // Painting brings the rows in view through measuring and placing, so the check below covers
    // their settled positions.
    paintsNow();
    EXPECT_EQ(list->rowRect(viewed), before);
    EXPECT_EQ(nearTop.count(), 1);
    EXPECT_FALSE(list->isNearBottom());

    // In the middle, a row that grows pushes the rows above it up, not the bottom row down.
    list->scrollTo(list->scrollTop() + 400);
    const QString bottom = list->keyAt(QPoint(180, list->height() - 1));
    const QString above = list->keyAt(QPoint(180, list->height() / 2));
    ASSERT_NE(bottom, above);
    const QRect bottomRect = list->rowRect(bottom);
    const QRect aboveRect = list->rowRect(above);
    auto grown = rows.rows();
    for (Item& item : grown) {
        // Adds two texts of seven phrases each, so the row is certain to need more lines.
        if (item.id == above) item.text += QLatin1Char(' ') + longText(6) + QLatin1Char(' ') + longText(6);
    }
    rows.set(grown);
    EXPECT_EQ(list->rowRect(bottom), bottomRect);
    EXPECT_GT(list->rowRect(above).height(), aboveRect.height());
    // The grown row keeps its lower edge and extends upward, as the rows between it and the bottom
    // one did not change.
    EXPECT_EQ(list->rowRect(above).bottom(), aboveRect.bottom());

    // At the bottom, a new row arrives below without moving the view; the chat then glides.
    list->scrollToBottom(Millis(0));
    const QRect last = list->rowRect("r99");
    rows.set(concat(items(0, 100), {{"r100", QStringLiteral("پیام تازه")}}));
    EXPECT_EQ(list->rowRect("r99"), last);
    // The new row now lies below the view, so the position is no longer the very end. Being near
    // the bottom has to allow for at least such a short row.
    EXPECT_TRUE(list->isNearBottom());
    list->scrollToBottom();
    EXPECT_EQ(list->scrollTop(), list->scrollMax());
    EXPECT_EQ(list->rowRect("r100").bottom() + 1, list->height());

    // A narrower list keeps the newest row on the bottom edge.
    list->resize(280, 400);
    EXPECT_EQ(list->rowRect("r100").bottom() + 1, list->height());
}

TEST_F(PaintedListTest, ScrollBarFollowsAndScrolls) {
    rows.set(items(0, 200));
    shown();
    QScrollBar* bar = list->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    // Right to left: the bar is at the left edge.
    EXPECT_EQ(bar->geometry().left(), 0);
    list->scrollTo(700);
    EXPECT_EQ(bar->value(), 700);
    // Checks the other direction: scrollTo updates the bar, and setting the bar's value scrolls
    // the list.
    bar->setValue(1200);
    EXPECT_EQ(list->scrollTop(), 1200);
    // Two rows fit into the height of 400, so nothing is left to scroll.
    rows.set(items(0, 2));
    EXPECT_FALSE(bar->isVisible());
}

// Rooms of a dialog's reorderable list: fixed heights, a drag handle at the start edge.
class RoomRows final : public KeyedRows<QString> {
public:
    // An area number of the model's own, which must differ from row_area::body for the list to
    // tell the two apart.
    static constexpr int handle = 2;
    static constexpr int height = 44;
    static QRectF handleRect() { return QRectF(0, 0, 36, height); }
    // Independent of width and row, so expected heights are plain multiples of 44 and the drag
    // offsets can be worked out by hand.
    int rowHeight(int, int) const override { return height; }
    // Draws nothing: this model is there for geometry and input alone.
    void paintRow(QPainter&, int, const RowPaint&) const override {}
    int rowArea(int, QPointF pos, int) const override { return handleRect().contains(pos) ? handle : row_area::body; }
    // Dragging and clicking exclude each other here: the handle drags but does not click, and the
    // body clicks but does not drag.
    bool areaDrags(int, int area) const override { return area == handle; }
    bool areaClickable(int, int area) const override { return area == row_area::body; }

protected:
    // The row is its own key, so moving a row cannot also change its content.
    QString keyOf(const QString& key) const override { return key; }
};

TEST_F(PaintedListTest, GrowsWithItsRowsAndReportsAMoveByTheHandle) {
    RoomRows rooms;
    rooms.set({"a", "b", "c"});
    auto* box = new PaintedList(rooms, window.get());
    box->setGrowsWithRows(true);
    ASSERT_TRUE(box->hasHeightForWidth());
    EXPECT_EQ(box->heightForWidth(300), 3 * RoomRows::height);
    // Taking exactly the height the list asks for, 3 * 44 = 132, leaves nothing to scroll.
    box->setGeometry(0, 0, 300, box->heightForWidth(300));
    shown();
    EXPECT_FALSE(box->scrollBar()->isVisible());
    EXPECT_EQ(box->scrollMax(), 0);
    EXPECT_EQ(box->rowRect("a").width(), 300);  // no gutter for a bar it never shows

    QSignalSpy moved(box, &PaintedList::moved);
    QSignalSpy activated(box, &PaintedList::activated);
    // The handle is at the start edge: the right in right to left.
    const auto handleOf = [&](const QString& key) {
        const QRect row = box->rowRect(key);
        return QRectF(mirrored(RoomRows::handleRect(), row.width(), Qt::RightToLeft)).translated(row.topLeft()).center();
    };
    struct Case {
        const char* name;
        QString key;
        bool byHandle;
        std::vector<double> moves;  // pointer offsets from the press, in order
        int from, to;               // the move reported; from = -1: none
    };
    // The rows start at 0, 44 and 88. Dragging a by 100 would put its top at 100; it is held at
    // 88, which is place 2. Dragging b by -50 takes its top past 0 and so over the middle of a, at
    // 22. The model is not reordered between cases, so each starts from a, b, c. `to` is the index
    // after the move: 2 for the last place, not 3.
    const std::vector<Case> cases = {
        {"first below the last", "a", true, {30, 100}, 0, 2},
        {"last to the top", "c", true, {-40, -105}, 2, 0},
        {"middle one place up, past the middle of the first", "b", true, {-30, -50}, 1, 0},
        {"dropped where it was", "b", true, {15, 2}, -1, -1},
        {"pressed without moving", "b", true, {}, -1, -1},
        {"moved by its body", "a", false, {100}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moved.clear();
        const QPointF start = c.byHandle ? handleOf(c.key) : QRectF(box->rowRect(c.key)).center();
        press(box, start);
        for (double dy : c.moves) moveTo(box, start + QPointF(0, dy), Qt::LeftButton);
        // Releases where the last move ended, or at the press point if there was none, so that the
        // release itself adds no movement.
        release(box, start + QPointF(0, c.moves.empty() ? 0 : c.moves.back()));
        if (c.from < 0) {
            EXPECT_EQ(moved.count(), 0);
            continue;
        }
        ASSERT_EQ(moved.count(), 1);
        EXPECT_EQ(moved.at(0).at(0).toString(), c.key);
        EXPECT_EQ(moved.at(0).at(1).toInt(), c.from);
        EXPECT_EQ(moved.at(0).at(2).toInt(), c.to);
    }
    EXPECT_EQ(activated.count(), 0);  // the handle does not click, and a drag is no click

    // While dragged the row follows the pointer, kept within the list, and the rows it passed
    // make room; the owner's new order then shows at once.
    const QPointF start = handleOf("a");
    press(box, start);
    // An offset of 200 goes well past the end. The row's top stops at 132 - 44 = 88, and b and c
    // move up to 0 and 44.
    moveTo(box, start + QPointF(0, 200), Qt::LeftButton);
    EXPECT_TRUE(box->stateOf("a").dragged);
    EXPECT_EQ(box->rowRect("a").top(), 2 * RoomRows::height);
    EXPECT_EQ(box->rowRect("b").top(), 0);
    EXPECT_EQ(box->rowRect("c").top(), RoomRows::height);
    release(box, start + QPointF(0, 200));
    EXPECT_FALSE(box->stateOf("a").dragged);
    // The list reports the move and leaves the model alone; applying the new order is up to the
    // owner of the rows.
    rooms.set({"b", "c", "a"});
    EXPECT_EQ(box->rowRect("a").top(), 2 * RoomRows::height);

    // More rows, a taller list.
    rooms.set({"b", "c", "a", "d"});
    EXPECT_EQ(box->heightForWidth(300), 4 * RoomRows::height);
}

TEST_F(PaintedListTest, AModelThatDiesFirstLeavesAnEmptyList) {
    // Held by pointer so that the model can be destroyed while the list still exists, the reverse
    // of the usual order.
    auto model = std::make_unique<TestRows>();
    model->set(items(0, 20));
    auto* other = new PaintedList(*model, window.get());
    other->setGeometry(0, 0, 300, 300);
    shown();
    // Shows that the list had rows under this point, so the empty key further down is due to the
    // model's end.
    ASSERT_FALSE(other->keyAt(QPoint(150, 10)).isEmpty());
    model.reset();
    // Painting, hovering and pressing a key would each need the model; with it gone they must find
    // no rows and not reach for it.
    other->repaint();
    moveTo(other, QPointF(150, 10));
    key(other, Qt::Key_Down);
    EXPECT_TRUE(other->keyAt(QPoint(150, 10)).isEmpty());
    // A pair of -1 marks an empty view. Since both ends are inclusive, (0, 0) would mean one row.
    EXPECT_EQ(other->visibleRange(), std::make_pair(-1, -1));
    delete other;
}

// Rendered to be looked at: right to left, dark and light, with a header, rows of different
// heights, a hovered row, the keyboard's row with its ring and a row whose menu is open.
class PaintedListRender : public PaintedListTest, public ::testing::WithParamInterface<ThemeId> {};

TEST_P(PaintedListRender, RowsRightToLeft) {
    showTheme(GetParam());
    window->resize(400, 440);
    list->setGeometry(20, 20, 360, 400);
    std::vector<Item> all{{"h0", QStringLiteral("امروز"), true}};
    all = concat(all, items(0, 4));
    all.push_back({"h1", QStringLiteral("دیروز"), true});
    all = concat(all, items(4, 30));
    rows.set(all);
    shown();
    list->clearFocus();
    list->setFocus(Qt::TabFocusReason);
    // Tab focus lands on r0 and Down moves on to r1, so the row with the ring is neither the
    // hovered r3 nor r4 with its open menu.
    key(list, Qt::Key_Down);
    moveTo(list, centerOf("r3"));
    list->setMenuKey("r4");
    const QImage image = test::grabWindow(window.get());
    // The theme's name is part of the file name, so the two runs do not overwrite each other's
    // image.
    const QString path = test::saveRender(image, QStringLiteral("painted_list_%1").arg(themeIdName(GetParam())));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(list->currentKey(), "r1");
}

// The last argument names each run after its theme. GoogleTest accepts just letters, digits and
// underscores in such names, and they must differ within the suite.
INSTANTIATE_TEST_SUITE_P(Themes, PaintedListRender, ::testing::Values(ThemeId::official, ThemeId::greenWhite),
                         [](const auto& info) { return themeIdName(info.param).toStdString(); });

}  // namespace
}  // namespace vell
