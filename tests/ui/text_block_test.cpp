#include "ui/text_block.h"
#include "ui/text_style.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>

namespace vell {
namespace {

int expectedHeight(const QString& text, const TextStyle& style, int width) {
    return int(std::ceil(measureText(text, style, width).height()));
}

// A block keeps its measured sizes between layout passes; each answer must still be the one a
// fresh measurement gives, after the text changes and across the widths a layout asks for.
TEST(TextBlock, KeptSizesFollowTheTextAndTheWidth) {
    const TextStyle style = appTextStyle(15, {.height = 1.6});
    TextBlock block(QStringLiteral("کوتاه"), [style](const LumvanePalette&) { return style; });
    const QString texts[] = {
        QStringLiteral("کوتاه"),
        QStringLiteral("متنی بلندتر که در پهنای کم به چند خط شکسته می‌شود و باید بلندتر اندازه گرفته شود"),
        QStringLiteral("Mixed متن with English words and ۱۲۳ digits"),
        QString(),
    };
    for (const QString& text : texts) {
        block.setText(text);
        for (int width : {80, 240, 80, 600, 1, 240, 33, 80}) {
            EXPECT_EQ(block.heightForWidth(width), expectedHeight(text, style, width))
                << text.toStdString() << " at " << width;
        }
        const QSizeF natural = measureText(text, style);
        EXPECT_EQ(block.sizeHint(), QSize(int(std::ceil(natural.width())), int(std::ceil(natural.height()))))
            << text.toStdString();
    }
}

// A block keeps its shaped text between paints; what it paints must still be what a new block
// paints, after the text, the width, the colour or the direction changes.
TEST(TextBlock, KeptPaintFollowsTheTextTheSizeTheColourAndTheDirection) {
    QColor colour(Qt::white);
    const auto styleFor = [&colour](const LumvanePalette&) { return appTextStyle(15, {.color = colour, .height = 1.6}); };
    TextBlock kept(QStringLiteral("کوتاه"), styleFor);
    const auto paint = [](TextBlock& block) {
        QImage image(block.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        block.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const auto fresh = [&](const QString& text) {
        TextBlock block(text, styleFor);
        block.setLayoutDirection(kept.layoutDirection());
        block.resize(kept.size());
        return paint(block);
    };
    // Right to left as the interface is, whatever direction this test program starts in.
    kept.setLayoutDirection(Qt::RightToLeft);
    kept.resize(240, 80);
    paint(kept);
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"text", [&] { kept.setText(QStringLiteral("متنی بلندتر که در پهنای کم به چند خط شکسته می‌شود")); }},
        {"width", [&] { kept.resize(120, 80); }},
        {"colour", [&] { colour = QColor(Qt::red); }},
        {"direction", [&] { kept.setLayoutDirection(Qt::LeftToRight); }},
    };
    for (const Step& step : steps) {
        const QImage before = paint(kept);
        step.change();
        const QImage after = paint(kept);
        EXPECT_NE(after, before) << step.what;
        EXPECT_EQ(after, fresh(kept.text())) << step.what;
    }
}

}  // namespace
}  // namespace vell
