// Painting outside any palette scope must neither throw nor leave the widget blank: it paints
// with the default palette.
#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/glass.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/palette_scope.h"
#include "ui/static_backdrop.h"
#include "ui/text_block.h"
#include "ui/text_style.h"

#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace vell {
namespace {

// Checks what widgets draw with when no palette scope is above them, and that a scope wins once
// there is one. The first test pins the fallback to the official theme's values, the second grabs
// kit widgets that have no parent and looks for any pixel that is not fully transparent, and the
// last places a block under a green-black host and looks for that host's accent. The tests that
// paint register the app fonts first and stop there if that fails.
bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) return true;
        }
    }
    return false;
}

TEST(PaletteFallback, LookupWithoutScopeGivesTheDefaultPalette) {
    QWidget orphan;
    EXPECT_EQ(PaletteScope::find(&orphan), nullptr);
    EXPECT_TRUE(paletteOf(&orphan).sameValues(paletteFor(ThemeId::official)));
    EXPECT_TRUE(paletteOf(nullptr).sameValues(paletteFor(ThemeId::official)));
}

TEST(PaletteFallback, KitWidgetsPaintWithoutScope) {
    ASSERT_TRUE(registerAppFonts());
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
    };
    // Each entry holds a factory, so a widget is built only when its turn comes, under the trace
    // that names it.
    const std::vector<Case> cases = {
        {"PrimaryButton", [] {
             auto* b = new PrimaryButton(QStringLiteral("ادامه"));
             b->setClickedCallback([] {});
             return b;
         }},
        {"GhostButton", [] { return new GhostButton(QStringLiteral("انصراف")); }},
        {"AppField", [] { return new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")}); }},
        {"OtpField", [] { return new OtpField({}); }},
        {"SlidingTabs", [] {
             return new SlidingTabs({QStringLiteral("موبایل"), QStringLiteral("ایمیل")},
                                    {QStringLiteral("smartphone"), QStringLiteral("mail")}, 0, {});
         }},
        {"GlassPanel", [] { return new GlassPanel(nullptr, {}); }},
        {"AnimatedGradientText", [] { return new AnimatedGradientText(QStringLiteral("کوروانتین"), appTextStyle(24)); }},
        {"StaticBackdrop", [] { return new StaticBackdrop; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> widget(c.make());
        // The floor of 200 by 60 keeps a widget with a small or invalid size hint from being
        // grabbed with no area.
        widget->resize(widget->sizeHint().expandedTo(QSize(200, 60)));
        QImage image;
        // If the grab throws, the image stays null with height 0, so the ink check fails as well.
        EXPECT_NO_THROW(image = widget->grab().toImage());
        EXPECT_TRUE(hasInk(image));
    }
}

// A layout measures a block before it sits under the root's scope (a screen built, then placed):
// that needs no palette, and once placed it paints with the scope's colours.
TEST(PaletteFallback, TextBlockMeasuredBeforeItIsPlacedPaintsWithTheScope) {
    ASSERT_TRUE(registerAppFonts());
    test::ThemedHost host(ThemeId::greenBlack);
    const QColor accent = host.palette().accent;
    // Were the two accents equal, text painted with the fallback would pass the colour search
    // below.
    ASSERT_NE(accent.rgb(), paletteFor(ThemeId::official).accent.rgb());
    // Read before the block exists, so a fallback while building, measuring or painting it would
    // change the count.
    const int before = paletteFallbackCount();
    auto* block = new TextBlock(QStringLiteral("کوروانتین"),
                                [](const LumvanePalette& p) { return appTextStyle(40, {.color = p.accent, .weight = 900}); });
    const QSize measured = block->sizeHint();
    EXPECT_GT(block->heightForWidth(120), 0);
    EXPECT_GT(block->minimumSizeHint().height(), 0);
    (new QVBoxLayout(&host))->addWidget(block);
    host.resize(measured + QSize(40, 40));
    host.show();
    const QImage image = block->grab().toImage();
    EXPECT_EQ(paletteFallbackCount(), before);
    bool inAccent = false;
    for (int y = 0; y < image.height() && !inAccent; ++y) {
        for (int x = 0; x < image.width() && !inAccent; ++x) {
            const QRgb px = image.pixel(x, y);
            // Edge pixels blend into what surrounds them, so only a fully opaque pixel with
            // exactly the accent's red, green and blue counts.
            inAccent = qAlpha(px) == 255 && (px & 0xFFFFFF) == (accent.rgb() & 0xFFFFFF);
        }
    }
    EXPECT_TRUE(inAccent);
}

}  // namespace
}  // namespace vell
