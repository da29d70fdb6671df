#include "ui/glass.h"
#include "ui/animated_backdrop.h"
#include "ui/static_backdrop.h"

#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>

using namespace vell;

namespace {

QColor rgba(QRgb pixel) { return QColor::fromRgba(pixel); }

// A window-sized host with a backdrop and one panel at (180, 140).
struct Scene {
    explicit Scene(ThemeId theme, GlassOptions options, bool animated = false, bool shadows = true) : host(theme) {
        host.resize(1180, 760);
        if (animated) {
            auto* moving = new AnimatedBackdrop(&host, clock);
            moving->setApplicationState(Qt::ApplicationActive);
            backdrop = moving;
        } else {
            backdrop = new StaticBackdrop(&host);
        }
        backdrop->setGeometry(0, 0, 1180, 760);
        auto* label = new QLabel(QStringLiteral("Corvantine Vell"));
        panel = new GlassPanel(label, options, &host);
        panel->setGeometry(180, 140, 520, 300);
        if (!shadows) panel->outerShadow()->setShadows({});
    }
    QImage render() { return host.grab().toImage(); }

    test::ThemedHost host;
    test::ManualClock clock;
    Backdrop* backdrop = nullptr;
    GlassPanel* panel = nullptr;
};

}  // namespace

TEST(GlassPanel, ShadowsFollowTheDarkFlagAndTheGlow) {
    const LumvanePalette& dark = paletteFor(ThemeId::official);
    const LumvanePalette& light = paletteFor(ThemeId::greenWhite);
    const QColor glow(0xFF53D8FB);

    const auto plain = GlassPanel::shadowsFor(dark, std::nullopt);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0], (BoxShadow{withAlpha(Qt::black, 0.45), QPointF(0, 24), 50, 0}));

    struct Case {
        const LumvanePalette& palette;
        QColor deep;
        double glowAlpha;
    } cases[] = {{dark, withAlpha(Qt::black, 0.45), 0.26}, {light, withAlpha(light.text, 0.12), 0.22}};
    for (const auto& c : cases) {
        const auto list = GlassPanel::shadowsFor(c.palette, glow);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].color, c.deep);
        EXPECT_EQ(list[1], (BoxShadow{withAlpha(glow, c.glowAlpha), QPointF(0, 0), 40, -4}));
    }
}

TEST(GlassPanel, FillKeepsMoreAlphaWithoutBlur) {
    const LumvanePalette& palette = paletteFor(ThemeId::greenWhite);
    struct Case {
        bool strong, noBlur;
        QColor from;
        double farAlpha;
    } cases[] = {
        {false, false, palette.panel, palette.panel.alphaF() * 0.62},
        {false, true, palette.panel, palette.panel.alphaF() * 0.85},
        {true, false, palette.panelStrong, palette.panelStrong.alphaF() * 0.62},
    };
    for (const auto& c : cases) {
        const auto [from, to] = GlassPanel::fillFor(palette, c.strong, c.noBlur);
        EXPECT_EQ(from, c.from);
        EXPECT_NEAR(to.alphaF(), c.farAlpha, 1.0 / 255);
        EXPECT_EQ(to.rgb(), c.from.rgb());
    }
}

TEST(OuterShadow, PaintsOnlyOutsideTheBoxAndNoFartherThan400) {
    QImage image(1600, 1600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // Sharp shadows (blur 0) grown by 60: one moved 100 down (y 540 to 860, under the box
        // too), one moved 380 down (y 820 to 1140).
        OuterShadow::paint(p, QRectF(500, 500, 200, 200), 20,
                           {{QColor(Qt::red), QPointF(0, 100), 0, 60}, {QColor(Qt::red), QPointF(0, 380), -1, 60}});
    }
    EXPECT_EQ(qAlpha(image.pixel(600, 600)), 0) << "inside the box";
    EXPECT_EQ(image.pixel(600, 702), qRgb(255, 0, 0)) << "sharp, right below the box";
    EXPECT_EQ(image.pixel(600, 1095), qRgb(255, 0, 0)) << "within 400 of the box";
    EXPECT_EQ(qAlpha(image.pixel(600, 1105)), 0) << "beyond 400 of the box";
}

TEST(GlassPanel, ItsFillNeverShowsItsOwnShadow) {
    for (bool noBlur : {false, true}) {
        Scene withShadow(ThemeId::official, {.noBlur = noBlur});
        Scene without(ThemeId::official, {.noBlur = noBlur}, false, false);
        const QImage a = withShadow.render(), b = without.render();
        for (QPoint inside : {QPoint(190, 430), QPoint(440, 436), QPoint(690, 300)})
            EXPECT_EQ(a.pixel(inside), b.pixel(inside)) << inside.x() << "," << inside.y();
        // Right below the panel the deep shadow darkens the backdrop.
        EXPECT_LT(rgba(a.pixel(440, 470)).lightness() + 3, rgba(b.pixel(440, 470)).lightness());
    }
}

TEST(GlassRender, PanelsOverBackdropsToPng) {
    struct Case {
        ThemeId theme;
        bool animated;
        GlassOptions options;
        const char* name;
    } cases[] = {
        {ThemeId::official, false, {}, "glass_static_official"},
        {ThemeId::greenWhite, false, {.strong = true, .glow = QColor(0xFF16A34A)}, "glass_static_greenwhite_glow"},
        {ThemeId::navyOrange, false, {.noBlur = true}, "glass_static_navyorange_noblur"},
        {ThemeId::cs2Vivra, true, {.glow = QColor(0xFFF2A33A)}, "glass_animated_cs2"},
        {ThemeId::auroraVivra, true, {}, "glass_animated_aurora"},
    };
    for (auto& c : cases) {
        Scene scene(c.theme, c.options, c.animated);
        scene.host.show();
        scene.clock.advance(Millis(64));
        scene.clock.advance(Millis(3000));
        const QImage image = scene.render();
        test::saveRender(image, QString::fromLatin1(c.name));
        EXPECT_EQ(qAlpha(image.pixel(5, 5)), 255);
    }
}

TEST(GlassPanel, ClipsItsChildrenToTheRoundedCorners) {
    test::ThemedHost host(ThemeId::official);
    host.resize(700, 500);
    auto* backdrop = new StaticBackdrop(&host);
    backdrop->setGeometry(0, 0, 700, 500);
    // A child that fills the whole panel in a colour nothing else uses.
    auto* child = new QWidget;
    child->setAutoFillBackground(true);
    QPalette fill = child->palette();
    fill.setColor(QPalette::Window, QColor(255, 0, 255));
    child->setPalette(fill);
    auto* panel = new GlassPanel(child, {.padding = {}, .radius = 26}, &host);
    panel->setGeometry(100, 100, 400, 240);
    host.show();
    QCoreApplication::processEvents();
    const QImage image = test::grabWindow(&host);
    ASSERT_EQ(image.size(), host.size());
    test::saveRender(image, QStringLiteral("glass_clipped_child"));
    const QColor magenta(255, 0, 255);
    auto isChild = [&](QPoint at) { return rgba(image.pixel(at)) == magenta; };
    EXPECT_TRUE(isChild({300, 220})) << "the centre";
    EXPECT_TRUE(isChild({300, 101})) << "along the straight top edge";
    EXPECT_TRUE(isChild({101, 220})) << "along the straight left edge";
    // Outside the radius at every corner the backdrop shows, untouched by the child.
    for (QPoint corner : {QPoint(101, 101), QPoint(498, 101), QPoint(101, 338), QPoint(498, 338)}) {
        const QColor seen = rgba(image.pixel(corner));
        EXPECT_LT(seen.red() - seen.green(), 40) << corner.x() << "," << corner.y() << " " << seen.name().toStdString();
    }
}

namespace {

// A child that fills itself and records the size of the device it last painted into.
class DeviceProbe : public QWidget {
public:
    explicit DeviceProbe(QColor colour) : colour(colour) {}
    QColor colour;
    int paints = 0;
    QSize device;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter p(this);
        // The device painted into, past the painter's redirection to the window's backing store.
        const QPaintDevice* target = p.paintEngine()->paintDevice();
        device = QSize(target->width(), target->height());
        p.fillRect(rect(), colour);
    }
};

}  // namespace

// Settled, a panel's children paint straight into the window (not into an offscreen copy of the
// panel, which a graphics effect renders again on every repaint), and a repaint of one child
// paints no other. The shadow, now painted by the sibling under the panel, is the one the effect
// paints, and follows the panel when it moves, is hidden and comes back.
TEST(GlassPanel, SettledChildrenPaintStraightIntoTheWindowBesideTheSameShadow) {
    test::ThemedHost host(ThemeId::official);
    host.resize(700, 500);
    auto* backdrop = new StaticBackdrop(&host);
    backdrop->setGeometry(0, 0, 700, 500);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new DeviceProbe(Qt::red);
    auto* right = new DeviceProbe(Qt::blue);
    row->addWidget(left);
    row->addWidget(right);
    auto* panel = new GlassPanel(content, {.padding = QMarginsF(22, 20, 22, 18), .radius = 24}, &host);
    panel->setGeometry(100, 80, 400, 240);
    host.show();
    test::drainEvents();
    const QImage settled = test::grabWindow(&host);
    EXPECT_EQ(left->device, host.size() * host.devicePixelRatioF()) << "painted into a copy of the panel";

    const int leftPaints = left->paints;
    right->update();
    test::drainEvents();
    EXPECT_EQ(left->paints, leftPaints);

    // The same scene with the effect painting the shadow, as it does while the panel moves: here
    // by a move too small to see.
    OutsetEffect* effect = panel->outerShadow()->effect();
    const auto byTheEffect = [&] {
        effect->setTranslation(QPointF(0, 1e-6));
        test::drainEvents();
        const QImage image = test::grabWindow(&host);
        EXPECT_NE(left->device, host.size() * host.devicePixelRatioF());
        effect->setTranslation(QPointF());
        test::drainEvents();
        return image;
    };
    const QImage byEffect = byTheEffect();
    // Pixels that differ by more than 2 in a channel; the panel's own edge is left out, where
    // the shadow's antialiased clip meets it and rounds either way.
    const auto differing = [](const QImage& a, const QImage& b, const QRect& panelAt) {
        int count = 0;
        const QRegion edge = QRegion(panelAt.adjusted(-1, -1, 1, 1)) - QRegion(panelAt.adjusted(1, 1, -1, -1));
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (edge.contains(QPoint(x, y))) continue;
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                if (d > 2) ++count;
            }
        }
        return count;
    };
    EXPECT_EQ(differing(settled, byEffect, panel->geometry()), 0);
    // Below the panel its deep shadow darkens the backdrop.
    panel->hide();
    test::drainEvents();
    const QImage without = test::grabWindow(&host);
    EXPECT_LT(rgba(settled.pixel(130, 340)).lightness() + 3, rgba(without.pixel(130, 340)).lightness());

    panel->show();
    panel->move(290, 80);
    test::drainEvents();
    const QImage moved = test::grabWindow(&host);
    EXPECT_LT(rgba(moved.pixel(490, 340)).lightness() + 3, rgba(without.pixel(490, 340)).lightness());
    EXPECT_EQ(rgba(moved.pixel(130, 340)), rgba(without.pixel(130, 340))) << "the shadow left its old place";
    EXPECT_EQ(differing(moved, byTheEffect(), panel->geometry()), 0);
}

// A padding that keeps the child inside the rounded corners needs no clip.
TEST(GlassPanel, PaddingClearsTheCornersFromAbout0_3OfTheRadius) {
    struct Case {
        QMarginsF padding;
        double radius;
        bool clear;
    } cases[] = {
        {{0, 0, 0, 0}, 26, false},     {{22, 20, 22, 18}, 24, true}, {{7, 7, 7, 7}, 26, false},
        {{8, 8, 8, 8}, 26, true},      {{0, 30, 0, 30}, 26, true},   {{30, 0, 30, 0}, 26, true},
        {{30, 30, 30, 0}, 26, true},   {{2, 30, 30, 4}, 26, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlassPanel::paddingClearsCorners(c.padding, c.radius), c.clear)
            << c.padding.left() << "," << c.padding.top() << "," << c.padding.right() << "," << c.padding.bottom();
    }
}
