// Renders the brand marks and a sheet of every palette to PNG under VELL_TEST_OUTPUT, on a dark
// and a light palette, and checks their measures.
#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/outset_effect.h"
#include "ui/pixel_cache.h"
#include "ui/shadows.h"
#include "ui/text_style.h"
#include "ui/palette_scope.h"
#include "core/text.h"
#include "core/theme_controller.h"

#include "support/memory_preferences.h"
#include "support/renders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vell {
namespace {

// Fixture shared by the tests below. The widgets they parent to root take their palette from the
// scope installed there, so selecting a theme on controller changes what the next render shows.
// Those widgets are locals of the test body, so they leave root's child list before root is
// destroyed.
class BrandRender : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so nothing is measured with fallback fonts;
        // TearDown still runs.
        ASSERT_TRUE(registerAppFonts());
        Animation::setInstantForTests(true);
        // Child widgets inherit this direction unless they set their own, so the lockups lay out
        // right to left by default.
        root.setLayoutDirection(Qt::RightToLeft);
        PaletteScope::install(&root, controller);
    }
    void TearDown() override { Animation::setInstantForTests(false); }

    // Fills the image with the scope's current background, then draws the widget over it.
    // DrawChildren without DrawWindowBackground keeps that fill visible. The colour is read at
    // call time, so select the theme before calling.
    QImage render(QWidget& widget, const QSize& size) {
        widget.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(PaletteScope::of(&root).background);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Declaration order matters: controller is built from prefs and root's palette scope from
    // controller. Destruction runs in reverse, so root goes first.
    test::MemoryPreferenceStore prefs;
    ThemeController controller{prefs};
    QWidget root;
};

// Counts the pixels whose red, green and blue each lie within tolerance of colour; alpha is
// ignored. With tolerance 40, a channel of 200 accepts 160 to 240. QRect's right and bottom are
// the last column and row inside, hence the inclusive loops. The area must lie within the image.
int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

TEST_F(BrandRender, LogoMarkIsSquareWithRoundedCorners) {
    LogoMark mark(92, &root);
    EXPECT_EQ(mark.size(), QSize(92, 92));
    // 22.08 is 0.24 of the side of 92.
    EXPECT_DOUBLE_EQ(mark.cornerRadius(), 22.08);
    QImage image(92, 92, QImage::Format_ARGB32_Premultiplied);
    // The image starts transparent so that the alpha checks tell painted pixels from untouched
    // ones.
    image.fill(Qt::transparent);
    mark.render(&image);
    image.save(test::renderPath(QStringLiteral("logo_mark_92.png")));
    // The centre of pixel (1, 1) is about 29.1 from the arc's centre at (22.08, 22.08), beyond the
    // radius; that of (9, 9), checked below, is about 17.8 away and so inside.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);     // cut corner
    EXPECT_EQ(image.pixelColor(90, 90).alpha(), 0);
    EXPECT_EQ(image.pixelColor(46, 2).alpha(), 255);  // straight edge
    EXPECT_EQ(image.pixelColor(2, 46).alpha(), 255);
    // Just inside the corner arc (radius 22.08): opaque on the diagonal past the curve.
    EXPECT_EQ(image.pixelColor(9, 9).alpha(), 255);
}

TEST_F(BrandRender, LockupMeasuresAndColoursFollowThePalette) {
    BrandLockup lockup(40, &root);
    // For a size of 40 the title is 0.42 of it, 16.8, and the subtitle 0.24 of it, 9.6.
    EXPECT_DOUBLE_EQ(lockup.titleStyle().size, 16.8);
    EXPECT_DOUBLE_EQ(lockup.subtitleStyle().size, 9.6);
    EXPECT_EQ(lockup.titleStyle().weight, 900);
    EXPECT_EQ(lockup.subtitleStyle().weight, 600);
    EXPECT_DOUBLE_EQ(lockup.titleStyle().height, 1.15);
    EXPECT_DOUBLE_EQ(lockup.subtitleStyle().height, 1.3);

    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        controller.select(id);
        const LumvanePalette& palette = paletteFor(id);
        for (double size : {40.0, 44.0}) {
            BrandLockup big(size, &root);
            const QSize hint = big.sizeHint();
            EXPECT_GE(hint.height(), int(size));
            const QImage image = render(big, hint);
            image.save(test::renderPath(QStringLiteral("brand_lockup_%1_%2.png").arg(int(size)).arg(themeIdName(id))));
            // Right to left: the icon at the right edge, the texts to its left.
            const QRect textArea(0, 0, hint.width() - int(size) - 14, hint.height());
            // Glyph edges blend into the background, so a wide tolerance and a low count prove the
            // colour is present without depending on exact rasterising.
            EXPECT_GT(countNear(image, textArea, palette.text, 40), 15) << themeIdName(id).toStdString();
            EXPECT_GT(countNear(image, textArea, palette.textMuted, 40), 5);
            // Every pixel of the gap must be background, so a text or icon spilling into it lowers
            // the count and fails the test.
            EXPECT_EQ(countNear(image, QRect(textArea.right() + 1, 0, 14, hint.height()), palette.background, 1),
                      14 * hint.height());
        }
    }
}

// Over a moving backdrop the lockup repaints on every frame: a repaint copies its picture, and a
// new palette, direction or device ratio paints a new one.
TEST_F(BrandRender, LockupRepaintsFromAPictureThatFollowsPaletteDirectionAndRatio) {
    BrandLockup lockup(50, &root);
    const QSize hint = lockup.sizeHint();
    lockup.resize(hint);
    // Allocates device pixels, then sets the ratio before rendering so the painter still works in
    // logical coordinates. At 1.5, a hint 200 wide gives an image 300 wide.
    auto renderAt = [&](double dpr) {
        QImage image(QSizeF(QSizeF(hint) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(PaletteScope::of(&root).background);
        lockup.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Where the mark is: the dark square's middle rows at the start edge.
    auto markAtLeft = [&](const QImage& image) {
        const QColor left = image.pixelColor(25, image.height() / 2);
        const QColor right = image.pixelColor(image.width() - 25, image.height() / 2);
        return left != PaletteScope::of(&root).background && right == PaletteScope::of(&root).background;
    };
    controller.select(ThemeId::official);
    const QImage shown = renderAt(1);
    // Read after the first render, which may have to paint the picture; the second must match it
    // and leave the count unchanged.
    int paints = pixelCachePaints();
    EXPECT_EQ(renderAt(1), shown);
    EXPECT_EQ(pixelCachePaints(), paints);
    EXPECT_FALSE(markAtLeft(shown));

    controller.select(ThemeId::greenWhite);
    const QImage green = renderAt(1);
    EXPECT_GT(pixelCachePaints(), paints);
    const QRect textArea(0, 0, hint.width() - 50 - 14, hint.height());
    EXPECT_GT(countNear(green, textArea, paletteFor(ThemeId::greenWhite).text, 40), 15);

    // The baseline is taken again before each change, so a repaint caused by the palette can't
    // pass for one caused by direction or ratio.
    paints = pixelCachePaints();
    lockup.setLayoutDirection(Qt::LeftToRight);
    EXPECT_TRUE(markAtLeft(renderAt(1)));
    EXPECT_GT(pixelCachePaints(), paints);

    paints = pixelCachePaints();
    const QImage sharp = renderAt(1.5);
    EXPECT_GT(pixelCachePaints(), paints);
    EXPECT_EQ(sharp.size(), (QSizeF(hint) * 1.5).toSize());
    // Scaling back to the logical size makes column 25 valid again. The default fast
    // transformation picks existing pixels instead of blending them, so the exact comparison with
    // the background still works.
    EXPECT_TRUE(markAtLeft(sharp.scaled(hint)));
}

// A sheet of all sixteen palettes: background, role swatches, accent gradient, solid surface,
// the name and subtitle in their text colours, and a shadowed card, for looking at.
TEST_F(BrandRender, PaletteSheet) {
    const int rowH = 96;
    QImage sheet(1100, rowH * themeCount, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < themeCount; ++i) {
        const LumvanePalette& pal = allPalettes()[i];
        const QRectF row(0, i * rowH, sheet.width(), rowH);
        QLinearGradient bg(row.topRight(), row.bottomLeft());
        bg.setColorAt(0, pal.background);
        bg.setColorAt(1, pal.background2);
        p.fillRect(row, bg);
        // Card with its shadow, accent button and text.
        const QRectF card(row.right() - 380, row.top() + 14, 360, rowH - 28);
        // The shadow goes down first so that the card's fill covers its middle.
        paintBoxShadow(p, card, 18, {pal.isDark ? withAlpha(Qt::black, 0.45) : withAlpha(pal.text, 0.12), {0, 10}, 22, 0});
        p.setPen(QPen(pal.border, 1));
        p.setBrush(solidSurface(pal));
        p.drawRoundedRect(card, 18, 18);
        // Name and subtitle each get a band 24 high in the card's 68: 8 to 32 and 36 to 60.
        // Leading alignment with right to left puts them at the right, away from the button.
        paintText(p, card.adjusted(16, 8, -16, -36), pal.name, appTextStyle(15.5, {.color = pal.text, .weight = 800}),
                  {.alignment = Qt::AlignLeading | Qt::AlignTop, .direction = Qt::RightToLeft});
        paintText(p, card.adjusted(16, 36, -16, -8), pal.subtitle + QStringLiteral(" · ") + toPersianDigits(i),
                  appTextStyle(12, {.color = pal.textMuted}), {.alignment = Qt::AlignLeading | Qt::AlignTop, .direction = Qt::RightToLeft});
        const QRectF button(card.left() + 16, card.top() + 16, 110, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(accentGradient(pal, button));
        p.drawRoundedRect(button, 18, 18);
        paintIcon(p, QRectF(button.right() - 30, button.top(), 24, 36), QStringLiteral("check_rounded"), pal.onAccent, 18);
        paintText(p, button.adjusted(8, 0, -30, 0), QStringLiteral("ادامه"),
                  appTextStyle(13.5, {.color = pal.onAccent, .weight = 800}), {.alignment = Qt::AlignCenter});
        // Role swatches.
        const QColor roles[] = {pal.background, pal.background2, pal.panel,   pal.panelStrong, pal.border,
                                pal.text,       pal.textMuted,   pal.accent,  pal.accent2,     pal.onAccent,
                                pal.glow1,      pal.glow2,       pal.danger,  pal.success};
        // The bound must match the length of roles. The last swatch starts at 20 + 13 * 46 = 618
        // and ends at 658, short of the card at 720.
        for (int k = 0; k < 14; ++k) {
            const QRectF sw(20 + k * 46, row.top() + 28, 40, 40);
            // A half-transparent grey outline keeps a swatch visible when its colour matches the
            // row behind it.
            p.setPen(QPen(QColor(128, 128, 128, 120), 1));
            p.setBrush(roles[k]);
            p.drawRoundedRect(sw, 8, 8);
        }
    }
    p.end();
    EXPECT_TRUE(sheet.save(test::renderPath(QStringLiteral("palette_sheet.png"))));
}

// Cards with the deep shadow and a glow painted outside them through the outset effect, on a
// dark and a light palette, for looking at the blurred masks.
TEST_F(BrandRender, ShadowedCards) {
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        controller.select(id);
        const LumvanePalette pal = paletteFor(id);
        QWidget stage;
        stage.setAttribute(Qt::WA_TranslucentBackground);
        stage.resize(520, 260);
        auto* card = new QWidget(&stage);
        card->setGeometry(60, 50, 180, 120);
        auto* glow = new QWidget(&stage);
        glow->setGeometry(300, 50, 160, 120);
        for (QWidget* w : {card, glow}) {
            auto* effect = new OutsetEffect;
            effect->setOutset(QMarginsF(80, 80, 80, 80));
            const bool withGlow = w == glow;
            // The callback runs later, during stage.render, when withGlow's loop scope has ended,
            // so it captures by value.
            effect->setBehind([pal, withGlow](QPainter& p, const QRectF& r) {
                QPainterPath outside;
                // With odd-even filling the rounded rectangle becomes a hole in the larger one,
                // which confines the shadows to the outside of the card.
                outside.setFillRule(Qt::OddEvenFill);
                outside.addRect(r.adjusted(-400, -400, 400, 400));
                outside.addRoundedRect(r, 22, 22);
                p.setClipPath(outside);
                paintBoxShadow(p, r, 22, {pal.isDark ? withAlpha(Qt::black, 0.45) : withAlpha(pal.text, 0.12), {0, 24}, 50, 0});
                if (withGlow) paintBoxShadow(p, r, 22, {withAlpha(pal.accent, pal.isDark ? 0.26 : 0.22), {0, 0}, 40, -4});
                // The card's face lies in that hole, so the clip has to go before it is drawn.
                p.setClipping(false);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(pal.border, 1));
                p.setBrush(pal.panelStrong);
                // Insetting by half a pixel centres the 1-wide border on pixel centres, keeping
                // its straight edges sharp.
                p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
            });
            w->setGraphicsEffect(effect);
        }
        QImage image(stage.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(pal.background);
        stage.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(test::renderPath(QStringLiteral("shadowed_cards_%1.png").arg(themeIdName(id))));
        // The shadow falls below the card (offset 24) and not above it.
        const QColor below = image.pixelColor(150, 170 + 20);
        const QColor above = image.pixelColor(150, 50 - 20);
        // Sums the absolute channel differences from the background, so a lighter and a darker
        // change count alike on either palette.
        auto distance = [&](const QColor& c) {
            return std::abs(c.red() - pal.background.red()) + std::abs(c.green() - pal.background.green()) +
                   std::abs(c.blue() - pal.background.blue());
        };
        EXPECT_GT(distance(below), distance(above)) << themeIdName(id).toStdString();
    }
}

}  // namespace
}  // namespace vell
