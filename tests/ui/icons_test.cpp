/*
 * Checks that named icons exist, that an unknown name gives a null pixmap, and that a drawn icon
 * comes out in the asked tint, at its logical size times the pixel ratio.
 */
#include "ui/icons.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace vell {
namespace {

TEST(Icons, NamedIconsRenderTintedAtTheirSize) {
    for (const char* name : {"remove_rounded", "crop_square_rounded", "close_rounded", "palette_rounded",
                             "check_rounded", "arrow_back_rounded", "check_circle", "error", "info", "desktop_windows",
                             "web_asset", "fullscreen"}) {
        ASSERT_TRUE(hasIcon(QString::fromLatin1(name))) << name;
    }
    EXPECT_FALSE(hasIcon(QStringLiteral("no_such_icon")));
    EXPECT_TRUE(icon(QStringLiteral("no_such_icon"), Qt::red, 20).isNull());

    const QColor tint = QColor::fromRgba(0xFF2BE37B);
    // 19 logical pixels at ratio 2.0 make 38 device pixels, so (19, 19) below is the middle.
    const QPixmap pm = icon(QStringLiteral("close_rounded"), tint, 19, 2.0);
    ASSERT_EQ(pm.width(), 38);
    EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            // Only fully opaque pixels are compared, since a partly covered edge pixel can lose
            // colour precision to its alpha.
            if (px.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(px.rgb(), tint.rgb());
            }
        }
    }
    EXPECT_GT(opaque, 50);
    // The centre of the cross is inked, a corner is not.
    EXPECT_GT(image.pixelColor(19, 19).alpha(), 200);
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
}

}  // namespace
}  // namespace vell
