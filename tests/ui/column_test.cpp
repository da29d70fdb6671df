#include "ui/column.h"

#include "ui/text_block.h"
#include "ui/text_style.h"

#include "ui/kit_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace vell {
namespace {

class ColumnTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        showWindow();
    }
    QWidget* box(int w, int h) {
        auto* widget = new QWidget;
        widget->setFixedSize(w, h);
        return widget;
    }
    void layOut(QWidget* owner, QSize size) {
        owner->resize(size);
        owner->show();
        QApplication::processEvents();
        owner->layout()->activate();
    }
};

TEST_F(ColumnTest, GapsBetweenItemsAndInPlaceOfTheBoxGap) {
    QWidget* owner = new QWidget(window.get());
    QWidget* a = box(50, 10);
    QWidget* b = box(50, 20);
    QWidget* c = box(50, 30);
    column(owner, {.gap = space::s, .margins = {0, space::l, 0, 0}}, {a, b, Gap{space::xl}, c, Stretch{}});
    layOut(owner, {200, 300});

    EXPECT_EQ(a->y(), space::l);
    EXPECT_EQ(b->y(), a->geometry().bottom() + 1 + space::s);
    EXPECT_EQ(c->y(), b->geometry().bottom() + 1 + space::xl);

    // A hidden item takes neither its space nor the box's gap; the wider gap before `c` stays.
    b->hide();
    owner->layout()->activate();
    EXPECT_EQ(c->y(), a->geometry().bottom() + 1 + space::xl);
}

TEST_F(ColumnTest, LeadingGapIsWholeBeforeTheFirstItem) {
    QWidget* owner = new QWidget(window.get());
    QWidget* a = box(50, 10);
    column(owner, {.gap = space::m}, {Gap{space::xs}, a, Stretch{}});
    layOut(owner, {200, 100});
    EXPECT_EQ(a->y(), space::xs);
}

// A row runs from the start edge: the first item at the right in right to left; a stretched
// item takes the free width and alignment applies to items without their own.
TEST_F(ColumnTest, RowRunsFromTheStartEdgeWithStretchAndAlignment) {
    QWidget* owner = new QWidget(window.get());
    QWidget* first = box(40, 10);
    auto* middle = new QWidget;
    middle->setFixedHeight(10);
    QWidget* last = box(30, 30);
    row(owner, {.gap = space::xs, .align = Qt::AlignBottom}, {first, Item{middle, 1, Qt::AlignTop}, last});
    layOut(owner, {300, 40});

    EXPECT_EQ(first->geometry().right(), 299);
    EXPECT_EQ(last->x(), 0);
    EXPECT_EQ(middle->geometry().right() + 1 + space::xs, first->x());
    EXPECT_EQ(middle->x(), last->geometry().right() + 1 + space::xs);
    EXPECT_EQ(first->geometry().bottom(), 39);
    EXPECT_EQ(middle->y(), 0);
}

// Nested boxes and named text styles compose: a title over wrapped prose, measured for width.
TEST_F(ColumnTest, NestedBoxWithNamedTextStyles) {
    QWidget* owner = new QWidget(window.get());
    auto* title = new TextBlock(QStringLiteral("حذف کانال؟"), st::title);
    auto* text = new TextBlock(QStringLiteral("این کار برگشت‌پذیر نیست و همهٔ روم‌ها و پیام‌ها پاک می‌شوند."), st::prose);
    QWidget* button = box(80, 36);
    column(owner, {.gap = space::m}, {title, text, row({Stretch{}, button}), Stretch{}});
    layOut(owner, {160, 400});

    EXPECT_EQ(title->height(), int(std::ceil(16 * 1.55)));
    EXPECT_GT(text->height(), int(std::ceil(13.5 * 1.8)));  // wrapped at 160 px: more than one line
    EXPECT_EQ(text->y(), title->geometry().bottom() + 1 + space::m);
    EXPECT_EQ(button->y(), text->geometry().bottom() + 1 + space::m);
    EXPECT_EQ(button->x(), 0);  // the stretch fills the start side, the button sits at the end
}

}  // namespace
}  // namespace vell
