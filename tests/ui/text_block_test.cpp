#include "ui/text_block.h"
#include "ui/text_style.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace vell
