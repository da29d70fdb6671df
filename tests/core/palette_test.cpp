/*
 * Tests the fixed table of colour palettes and the functions that derive something from it: lookup
 * by id or name, the animated and static selections, blending of two palettes, the opaque surface
 * colour and the accent gradient. Most tests compare table entries with literal ARGB values. The
 * blending tests also pin down which palette supplies the fields that cannot be mixed, and that a
 * blend gets a serial of its own.
 */
#include "core/palette.h"

#include <gtest/gtest.h>

#include <set>

namespace vell {
namespace {

TEST(Palette, TableHoldsEachIdAtItsIndex) {
    const auto& table = allPalettes();
    // A set drops duplicates, so its final size equals themeCount only if no two palettes share a
    // serial.
    std::set<quint64> serials;
    for (int i = 0; i < themeCount; ++i) {
        const auto id = static_cast<ThemeId>(i);
        EXPECT_EQ(table[i].id, id);
        EXPECT_EQ(paletteFor(id).id, id);
        // Comparing addresses shows that paletteFor returns a reference into the table and not a
        // copy.
        EXPECT_EQ(&paletteFor(id), &table[i]);
        EXPECT_EQ(themeIdFromName(themeIdName(id)), id);
        serials.insert(table[i].serial);
    }
    EXPECT_EQ(serials.size(), std::size_t(themeCount));
    EXPECT_EQ(paletteFor(ThemeId::official).background, QColor::fromRgba(0xFF060912));
    EXPECT_TRUE(paletteFor(ThemeId::official).isDark);
    // Names are matched by case: the capital O is enough to find nothing.
    EXPECT_EQ(themeIdFromName(QStringLiteral("Official")), std::nullopt);
}

TEST(Palette, SpotChecksOfTheTable) {
    const auto& navy = paletteFor(ThemeId::navyOrange);
    EXPECT_EQ(navy.panel, QColor::fromRgba(0x10FFF3DC));
    EXPECT_EQ(navy.glow1, QColor::fromRgba(0xFF1D3A8A));
    const auto& jugg = paletteFor(ThemeId::juggernautVivra);
    EXPECT_EQ(jugg.border, QColor::fromRgba(0x3DFF8A3D));
    EXPECT_EQ(jugg.success, QColor::fromRgba(0xFF55D6B7));
    EXPECT_EQ(paletteFor(ThemeId::greenWhite).onAccent, QColor::fromRgba(0xFFFFFFFF));
    EXPECT_FALSE(paletteFor(ThemeId::greenWhite).isDark);
    EXPECT_EQ(paletteFor(ThemeId::dota2Vivra).backdropStyle, BackdropStyle::embers);
    EXPECT_EQ(paletteFor(ThemeId::cs2Vivra).backdropStyle, BackdropStyle::tactical);
}

// The zero-width non-joiner (U+200C) cannot be seen in an editor, so it is written as an escape
// here; if it were lost from a name, only a comparison like this would show it.
TEST(Palette, PersianNamesCarryTheirNonJoiners) {
    EXPECT_EQ(paletteFor(ThemeId::official).subtitle, QString::fromUtf8("همان حال\u200Cوهوای سایت"));
    EXPECT_EQ(paletteFor(ThemeId::brownCream).name, QString::fromUtf8("قهوه\u200Cای و کرم"));
    EXPECT_EQ(paletteFor(ThemeId::navyOrange).name, QString::fromUtf8("سرمه\u200Cای و نارنجی"));
    EXPECT_EQ(paletteFor(ThemeId::navyOrange).subtitle, QString::fromUtf8("تیره، با لهجه\u0654 کرم و نارنجی"));
    EXPECT_EQ(paletteFor(ThemeId::dota2Vivra).subtitle, QString::fromUtf8("جرقه\u200Cهای آتش"));
    // Entries from index 8 on, the animated ones, carry the star at the end of their name.
    for (int i = 8; i < themeCount; ++i) {
        EXPECT_TRUE(allPalettes()[i].name.endsWith(QString::fromUtf8(" ✦"))) << i;
    }
}

TEST(Palette, AnimatedAndStaticSelections) {
    const auto animated = animatedPalettes();
    const auto still = staticPalettes();
    // These must be ASSERTs, because the loop below indexes both lists up to 7.
    ASSERT_EQ(animated.size(), 8u);
    ASSERT_EQ(still.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(still[i].id, static_cast<ThemeId>(i));
        EXPECT_EQ(animated[i].id, static_cast<ThemeId>(i + 8));
        EXPECT_TRUE(animated[i].isDark);
    }
    for (const auto& p : allPalettes()) {
        // Both assets must be present for a video backdrop and absent for the other styles, so
        // code may choose by style alone.
        const bool video = p.backdropStyle == BackdropStyle::video;
        EXPECT_EQ(p.videoAsset.has_value(), video) << toString(p.id).toStdString();
        EXPECT_EQ(p.coverAsset.has_value(), video);
    }
    EXPECT_EQ(*paletteFor(ThemeId::dragonVivra).videoAsset, QStringLiteral("assets/themes/dragon.webp"));
    EXPECT_EQ(*paletteFor(ThemeId::dragonVivra).coverAsset, QStringLiteral("assets/themes/dragon_thumb.jpg"));
}

TEST(Palette, PrintedForms) {
    EXPECT_EQ(toString(ThemeId::juggernautVivra), QStringLiteral("ThemeId.juggernautVivra"));
    EXPECT_EQ(toString(BackdropStyle::tactical), QStringLiteral("BackdropStyle.tactical"));
}

TEST(Palette, LerpEndsAndMiddle) {
    const auto& a = paletteFor(ThemeId::official);
    const auto& b = paletteFor(ThemeId::greenWhite);

    const auto atStart = LumvanePalette::lerp(a, b, 0.0);
    EXPECT_TRUE(atStart.sameValues(a));
    // sameValues ignores the serial: even at 0.0 and 1.0, where the values equal an input palette,
    // the blend is numbered as a new one.
    EXPECT_NE(atStart.serial, a.serial);
    const auto atEnd = LumvanePalette::lerp(a, b, 1.0);
    EXPECT_TRUE(atEnd.sameValues(b));
    EXPECT_NE(atEnd.serial, b.serial);
    EXPECT_NE(atEnd.serial, atStart.serial);

    // At exactly 0.5 the id, name and dark flag already come from the second palette. The
    // tolerance of 1e-4 is finer than an 8-bit step: the panel's alpha halfway is 99.5/255, and
    // rounding it to 99 or 100 would miss by about 0.002.
    const auto half = LumvanePalette::lerp(a, b, 0.5);
    EXPECT_EQ(half.id, ThemeId::greenWhite);
    EXPECT_EQ(half.name, b.name);
    EXPECT_FALSE(half.isDark);
    // 0xFF060912 and 0xFFF4FBF6 halfway: each component is the mean.
    EXPECT_NEAR(half.background.redF(), (0x06 + 0xF4) / 2.0 / 255.0, 1e-4);
    EXPECT_NEAR(half.background.blueF(), (0x12 + 0xF6) / 2.0 / 255.0, 1e-4);
    // panel 0x0FFFFFFF to 0xB8FFFFFF: only alpha moves.
    EXPECT_NEAR(half.panel.alphaF(), (0x0F + 0xB8) / 2.0 / 255.0, 1e-4);

    const auto before = LumvanePalette::lerp(a, b, 0.499);
    EXPECT_EQ(before.id, ThemeId::official);
    EXPECT_TRUE(before.isDark);

    // NaN is not less than 0.5, so it is expected to fall on the second palette's side.
    const auto nan = LumvanePalette::lerp(a, b, std::nan(""));
    EXPECT_EQ(nan.id, ThemeId::greenWhite);
}

TEST(Palette, DarkFlagFlipsOnceAtHalfway) {
    const auto& light = paletteFor(ThemeId::redWhite);
    const auto& dark = paletteFor(ThemeId::purple);
    // Counting the changes over steps of 0.01 shows that the flag does not flicker during a
    // transition; the single change must come at step 50, which is 0.50.
    int flips = 0;
    bool last = LumvanePalette::lerp(light, dark, 0.0).isDark;
    for (int i = 1; i <= 100; ++i) {
        const bool now = LumvanePalette::lerp(light, dark, i / 100.0).isDark;
        if (now != last) {
            ++flips;
            EXPECT_EQ(i, 50);
        }
        last = now;
    }
    EXPECT_EQ(flips, 1);
}

TEST(Palette, SolidSurfaceOfOfficial) {
    const QColor s = solidSurface(paletteFor(ThemeId::official));
    EXPECT_EQ(s.alpha(), 255);
    // 0x1F white over 0xFF0C1324: base + (255 - base) * 31/255.
    const double a = 0x1F / 255.0;
    EXPECT_NEAR(s.redF(), 0x0C / 255.0 * (1 - a) + a, 1e-3);
    EXPECT_NEAR(s.greenF(), 0x13 / 255.0 * (1 - a) + a, 1e-3);
    EXPECT_NEAR(s.blueF(), 0x24 / 255.0 * (1 - a) + a, 1e-3);
    // Red comes out near 41 (12 * 224/255 + 31), so the flattened panel of a dark theme stays
    // dark.
    EXPECT_LT(s.red(), 128);
}

TEST(Palette, SolidSurfaceOverTranslucentBase) {
    LumvanePalette p = paletteFor(ThemeId::official);
    p.background2 = QColor::fromRgba(0x80000000);  // half-transparent black
    p.panelStrong = QColor::fromRgba(0x80FFFFFF);  // half-transparent white
    const QColor s = solidSurface(p);
    // alpha = 0.5 + 0.5 * 0.5 = 0.75; red = (1 * 0.5 + 0) / 0.75.
    EXPECT_EQ(s.alpha(), 255);
    EXPECT_NEAR(s.redF(), (0x80 / 255.0) / (0x80 / 255.0 + (0x80 / 255.0) * (1 - 0x80 / 255.0)), 1e-3);
    // With a fully transparent panel only the base colour counts: its black must come through
    // undimmed, whatever its own alpha.
    p.panelStrong = QColor::fromRgba(0x00FFFFFF);
    EXPECT_EQ(solidSurface(p).rgb(), QColor(Qt::black).rgb());
}

TEST(Palette, AccentGradientRunsFromRightToLeft) {
    const auto& p = paletteFor(ThemeId::purple);
    // The rectangle spans x from 10 to 110 and y from 20 to 60, so the gradient starts at the
    // right edge, ends at the left one and lies on the middle line, y = 40.
    const QLinearGradient g = accentGradient(p, QRectF(10, 20, 100, 40));
    EXPECT_EQ(g.start(), QPointF(110, 40));
    EXPECT_EQ(g.finalStop(), QPointF(10, 40));
    ASSERT_EQ(g.stops().size(), 2);
    EXPECT_EQ(g.stops()[0].second, p.accent);
    EXPECT_EQ(g.stops()[1].second, p.accent2);
}

}  // namespace
}  // namespace vell
