/*
 * Checks that text laid out once and drawn later gives the same picture as painting it directly.
 * Each test renders into off-screen images on black and compares or counts pixels. Layout is fixed
 * when the text is prepared, while position and colours are supplied at each draw, with groups
 * indexing the origins and slots indexing the colours.
 */
#include "ui/prepared_text.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <array>
#include <functional>

namespace vell {
namespace {

class PreparedTextTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no text is measured or compared without the
    // application's fonts.
    void SetUp() override { ASSERT_TRUE(registerAppFonts()); }

    // Paints in logical coordinates at a scale of 1.5, so the default 260 by 120 becomes 390 by
    // 180 real pixels. The fractional scale also exercises glyph positions that fall between
    // pixels.
    static QImage draw(const std::function<void(QPainter&)>& paint, QSize size = QSize(260, 120)) {
        QImage image(size * 1.5, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(1.5);
        image.fill(Qt::black);
        QPainter p(&image);
        paint(p);
        return image;
    }
    // Pixels that differ by more than a rounding step of anti-aliasing.
    static int differing(const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                    std::abs(qBlue(p) - qBlue(q)) > 8) {
                    ++count;
                }
            }
        }
        return count;
    }
    // Relies on the black fill of draw(): anything clearly brighter is ink. It guards the
    // comparisons, since two blank images would match perfectly.
    static int lit(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += qGray(image.pixel(x, y)) > 40;
        return count;
    }
};

// Prepared once, the text paints what paintText paints, glyph for glyph: Persian, Latin inside
// Persian, emoji in colour, an elided line and wrapped lines cut at their limit, both directions.
TEST_F(PreparedTextTest, PaintsWhatPaintTextPaints) {
    const TextStyle style = appTextStyle(14);
    struct Case {
        const char* name;
        QString text;
        TextLayoutOptions options;
    };
    const QString mixed = QStringLiteral("صدای میکروفونم رو دارین؟ فکر کنم headset دوباره قطع و وصل می‌شه 😅");
    const Case cases[] = {
        {"persian line", QStringLiteral("سلام بچه‌ها، کی برای رنک آماده‌ست؟"), {}},
        {"mixed and emoji, wrapped", mixed, {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true}},
        {"two lines at most", mixed + QLatin1Char(' ') + mixed,
         {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .maxLines = 2}},
        {"elided", mixed, {.elide = true}},
        {"latin left to right", QStringLiteral("Hello, see https://example.com/join!"), {.direction = Qt::LeftToRight}},
        {"centred", QStringLiteral("۱۰:۳۰"), {.alignment = Qt::AlignCenter}},
    };
    // The left edge at 6.5 lands on 9.75 real pixels, so both ways of painting have to agree on a
    // fractional origin too.
    const QRectF box(6.5, 4, 240, 110);
    for (const Case& c : cases) {
        for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
            TextLayoutOptions options = c.options;
            // A case that names its own direction keeps it, so the Latin one is rendered the same
            // way in both passes.
            if (options.direction == Qt::LayoutDirectionAuto) options.direction = direction;
            const QImage expected = draw([&](QPainter& p) { paintText(p, box, c.text, style.withColor(Qt::white), options); });
            // Only the size of the box goes into the layout. The corner and the white colour come
            // at draw time, whereas paintText takes them together with the text.
            const PreparedText prepared = prepareText(c.text, style, box.size(), options);
            const QImage actual = draw([&](QPainter& p) { prepared.draw(p, box.topLeft(), QColor(Qt::white)); });
            ASSERT_GT(lit(expected), 50) << c.name;
            EXPECT_LE(differing(expected, actual), 2) << c.name << (direction == Qt::RightToLeft ? " rtl" : " ltr");
        }
    }
}

// Colour slots and groups: one prepared text holds several pieces, each drawn at its own origin
// in its slot's colour; a group without an origin is not drawn.
TEST_F(PreparedTextTest, GroupsDrawAtTheirOriginsInTheirColours) {
    const TextStyle style = appTextStyle(14);
    const QSizeF size(120, 30);
    const PreparedText name = prepareText(QStringLiteral("سارا"), style, size, {.direction = Qt::LeftToRight});
    const PreparedText body = prepareText(QStringLiteral("سلام"), style, size, {.direction = Qt::LeftToRight});
    PreparedText both;
    // Group 0 is the name and group 1 the body. The extra 1 moves the name's colours on by one
    // slot, so it takes the second colour, while the body, appended without it, keeps the first.
    both.append(name, 0, 1);
    both.append(body, 1);
    EXPECT_EQ(both.glyphCount(), name.glyphCount() + body.glyphCount());

    const std::array<QColor, 2> colours{QColor(Qt::red), QColor(Qt::green)};
    // Each piece is 120 by 30, so these origins keep them apart, and a piece drawn in the wrong
    // place or colour shows up in the comparison.
    const std::array<QPointF, 2> origins{QPointF(10, 10), QPointF(130, 70)};
    const QImage together = draw([&](QPainter& p) { both.draw(p, origins, colours); });
    const QImage apart = draw([&](QPainter& p) {
        name.draw(p, origins[0], colours[1]);
        body.draw(p, origins[1], colours[0]);
    });
    EXPECT_LE(differing(together, apart), 2);

    // One origin for two groups: index 1 is past its end, so the body has to be left out.
    const std::array<QPointF, 1> onlyFirst{QPointF(10, 10)};
    const QImage first = draw([&](QPainter& p) { both.draw(p, onlyFirst, colours); });
    const QImage nameAlone = draw([&](QPainter& p) { name.draw(p, onlyFirst[0], colours[1]); });
    EXPECT_LE(differing(first, nameAlone), 2) << "the second group has no origin";
}

// A span of characters takes its own slot: the edited mark of a message in the muted colour.
TEST_F(PreparedTextTest, SpansTakeTheirSlots) {
    const QString text = QStringLiteral("باشه");
    const QString mark = QStringLiteral("  ویرایش‌شده");
    QTextLayout layout(text + mark, appTextStyle(14).font());
    // Qt normally throws away most layout data at endLayout(). The cache keeps it, since the
    // glyphs are read from the finished layout below.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(240);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    // A span is a start, a length and a slot. The first covers characters 0 to 3, and the second
    // starts at 4, where the mark begins, so together they cover the string without a gap.
    const std::array<PreparedText::Span, 2> spans{PreparedText::Span{0, int(text.size()), 0},
                                                  PreparedText::Span{int(text.size()), int(mark.size()), 1}};
    const PreparedText prepared = PreparedText::fromLayout(layout, spans);
    const std::array<QColor, 2> colours{QColor(Qt::red), QColor(Qt::blue)};
    const QImage image = draw([&](QPainter& p) { prepared.draw(p, QPointF(4, 4), colours); });
    int red = 0;
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            // Edge pixels of pure red on black only get darker and gain no blue, so they still
            // count down to about half strength. A pixel mixing both colours counts for neither.
            red += qRed(px) > 120 && qBlue(px) < 40;
            blue += qBlue(px) > 120 && qRed(px) < 40;
        }
    }
    EXPECT_GT(red, 30);
    // Swapped slots would give the longer mark the red colour and turn this comparison round.
    EXPECT_GT(blue, red) << "the longer mark in the second colour";
}

}  // namespace
}  // namespace vell
