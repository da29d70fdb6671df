/*
 * Checks that a dropdown leaves its value to its owner: choosing an entry calls the callback, and
 * the box changes only through setValue(). Without a callback it is disabled, so tests that need
 * the menu set one first. The menu is reached either by a click and PopupMenu::current() or
 * directly through openMenu().
 */
#include "ui/dropdown.h"
#include "ui/overlay_host.h"
#include "ui/popup_menu.h"

#include "ui/kit_fixture.h"

#include <QTest>

namespace vell {
namespace {

class DropdownTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        OverlayHost::install(window.get());
        dropdown = new Dropdown(window.get());
        dropdown->setGeometry(500, 40, 300, 44);
        // The tests rely on this order: index 0 is the fallback, 1 has the value "h" and a detail
        // text, 2 has the value "s".
        dropdown->setItems({{QStringLiteral("پیش‌فرض"), QString()},
                            {QStringLiteral("هدست"), QStringLiteral("h"), QStringLiteral("هدست")},
                            {QStringLiteral("بلندگو"), QStringLiteral("s")}});
        showWindow();
    }
    Dropdown* dropdown = nullptr;
};

TEST_F(DropdownTest, AChoiceOnlyAsksAndTheOwnersValueIsShown) {
    std::vector<QVariant> asked;
    dropdown->setChosenCallback([&](const QVariant& v) { asked.push_back(v); });
    dropdown->setValue(QStringLiteral("s"));
    EXPECT_EQ(dropdown->shownIndex(), 2);
    EXPECT_TRUE(asked.empty());  // the owner's value is never reported

    QTest::mouseClick(dropdown, Qt::LeftButton, {}, dropdown->rect().center());
    PopupMenu* menu = PopupMenu::current();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->items().size(), 3u);
    EXPECT_TRUE(menu->items()[2].checked);
    EXPECT_EQ(menu->items()[1].detail, QStringLiteral("هدست"));
    // itemRect() is in the menu's own coordinates, so its centre can be clicked without mapping.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(1).center());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QVariant(QStringLiteral("h")));
    EXPECT_EQ(dropdown->shownIndex(), 2);  // nothing moves until the owner sets it

    // A value no entry has shows the first entry.
    dropdown->setValue(QStringLiteral("gone"));
    EXPECT_EQ(dropdown->shownIndex(), 0);
}

TEST_F(DropdownTest, WithoutACallbackItIsDisabledAndOpensNothing) {
    EXPECT_TRUE(dropdown->isDisabled());
    QTest::mouseClick(dropdown, Qt::LeftButton, {}, dropdown->rect().center());
    EXPECT_EQ(PopupMenu::current(), nullptr);
    // A direct call does not pass through the disabled widget's event handling, so openMenu() has
    // to refuse by itself.
    EXPECT_EQ(dropdown->openMenu(), nullptr);
}

TEST_F(DropdownTest, EntriesThatShrankWhileTheMenuWasOpenAskNothingForAGoneEntry) {
    std::vector<QVariant> asked;
    dropdown->setChosenCallback([&](const QVariant& v) { asked.push_back(v); });
    PopupMenu* menu = dropdown->openMenu();
    ASSERT_NE(menu, nullptr);
    // The open menu was built from three entries and the dropdown now has one, so index 2 chosen
    // below no longer exists there.
    dropdown->setItems({{QStringLiteral("پیش‌فرض"), QString()}});
    menu->choose(2);
    // Gives a choice that is delivered late the chance to arrive before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.empty());
}

// The menu opens under the box with its start edge under the box's start edge.
TEST_F(DropdownTest, TheMenuIsAsWideAsTheBoxAndUnderIt) {
    // An empty callback body is enough to enable the dropdown.
    dropdown->setChosenCallback([](const QVariant&) {});
    PopupMenu* menu = dropdown->openMenu();
    ASSERT_NE(menu, nullptr);
    // Both rectangles are brought into window coordinates. The box spans x 500 to 799 and y 40 to
    // 83, since QRect's right() and bottom() are the last pixel inside, so the card must end at
    // 799 and start at 83 or lower.
    const QRect card(menu->mapTo(window.get(), menu->menuRect().topLeft()), menu->menuRect().size());
    const QRect box(dropdown->mapTo(window.get(), QPoint(0, 0)), dropdown->size());
    EXPECT_EQ(card.width(), box.width());
    EXPECT_EQ(card.right(), box.right());  // right to left: the start edge is the right one
    EXPECT_GE(card.top(), box.bottom());
    menu->close();
}

}  // namespace
}  // namespace vell
