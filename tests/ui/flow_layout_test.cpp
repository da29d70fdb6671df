#include "ui/flow_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

namespace vell {
namespace {

struct Flow {
    explicit Flow(Qt::LayoutDirection direction, int count = 5) {
        container.setLayoutDirection(direction);
        layout = new FlowLayout(&container, 10, 10);
        for (int i = 0; i < count; ++i) {
            auto* chip = new QWidget;
            chip->setFixedSize(80, 20);
            layout->addWidget(chip);
            chips.push_back(chip);
        }
        container.show();  // children of an unshown widget count as hidden
    }
    void lay(int width) {
        QCoreApplication::processEvents();  // a widget added to a shown one shows from the event loop
        container.resize(width, layout->heightForWidth(width));
        layout->setGeometry(container.rect());
    }
    std::vector<QPoint> positions() const {
        std::vector<QPoint> at;
        for (QWidget* chip : chips) at.push_back(chip->isHidden() ? QPoint(-1, -1) : chip->pos());
        return at;
    }

    QWidget container;
    FlowLayout* layout;
    std::vector<QWidget*> chips;
};

TEST(FlowLayout, CentredLinesInTheWidgetsDirection) {
    // 300 wide: three chips (260) fit a line, 20 to spare on each end; two (170) on the next.
    struct Case {
        const char* what;
        Qt::LayoutDirection direction;
        int width;
        std::vector<QPoint> expected;
        int height;
    };
    const Case cases[] = {
        {"right to left", Qt::RightToLeft, 300, {{200, 0}, {110, 0}, {20, 0}, {155, 30}, {65, 30}}, 50},
        {"left to right", Qt::LeftToRight, 300, {{20, 0}, {110, 0}, {200, 0}, {65, 30}, {155, 30}}, 50},
        {"one line", Qt::RightToLeft, 440, {{360, 0}, {270, 0}, {180, 0}, {90, 0}, {0, 0}}, 20},
        {"one a line", Qt::RightToLeft, 100, {{10, 0}, {10, 30}, {10, 60}, {10, 90}, {10, 120}}, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow flow(c.direction);
        EXPECT_EQ(flow.layout->heightForWidth(c.width), c.height);
        flow.lay(c.width);
        EXPECT_EQ(flow.positions(), c.expected);
    }
}

TEST(FlowLayout, StartAlignedLinesBeginAtTheStartEdge) {
    const struct {
        const char* what;
        Qt::LayoutDirection direction;
        std::vector<QPoint> expected;
    } cases[] = {
        {"right to left", Qt::RightToLeft, {{220, 0}, {130, 0}, {40, 0}, {220, 30}, {130, 30}}},
        {"left to right", Qt::LeftToRight, {{0, 0}, {90, 0}, {180, 0}, {0, 30}, {90, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Flow flow(c.direction);
        flow.layout->setStartAligned(true);
        flow.lay(300);
        EXPECT_EQ(flow.positions(), c.expected);
    }
}

TEST(FlowLayout, HiddenItemsTakeNoRoomAndInsertKeepsTheOrder) {
    Flow flow(Qt::RightToLeft, 3);
    flow.chips[1]->hide();
    flow.lay(300);
    EXPECT_EQ(flow.positions(), (std::vector<QPoint>{{155, 0}, {-1, -1}, {65, 0}}));

    auto* first = new QWidget;
    first->setFixedSize(40, 20);
    flow.layout->insertWidget(0, first);
    EXPECT_EQ(flow.layout->indexOf(first), 0);
    EXPECT_EQ(first->parentWidget(), &flow.container);
    flow.lay(300);
    // 40 + 10 + 80 + 10 + 80 = 220, centred: the first at the right end.
    EXPECT_EQ(first->pos(), QPoint(300 - 40 - 40, 0));
    EXPECT_EQ(flow.chips[2]->pos(), QPoint(40, 0));
    EXPECT_EQ(flow.layout->sizeHint(), QSize(220, 20));
}

// The height kept for a width follows what changes the items; a pass places again whatever is
// not where it belongs, and leaves the rest.
TEST(FlowLayout, KeptHeightsAndPlacesFollowTheItems) {
    Flow flow(Qt::LeftToRight);
    flow.lay(300);
    ASSERT_EQ(flow.layout->heightForWidth(300), 50);
    flow.chips[4]->setFixedSize(80, 40);  // the second line grows
    EXPECT_EQ(flow.layout->heightForWidth(300), 70);
    flow.chips[0]->hide();
    EXPECT_EQ(flow.layout->heightForWidth(300), 70);
    flow.chips[3]->hide();
    flow.chips[4]->hide();
    EXPECT_EQ(flow.layout->heightForWidth(300), 20);
    for (QWidget* chip : flow.chips) chip->show();
    flow.lay(300);
    const std::vector<QPoint> placed = flow.positions();
    flow.chips[2]->move(0, 100);  // moved by hand
    flow.lay(300);
    EXPECT_EQ(flow.positions(), placed);
    auto* first = new QWidget;
    first->setFixedSize(80, 20);
    flow.layout->insertWidget(0, first);
    flow.lay(300);
    // first, 0, 1 | 2, 3, 4 (40 high, the others centred beside it)
    EXPECT_EQ(first->pos(), QPoint(20, 0));
    EXPECT_EQ(flow.positions(), (std::vector<QPoint>{{110, 0}, {200, 0}, {20, 40}, {110, 40}, {200, 30}}));
    EXPECT_EQ(flow.layout->heightForWidth(300), 70);
}

}  // namespace
}  // namespace vell
