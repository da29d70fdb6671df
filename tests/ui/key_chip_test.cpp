/*
 * Checks that a key chip shows its binding, or its placeholder when there is none, that it stays
 * at the style's minimum width until a long binding needs more, and that a click reaches its
 * callback.
 */
#include "ui/key_chip.h"

#include "kit_fixture.h"

#include <QTest>

namespace vell {
namespace {

class KeyChipTest : public test::KitTest {};

TEST_F(KeyChipTest, BindingOrPlaceholderAtLeastItsMinimumWide) {
    auto* chip = new KeyChip(QStringLiteral("تنظیم نشده"), st::keyChip, window.get());
    int clicks = 0;
    chip->setClickedCallback([&clicks] { ++clicks; });
    showWindow();
    EXPECT_EQ(chip->text(), QStringLiteral("تنظیم نشده"));
    EXPECT_EQ(chip->sizeHint().width(), int(st::keyChip.minWidth));

    chip->setBinding(QStringLiteral("Ctrl + M"));
    EXPECT_EQ(chip->text(), QStringLiteral("Ctrl + M"));
    EXPECT_EQ(chip->sizeHint().width(), int(st::keyChip.minWidth));
    // A long binding widens the chip so nothing is cut.
    chip->setBinding(QStringLiteral("Ctrl + Shift + Alt + Win + Mouse Side 2"));
    EXPECT_GT(chip->sizeHint().width(), int(st::keyChip.minWidth));
    chip->setBinding(std::nullopt);
    EXPECT_EQ(chip->text(), QStringLiteral("تنظیم نشده"));

    // No layout sizes the chip, so it takes its hint by hand; the click then lands at its centre.
    chip->resize(chip->sizeHint());
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace vell
