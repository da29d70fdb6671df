#include "ui/emoji_grid.h"

#include "kit_fixture.h"

#include <QTest>

namespace vell {
namespace {

class EmojiGridTest : public test::KitTest {};

TEST_F(EmojiGridTest, WrapsFromTheStartEdgeAndPicksByPressAndReleaseOnOneTile) {
    const QStringList emojis{QStringLiteral("🎮"), QStringLiteral("🔥"), QStringLiteral("⭐"), QStringLiteral("🧊"),
                             QStringLiteral("💡")};
    auto* grid = new EmojiGrid(emojis, window.get());
    // Two tiles of 38 and a gap of 4 fit in 90; the third wraps.
    grid->setGeometry(0, 0, 90, grid->heightForWidth(90));
    showWindow();
    EXPECT_EQ(grid->columns(), 2);
    EXPECT_EQ(grid->heightForWidth(90), 3 * 38 + 2 * 4);
    // Right to left: the first tile at the right edge, the second to its left.
    EXPECT_EQ(grid->tileRect(0), QRectF(90 - 38, 0, 38, 38));
    EXPECT_EQ(grid->tileRect(1), QRectF(90 - 38 - 4 - 38, 0, 38, 38));
    EXPECT_EQ(grid->tileRect(2).top(), 42);
    EXPECT_EQ(grid->tileAt(QPointF(90 - 38 - 2, 10)), -1);  // the gap

    QStringList picked;
    grid->setPickedCallback([&](const QString& e) { picked << e; });
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(3).center().toPoint());
    QTest::mousePress(grid, Qt::LeftButton, {}, grid->tileRect(0).center().toPoint());
    QTest::mouseRelease(grid, Qt::LeftButton, {}, grid->tileRect(1).center().toPoint());
    EXPECT_EQ(picked, QStringList{QStringLiteral("🧊")});
    // The grid never sets its own highlight: the owner does, by exact text.
    EXPECT_EQ(grid->currentIndex(), -1);
    grid->setCurrent(QStringLiteral("⭐"));
    EXPECT_EQ(grid->currentIndex(), 2);
    grid->setCurrent(QStringLiteral("⭐ "));
    EXPECT_EQ(grid->currentIndex(), -1);

    // The keyboard: Tab in, arrows move (left goes forward right to left), Enter picks.
    grid->setCurrent(QStringLiteral("🔥"));
    grid->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(picked.last(), QStringLiteral("💡"));
}

}  // namespace
}  // namespace vell
