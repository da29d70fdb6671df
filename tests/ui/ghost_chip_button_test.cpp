/*
 * Checks a chip button's width hint against a label measured separately, drives its ink and
 * callback with simulated pointer events, and renders two chips under two palettes. The chips
 * become children of the fixture's window, which is shown before the pointer and render steps; the
 * size hints are read without showing it. The renders are only checked for a non-empty save
 * result, not compared with a reference picture.
 */
#include "ui/ghost_chip_button.h"
#include "ui/kit_fixture.h"

#include "support/renders.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>

namespace vell {
namespace {

class GhostChipButtonTest : public test::KitTest {};

// As wide as its icon and label, a click runs its action, and the ink answers the pointer.
TEST_F(GhostChipButtonTest, FitsItsContentAndAClickRunsItsAction) {
    auto* shortChip = new GhostChipButton(QStringLiteral("graphic_eq"), QStringLiteral("نمای تماس"), window.get());
    auto* longChip = new GhostChipButton(QStringLiteral("headset_mic"), QStringLiteral("ورود به تماس صوتی اتاق"), window.get());
    const GhostChipStyle& st = st::ghostChip;
    const double label = measureText(QStringLiteral("نمای تماس"), appTextStyle(st.labelSize, {.weight = st.labelWeight})).width();
    EXPECT_NEAR(shortChip->sizeHint().width(), label + st.iconSize + st.gap + 2 * st.padding, 2.0);
    EXPECT_GT(longChip->sizeHint().width(), shortChip->sizeHint().width());
    EXPECT_EQ(shortChip->sizeHint().height(), int(st.height));
    // The gap goes with the icon, so only the label and both paddings remain. The geometry set
    // below uses this narrower hint.
    shortChip->setIcon(QString());
    EXPECT_NEAR(shortChip->sizeHint().width(), label + 2 * st.padding, 2.0) << "no icon, no room for one";

    int taps = 0;
    shortChip->setClickedCallback([&] { ++taps; });
    shortChip->setGeometry(QRect(QPoint(20, 20), shortChip->sizeHint()));
    showWindow();
    EXPECT_EQ(shortChip->inkAlpha(), 0.0);
    test::hover(shortChip);
    EXPECT_DOUBLE_EQ(shortChip->inkAlpha(), st.overAlpha);
    QTest::mousePress(shortChip, Qt::LeftButton, {}, QPoint(10, 10));
    // The pointer is still over the chip, so the pressed alpha replaces the hover alpha instead of
    // adding to it.
    EXPECT_DOUBLE_EQ(shortChip->inkAlpha(), st.downAlpha);
    QTest::mouseRelease(shortChip, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
}

TEST_F(GhostChipButtonTest, RendersRightToLeftOnTwoPalettes) {
    auto* row = new QHBoxLayout(window.get());
    // Created without a parent: the layout, already installed on the window, reparents the chip to
    // it.
    row->addWidget(new GhostChipButton(QStringLiteral("graphic_eq"), QStringLiteral("نمای تماس")));
    row->addWidget(new GhostChipButton(QStringLiteral("headset_mic"), QStringLiteral("ورود به تماس")));
    row->addStretch(1);
    window->resize(360, 60);
    for (const auto& [theme, name] : {std::pair{ThemeId::official, "ghost_chip_official"},
                                      std::pair{ThemeId::greenWhite, "ghost_chip_greenWhite"}}) {
        showTheme(theme);
        showWindow();
        // Two device pixels per logical one: a 360 by 60 window gives a 720 by 120 image, still
        // painted in logical coordinates.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        window->render(&image);
        EXPECT_FALSE(test::saveRender(image, QString::fromLatin1(name)).isEmpty());
    }
}

}  // namespace
}  // namespace vell
