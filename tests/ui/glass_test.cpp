#include "ui/glass.h"
#include "ui/animated_backdrop.h"
#include "ui/pixel_cache.h"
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
#include <QPainterPath>
#include <QProcess>
#include <QBackingStore>

#include <functional>
#include <string>

using namespace vell;

namespace {

QColor rgba(QRgb pixel) { return QColor::fromRgba(pixel); }

// The largest difference of a channel between two window images within the rounded outlines of
// `panels` (corners of `radius`) and beyond them, clear of 3 device pixels either side of their
// edges: on an edge's pixels the underlay's clipped shadow and the glass both count the edge's
// coverage, so they show the frame a little lighter than glass over a shadowed frame does.
struct PanelDifferences {
    int inside = 0;
    int outside = 0;
};
PanelDifferences differencesAroundPanels(const QImage& a, const QImage& b, const std::vector<const QWidget*>& panels, double radius) {
    const double ratio = a.devicePixelRatio();
    QPainterPath inner, outer;
    for (const QWidget* panel : panels) {
        const QRectF box(QRectF(panel->geometry()).topLeft() * ratio, QSizeF(panel->size()) * ratio);
        inner.addRoundedRect(box.adjusted(3, 3, -3, -3), radius * ratio - 3, radius * ratio - 3);
        outer.addRoundedRect(box.adjusted(-3, -3, 3, 3), radius * ratio + 3, radius * ratio + 3);
    }
    PanelDifferences worst;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            int d = 0;
            for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int((pa >> shift) & 0xff) - int((pb >> shift) & 0xff)));
            const QPointF at(x + 0.5, y + 0.5);
            if (inner.contains(at)) {
                worst.inside = std::max(worst.inside, d);
            } else if (!outer.contains(at)) {
                worst.outside = std::max(worst.outside, d);
            }
        }
    }
    return worst;
}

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

namespace {

// Pixels that differ by more than `most` in a channel between two renders of the same window,
// left out `skip`: none, or how many and the first.
std::string differences(const QImage& a, const QImage& b, const QRegion& skip = {}, int most = 2) {
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    std::string first;
    QRect where;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (skip.contains(QPoint(x, y))) continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (d <= most) continue;
            where |= QRect(x, y, 1, 1);
            if (count++ == 0) {
                first = QStringLiteral("%1,%2: %3 and %4")
                            .arg(x)
                            .arg(y)
                            .arg(QColor(p).name(), QColor(q).name())
                            .toStdString();
            }
        }
    }
    return count ? std::to_string(count) + " pixels within " + QStringLiteral("%1,%2 %3x%4").arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height()).toStdString() + ", the first at " + first : std::string();
}

// A background that changes from pixel to pixel, so a corner showing the wrong pixels shows.
class Pattern : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient ramp(rect().topLeft(), rect().bottomRight());
        ramp.setColorAt(0, QColor(250, 200, 40));
        ramp.setColorAt(1, QColor(20, 60, 200));
        p.fillRect(rect(), ramp);
        p.fillRect(rect(), QBrush(QColor(255, 255, 255, 140), Qt::Dense4Pattern));
    }
};

// A window with a clipped panel (no padding) whose children reach into all four corners: an
// opaque one on the left, two translucent ones stacked on the right, and a 6-px strip along the
// right edge, as a list's scroll bar.
struct ClippedScene {
    explicit ClippedScene(QWidget* parent = nullptr) {
        // The points looked at are left to right, whatever the tests before set for the program.
        host.setLayoutDirection(Qt::LeftToRight);
        host.resize(700, 500);
        (new Pattern(&host))->setGeometry(0, 0, 700, 500);
        holder = parent ? parent : &host;
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(top);
        column->addWidget(bottom);
        strip->setFixedWidth(6);
        row->addWidget(left);
        row->addLayout(column);
        row->addWidget(strip);
        panel = new GlassPanel(content, {.padding = {}, .radius = 26}, holder);
        panel->setGeometry(100, 80, 400, 240);
    }
    void show() {
        host.show();
        test::drainEvents();
    }
    // The window's backing store in device pixels (a screen grab is in logical ones).
    QImage stored() { return static_cast<QImage*>(host.backingStore()->paintDevice())->copy(); }
    QImage grab() {
        host.repaint();
        return stored();
    }
    QSize window() const { return host.size() * host.devicePixelRatioF(); }
    std::vector<DeviceProbe*> probes() const { return {left, top, bottom, strip}; }
    bool paintedInPlace() const {
        for (const DeviceProbe* probe : probes()) {
            if (probe->device != window()) return false;
        }
        return true;
    }
    // The panel's edge, where the shadow's clip and the panel's meet and round either way.
    QRegion edge() const {
        const QRect at(panel->mapTo(&host, QPoint()) * host.devicePixelRatioF(), panel->size() * host.devicePixelRatioF());
        return QRegion(at.adjusted(-2, -2, 2, 2)) - QRegion(at.adjusted(2, 2, -2, -2));
    }
    // The same window through the effect's offscreen copy, as while it fades: by a fade too small
    // to see.
    QImage grabOffscreen(OutsetEffect* effect) {
        effect->setOpacity(1 - 1e-7);
        test::drainEvents();
        QImage image = grab();
        EXPECT_FALSE(paintedInPlace()) << "the offscreen copy was not used";
        effect->setOpacity(1);
        test::drainEvents();
        return image;
    }

    test::ThemedHost host{ThemeId::official};
    QWidget* holder = nullptr;
    DeviceProbe* left = new DeviceProbe(QColor(200, 30, 60));
    DeviceProbe* top = new DeviceProbe(QColor(30, 200, 90, 170));
    DeviceProbe* bottom = new DeviceProbe(QColor(60, 60, 230, 120));
    DeviceProbe* strip = new DeviceProbe(QColor(255, 255, 255, 200));
    GlassPanel* panel = nullptr;
};

}  // namespace

// Settled, a clipped panel's children paint straight into the window, and its rounded corners
// show the same pixels as when it rendered them offscreen and clipped the copy: what the
// panel paints unclipped, over what lies under it, by how much of each pixel the rounded
// rectangle covers.
TEST(GlassPanel, AClippedPanelPaintsInPlaceWithTheCornersOfItsOffscreenCopy) {
    ClippedScene scene;
    scene.show();
    const QImage inPlace = scene.grab();
    ASSERT_EQ(inPlace.size(), scene.window());
    EXPECT_TRUE(scene.paintedInPlace());
    const qreal dpr = scene.host.devicePixelRatioF();
    test::saveRender(inPlace, QStringLiteral("glass_clipped_in_place_%1").arg(dpr));
    OutsetEffect* effect = scene.panel->outerShadow()->effect();
    // At 1.5 the copy is drawn back through a smooth scale by 1.5 and 1 / 1.5, which moves it by
    // a fraction of a pixel: there only the exact blend below tells.
    if (dpr == 1.0) EXPECT_EQ(differences(inPlace, scene.grabOffscreen(effect), scene.edge()), "");

    // Without shadows, which lie under the corners too, the parts are one render each.
    scene.panel->outerShadow()->setShadows({});
    const QImage clipped = scene.grab();
    effect->setClipRadius(0);
    test::drainEvents();
    const QImage unclipped = scene.grab();
    scene.panel->hide();
    const QImage under = scene.grab();
    QImage cover(inPlace.size(), QImage::Format_ARGB32_Premultiplied);
    cover.setDevicePixelRatio(dpr);
    cover.fill(Qt::transparent);
    {
        QPainter p(&cover);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(scene.panel->geometry()), 26, 26);
        p.fillPath(shape, Qt::white);
    }
    QImage blend = clipped;
    for (int y = 0; y < blend.height(); ++y) {
        for (int x = 0; x < blend.width(); ++x) {
            const double c = qAlpha(cover.pixel(x, y)) / 255.0;
            const QRgb a = unclipped.pixel(x, y), b = under.pixel(x, y);
            const auto mix = [c](int p, int q) { return int(std::lround(c * p + (1 - c) * q)); };
            blend.setPixel(x, y, qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b))));
        }
    }
    EXPECT_NE(differences(unclipped, clipped), "") << "the children reach into the corners";
    EXPECT_EQ(differences(clipped, blend), "");
}

// A repaint of one child paints no other (not even the neighbour of a 6-px strip) and still
// takes no offscreen copy; the corners it reaches are those of a repaint of the whole panel.
TEST(GlassPanel, ARepaintInAClippedPanelPaintsOnlyTheChildInPlace) {
    ClippedScene scene;
    scene.show();
    for (DeviceProbe* changed : scene.probes()) {
        SCOPED_TRACE(changed->colour.name().toStdString());
        std::vector<int> before;
        for (const DeviceProbe* probe : scene.probes()) before.push_back(probe->paints);
        changed->colour = changed->colour.darker(150);
        changed->update();
        test::drainEvents();
        for (std::size_t i = 0; i < before.size(); ++i) {
            const DeviceProbe* probe = scene.probes()[i];
            EXPECT_EQ(probe->paints, before[i] + (probe == changed ? 1 : 0)) << "probe " << i;
        }
        EXPECT_EQ(changed->device, scene.window());
        const QImage part = scene.stored();
        scene.panel->update();
        test::drainEvents();
        EXPECT_EQ(differences(part, scene.grab()), "");
    }
}

// An effect inside the panel (a rounded card with a glow) draws in place too, and the same as
// through the offscreen copies; a panel inside a fading view is faded whole, with its corners.
TEST(GlassPanel, NestedEffectsAndAFadingParentStillPaintRight) {
    {
        ClippedScene scene;
        auto* card = new DeviceProbe(QColor(240, 240, 40));
        card->setParent(scene.left);
        card->setGeometry(20, 30, 90, 60);
        OutsetEffect* inner = OutsetEffect::of(card);
        inner->setOutset(QMarginsF(6, 6, 6, 6));
        inner->setClipRadius(12);
        inner->setBehind([](QPainter& p, const QRectF& rect) { p.fillRect(rect.adjusted(-6, -6, 6, 6), QColor(0, 0, 0, 90)); });
        scene.show();
        const QImage inPlace = scene.grab();
        const qreal dpr = scene.host.devicePixelRatioF();
        EXPECT_EQ(card->device, scene.window());
        const QImage offscreen = scene.grabOffscreen(scene.panel->outerShadow()->effect());
        // Two clips on top of each other round a little more. (At 1.5 the copies are off by a
        // fraction of a pixel, see above.)
        if (dpr == 1.0) EXPECT_EQ(differences(inPlace, offscreen, scene.edge(), 3), "");
        // The card's glow and corner did paint: beside it, and in its corner, the left child shows
        // darkened, not as it is.
        const QColor besideCard = rgba(inPlace.pixel((QPointF(100 + 17, 80 + 60) * dpr).toPoint()));
        const QColor inCorner = rgba(inPlace.pixel((QPointF(100 + 21, 80 + 31) * dpr).toPoint()));
        EXPECT_LT(besideCard.lightness() + 10, scene.left->colour.lightness());
        EXPECT_LT(inCorner.lightness() + 10, scene.left->colour.lightness());
    }
    {
        auto* fading = new QWidget;
        ClippedScene scene(fading);
        fading->setParent(&scene.host);
        fading->setGeometry(0, 0, 700, 500);
        scene.show();
        const QImage shown = scene.grab();
        fading->hide();
        test::drainEvents();
        const QImage hidden = scene.grab();
        fading->show();
        OutsetEffect::of(fading)->setOpacity(0.5);
        test::drainEvents();
        const QImage faded = scene.grab();
        // Everything but the background is one layer at half its opacity, the panel's shadow and
        // its clipped corners too: halfway between the window with it and without it.
        QImage halfway = shown;
        for (int y = 0; y < halfway.height(); ++y) {
            for (int x = 0; x < halfway.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = hidden.pixel(x, y);
                halfway.setPixel(x, y, qRgb((qRed(a) + qRed(b) + 1) / 2, (qGreen(a) + qGreen(b) + 1) / 2, (qBlue(a) + qBlue(b) + 1) / 2));
            }
        }
        EXPECT_NE(differences(shown, hidden), "");
        EXPECT_EQ(differences(faded, halfway), "");
    }
}

// A repaint under a child paints the pixels a repaint of the whole panel paints: well inside
// the outline (no clip to the rounded shape there, and no border) and at a corner.
TEST(GlassPanel, ARepaintUnderAChildPaintsWhatAWholeRepaintPaints) {
    for (const QMarginsF padding : {QMarginsF(20, 20, 20, 20), QMarginsF()}) {
        SCOPED_TRACE(padding.left());
        test::ThemedHost host(ThemeId::official);
        host.setLayoutDirection(Qt::LeftToRight);
        host.resize(700, 500);
        (new StaticBackdrop(&host))->setGeometry(0, 0, 700, 500);
        auto* content = new QWidget;
        auto* middle = new QWidget(content);
        auto* corner = new QWidget(content);
        auto* panel = new GlassPanel(content, {.padding = padding, .radius = 24}, &host);
        panel->setGeometry(101, 81, 400, 240);
        host.show();
        test::drainEvents();
        middle->setGeometry(150, 80, 60, 40);
        corner->setGeometry(0, 0, 40, 40);
        const auto stored = [&] { return static_cast<QImage*>(host.backingStore()->paintDevice())->copy(); };
        host.repaint();
        const QImage whole = stored();
        for (QWidget* child : {middle, corner}) {
            child->update();
            test::drainEvents();
            EXPECT_EQ(differences(stored(), whole), "") << (child == middle ? "middle" : "corner");
        }
    }
}

// Over the backdrop a panel renders its look once and every repaint copies it: the pixels of the
// blurred copy, the fill and the border painted directly (at 1.5 too, at a half device pixel), a
// whole or a part repaint renders nothing again, and a new theme, or a moving backdrop's renewed
// blurred copy, renders it once anew, never shows the old picture.
// Fills the shared picture cache with pictures of no use, as a screen full of kept looks would.
void fillPictureCache() {
    QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    static int round = 0;
    ++round;
    for (int i = 0; i < 16; ++i) {
        QByteArray key("filler;");
        key << double(round) << double(i);
        drawCached(p, QPointF(0, 0), QSizeF(1024, 1024), key, [](QPainter& q) { q.fillRect(QRectF(0, 0, 4, 4), Qt::red); });
    }
}

TEST(GlassPanel, ARepaintCopiesTheLookItRenderedOnce) {
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "moving backdrop" : "still backdrop");
        Scene scene(ThemeId::official, {.radius = 26}, animated, false);
        scene.panel->child()->hide();
        scene.panel->setGeometry(181, 141, 520, 300);
        scene.host.show();
        test::drainEvents();
        const auto stored = [&] { return static_cast<QImage*>(scene.host.backingStore()->paintDevice())->copy(); };
        // What painting the look onto what lies under the panel gives: the blurred copy and the
        // fill as one layer, clipped once to the rounded rectangle, then the border.
        const auto direct = [&](const LumvanePalette& palette) {
            scene.panel->hide();
            test::drainEvents();
            QImage expected = stored();
            scene.panel->show();
            test::drainEvents();
            const QRectF box(scene.panel->geometry());
            const Backdrop::Blurred& copy = scene.backdrop->blurred(26);
            const auto [from, to] = GlassPanel::fillFor(palette, false, false);
            QImage layer(expected.size(), QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter q(&layer);
                q.setRenderHint(QPainter::Antialiasing);
                q.setRenderHint(QPainter::SmoothPixmapTransform);
                q.drawImage(box, copy.image, QRectF(box.topLeft() * copy.scale, box.size() * copy.scale));
                QLinearGradient fill(box.topRight(), box.bottomLeft());
                fill.setColorAt(0, from);
                fill.setColorAt(1, to);
                q.fillRect(box, fill);
            }
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(box, 26, 26);
            p.setClipPath(shape);
            p.drawImage(QPoint(0, 0), layer);
            p.setClipping(false);
            p.setPen(QPen(palette.border, 1));
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 25.5, 25.5);
            return expected;
        };
        QImage before;
        for (const ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
            SCOPED_TRACE(int(theme));
            scene.host.setTheme(theme);
            scene.panel->outerShadow()->setShadows({});
            test::drainEvents();
            const QImage shown = stored();
            if (!before.isNull()) EXPECT_NE(differences(before, shown), "");
            const int renders = scene.panel->faceRenders();
            const int borders = scene.panel->borderRenders();
            scene.panel->repaint();
            EXPECT_EQ(differences(shown, stored()), "");
            scene.panel->repaint(QRect(40, 30, 200, 100));
            EXPECT_EQ(differences(shown, stored()), "");
            EXPECT_EQ(scene.panel->faceRenders(), renders) << "a repaint renders the look again";
            EXPECT_EQ(scene.panel->borderRenders(), borders) << "a repaint strokes the border again";
            // At a ratio of 1 (at 1.5 a painter on the stored image places the half pixel as the
            // window's does not, so this drawing is no reference there).
            if (!animated && scene.host.devicePixelRatioF() == 1.0) EXPECT_EQ(differences(shown, direct(paletteFor(theme))), "");
            before = shown;
        }
        if (!animated) continue;
        // A renewal of the blurred copy that moved it visibly renders the look once, as the new
        // copy shows it. The border's picture is the panel's own: kept however full the shared
        // picture cache got.
        for (int renewal = 0; renewal < 2; ++renewal) {
            const int renders = scene.panel->faceRenders();
            const int borders = scene.panel->borderRenders();
            fillPictureCache();
            const int pictures = pixelCachePaints();
            // Renewals until one moved the copy under the panel enough, a minute at most.
            for (int frames = 0; frames < 1800 && scene.panel->faceRenders() == renders; ++frames) {
                scene.clock.advance(std::chrono::milliseconds(33));
                test::drainEvents();
            }
            EXPECT_EQ(scene.panel->faceRenders(), renders + 1);
            EXPECT_EQ(scene.panel->borderRenders(), borders) << "a renewal stroked the border again";
            EXPECT_EQ(pixelCachePaints(), pictures) << "a renewal painted a shared picture";
            const QImage shown = stored();
            EXPECT_NE(differences(shown, before), "");
            before = shown;
        }
    }
}

namespace {

// A moving backdrop of one grey, moved to another a frame at a time.
class GreyBackdrop : public Backdrop {
public:
    using Backdrop::Backdrop;
    int level = 100;
    void moveTo(int next) {
        level = next;
        frameMoved();
    }

protected:
    QRegion renderFrame(QImage& target, const QRegion&) override {
        target.fill(qRgb(level, level, level));
        return target.rect();
    }
    bool isMoving() const override { return true; }
};

}  // namespace

// A renewal of the blurred copy that moved no level under a panel by more than heldLevels, since
// the copy its look was made from, keeps the look: neither the panel nor its child repaints but
// for the edge and rounded corners, where the frame shows through, and a later repaint inside
// copies the kept look. Small moves add up to a new look.
TEST(GlassPanel, ARenewalThatBarelyMovedTheCopyKeepsTheLook) {
    test::ThemedHost host(ThemeId::official);
    host.resize(600, 400);
    auto* backdrop = new GreyBackdrop(&host);
    backdrop->setGeometry(0, 0, 600, 400);
    auto* child = new DeviceProbe(Qt::red);
    auto* panel = new GlassPanel(child, {.padding = QMarginsF(40, 40, 40, 40), .radius = 26}, &host);
    panel->setGeometry(100, 80, 300, 200);
    panel->outerShadow()->setShadows({});
    host.show();
    test::drainEvents();
    const auto stored = [&] { return static_cast<QImage*>(host.backingStore()->paintDevice())->copy(); };
    const double dpr = host.devicePixelRatioF();
    // Device pixels: inside the panel beside its child, in its top left corner outside the outline,
    // and beyond the panel.
    const QPoint inside = (QPointF(120, 180) * dpr).toPoint();
    const QPoint corner = (QPointF(101, 81) * dpr).toPoint();
    const QPoint beyond = (QPointF(60, 180) * dpr).toPoint();
    const auto renewAt = [&](int level) {
        for (int i = 0; i < Backdrop::blurEvery; ++i) {
            backdrop->moveTo(level);
            test::drainEvents();
        }
    };
    const struct {
        int level;
        bool kept;
    } cases[] = {{101, true}, {100 + GlassPanel::heldLevels, true}, {101 + GlassPanel::heldLevels, false}, {102 + GlassPanel::heldLevels, true}};
    QImage before = stored();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const int renders = panel->faceRenders();
        const int paints = child->paints;
        renewAt(c.level);
        const QImage after = stored();
        EXPECT_EQ(qRed(after.pixel(beyond)), c.level);
        EXPECT_EQ(qRed(after.pixel(corner)), c.level) << "the corner shows an old frame";
        if (c.kept) {
            EXPECT_EQ(panel->faceRenders(), renders);
            EXPECT_EQ(child->paints, paints);
            EXPECT_EQ(after.pixel(inside), before.pixel(inside));
            // A repaint inside copies the kept look.
            child->update();
            test::drainEvents();
            EXPECT_EQ(panel->faceRenders(), renders);
            EXPECT_EQ(stored().pixel(inside), before.pixel(inside));
        } else {
            EXPECT_EQ(panel->faceRenders(), renders + 1);
            EXPECT_GT(child->paints, paints);
            EXPECT_NE(after.pixel(inside), before.pixel(inside));
        }
        before = after;
    }
}

// A moving backdrop paints the settled shadows of a panel that lets it into its own frame: the
// window looks as when the underlay blends them over the frame (in a grab as well), the glass
// shows the backdrop without them, and they follow the panel at once when it moves while the
// backdrop stands still, within a frame while it moves, and leave the frame when the panel fades.
TEST(GlassPanel, AMovingBackdropPaintsTheShadowsCastOnItAsTheUnderlayDoes) {
    Scene cast(ThemeId::auroraVivra, {.castOnBackdrop = true}, true);
    Scene blended(ThemeId::auroraVivra, {}, true);
    const auto both = [&](const std::function<void(Scene&)>& step) {
        for (Scene* scene : {&cast, &blended}) step(*scene);
        test::drainEvents();
    };
    both([](Scene& scene) { scene.host.show(); });
    const auto compare = [&](const QImage& a, const QImage& b, const std::string& what) {
        ASSERT_EQ(a.size(), b.size());
        const PanelDifferences worst = differencesAroundPanels(a, b, {cast.panel}, 26);
        // The shade taken out of the blurred copy again, to within its rounding.
        EXPECT_LE(worst.inside, 3) << what;
        EXPECT_LE(worst.outside, 5) << what;
    };
    // Whether the frame itself is darker right below the panel than the blended scene's.
    const auto frameHoldsTheShadow = [&] {
        const QPointF below = QPointF(cast.panel->geometry().bottomLeft() + QPoint(cast.panel->width() / 2, 30)) *
                              cast.backdrop->frame().devicePixelRatio();
        const QColor a = rgba(cast.backdrop->frame().pixel(below.toPoint()));
        const QColor b = rgba(blended.backdrop->frame().pixel(below.toPoint()));
        return a.lightness() + 4 < b.lightness();
    };
    const auto compareWindows = [&](const std::string& what) {
        compare(test::grabWindow(&cast.host), test::grabWindow(&blended.host), what);
        compare(cast.render(), blended.render(), what + ", grabbed");
    };

    both([](Scene& scene) { scene.clock.advance(std::chrono::milliseconds(33)); });
    EXPECT_TRUE(frameHoldsTheShadow());
    compareWindows("settled");

    both([](Scene& scene) { static_cast<AnimatedBackdrop*>(scene.backdrop)->setApplicationState(Qt::ApplicationInactive); });
    both([](Scene& scene) { scene.panel->move(scene.panel->pos() + QPoint(60, 40)); });
    EXPECT_TRUE(frameHoldsTheShadow());
    compareWindows("moved while the backdrop stands still");
    // No next frame comes to take a small step: the frame takes it at once.
    const QImage still = cast.backdrop->frame().copy();
    both([](Scene& scene) { scene.panel->resize(scene.panel->size() - QSize(0, 2)); });
    EXPECT_NE(cast.backdrop->frame(), still);
    compareWindows("a step while the backdrop stands still");

    both([](Scene& scene) { static_cast<AnimatedBackdrop*>(scene.backdrop)->setApplicationState(Qt::ApplicationActive); });
    both([](Scene& scene) { scene.panel->move(scene.panel->pos() - QPoint(30, 20)); });
    both([](Scene& scene) { scene.clock.advance(std::chrono::milliseconds(33)); });
    compareWindows("moved while the backdrop moves, a frame later");

    // A step of a glide: the frame takes it with the next frame.
    both([](Scene& scene) { scene.panel->resize(scene.panel->size() + QSize(0, 2)); });
    both([](Scene& scene) { scene.clock.advance(std::chrono::milliseconds(33)); });
    compareWindows("a glide's step, a frame later");

    both([](Scene& scene) { scene.panel->outerShadow()->effect()->setOpacity(0.8); });
    EXPECT_FALSE(frameHoldsTheShadow());
    compareWindows("fading");
}

// Without the blur, a panel that lets it leaves its fill to a moving backdrop's frame with its
// shadows: the window looks as when each panel and its underlay paint them, for a row of two
// panels whose shadows fall on each other (the later one's over the first one's fill, the first
// one's under the later one's), at rest, a frame after a panel moved, and once one fades.
TEST(GlassPanel, AMovingBackdropHoldsTheFillOfGlassWithoutBlur) {
    struct Row {
        explicit Row(bool cast) : host(ThemeId::auroraVivra) {
            host.resize(1180, 760);
            backdrop = new AnimatedBackdrop(&host, clock);
            backdrop->setApplicationState(Qt::ApplicationActive);
            backdrop->setGeometry(0, 0, 1180, 760);
            for (int i = 0; i < 2; ++i) {
                panels[i] = new GlassPanel(new QLabel(QStringLiteral("Corvantine Vell")),
                                           {.padding = {}, .radius = 22, .noBlur = true, .castOnBackdrop = cast}, &host);
                panels[i]->setGeometry(180 + 352 * i, 140, 340, 420);
            }
            host.show();
        }
        test::ThemedHost host;
        test::ManualClock clock;
        AnimatedBackdrop* backdrop = nullptr;
        GlassPanel* panels[2] = {};
    };
    Row held(true), painted(false);
    const auto both = [&](const std::function<void(Row&)>& step) {
        for (Row* row : {&held, &painted}) step(*row);
        test::drainEvents();
    };
    both([](Row& row) { row.clock.advance(std::chrono::milliseconds(33)); });
    // Clear of the panels' edges, where the frame's shadow goes on under the antialiased outline.
    const auto compare = [&](const std::string& what) {
        const QImage a = test::grabWindow(&held.host), b = test::grabWindow(&painted.host);
        ASSERT_EQ(a.size(), b.size());
        const PanelDifferences worst = differencesAroundPanels(a, b, {held.panels[0], held.panels[1]}, 22);
        EXPECT_LE(worst.inside, 3) << what;
        EXPECT_LE(worst.outside, 5) << what;
    };
    // Whether the frame itself is filled in the middle of panel i.
    const auto frameHoldsTheFillOf = [&](int i) {
        const QPoint middle = (QPointF(held.panels[i]->geometry().center()) * held.backdrop->frame().devicePixelRatio()).toPoint();
        const QColor a = rgba(held.backdrop->frame().pixel(middle)), b = rgba(painted.backdrop->frame().pixel(middle));
        return std::abs(a.lightness() - b.lightness()) + std::abs(a.hue() - b.hue()) > 6;
    };
    EXPECT_TRUE(frameHoldsTheFillOf(0));
    EXPECT_TRUE(frameHoldsTheFillOf(1));
    compare("at rest");

    both([](Row& row) { row.panels[1]->move(row.panels[1]->pos() + QPoint(40, 30)); });
    both([](Row& row) { row.clock.advance(std::chrono::milliseconds(33)); });
    EXPECT_TRUE(frameHoldsTheFillOf(1));
    compare("a frame after a panel moved");

    both([](Row& row) { row.panels[1]->outerShadow()->effect()->setOpacity(0.8); });
    EXPECT_TRUE(frameHoldsTheFillOf(0));
    EXPECT_FALSE(frameHoldsTheFillOf(1));
    compare("one fading");
}

// Over a frame that holds its face, glass without blur keeps its children as one picture laid
// over each frame: they paint once rather than with every frame, and the window looks as when
// they paint themselves over a face the panel paints. A repaint inside shows with the next frame;
// children that change with every frame paint themselves until they rest. At a place off the
// window's pixel grid (an odd place at 1.5x) the children paint themselves.
TEST(GlassPanel, AMovingBackdropThatHoldsTheFaceKeepsTheChildrenAsOnePicture) {
    struct Row {
        explicit Row(bool cast, QPoint at) : host(ThemeId::auroraVivra) {
            host.resize(700, 500);
            backdrop = new AnimatedBackdrop(&host, clock);
            backdrop->setApplicationState(Qt::ApplicationActive);
            backdrop->setGeometry(0, 0, 700, 500);
            // Filling the panel to its corners, which the picture must leave out as the clip does;
            // translucent, so that a picture laid twice shows.
            probe = new DeviceProbe(QColor(200, 60, 40, 150));
            panel = new GlassPanel(probe, {.padding = {}, .radius = 22, .noBlur = true, .castOnBackdrop = cast}, &host);
            panel->setGeometry(QRect(at, QSize(340, 300)));
            host.show();
        }
        test::ThemedHost host;
        test::ManualClock clock;
        AnimatedBackdrop* backdrop = nullptr;
        DeviceProbe* probe = nullptr;
        GlassPanel* panel = nullptr;
    };
    for (const QPoint at : {QPoint(180, 100), QPoint(181, 101)}) {
        SCOPED_TRACE(at.x());
        Row held(true, at), painted(false, at);
        const auto frame = [&](const std::function<void(Row&)>& step = {}) {
            for (Row* row : {&held, &painted}) {
                if (step) step(*row);
                row->clock.advance(std::chrono::milliseconds(33));
            }
            test::drainEvents();
        };
        const auto compare = [&](const std::string& what) {
            const QImage a = test::grabWindow(&held.host), b = test::grabWindow(&painted.host);
            ASSERT_EQ(a.size(), b.size());
            const PanelDifferences worst = differencesAroundPanels(a, b, {held.panel}, 22);
            EXPECT_LE(worst.inside, 3) << what;
            EXPECT_LE(worst.outside, 5) << what;
        };
        const double dpr = held.host.devicePixelRatioF();
        const bool onTheGrid = QPointF(at) * dpr == QPointF((QPointF(at) * dpr).toPoint());
        const OutsetEffect* effect = held.panel->outerShadow()->effect();
        frame();
        frame();
        compare("at rest");
        const int paints = held.probe->paints, pictures = effect->keptPictures();
        for (int i = 0; i < 3; ++i) frame();
        compare("three frames later");
        if (onTheGrid) {
            EXPECT_EQ(held.probe->paints, paints);
            EXPECT_EQ(effect->keptPictures(), pictures);
        } else {
            EXPECT_GE(held.probe->paints, paints + 3);
            EXPECT_EQ(effect->keptPictures(), 0);
        }

        frame([](Row& row) {
            row.probe->colour = QColor(40, 90, 220, 150);
            row.probe->update();
        });
        compare("a frame after a repaint inside");
        EXPECT_GT(qBlue(test::grabWindow(&held.host).pixel((QPointF(held.panel->geometry().center()) * dpr).toPoint())), 130);
        if (!onTheGrid) continue;
        EXPECT_EQ(effect->keptPictures(), pictures + 1);

        // A change with every frame: after a few pictures, it paints itself.
        for (int i = 0; i < 12; ++i) {
            frame([i](Row& row) {
                row.probe->colour = QColor(40 + 10 * i, 90, 220, 150);
                row.probe->update();
            });
        }
        compare("changing with every frame");
        EXPECT_LE(effect->keptPictures(), pictures + 4);
        // At rest again, it is kept once more.
        for (int i = 0; i < 70; ++i) frame();
        const int rested = held.probe->paints;
        frame();
        frame();
        EXPECT_EQ(held.probe->paints, rested);
        compare("at rest again");
    }
}

TEST(GlassPanel, ClippedPanelsPaintInPlaceAtScale1_5) {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "this is the second run";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=GlassPanel.AClippedPanel*:GlassPanel.ARepaint*:GlassPanel.NestedEffects*:GlassPanel.ARepaintCopies*:"
                              "GlassPanel.AMovingBackdrop*:GlassPanel.ARenewal*:AnimatedBackdrop.NothingUnderSettledGlass*")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString out = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 10 tests"))) << out.toStdString();
}
