/*
 * Checks the text styles from three sides: the values a style holds and the QFont it yields, the
 * size and pixels its text takes when measured and painted, and the colours that named styles draw
 * from a palette. The font and pixel checks rest on the app's faces being registered, so the
 * shared fixture does that before each test. Painting goes into an off-screen QImage that is read
 * back, so no window is shown.
 */
#include "ui/text_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QToolTip>

namespace vell {
namespace {

class TextStyleTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so a missing font is reported
    // once and not as a string of mismatches. This runs before each test, so registerAppFonts must
    // also return true when called again in the same process.
    void SetUp() override { ASSERT_TRUE(registerAppFonts()); }
};

TEST_F(TextStyleTest, DefaultsAndGivenValues) {
    const TextStyle plain = appTextStyle(14);
    EXPECT_EQ(plain.size, 14);
    EXPECT_EQ(plain.weight, 500);
    EXPECT_DOUBLE_EQ(plain.height, 1.55);
    EXPECT_FALSE(plain.color.has_value());

    const QColor c = QColor::fromRgba(0xFF53D8FB);
    const TextStyle bold = appTextStyle(14, {.color = c, .weight = 700});
    EXPECT_EQ(bold.color, c);
    EXPECT_EQ(bold.weight, 700);
    EXPECT_DOUBLE_EQ(bold.height, 1.55);
    // The line height is the size times the height factor, here 16.8 * 1.15 = 19.32.
    EXPECT_DOUBLE_EQ(appTextStyle(16.8, {.height = 1.15}).lineHeight(), 16.8 * 1.15);

    const QFont f = appTextStyle(12.5).font();
    // The colour emoji face comes last, ahead of the system's own fallback.
    EXPECT_EQ(f.families(), QStringList({QStringLiteral("Vazirmatn"), QStringLiteral("VazirmatnLatin"), QStringLiteral("Noto Color Emoji")}));
    // The font takes three quarters of the style's size in points, 12.5 to 9.375, which is the
    // ratio of points to pixels at 96 dpi.
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 12.5 * 0.75);
}

// What Qt draws itself, a tooltip or a plain widget, is in the app's face too.
TEST_F(TextStyleTest, TheAppFaceIsTheApplicationDefault) {
    // QFontInfo tells which face Qt really resolved, while QFont would only repeat the family
    // asked for.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Vazirmatn"));
    EXPECT_EQ(QFontInfo(QToolTip::font()).family(), QStringLiteral("Vazirmatn"));
    QLabel plain(QStringLiteral("تغییر تم"));
    EXPECT_EQ(QFontInfo(plain.font()).family(), QStringLiteral("Vazirmatn"));
}

TEST_F(TextStyleTest, WeightsResolveToTheBundledStaticFaces) {
    struct Case {
        double weight;
        const char* style;
    };
    for (const Case& c : {Case{400, "Regular"}, Case{500, "Medium"}, Case{600, "SemiBold"}, Case{700, "Bold"},
                          Case{800, "ExtraBold"}, Case{900, "Black"}}) {
        const QFontInfo info(appTextStyle(14, {.weight = c.weight}).font());
        EXPECT_EQ(info.family(), QStringLiteral("Vazirmatn")) << c.weight;
        // The style name tells the faces apart. The family alone would also match if Qt had
        // settled for a neighbouring weight.
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style)) << c.weight;
    }
}

TEST_F(TextStyleTest, MeasureWrapsAtTheWidthWithTheLineHeight) {
    const TextStyle style = appTextStyle(14);
    const QString text = QStringLiteral("کانال صوتی کوروانتین گیم کانال صوتی کوروانتین گیم");
    const QSizeF one = measureText(text, style);
    // Without a width the text stays on one line, so this is exactly one line height, 14 * 1.55 =
    // 21.7.
    EXPECT_DOUBLE_EQ(one.height(), style.lineHeight());
    const QSizeF wrapped = measureText(text, style, one.width() / 2);
    EXPECT_LE(wrapped.width(), one.width() / 2);
    // Half the width needs two lines or more, at least 43.4 high. Breaking between words can waste
    // room and call for a third line, so this is a lower bound.
    EXPECT_GE(wrapped.height(), 2 * style.lineHeight());
}

TEST_F(TextStyleTest, PaintsPersianAndLatinGlyphsInTheStyleColour) {
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&image);
        paintText(p, QRectF(0, 0, 240, 40), QStringLiteral("سلام Vell ۱۲"), appTextStyle(16, {.color = QColor(Qt::red)}));
    }
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            // Glyph edges blend into the black ground, so only pixels more than half red count,
            // and the green bound keeps out white or grey ones.
            if (px.red() > 128 && px.green() < 60) ++red;
        }
    }
    EXPECT_GT(red, 40);
}

// Italic is a flag of the style that reaches the font; the bundled faces have no italic, so the
// glyphs Qt slants from the upright face must still come out different.
TEST_F(TextStyleTest, ItalicSlantsTheLetters) {
    EXPECT_FALSE(appTextStyle(14).font().italic());
    EXPECT_TRUE(appTextStyle(14, {.italic = true}).font().italic());
    const TextStyle slanted = st::caption.withItalic()(paletteFor(ThemeId::official));
    EXPECT_TRUE(slanted.italic);
    EXPECT_EQ(slanted.weight, st::caption.weight);
    // A named style becomes a TextStyle either by a call with a palette or through plain(), and
    // the flag must survive both ways.
    EXPECT_TRUE(st::caption.withItalic().plain().font().italic());
    EXPECT_FALSE(slanted.withItalic(false).font().italic());

    // Text, size of the image and colour are the same in each call, so two results can differ only
    // through the style passed in.
    const auto draw = [](const TextStyle& style) {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            paintText(p, QRectF(0, 0, 200, 40), QStringLiteral("این پیام حذف شد"), style.withColor(Qt::white));
        }
        return image;
    };
    const TextStyle upright = appTextStyle(16);
    // Two upright renders must agree first, or the difference checked next could come from
    // unstable rendering and not from the slant.
    EXPECT_EQ(draw(upright), draw(upright));
    EXPECT_NE(draw(upright), draw(upright.withItalic()));
}

// A named style takes its color from the palette it is given, its alpha scaling the role's own
// (a muted role may already be translucent), and a variant keeps the other fields.
TEST_F(TextStyleTest, NamedStyleColorsFromThePalette) {
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        LumvanePalette p = paletteFor(id);
        // p is a separate object, so making its muted role translucent touches nothing outside
        // this round of the loop.
        p.textMuted.setAlphaF(0.8f);
        const TextStyle caption = st::caption(p);
        EXPECT_EQ(caption.color, p.textMuted);
        EXPECT_EQ(caption.size, st::caption.size);
        EXPECT_EQ(caption.weight, st::caption.weight);
        EXPECT_DOUBLE_EQ(caption.height, st::caption.height);

        const TextStyle dim = st::caption.withColor(&LumvanePalette::textMuted, 0.5)(p);
        // The role's 0.8 times the variant's 0.5 is 0.4; the tolerance leaves room for alpha being
        // stored in integer steps.
        EXPECT_NEAR(dim.color->alphaF(), 0.4, 0.01);
        // rgb() leaves the alpha out, so this compares red, green and blue alone.
        EXPECT_EQ(dim.color->rgb(), p.textMuted.rgb());

        const TextStyle accentHeading = st::heading.withColor(&LumvanePalette::accent)(p);
        EXPECT_EQ(accentHeading.color, p.accent);
        EXPECT_EQ(accentHeading.weight, st::heading.weight);
    }
    EXPECT_FALSE(st::body.plain().color.has_value());
}

}  // namespace
}  // namespace vell
