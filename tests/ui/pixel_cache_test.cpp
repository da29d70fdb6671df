#include "ui/pixel_cache.h"

#include "ui/icons.h"
#include "ui/painted_avatar.h"
#include "ui/pixel_blend.h"

#include "core/palette.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace vell {
namespace {

// Soft edges, a gradient and a translucent fill: what a cached picture must keep exactly.
void picture(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 40);
    fill.setColorAt(0, QColor(40, 120, 220, 200));
    fill.setColorAt(1, QColor(220, 60, 90, 90));
    p.setBrush(fill);
    p.setPen(QPen(QColor(250, 250, 250, 180), 1.5));
    p.drawRoundedRect(QRectF(1, 1, 58, 38), 12, 12);
    p.setBrush(QColor(20, 200, 90));
    p.drawEllipse(QRectF(20.3, 8.6, 21, 21));
}

// Paints the picture at `at`, from the cache or directly.
class Painted : public QWidget {
public:
    Painted(bool cached, QPointF at, QByteArray key) : _cached(cached), _at(at), _key(std::move(key)) { resize(90, 70); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(30, 30, 40));
        if (_cached) {
            drawCached(p, _at, QSizeF(60, 40), _key, picture);
        } else {
            p.translate(_at);
            picture(p);
        }
    }

private:
    bool _cached;
    QPointF _at;
    QByteArray _key;
};

QImage render(QWidget& widget, double dpr, const QRegion& region) {
    QImage image((QSizeF(widget.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), region);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

TEST(PixelCache, DrawsWhatPaintingDirectlyDraws) {
    const QRegion whole(0, 0, 90, 70);
    const QRegion twoParts = QRegion(0, 0, 40, 70) + QRegion(50, 10, 40, 30);
    struct Case {
        const char* name;
        double dpr;
        QPointF at;
        QRegion region;
    };
    const Case cases[] = {
        {"whole pixels at 1x", 1.0, {4, 6}, whole},
        {"half a pixel at 1x", 1.0, {3.5, 6}, whole},
        {"at 1.5x", 1.5, {4, 6}, whole},
        {"a fraction at 1.5x", 1.5, {3.5, 6.25}, whole},
        {"under a clip of two parts", 1.5, {4, 6}, twoParts},
        // The picture meets one part of the repaint only, or none.
        {"within one of two parts", 1.0, {4, 6}, QRegion(0, 0, 70, 50) + QRegion(80, 60, 10, 10)},
        {"within one of two parts at 1.5x", 1.5, {3.5, 6.25}, QRegion(0, 0, 70, 50) + QRegion(80, 60, 10, 10)},
        {"outside both parts", 1.0, {4, 6}, QRegion(70, 0, 20, 20) + QRegion(0, 50, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Painted direct(false, c.at, {});
        Painted cached(true, c.at, QByteArray("sample;") + c.name);
        const QImage expected = render(direct, c.dpr, c.region);
        const QImage first = render(cached, c.dpr, c.region);
        const QImage again = render(cached, c.dpr, c.region);
        EXPECT_LE(largestDifference(expected, first), 2);
        EXPECT_EQ(first, again);
    }
}

TEST(PixelCache, PaintsOncePerKeySizeAndScale) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    int calls = 0;
    auto count = [&calls](QPainter& p) {
        ++calls;
        p.fillRect(QRectF(0, 0, 10, 10), Qt::red);
    };
    auto draw = [&](const QByteArray& key, QSizeF size, double scale, QPointF at) {
        QPainter p(&image);
        p.scale(scale, scale);
        drawCached(p, at, size, key, count);
    };
    const int before = pixelCachePaints();
    draw("count;a", {20, 20}, 1, {0, 0});
    draw("count;a", {20, 20}, 1, {30, 40});  // moved by whole pixels: the same picture
    EXPECT_EQ(calls, 1);
    draw("count;b", {20, 20}, 1, {0, 0});
    draw("count;a", {24, 20}, 1, {0, 0});
    draw("count;a", {20, 20}, 2, {0, 0});
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(pixelCachePaints() - before, 4);
}

TEST(PixelCache, DrawsAtTheGivenOpacityAndDirectlyUnderARotation) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    auto white = [](QPainter& p) { p.fillRect(QRectF(0, 0, 20, 20), Qt::white); };
    {
        QPainter p(&image);
        p.setOpacity(0.5);
        drawCached(p, {0, 0}, {20, 20}, "opacity;", white, 0.5);
    }
    EXPECT_NEAR(qAlpha(image.pixel(10, 10)), 64, 2);  // a half of a half

    image.fill(Qt::transparent);
    const int before = pixelCachePaints();
    {
        QPainter p(&image);
        p.translate(30, 30);
        p.rotate(45);
        drawCached(p, {-10, -10}, {20, 20}, "rotated;", white);
    }
    EXPECT_EQ(pixelCachePaints(), before);              // no picture kept for a rotation
    EXPECT_EQ(qAlpha(image.pixel(30, 30)), 255);        // the centre is painted
    EXPECT_EQ(qAlpha(image.pixel(30, 17)), 255);        // a corner of the turned square
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);          // outside it
}

// An avatar of a painted row at rest is copied from a kept picture that looks as painting it
// directly does; whatever it shows (letter, picture, presence, ring, direction) names its own
// picture, and a ring gliding between off and on is painted directly, each step once.
TEST(PixelCache, PaintedAvatarsAtRestAreKeptPictures) {
    const LumvanePalette& palette = paletteFor(ThemeId::auroraVivra);
    QImage face(40, 40, QImage::Format_ARGB32_Premultiplied);
    face.fill(QColor(200, 120, 40));
    const QRectF frame(40.5, 36.25, 40, 40);
    // All of the ring's glow.
    const QRectF ringBox = frame.adjusted(-36, -36, 36, 36);
    struct Case {
        const char* name;
        PaintedAvatar avatar;
        Qt::LayoutDirection direction = Qt::RightToLeft;
    };
    const Case cases[] = {
        {"a letter", {.letter = QStringLiteral("آ")}},
        {"another letter", {.letter = QStringLiteral("ب")}},
        {"online", {.letter = QStringLiteral("آ"), .online = true}},
        {"offline", {.letter = QStringLiteral("آ"), .online = false}},
        {"online, left to right", {.letter = QStringLiteral("آ"), .online = true}, Qt::LeftToRight},
        {"a picture", {.letter = QStringLiteral("آ"), .picture = &face}},
        {"the ring shown", {.letter = QStringLiteral("آ"), .ring = 1}},
    };
    const auto painted = [&](double dpr, const std::function<void(QPainter&)>& paint) {
        QImage image(QSize(124, 116) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(QColor(20, 24, 40));
        QPainter p(&image);
        paint(p);
        return image;
    };
    for (double dpr : {1.0, 1.5}) {
        std::vector<QImage> looks;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << dpr);
            const QRectF box = c.avatar.ring > 0 ? ringBox : frame;
            const QImage direct = painted(dpr, [&](QPainter& p) { paintAvatar(p, frame, c.avatar, palette, c.direction); });
            const int before = pixelCachePaints();
            const QImage first = painted(dpr, [&](QPainter& p) { drawAvatar(p, frame, box, c.avatar, palette, c.direction); });
            EXPECT_EQ(pixelCachePaints() - before, 1) << "a look of its own";
            EXPECT_LE(largestDifference(direct, first), 2);
            const QImage again = painted(dpr, [&](QPainter& p) { drawAvatar(p, frame, box, c.avatar, palette, c.direction); });
            EXPECT_EQ(pixelCachePaints() - before, 1) << "a repaint at rest is a copy";
            EXPECT_EQ(again, first);
            for (const QImage& other : looks) EXPECT_NE(other, first) << "shows as another case";
            looks.push_back(first);
        }
        const PaintedAvatar gliding{.letter = QStringLiteral("آ"), .ring = 0.5};
        const int before = pixelCachePaints();
        const QImage step = painted(dpr, [&](QPainter& p) { drawAvatar(p, frame, ringBox, gliding, palette, Qt::RightToLeft); });
        EXPECT_EQ(pixelCachePaints(), before) << "a gliding ring keeps no picture";
        EXPECT_EQ(step, painted(dpr, [&](QPainter& p) { paintAvatar(p, frame, gliding, palette, Qt::RightToLeft); }));
    }
}

// A body with its icon drawn from a kept picture looks as painting it directly, a circle and a
// rounded box alike, and a repaint is a copy.
TEST(PixelCache, IconBodiesAreKeptPictures) {
    struct Case {
        const char* name;
        QRectF body;
        double radius;
    } cases[] = {{"a circle", {6.5, 4.25, 44, 44}, 22}, {"a rounded box", {6.5, 4.25, 48, 40}, 12}};
    for (double dpr : {1.0, 1.5}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << dpr);
            const auto painted = [&](auto draw) {
                QImage image(QSize(64, 52) * dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(QColor(20, 24, 40));
                QPainter p(&image);
                draw(p, c.body, c.radius, QColor(120, 200, 255, 90), QStringLiteral("add"), QColor(Qt::white), 20.0);
                return image;
            };
            const QImage direct = painted(paintIconBody);
            const int before = pixelCachePaints();
            const QImage kept = painted(drawIconBody);
            EXPECT_LE(largestDifference(direct, kept), 2);
            EXPECT_EQ(painted(drawIconBody), kept);
            EXPECT_EQ(pixelCachePaints() - before, 1) << "one picture, then copies";
        }
    }
}

// An image of device pixels copied into a region: each pixel of the region's device pixels gets
// the image once (a translucent pixel copied twice would be darker), nothing outside changes, and
// an image of another ratio than the device's is drawn scaled as drawImage does.
TEST(PixelCache, ImageCopyDrawsEachDevicePixelOfTheRegionOnce) {
    const QColor background(30, 30, 40);
    const QColor paint(200, 80, 40, 128);
    // Two rectangles (the region's bands) that meet at y = 11, which is 16.5 device pixels at 1.5x.
    const QRegion meeting = QRegion(0, 0, 13, 21) + QRegion(13, 0, 10, 11);
    struct Case {
        const char* name;
        double dpr;
        QPointF at;
        QRegion region;
    };
    const Case cases[] = {
        {"whole image at 1x", 1.0, {0, 0}, {}},
        {"two parts at 1x", 1.0, {0, 0}, meeting},
        {"two parts at 1.5x", 1.5, {0, 0}, meeting},
        {"moved at 1.5x", 1.5, {2, 4}, meeting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(QSize(30, 30) * c.dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.dpr);
        image.fill(paint);
        QImage target(QSize(40, 40) * c.dpr, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(c.dpr);
        target.fill(background);
        {
            QPainter p(&target);
            drawImageCopy(p, c.at, image, c.region);
        }
        QImage once(1, 1, QImage::Format_ARGB32_Premultiplied);
        once.fill(background);
        {
            QPainter p(&once);
            p.fillRect(0, 0, 1, 1, paint);
        }
        // The device pixels the region covers: each logical rectangle widened to whole pixels.
        QRegion covered;
        const QRect imageBox = QRectF(c.at * c.dpr, QSizeF(image.size())).toAlignedRect();
        if (c.region.isEmpty()) covered = imageBox;
        for (const QRect& r : c.region) {
            covered += QRectF(QPointF(r.topLeft()) * c.dpr, QSizeF(r.size()) * c.dpr).toAlignedRect() & imageBox;
        }
        int wrong = 0;
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                const QRgb expected = covered.contains(QPoint(x, y)) ? once.pixel(0, 0) : background.rgba();
                if (target.pixel(x, y) != expected) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // Pixels of half the device's ratio: drawn at twice the size, as drawImage draws them.
    QImage half(10, 10, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::white);
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    target.fill(Qt::black);
    {
        QPainter p(&target);
        drawImageCopy(p, {0, 0}, half);
    }
    EXPECT_EQ(target.pixel(19, 19), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(21, 21), qRgb(0, 0, 0));
}

// Laid straight into an image's pixels, a translucent picture gets the values Qt's own blending
// gives it, in both kinds of window pixels, at counts that leave a partial group of four, clear
// and opaque pixels among the rest; and it stays within the paint's own clip.
TEST(PixelCache, LaidStraightIntoPixelsAsQtBlendsIt) {
    std::mt19937 random(7);
    QImage picture(37, 23, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int kind = int(random() % 4);
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : int(random() % 256);
            const auto level = [&] { return a == 0 ? 0 : int(random() % (a + 1)); };
            picture.setPixel(x, y, qRgba(level(), level(), level(), a));
        }
    }
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage under(50, 40, format);
        for (int y = 0; y < under.height(); ++y) {
            for (int x = 0; x < under.width(); ++x) under.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
        }
        const QRegion clip = QRegion(0, 0, 30, 40) + QRegion(34, 10, 16, 9);
        QImage expected = under.copy();
        {
            QPainter p(&expected);
            p.setClipRegion(clip);
            p.drawImage(QPoint(5, 7), picture);
        }
        QImage laid = under.copy();
        {
            QPainter p(&laid);
            p.paintEngine()->setSystemClip(clip);
            drawImageCopy(p, QPointF(5, 7), picture);
        }
        int wrong = 0;
        for (int y = 0; y < laid.height(); ++y) {
            for (int x = 0; x < laid.width(); ++x) wrong += laid.pixel(x, y) != expected.pixel(x, y);
        }
        EXPECT_EQ(wrong, 0) << "format " << int(format);
    }
    // Each count from 0 to 21 (the vector loops of eight and of four pixels and the rest), and
    // groups of eight all clear or all opaque, against Qt's blending of one pixel.
    for (int count = 0; count < 22; ++count) {
        std::vector<quint32> dst(static_cast<size_t>(count)), src(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            dst[size_t(i)] = 0xff000000u | (quint32(random()) & 0xffffffu);
            src[size_t(i)] = reinterpret_cast<const quint32*>(picture.constScanLine(count))[i];
            if (count >= 16 && i < 8) src[size_t(i)] = count % 2 ? 0u : 0xff000000u | src[size_t(i)];
        }
        std::vector<quint32> expected = dst;
        for (int i = 0; i < count; ++i) {
            QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
            one.setPixel(0, 0, expected[size_t(i)]);
            QImage over(1, 1, QImage::Format_ARGB32_Premultiplied);
            over.setPixel(0, 0, src[size_t(i)]);
            QPainter(&one).drawImage(0, 0, over);
            expected[size_t(i)] = one.pixel(0, 0);
        }
        blendOver(dst.data(), src.data(), count);
        EXPECT_EQ(dst, expected) << count << " pixels";
    }
}

// The pixels of a mostly clear picture as runs, laid over an image as Qt would draw the picture:
// clear gaps short and long, a row clear all along, and places reaching past each edge.
TEST(PixelCache, RunsOfAPictureLayItAsQtDrawsIt) {
    std::mt19937 random(11);
    QImage picture(61, 9, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    for (int y = 0; y < picture.height(); ++y) {
        if (y == 4) continue;
        // Marks with gaps of 1 to 20 clear pixels between them.
        for (int x = int(random() % 3); x < picture.width(); x += 2 + int(random() % 20)) {
            const int a = random() % 2 ? 255 : 1 + int(random() % 254);
            picture.setPixel(x, y, qRgba(int(random() % (a + 1)), int(random() % (a + 1)), int(random() % (a + 1)), a));
        }
    }
    const PixelRuns runs(picture);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const QPoint at : {QPoint(5, 3), QPoint(-7, -2), QPoint(30, 10), QPoint(-70, 0)}) {
            QImage under(70, 16, format);
            for (int y = 0; y < under.height(); ++y) {
                for (int x = 0; x < under.width(); ++x) under.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
            }
            QImage expected = under.copy();
            QPainter(&expected).drawImage(at, picture);
            QImage laid = under.copy();
            runs.layOver(laid, at);
            EXPECT_EQ(laid, expected) << "format " << int(format) << " at " << at.x() << "," << at.y();
        }
    }
    QImage clear(8, 8, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_TRUE(PixelRuns(clear).isEmpty());

    // The same shape in other colours: the runs take the new ones; another size makes them anew.
    QImage recoloured = picture.copy();
    for (int y = 0; y < recoloured.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(recoloured.scanLine(y));
        for (int x = 0; x < recoloured.width(); ++x) {
            if (row[x] != 0) row[x] = (row[x] & 0xff000000u) | (qAlpha(row[x]) / 2 * 0x010101u);
        }
    }
    const QImage wider = recoloured.copy(0, 0, 70, 9);
    for (const QImage& image : {recoloured, wider}) {
        PixelRuns taken = runs;
        taken.recolour(image);
        QImage under(80, 12, QImage::Format_ARGB32_Premultiplied);
        under.fill(qRgb(40, 90, 20));
        QImage expected = under.copy();
        QPainter(&expected).drawImage(QPoint(3, 2), image);
        taken.layOver(under, QPoint(3, 2));
        EXPECT_EQ(under, expected) << image.width() << " pixels wide";
    }
}

// A copy given the picture's runs lays them where the paint reaches all of its pixels that are not
// clear, and otherwise copies the picture within the paint: the same pixels as Qt's clipped draw.
TEST(PixelCache, ImageCopyLaysRunsOnlyWhereThePaintReachesThemAll) {
    QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter(&picture).fillRect(QRect(10, 5, 20, 10), QColor(30, 60, 90, 160));
    const PixelRuns runs(picture);
    struct Case {
        const char* name;
        QRegion clip;
    };
    const Case cases[] = {
        {"all of the window", QRegion(0, 0, 60, 40)},
        {"only the marked pixels", QRegion(14, 10, 20, 10)},
        {"through the marked pixels", QRegion(0, 0, 60, 15)},
        {"beside them", QRegion(0, 0, 10, 40) + QRegion(40, 0, 20, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage expected(60, 40, QImage::Format_RGB32);
        expected.fill(qRgb(200, 180, 20));
        QImage laid = expected.copy();
        {
            QPainter p(&expected);
            p.setClipRegion(c.clip);
            p.drawImage(QPoint(4, 5), picture);
        }
        {
            QPainter p(&laid);
            p.paintEngine()->setSystemClip(c.clip);
            drawImageCopy(p, QPointF(4, 5), picture, {}, &runs);
        }
        EXPECT_EQ(laid, expected);
    }
}

}  // namespace
}  // namespace vell
