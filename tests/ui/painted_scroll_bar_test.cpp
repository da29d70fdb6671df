#include "ui/glass.h"
#include "ui/thin_scroll.h"

#include "ui/kit_fixture.h"

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vell {
namespace {

using PaintedScrollBarTest = test::KitTest;

// Whether any pixel of the bar's column differs from the fill under it.
bool barDrawn(const QImage& image, const QRect& bar) {
    const QRgb fill = image.pixel(bar.left() - 20, bar.center().y());
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        for (int x = bar.left(); x <= bar.right(); ++x) {
            if (image.pixel(x, y) != fill) return true;
        }
    }
    return false;
}

// Under a graphics effect (a glass panel, a card's shadow) the area paints its bar itself: thin, a thumb only
// when there is something to scroll, and the views after it still paint.
TEST_F(PaintedScrollBarTest, UnderAGraphicsEffectTheBarIsThinAndShowsOnlyWhenItScrolls) {
    showTheme(ThemeId::official);
    for (const int contentHeight : {120, 2000}) {
        SCOPED_TRACE(contentHeight);
        auto* holder = new QWidget(window.get());
        auto* area = new QScrollArea;
        auto* content = new QWidget;
        content->setFixedHeight(contentHeight);
        area->setWidget(content);
        area->setWidgetResizable(true);
        usePaintedThinScrollBar(area);
        auto* after = new QWidget;
        after->setFixedHeight(40);
        after->setAutoFillBackground(true);
        QPalette red = after->palette();
        red.setColor(QPalette::Window, Qt::red);
        after->setPalette(red);
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        layout->addWidget(after);
        // Under a graphics effect, as inside a glass panel or a card with a shadow.
        box->setParent(holder);
        new OuterShadow(box, 12, {});
        holder->setGeometry(0, 0, 400, 400);
        box->setGeometry(0, 0, 400, 400);
        holder->show();
        showWindow();
        QCoreApplication::processEvents();

        EXPECT_EQ(area->verticalScrollBar()->sizeHint().width(), int(st::paintedScrollBar.width));
        EXPECT_TRUE(area->verticalScrollBar()->styleSheet().isEmpty());
        const QImage image = window->grab().toImage();
        const QScrollBar* bar = area->verticalScrollBar();
        const QRect barRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
        EXPECT_EQ(bar->isVisible() && barDrawn(image, barRect), contentHeight > 400);
        const QPoint afterCentre = after->mapTo(window.get(), after->rect().center());
        EXPECT_GT(qRed(image.pixel(afterCentre)), 150) << "the view after the area was not painted";
        delete holder;
    }
}

}  // namespace
}  // namespace vell
