#include "ui/outset_effect.h"
#include "ui/overlay_host.h"
#include "ui/shadows.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QtTest/QTest>

namespace vell {
namespace {

TEST(Shadows, SigmaOfABlurRadius) {
    EXPECT_DOUBLE_EQ(blurSigma(0), 0.0);
    EXPECT_DOUBLE_EQ(blurSigma(-3), 0.0);
    EXPECT_DOUBLE_EQ(blurSigma(50), 50 * 0.57735 + 0.5);
}

// The blur is its three box passes each way, every average rounded, what lies beyond the edges
// transparent: checked against that definition on an image of noise, at several sigmas and at
// widths that do and do not fill whole groups of four pixels.
TEST(Shadows, BlurIsThreeRoundedBoxPassesEachWay) {
    std::srand(7);
    for (const QSize size : {QSize(37, 23), QSize(64, 9), QSize(3, 40)}) {
        for (const double sigma : {0.8, 1.4, 3.0, 5.6}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " sigma " + std::to_string(sigma));
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const int a = std::rand() % 256;
                    image.setPixel(x, y, qRgba(std::rand() % (a + 1), std::rand() % (a + 1), std::rand() % (a + 1), a));
                }
            }
            // The definition, a channel at a time.
            const int w = size.width(), h = size.height();
            std::vector<int> levels(size_t(w * h * 4));
            for (int i = 0; i < w * h; ++i)
                for (int c = 0; c < 4; ++c) levels[size_t(i * 4 + c)] = int((image.pixel(i % w, i / w) >> (8 * c)) & 0xff);
            auto pass = [&](int radius, bool horizontal) {
                std::vector<int> out(levels.size());
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 4; ++c) {
                            int sum = 0;
                            for (int d = -radius; d <= radius; ++d) {
                                const int xx = horizontal ? x + d : x, yy = horizontal ? y : y + d;
                                if (xx >= 0 && xx < w && yy >= 0 && yy < h) sum += levels[size_t((yy * w + xx) * 4 + c)];
                            }
                            out[size_t((y * w + x) * 4 + c)] = int(std::floor(double(sum) / (2 * radius + 1) + 0.5));
                        }
                levels = out;
            };
            for (int box : blurBoxSizes(sigma)) {
                if (box < 3) continue;
                pass((box - 1) / 2, true);
                pass((box - 1) / 2, false);
            }
            blurImage(image, sigma);
            int wrong = 0;
            for (int i = 0; i < w * h; ++i)
                for (int c = 0; c < 4; ++c) wrong += int((image.pixel(i % w, i / w) >> (8 * c)) & 0xff) != levels[size_t(i * 4 + c)];
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Shadows, MaskIsCachedSymmetricAndFadesOutward) {
    const double sigma = blurSigma(22);
    const QImage a = blurredRoundedMask(QSizeF(120, 60), 18, sigma);
    const QImage b = blurredRoundedMask(QSizeF(120, 60), 18, sigma);
    EXPECT_EQ(a.constBits(), b.constBits());  // shared, not redrawn
    const double pad = maskPadding(sigma);
    const double scale = a.devicePixelRatio();
    auto alphaAt = [&](double x, double y) { return qAlpha(a.pixel(int(x * scale), int(y * scale))); };
    const double cx = pad + 60, cy = pad + 30;
    EXPECT_GT(alphaAt(cx, cy), 240);  // full inside
    EXPECT_NEAR(alphaAt(cx - 50, cy), alphaAt(cx + 50, cy), 3);  // symmetric
    EXPECT_GT(alphaAt(pad - 2, cy), alphaAt(pad - 12, cy));       // fades away from the edge
    EXPECT_LT(alphaAt(1, 1), 3);
    EXPECT_GT(alphaAt(pad - 2, cy), 40);  // soft edge: half coverage around the edge
    EXPECT_LT(alphaAt(pad - 2, cy), 200);
}

TEST(Shadows, TintedAtPaintTimeAndSharpWithoutBlur) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        paintBoxShadow(p, QRectF(50, 50, 100, 100), 10, {QColor(255, 0, 0), QPointF(0, 20), 20, 0});
    }
    const QColor centre = image.pixelColor(100, 120);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_LT(centre.green(), 20);
    // The offset moves it down: more shadow under the box than above it.
    EXPECT_LT(image.pixelColor(100, 170).green(), image.pixelColor(100, 50).green());

    image.fill(Qt::white);
    {
        QPainter p(&image);
        paintBoxShadow(p, QRectF(50, 50, 100, 100), 0, {QColor(0, 0, 255), QPointF(), 0, 4});
    }
    EXPECT_EQ(image.pixelColor(47, 100), QColor(0, 0, 255));  // grown by the spread, sharp
    EXPECT_EQ(image.pixelColor(45, 100), QColor(Qt::white));
}

TEST(OutsetEffect, PaintsOutsideTheWidgetAndMovesIt) {
    QWidget parent;
    parent.resize(200, 200);
    auto* child = new QWidget(&parent);
    child->setGeometry(50, 50, 100, 100);
    child->setAutoFillBackground(true);
    QPalette pal = child->palette();
    pal.setColor(QPalette::Window, Qt::green);
    child->setPalette(pal);
    auto* effect = new OutsetEffect;
    effect->setOutset(QMarginsF(20, 20, 20, 20));
    effect->setBehind([](QPainter& p, const QRectF& rect) { p.fillRect(rect.adjusted(-20, -20, 20, 20), Qt::red); });
    child->setGraphicsEffect(effect);
    EXPECT_EQ(effect->boundingRectFor(QRectF(0, 0, 100, 100)), QRectF(-20, -20, 140, 140));

    auto grab = [&] {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        parent.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QImage image = grab();
    EXPECT_EQ(image.pixelColor(40, 100), QColor(Qt::red));     // beyond the child's rectangle
    EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::green));  // the child over it
    EXPECT_EQ(image.pixelColor(20, 100), QColor(Qt::white));

    effect->setTranslation(QPointF(30, 0));
    image = grab();
    EXPECT_EQ(image.pixelColor(170, 100), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(60, 100), QColor(Qt::red));

    effect->setTranslation(QPointF());
    effect->setOpacity(0.0);
    image = grab();
    EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::white));
}

// A child that fills itself with a colour and counts its paints.
class CountingFill : public QWidget {
public:
    CountingFill(QColor colour, QWidget* parent) : QWidget(parent), colour(colour) {}
    QColor colour;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
};

// A 200 x 100 card on a 300 x 200 host, its halves red and blue fills that count their paints,
// under an effect with a 10 px outset.
struct HalvesCard {
    QWidget host;
    QWidget* card = new QWidget(&host);
    CountingFill* left = new CountingFill(Qt::red, card);
    CountingFill* right = new CountingFill(Qt::blue, card);
    OutsetEffect* effect = OutsetEffect::of(card);

    HalvesCard() {
        host.resize(300, 200);
        card->setGeometry(50, 50, 200, 100);
        left->setGeometry(0, 0, 100, 100);
        right->setGeometry(100, 0, 100, 100);
        effect->setOutset(QMarginsF(10, 10, 10, 10));
    }
};

// A settled effect (a shadow and rounded corners, as on a glass card) around two children: a
// repaint of one child must not render the other again, at any pixel ratio, and what it paints
// is the child's new look.
TEST(OutsetEffect, SettledEffectRendersOnlyTheRepaintedPart) {
    for (const double dpr : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(dpr);
        HalvesCard halves;
        QWidget& host = halves.host;
        CountingFill* left = halves.left;
        CountingFill* right = halves.right;
        OutsetEffect* effect = halves.effect;
        effect->setBehind([](QPainter& p, const QRectF& rect) { p.fillRect(rect.adjusted(-10, -10, 10, 10), Qt::black); });
        effect->setClipRadius(8);

        QImage image(host.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(left->paints, 1);
        EXPECT_EQ(right->paints, 1);

        right->colour = Qt::green;
        // A region renders with its top left at the target offset.
        host.render(&image, QPoint(160, 60), QRegion(160, 60, 20, 20), QWidget::DrawChildren);
        EXPECT_EQ(left->paints, 1);
        EXPECT_EQ(right->paints, 2);
        EXPECT_EQ(image.pixelColor(QPointF(170, 70).toPoint() * dpr), QColor(Qt::green));
        EXPECT_EQ(image.pixelColor(QPointF(100, 100).toPoint() * dpr), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(QPointF(45, 100).toPoint() * dpr), QColor(Qt::black));  // the shadow

        // Moving, the widget is one layer again: all of it is rendered.
        effect->setTranslation(QPointF(5, 0));
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(left->paints, 2);
        EXPECT_EQ(image.pixelColor(QPointF(180, 100).toPoint() * dpr), QColor(Qt::green));
        EXPECT_EQ(image.pixelColor(QPointF(60, 100).toPoint() * dpr), QColor(Qt::red));
    }
}

// Settled, with its shadow left to its owner (a glass card beside its underlay) and only its
// rounded corners to clip, the effect draws nothing beyond the widget: a repaint of the ring
// around the card (a moving backdrop's frame, 31 times a second) does not draw it. Fading, it
// draws its shadow again and reaches its outset.
TEST(OutsetEffect, ASettledClipReachesNoFartherThanItsWidget) {
    struct CountingEffect : OutsetEffect {
        int draws = 0;
        void draw(QPainter* painter) override {
            ++draws;
            OutsetEffect::draw(painter);
        }
    };
    QWidget host;
    host.resize(300, 200);
    auto* card = new CountingFill(Qt::red, &host);
    card->setGeometry(50, 50, 200, 100);
    auto* effect = new CountingEffect;
    card->setGraphicsEffect(effect);
    effect->setOutset(QMarginsF(10, 10, 10, 10));
    effect->setBehind([](QPainter& p, const QRectF& rect) { p.fillRect(rect.adjusted(-10, -10, 10, 10), Qt::black); });
    effect->setOwnerPaintsWhileSettled(true);
    effect->setClipRadius(8);
    EXPECT_EQ(effect->boundingRectFor(QRectF(0, 0, 200, 100)), QRectF(0, 0, 200, 100));

    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int draws = effect->draws;
    EXPECT_GT(draws, 0);
    host.render(&image, QPoint(42, 60), QRegion(42, 60, 6, 60), QWidget::DrawChildren);
    EXPECT_EQ(effect->draws, draws) << "a repaint beside the card";

    effect->setOpacity(0.5);
    EXPECT_EQ(effect->boundingRectFor(QRectF(0, 0, 200, 100)), QRectF(-10, -10, 220, 120));
    image.fill(Qt::white);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_NE(image.pixelColor(45, 100), QColor(Qt::white)) << "the fading card's shadow";
}

// Moved, scaled or faded but holding still (a selected card, a fading view), a repaint of one
// child renders only that child, and the pixels are those of a render of the whole.
TEST(OutsetEffect, HeldTransformsAlsoRenderOnlyTheRepaintedPart) {
    struct Case {
        const char* what;
        QPointF translation;
        double scale;
        double opacity;
    } cases[] = {{"moved", QPointF(7, 3), 1.0, 1.0}, {"scaled", QPointF(), 1.1, 1.0}, {"faded", QPointF(), 1.0, 0.5}};
    for (const auto& c : cases) {
        for (const double dpr : {1.0, 1.5}) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << dpr);
            HalvesCard halves;
            QWidget& host = halves.host;
            CountingFill* left = halves.left;
            CountingFill* right = halves.right;
            OutsetEffect* effect = halves.effect;
            effect->setClipRadius(8);
            effect->setTranslation(c.translation);
            effect->setScale(c.scale);
            effect->setOpacity(c.opacity);
            const auto render = [&](QImage& image, const QRegion& region) {
                const QPoint at = region.isEmpty() ? QPoint() : region.boundingRect().topLeft();
                host.render(&image, at, region, QWidget::DrawWindowBackground | QWidget::DrawChildren);
            };
            QImage image(host.size() * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::white);
            render(image, {});
            right->colour = Qt::green;
            // Where the right child now lies on the host, through the effect's transform.
            const QRegion part(165, 70, 30, 30);
            render(image, part);
            EXPECT_EQ(left->paints, 1);
            EXPECT_EQ(right->paints, 2);

            QImage whole(image.size(), image.format());
            whole.setDevicePixelRatio(dpr);
            whole.fill(Qt::white);
            render(whole, {});
            const QRect device(QPoint(165, 70) * dpr, QSize(30, 30) * dpr);
            int most = 0;
            for (int y = device.top(); y <= device.bottom(); ++y) {
                for (int x = device.left(); x <= device.right(); ++x) {
                    const QColor a = image.pixelColor(x, y), b = whole.pixelColor(x, y);
                    most = std::max({most, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                }
            }
            EXPECT_LE(most, 1);
            EXPECT_GT(whole.pixelColor(device.center()).green(), 100) << "the region shows the repainted child";
        }
    }
}

TEST(OverlayHost, KeepsEntriesAboveTheRootAndStackedByLayer) {
    QWidget root;
    root.resize(400, 300);
    auto* stage = new QWidget(&root);
    OverlayHost* host = OverlayHost::install(&root);
    EXPECT_EQ(OverlayHost::install(&root), host);
    EXPECT_EQ(OverlayHost::of(stage), host);

    auto* toast = new QWidget;
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* dialog = new QWidget;
    host->insert(toast, OverlayLayer::toasts);
    host->insert(dialog, OverlayLayer::dialogs);
    EXPECT_EQ(toast->geometry(), root.rect());

    auto order = [&] {
        std::vector<QWidget*> out;
        for (QObject* c : root.children()) {
            if (c->isWidgetType()) out.push_back(static_cast<QWidget*>(c));
        }
        return out;  // children() is in stacking order, bottom first
    };
    EXPECT_EQ(order(), (std::vector<QWidget*>{stage, dialog, toast}));

    // A stage added later goes under the overlay again.
    auto* later = new QWidget(&root);
    later->show();
    test::drainEvents();
    EXPECT_EQ(order(), (std::vector<QWidget*>{stage, later, dialog, toast}));

    root.show();
    root.resize(500, 320);
    EXPECT_EQ(dialog->geometry(), QRect(0, 0, 500, 320));

    QPointer<QWidget> gone = dialog;
    host->remove(dialog);
    EXPECT_FALSE(host->contains(dialog));
    host->remove(dialog);  // twice is harmless
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(host->entries(OverlayLayer::toasts), std::vector<QWidget*>{toast});
}

TEST(OverlayHost, OfFindsTheOutermostHost) {
    QWidget root;
    auto* inner = new QWidget(&root);
    auto* leaf = new QWidget(inner);
    OverlayHost* outer = OverlayHost::install(&root);
    OverlayHost::install(inner);
    EXPECT_EQ(OverlayHost::of(leaf), outer);
    QWidget alone;
    EXPECT_EQ(OverlayHost::of(&alone), nullptr);
}

}  // namespace
}  // namespace vell
