#include "ui/pixel_cache.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "ui/palette_scope.h"

#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <tuple>

namespace vell {
namespace {

int expectedHeight(const QString& text, const TextStyle& style, int width) {
    return int(std::ceil(measureText(text, style, width).height()));
}

// Same size, and no channel of any pixel more than 2 apart.
bool closeTo(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                std::abs(qBlue(p) - qBlue(q)) > 2) {
                return false;
            }
        }
    }
    return true;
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

// A block painted from its kept picture looks as one painted directly, at 1x and 1.5x, follows
// the same changes, and a repaint that changes nothing is a copy.
TEST(TextBlock, CachedPaintLooksAsDirectPaintAndFollowsTheChanges) {
    QColor colour(Qt::white);
    const auto styleFor = [&colour](const LumvanePalette&) { return appTextStyle(17, {.color = colour, .height = 1.4}); };
    const auto paint = [](TextBlock& block, double scale) {
        QImage image(block.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        block.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    TextBlock cached(QStringLiteral("رنکد 🔥"), styleFor, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true, .maxLines = 2});
    TextBlock direct(cached.text(), styleFor, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true, .maxLines = 2});
    cached.setPaintCached(true);
    for (TextBlock* b : {&cached, &direct}) {
        b->setLayoutDirection(Qt::RightToLeft);
        b->resize(240, 60);
    }
    for (double scale : {1.0, 1.5}) {
        const QImage first = paint(cached, scale);
        EXPECT_TRUE(closeTo(first, paint(direct, scale))) << scale;
        const int paints = pixelCachePaints();
        EXPECT_EQ(paint(cached, scale), first) << scale;
        EXPECT_EQ(pixelCachePaints(), paints) << "a repaint of the same text is a copy";
    }
    struct Step {
        const char* what;
        std::function<void(TextBlock&)> change;
    } steps[] = {
        {"text", [](TextBlock& b) { b.setText(QStringLiteral("متنی بلندتر که در پهنای کم به دو خط شکسته می‌شود")); }},
        {"width", [](TextBlock& b) { b.resize(120, 60); }},
        {"colour", [&](TextBlock&) { colour = QColor(Qt::red); }},
        {"direction", [](TextBlock& b) { b.setLayoutDirection(Qt::LeftToRight); }},
    };
    for (const Step& step : steps) {
        const QImage before = paint(cached, 1.5);
        step.change(cached);
        step.change(direct);
        const QImage after = paint(cached, 1.5);
        EXPECT_NE(after, before) << step.what;
        EXPECT_TRUE(closeTo(after, paint(direct, 1.5))) << step.what;
    }
}

// A line painted from a kept picture looks as one painted directly, also where its glyphs
// stand out of a short line box, at whole and fractional places and scales; the same line again
// is a copy, and a change of text, colour or width shows the new line.
TEST(PaintTextCached, LooksAsPaintTextAndFollowsWhatItShows) {
    struct Case {
        const char* what;
        QString text;
        TextStyle style;
        TextLayoutOptions layout;
    } cases[] = {
        {"label",
         QStringLiteral("رمز عبور"),
         appTextStyle(12.5, {.color = QColor(Qt::white), .weight = 600}),
         {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = Qt::RightToLeft}},
        {"elided",
         QStringLiteral("برچسبی بسیار بلند که در این پهنا جا نمی‌شود"),
         appTextStyle(12.5, {.color = QColor(Qt::white)}),
         {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = Qt::RightToLeft}},
        {"tall glyphs",
         QStringLiteral("Ágj ﷺ لّا"),
         appTextStyle(16, {.color = QColor(Qt::yellow), .height = 0.6}),
         {.alignment = Qt::AlignLeft | Qt::AlignVCenter, .direction = Qt::LeftToRight}},
    };
    const QRectF rect(3.5, 2, 150, 20);
    const auto paint = [&](double scale, const std::function<void(QPainter&)>& draw) {
        QImage image(QSize(160, 26) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        QPainter p(&image);
        draw(p);
        return image;
    };
    for (const Case& c : cases) {
        for (const double scale : {1.0, 1.5}) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << scale);
            const auto cached = [&](const QString& text, const TextStyle& style, const QRectF& r) {
                return paint(scale, [&](QPainter& p) { paintTextCached(p, r, text, style, c.layout); });
            };
            const auto direct = [&](const QString& text, const TextStyle& style, const QRectF& r) {
                return paint(scale, [&](QPainter& p) { paintText(p, r, text, style, c.layout); });
            };
            const QImage first = cached(c.text, c.style, rect);
            EXPECT_TRUE(closeTo(first, direct(c.text, c.style, rect)));
            const int paints = pixelCachePaints();
            EXPECT_EQ(cached(c.text, c.style, rect), first);
            EXPECT_EQ(pixelCachePaints(), paints) << "the same line again is a copy";

            const QString other = QStringLiteral("۲ ") + c.text;
            const TextStyle red = c.style.withColor(Qt::red);
            const QRectF smaller = rect.adjusted(0, 0, -40, -8);
            for (const auto& [text, style, r] : {std::tuple{other, c.style, rect}, std::tuple{c.text, red, rect},
                                                 std::tuple{c.text, c.style, smaller}}) {
                const QImage changed = cached(text, style, r);
                EXPECT_NE(changed, first);
                EXPECT_TRUE(closeTo(changed, direct(text, style, r)));
            }
        }
    }
}

// Layouts measure a block on every pass: it keeps the scope it found instead of walking its
// parents each time, and takes the new one when it, or a box it sits in, moves under another.
TEST(TextBlock, KeepsItsPaletteScopeUntilItOrABoxAboveMoves) {
    test::ThemedHost first(ThemeId::official), second(ThemeId::greenBlack);
    ASSERT_NE(first.palette().text, second.palette().text);
    for (test::ThemedHost* host : {&first, &second}) {
        host->resize(300, 200);
        new QVBoxLayout(host);
        host->show();
    }
    QColor styled;  // the text colour the block's style was last asked for
    const auto style = [&styled](const LumvanePalette& p) {
        styled = p.text;
        return appTextStyle(14, {.color = p.text});
    };
    const auto painted = [&](TextBlock* block) {
        styled = QColor();
        block->grab();
        return styled;
    };
    const auto lookupsFor = [](const std::function<void()>& work) {
        const int before = paletteScopeLookups();
        work();
        return paletteScopeLookups() - before;
    };

    // Made before it is placed: no scope yet, measured with the default palette.
    auto* box = new QWidget;
    new QVBoxLayout(box);
    auto* block = new TextBlock(QStringLiteral("متنی که در پهنای کم می‌شکند"), style);
    box->layout()->addWidget(block);
    EXPECT_GT(block->heightForWidth(120), 0);
    first.layout()->addWidget(box);
    QApplication::processEvents();
    EXPECT_EQ(painted(block), first.palette().text);
    EXPECT_EQ(lookupsFor([&] {
                  for (int i = 0; i < 50; ++i) block->heightForWidth(100 + i % 7);
                  block->sizeHint();
                  block->minimumSizeHint();
                  painted(block);
              }),
              0)
        << "the scope found is kept";

    // The box moves under the other host: the block itself gets no new parent, only a show.
    second.layout()->addWidget(box);
    box->show();
    QApplication::processEvents();
    EXPECT_EQ(painted(block), second.palette().text);
    // The block moves on its own.
    block->setParent(&first);
    block->show();
    EXPECT_EQ(painted(block), first.palette().text);
    // A scope installed anew on the host replaces the one kept.
    test::ThemedHost other(ThemeId::greenBlack);
    PaletteScope::install(&first, *other.controller);
    EXPECT_EQ(painted(block), second.palette().text);
    EXPECT_GT(block->heightForWidth(90), 0);
}

}  // namespace
}  // namespace vell
