#include "ui/animated_backdrop.h"
#include "ui/backdrop_painter.h"
#include "ui/glass.h"
#include "ui/outset_effect.h"
#include "ui/video_backdrop.h"

#include "support/manual_clock.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QPainter>

#include <functional>

#include <algorithm>
#include <array>
#include <cmath>

using namespace vell;
using namespace vell::backdrop;

namespace {

QImage paintFrame(const LumvanePalette& palette, double t, QSize size = {1180, 760}, QPointF parallax = {}) {
    static const auto particles = BackdropPainter::makeParticles();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    BackdropPainter(palette, t, parallax, particles).paint(p, QSizeF(size));
    return image;
}

// How close a pixel is to `target` (0 = exactly it, larger = farther).
int distance(QRgb pixel, const QColor& target) {
    return std::abs(qRed(pixel) - target.red()) + std::abs(qGreen(pixel) - target.green()) +
           std::abs(qBlue(pixel) - target.blue());
}

}  // namespace

TEST(BackdropGeometry, ModuloAndFractionOfNegativeValues) {
    struct Case {
        double value, modulus, expected;
    } cases[] = {
        {-0.25, 1, 0.75}, {1.25, 1, 0.25}, {0, 1, 0}, {-1, 1, 0}, {-0.1, twoPi, twoPi - 0.1}, {7, twoPi, 7 - twoPi},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(positiveMod(c.value, c.modulus), c.expected, 1e-12) << c.value;
        if (c.modulus == 1) {
            EXPECT_NEAR(frac(c.value), c.expected, 1e-12) << c.value;
        }
    }
    EXPECT_GE(positiveMod(-1e-18, twoPi), 0.0);
    EXPECT_LT(positiveMod(-1e-18, twoPi), twoPi);
    // A particle with y 0.01 and speed 0.02 reaches the top at 0.5 s and wraps to the bottom.
    EXPECT_NEAR(frac(0.01 - 0.02 * 0.5), 0.0, 1e-12);
    EXPECT_GT(frac(0.01 - 0.02 * 0.6), 0.99);
}

TEST(BackdropGeometry, BlipStrengthFollowsTheArmAcrossTheWrap) {
    struct Case {
        double theta, bearing, strength;
    } cases[] = {
        {1.0, 1.0, 1.0},                 // under the arm
        {1.0 + 1.6, 1.0, 0.5},           // half-way through its fade
        {1.0 + 3.2, 1.0, 0.0},           // faded out
        {0.1, 6.2, 1 - (0.1 - 6.2 + twoPi) / 3.2},  // the arm passed 2 pi since
        {0.9, 1.0, 0.0},                 // the arm has not reached it yet
    };
    for (const auto& c : cases) EXPECT_NEAR(blipStrength(c.theta, c.bearing), c.strength, 1e-9) << c.theta << " " << c.bearing;
    EXPECT_NEAR(sweepAngle(0), 0, 1e-12);
    EXPECT_NEAR(sweepAngle(twoPi / 0.55 + 1), 0.55, 1e-9);
}

TEST(BackdropGeometry, OrbsAndParticlesStartWhereTheyShould) {
    const QPointF first = orbCentre(0, {1180, 760}, 0, {});
    EXPECT_NEAR(first.x(), 590, 1e-9);
    EXPECT_NEAR(first.y(), 0.76 * 760, 1e-9);
    const QPointF moved = orbCentre(0, {1180, 760}, 0, {1, -1});
    EXPECT_NEAR(moved.x() - first.x(), 26, 1e-9);
    EXPECT_NEAR(moved.y() - first.y(), -18, 1e-9);

    const auto field = BackdropPainter::makeParticles();
    const auto again = BackdropPainter::makeParticles();
    ASSERT_EQ(field.size(), 46u);
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto& p = field[i];
        EXPECT_EQ(p.x, again[i].x);
        EXPECT_EQ(p.phase, again[i].phase);
        EXPECT_TRUE(p.x >= 0 && p.x < 1 && p.y >= 0 && p.y < 1);
        EXPECT_TRUE(p.radius >= 0.8 && p.radius < 2.6);
        EXPECT_TRUE(p.speed >= 0.012 && p.speed < 0.042);
        EXPECT_TRUE(p.phase >= 0 && p.phase < twoPi);
        EXPECT_TRUE(p.depth >= 0.3 && p.depth < 1.2);
    }
}

// The trail glows just behind the arm (counter-clockwise of it on screen, where it has been)
// and nothing lies just ahead of it. Checked on the cached and on the directly drawn frame.
TEST(BackdropPainting, RadarTrailLiesBehindTheArm) {
    const LumvanePalette& radar = paletteFor(ThemeId::cs2Vivra);
    const QSize size(1180, 760);
    const double s = 760;
    const QPointF m(0.5 * 1180, 0.52 * 760);
    for (double t : {2.0, 9.0}) {
        const double theta = sweepAngle(t);
        for (int pass = 0; pass < 2; ++pass) {
            const QImage frame = paintFrame(radar, t, size);
            auto sample = [&](double angle) {
                const double r = 0.33 * s;
                return frame.pixel(QPoint(qRound(m.x() + r * std::cos(angle)), qRound(m.y() + r * std::sin(angle))));
            };
            const QRgb behind = sample(theta - 0.12), ahead = sample(theta + 0.12);
            EXPECT_LT(distance(behind, radar.accent) + 20, distance(ahead, radar.accent))
                << "t " << t << " pass " << pass;
        }
    }
}

// Inside the trail each pixel is the frame without it (the arm half a turn away) under `accent`
// at 0.3 x (1 - behind / (0.28 turn)): the ramp of the sweep gradient, at 1x and 1.5x, with the
// centre off the pixel grid. Points near a blip or the cross-hair are left out.
TEST(BackdropPainting, RadarTrailFollowsTheSweepGradient) {
    const LumvanePalette& radar = paletteFor(ThemeId::cs2Vivra);
    const auto particles = BackdropPainter::makeParticles();
    const QPointF parallax(0.37, -0.29);
    const double w = 1180, h = 760, s = 760, span = 0.28 * twoPi;
    const QPointF m(0.5 * w + 18 * parallax.x(), 0.52 * h + 12 * parallax.y());
    const double t = 4.1, theta = sweepAngle(t);
    const double away = t + M_PI / 0.55;  // the arm on the other side
    int checked = 0;
    for (double scale : {1.0, 1.5}) {
        QImage with((QSizeF(w, h) * scale).toSize(), QImage::Format_RGB32), without = with;
        with.setDevicePixelRatio(scale);
        without.setDevicePixelRatio(scale);
        for (int i = 0; i < 2; ++i) {
            BackdropPainter(radar, t, parallax, particles).render(with);
            BackdropPainter(radar, away, parallax, particles).render(without);
        }
        for (double behind : {0.15, 0.5, 0.9, 1.3, 1.7}) {
            for (double r : {0.09 * s, 0.21 * s, 0.34 * s}) {
                const QPointF at = m + r * QPointF(std::cos(theta - behind), std::sin(theta - behind));
                const bool nearBlip = std::any_of(particles.begin(), particles.begin() + 14, [&](const auto& q) {
                    const QPointF blip = m + (0.06 + 0.34 * q.x) * s * QPointF(std::cos(q.phase), std::sin(q.phase));
                    return std::hypot(blip.x() - at.x(), blip.y() - at.y()) < 12;
                });
                if (nearBlip || std::abs(at.x() - m.x()) < 3 || std::abs(at.y() - m.y()) < 3) continue;
                const QPoint device((at * scale).toPoint());
                const QRgb bg = without.pixel(device), got = with.pixel(device);
                const double a = 0.3 * (1 - behind / span);
                const QColor accent = radar.accent;
                const int expected[3] = {qRound(qRed(bg) * (1 - a) + accent.red() * a), qRound(qGreen(bg) * (1 - a) + accent.green() * a),
                                         qRound(qBlue(bg) * (1 - a) + accent.blue() * a)};
                EXPECT_NEAR(qRed(got), expected[0], 2) << scale << " " << behind << " " << r;
                EXPECT_NEAR(qGreen(got), expected[1], 2) << scale << " " << behind << " " << r;
                EXPECT_NEAR(qBlue(got), expected[2], 2) << scale << " " << behind << " " << r;
                ++checked;
            }
        }
        // Past the trail's end the frame is the one without it.
        const QPointF past = m + 0.21 * s * QPointF(std::cos(theta - span - 0.1), std::sin(theta - span - 0.1));
        EXPECT_LE(distance(with.pixel((past * scale).toPoint()), QColor(without.pixel((past * scale).toPoint()))), 1);
    }
    EXPECT_GE(checked, 20);
}

TEST(BackdropPainting, VideoStyleDrawsTheOrbsLook) {
    LumvanePalette video = paletteFor(ThemeId::knightVivra);
    LumvanePalette orbs = video;
    orbs.backdropStyle = BackdropStyle::orbs;
    orbs.serial = video.serial + 1000;  // another palette object
    paintFrame(video, 3.5);
    const QImage videoFrame = paintFrame(video, 3.5);
    paintFrame(orbs, 3.5);
    EXPECT_EQ(videoFrame, paintFrame(orbs, 3.5));
}

TEST(BackdropPainting, PictureCacheRecordsOncePerSizeAndPalette) {
    const LumvanePalette& palette = paletteFor(ThemeId::neonVivra);
    paintFrame(palette, 0, {800, 600});
    paintFrame(palette, 0, {800, 600});
    const int recorded = BackdropPainter::dotFieldRecordings();
    for (int i = 0; i < 4; ++i) paintFrame(palette, i * 0.1, {800, 600});
    EXPECT_EQ(BackdropPainter::dotFieldRecordings(), recorded);
    for (int i = 0; i < 4; ++i) paintFrame(palette, i * 0.1, {900, 600});
    EXPECT_EQ(BackdropPainter::dotFieldRecordings(), recorded + 1);
}

QImage renderAt(const LumvanePalette& palette, double scale, double t = 7.3) {
    static const auto particles = BackdropPainter::makeParticles();
    QImage image((QSizeF(1180, 760) * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    BackdropPainter(palette, t, {}, particles).render(image);
    return image;
}

int brightness(QRgb pixel) { return qRed(pixel) + qGreen(pixel) + qBlue(pixel); }

// At 1.5x the frame has device pixels of its own: a grid line of the radar (the second one, at
// x = 52, device column 78) is one crisp column, its neighbours plain background, in a steady
// frame and in a cross-fade alike (once drawn at half size and scaled up it was a soft band).
TEST(BackdropPainting, RendersSharpAtTheDevicePixelRatio) {
    const LumvanePalette& radar = paletteFor(ThemeId::cs2Vivra);
    QImage fading((QSizeF(1180, 760) * 1.5).toSize(), QImage::Format_RGB32);
    fading.setDevicePixelRatio(1.5);
    BackdropPainter::renderCrossFade(fading, BackdropPainter(radar, 7.3, {}, BackdropPainter::makeParticles()),
                                     BackdropPainter(paletteFor(ThemeId::auroraVivra), 7.3, {}, BackdropPainter::makeParticles()),
                                     0.3);
    for (const QImage& frame : {renderAt(radar, 1.5), fading}) {
        ASSERT_EQ(frame.size(), QSize(1770, 1140));
        for (int y : {225, 600, 1000}) {
            const int line = brightness(frame.pixel(78, y));
            EXPECT_GE(line - brightness(frame.pixel(77, y)), 8) << y;
            EXPECT_GE(line - brightness(frame.pixel(79, y)), 8) << y;
            EXPECT_LE(std::abs(brightness(frame.pixel(76, y)) - brightness(frame.pixel(77, y))), 3) << y;
            EXPECT_LE(std::abs(brightness(frame.pixel(79, y)) - brightness(frame.pixel(80, y))), 3) << y;
        }
    }
    test::saveRender(renderAt(radar, 1.5), QStringLiteral("backdrop_tactical_x1_5"));
}

// Shadows cast on a moving backdrop, laid on its field, look as the same shadows blended over the
// frame outside their box, stop at their clip, and go through the dots drawn over the field.
TEST(BackdropPainting, AShadeLooksAsTheShadowsOverTheFrame) {
    const auto particles = BackdropPainter::makeParticles();
    const std::vector<BoxShadow> shadows{{withAlpha(Qt::black, 0.45), QPointF(0, 24), 50, 0},
                                         {withAlpha(QColor(0x3ee6c1), 0.26), QPointF(0, 0), 40, -4}};
    const QRectF box(300, 200, 420, 300);
    const QRectF clip(150, 120, 800, 520);
    for (double scale : {1.0, 1.5}) {
        for (ThemeId theme : {ThemeId::auroraVivra, ThemeId::sunsetVivra}) {
            const LumvanePalette& palette = paletteFor(theme);
            const QImage plain = renderAt(palette, scale);
            QImage expected = plain.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            {
                QPainter p(&expected);
                p.setClipRect(clip);
                OuterShadow::paint(p, box, 24, shadows);
            }
            const HeldLayers shade = BackdropPainter::heldLayers({{nullptr, box, 24, shadows, clip}}, plain.size(), scale);
            QImage shaded(plain.size(), QImage::Format_RGB32);
            shaded.setDevicePixelRatio(scale);
            BackdropPainter(palette, 7.3, {}, particles).render(shaded, &shade);
            int worst = 0, darkest = 0;
            for (int y = 0; y < 760; y += 3) {
                for (int x = 0; x < 1180; x += 3) {
                    const QPointF at(x + 0.5, y + 0.5);
                    // The box's edge and the clip's are smoothed over a cell of the field.
                    if (box.adjusted(-8, -8, 8, 8).contains(at)) continue;
                    if (clip.adjusted(-8, -8, 8, 8).contains(at) && !clip.adjusted(8, 8, -8, -8).contains(at)) continue;
                    const QPoint device = (at * scale).toPoint();
                    const QRgb a = expected.pixel(device), b = shaded.pixel(device);
                    for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
                    darkest = std::max(darkest, brightness(plain.pixel(device)) - brightness(b));
                    if (!clip.adjusted(-8, -8, 8, 8).contains(at)) {
                        ASSERT_EQ(b, plain.pixel(device)) << "beyond the clip at " << x << "," << y;
                    }
                }
            }
            // Within a few levels where the narrower glow falls fastest, next to the box.
            EXPECT_LE(worst, 5) << "scale " << scale;
            EXPECT_GE(darkest, 20) << "the shadow shows at scale " << scale;
        }
    }
}

// A frame rendered a part at a time is the frame rendered whole, pixel for pixel: the field's
// stretch and the dots meet across the parts' edges, which lie at odd places, also within the
// faces the frame holds. Nothing beyond a part is written, not even in gaps of a few pixels; the
// radar renders whole.
TEST(BackdropPainting, AFrameRenderedInPartsIsTheWholeFrame) {
    const auto particles = BackdropPainter::makeParticles();
    const std::vector<BoxShadow> shadows{{withAlpha(Qt::black, 0.45), QPointF(0, 24), 50, 0}};
    const QRectF box(640, 90, 420, 560), panel(40, 300, 260, 300);
    const CastFill glass{QColor(20, 30, 60, 150), QColor(40, 20, 70, 120), QColor(255, 255, 255, 40), 1.0};
    for (double scale : {1.0, 1.5}) {
        const QSize device = (QSizeF(1180, 760) * scale).toSize();
        const HeldLayers shade = BackdropPainter::heldLayers(
            {{nullptr, box, 24, shadows, QRectF(560, 10, 580, 720)}, {&panel, panel, 18, shadows, QRectF(0, 0, 1180, 760), glass}}, device, scale);
        ASSERT_EQ(shade.fills.size(), 1u);
        const QRegion all(QRect(QPoint(0, 0), device));
        // A window with two panels cut out of it, and gaps of 1 to 7 pixels at odd places, some
        // within the held face; then what they cover.
        QRegion gaps;
        int at = 23;
        for (int width = 1; width <= 7; ++width, at += int(57 * scale) + width) gaps += QRect(at, 0, width, device.height());
        gaps += QRect(0, int(411 * scale), device.width(), 3);
        const QRegion first = all - QRect(QPoint(961, 137), QSize(629, 839) * scale / 1.5) - QRect(97, 599, 483, 205) - gaps;
        const QRegion second = all - first;
        struct Case {
            const char* name;
            std::function<QRegion(QImage&, const QRegion&)> render;
        } cases[] = {
            {"orbs", [&](QImage& t, const QRegion& a) { return BackdropPainter(paletteFor(ThemeId::auroraVivra), 7.3, {0.3, -0.2}, particles).render(t, a, &shade); }},
            {"embers", [&](QImage& t, const QRegion& a) { return BackdropPainter(paletteFor(ThemeId::dota2Vivra), 7.3, {}, particles).render(t, a, &shade); }},
            {"cross-fade", [&](QImage& t, const QRegion& a) {
                 return BackdropPainter::renderCrossFade(t, BackdropPainter(paletteFor(ThemeId::auroraVivra), 7.3, {}, particles),
                                                         BackdropPainter(paletteFor(ThemeId::dota2Vivra), 7.3, {}, particles), 0.4, a, &shade);
             }},
        };
        for (const Case& c : cases) {
            QImage whole(device, QImage::Format_RGB32), parts(device, QImage::Format_RGB32);
            whole.setDevicePixelRatio(scale);
            parts.setDevicePixelRatio(scale);
            c.render(whole, all);
            parts.fill(qRgb(255, 0, 255));
            EXPECT_EQ(c.render(parts, first), first) << c.name;
            int written = 0;
            for (const QRect& r : second) {
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        if (parts.pixel(x, y) != qRgb(255, 0, 255)) ++written;
            }
            EXPECT_EQ(written, 0) << c.name << " writes only its part at scale " << scale;
            c.render(parts, second);
            EXPECT_EQ(parts, whole) << c.name << " at scale " << scale;
        }
        QImage radar(device, QImage::Format_RGB32);
        radar.setDevicePixelRatio(scale);
        EXPECT_EQ(BackdropPainter(paletteFor(ThemeId::cs2Vivra), 7.3, {}, particles).render(radar, first, nullptr), all);
    }
}

// A cross-fade is the two palettes' renderings blended: all of the first at 0, all of the second
// at 1, between the two everywhere in the middle, the vignette included.
TEST(BackdropPainting, CrossFadeBlendsTheTwoRenderings) {
    const LumvanePalette& from = paletteFor(ThemeId::auroraVivra);
    const LumvanePalette& to = paletteFor(ThemeId::sunsetVivra);
    const auto particles = BackdropPainter::makeParticles();
    const QImage a = renderAt(from, 1.0), b = renderAt(to, 1.0);
    QImage frame(1180, 760, QImage::Format_RGB32);
    auto fade = [&](double amount) {
        BackdropPainter::renderCrossFade(frame, BackdropPainter(from, 7.3, {}, particles),
                                         BackdropPainter(to, 7.3, {}, particles), amount);
        return frame;
    };
    EXPECT_EQ(fade(0.0), a);
    EXPECT_EQ(fade(1.0), b);
    const QImage half = fade(0.5);
    for (const QPoint at : {QPoint(5, 5), QPoint(590, 380), QPoint(1170, 750), QPoint(300, 600)}) {
        for (int shift : {16, 8, 0}) {
            const int ca = (a.pixel(at) >> shift) & 0xff, cb = (b.pixel(at) >> shift) & 0xff, ch = (half.pixel(at) >> shift) & 0xff;
            EXPECT_NEAR(ch, (ca + cb) / 2.0, 1.5) << at.x() << "," << at.y();
        }
    }
    test::saveRender(half, QStringLiteral("backdrop_crossfade_half"));
}

TEST(FrameCapTicker, AcceptsAtMostOneFramePer32Ms) {
    struct Case {
        int frameMs;
        std::vector<qint64> accepted;  // elapsed ms of the accepted ticks within 130 ms
    } cases[] = {
        {1, {32, 64, 96, 128}},  // a fast ticker
        {16, {32, 64, 96, 128}},
        {31, {62, 124}},         // 31 ms after an accepted tick is too soon
        {40, {40, 80, 120}},
    };
    for (const auto& c : cases) {
        test::ManualClock clock;
        QObject context;
        std::vector<qint64> ticks;
        FrameCapTicker ticker(clock, &context, [&](Millis e) { ticks.push_back(e.count()); }, Millis(c.frameMs));
        ticker.start();
        for (int i = 0; i < 130; ++i) clock.advance(Millis(1));
        EXPECT_EQ(ticks, c.accepted) << "frames every " << c.frameMs << " ms";
    }
}

// Display frames delivered late, as a paint holds up the event loop: frames 2, 6, 10 and 14 come
// 3 ms after they were due. Counted at its delivery, the frame due 32 ms after a late one fell
// 3 ms short of the cap and was dropped: the backdrop moved 48 ms later, unevenly.
TEST(FrameCapTicker, AFrameDeliveredLateCountsWhenItWasDue) {
    // The manual clock's time as the ticker reads it, `late` behind each frame's due time.
    class LateClock : public Clock {
    public:
        test::ManualClock base;
        qint64 late = 0;
        QDateTime now() const override { return base.now(); }
        qint64 monotonicMs() const override { return base.monotonicMs() + late; }
        TimerHandle singleShot(Millis delay, QObject* context, std::function<void()> callback) override {
            return base.singleShot(delay, context, std::move(callback));
        }
        TimerHandle periodic(Millis interval, QObject* context, std::function<void()> callback) override {
            return base.periodic(interval, context, std::move(callback));
        }
    } clock;
    QObject context;
    std::vector<qint64> ticks;
    FrameCapTicker ticker(clock, &context, [&](Millis e) { ticks.push_back(e.count()); });
    ticker.start();
    for (int frame = 1; frame <= 16; ++frame) {
        clock.late = frame % 4 == 2 ? 3 : 0;
        clock.base.advance(Millis(16));
    }
    EXPECT_EQ(ticks, (std::vector<qint64>{32, 64, 96, 128, 160, 192, 224, 256}));
}

TEST(FrameCapTicker, MutedRequestsNothingAndResumesAtTheCurrentTime) {
    test::ManualClock clock;
    QObject context;
    std::vector<qint64> ticks;
    FrameCapTicker ticker(clock, &context, [&](Millis e) { ticks.push_back(e.count()); });
    ticker.start();
    clock.advance(Millis(40));
    ticker.setMuted(true);
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(Millis(1000));
    EXPECT_EQ(ticks, std::vector<qint64>{32});
    ticker.setMuted(false);
    clock.advance(Millis(16));
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks.back(), 1056);
}

TEST(AnimatedBackdrop, PausesWhileHiddenOrInTheBackgroundAndResumes) {
    test::ThemedHost host(ThemeId::auroraVivra);
    test::ManualClock clock;
    auto* backdrop = new AnimatedBackdrop(&host, clock);
    backdrop->resize(400, 300);
    backdrop->setApplicationState(Qt::ApplicationActive);
    host.show();
    EXPECT_TRUE(backdrop->isTicking());
    clock.advance(Millis(100));
    EXPECT_NEAR(backdrop->time(), 0.096, 1e-9);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool ticking;
    } steps[] = {
        {"hidden", [&] { backdrop->hide(); }, false},
        {"shown", [&] { backdrop->show(); }, true},
        {"minimised", [&] { host.setWindowState(Qt::WindowMinimized); }, false},
        {"restored", [&] { host.setWindowState(Qt::WindowNoState); }, true},
        {"inactive", [&] { backdrop->setApplicationState(Qt::ApplicationInactive); }, false},
        {"suspended", [&] { backdrop->setApplicationState(Qt::ApplicationSuspended); }, false},
        {"resumed", [&] { backdrop->setApplicationState(Qt::ApplicationActive); }, true},
    };
    for (const auto& step : steps) {
        step.act();
        const double before = backdrop->time();
        clock.advance(Millis(500));
        EXPECT_EQ(backdrop->isTicking(), step.ticking) << step.what;
        if (step.ticking) {
            // Continues at the time since the ticker started, not where it stopped.
            EXPECT_NEAR(backdrop->time(), clock.monotonicMs() / 1000.0, 0.033) << step.what;
        } else {
            EXPECT_EQ(backdrop->time(), before) << step.what;
        }
    }
}

TEST(AnimatedBackdrop, ParallaxFollowsTheHoverTwelvePercentPerTick) {
    test::ThemedHost host(ThemeId::auroraVivra);
    test::ManualClock clock;
    auto* backdrop = new AnimatedBackdrop(&host, clock);
    backdrop->resize(400, 300);
    backdrop->setApplicationState(Qt::ApplicationActive);
    host.show();

    backdrop->hoverAt({200, 150});
    EXPECT_EQ(backdrop->target(), QPointF(0, 0));
    backdrop->hoverAt({400, 300});
    EXPECT_EQ(backdrop->target(), QPointF(1, 1));
    backdrop->hoverAt({0, 0});
    EXPECT_EQ(backdrop->target(), QPointF(-1, -1));
    backdrop->hoverAt({400, 300});

    clock.advance(Millis(32));
    EXPECT_NEAR(backdrop->parallax().x(), 0.12, 1e-9);
    for (int i = 1; i < 30; ++i) clock.advance(Millis(32));
    EXPECT_NEAR(backdrop->parallax().x(), 1 - std::pow(0.88, 30), 1e-9);

    backdrop->resize(0, 300);
    backdrop->hoverAt({0, 0});
    EXPECT_EQ(backdrop->target(), QPointF(1, 1));
}

TEST(BackdropRender, EachLookToPng) {
    struct Case {
        ThemeId theme;
        const char* name;
    } cases[] = {
        {ThemeId::auroraVivra, "backdrop_orbs_aurora"},   {ThemeId::neonVivra, "backdrop_orbs_neon"},
        {ThemeId::sunsetVivra, "backdrop_orbs_sunset"},   {ThemeId::dota2Vivra, "backdrop_embers_dota2"},
        {ThemeId::cs2Vivra, "backdrop_tactical_cs2"},     {ThemeId::greenWhite, "backdrop_orbs_light_greenwhite"},
    };
    for (const auto& c : cases) {
        paintFrame(paletteFor(c.theme), 7.3, {1180, 760}, {0.4, -0.3});  // makes the cached layers
        const QImage frame = paintFrame(paletteFor(c.theme), 7.3, {1180, 760}, {0.4, -0.3});
        EXPECT_FALSE(test::saveRender(frame, QString::fromLatin1(c.name)).isEmpty());
        // The backdrop is opaque and not one flat colour.
        EXPECT_EQ(qAlpha(frame.pixel(10, 10)), 255);
        EXPECT_NE(frame.pixel(100, 100), frame.pixel(900, 600)) << c.name;
    }
}

TEST(VideoBackdrop, PlaysTheBundledImageAndPausesInTheBackground) {
    test::ThemedHost host(ThemeId::knightVivra);
    host.resize(1180, 760);
    auto* video = new VideoBackdrop(QStringLiteral("assets/themes/knight.webp"), &host);
    video->setGeometry(0, 0, 1180, 760);
    video->setApplicationState(Qt::ApplicationActive);
    host.show();
    ASSERT_TRUE(test::waitUntil([&] { return video->hasImage(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(video->isPaused());
    test::saveRender(video->frame(), QStringLiteral("backdrop_video_knight"));
    video->setApplicationState(Qt::ApplicationInactive);
    EXPECT_TRUE(video->isPaused());

    // A missing asset leaves the veiled background colour only.
    auto* missing = new VideoBackdrop(QStringLiteral("assets/themes/none.webp"), &host);
    missing->setGeometry(0, 0, 400, 300);
    test::drainEvents();
    EXPECT_FALSE(missing->hasImage());
    const QImage plain = missing->frame();
    EXPECT_EQ(qAlpha(plain.pixel(200, 150)), 255);
    const QColor centre = QColor::fromRgba(plain.pixel(200, 150)), bg = host.palette().background;
    EXPECT_LE(std::abs(centre.red() - bg.red()) + std::abs(centre.green() - bg.green()) + std::abs(centre.blue() - bg.blue()), 6);
}

// The bundled clips are moving scenes at the window's size class that loop without a seam: the
// step from the last frame back to the first is no larger than a usual step between two frames.
TEST(VideoBackdrop, BundledClipsAreLoopingScenes) {
    for (const char* name : {"knight", "dragon", "juggernaut"}) {
        QImageReader reader(QStringLiteral(":/assets/themes/%1.webp").arg(QLatin1String(name)));
        ASSERT_TRUE(reader.canRead()) << name;
        EXPECT_GE(reader.size().width(), 640) << name;
        EXPECT_GE(reader.imageCount(), 24) << name;
        EXPECT_EQ(reader.loopCount(), -1) << name << " loops forever";
        std::vector<QImage> frames;
        for (QImage frame; reader.read(&frame);) frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
        ASSERT_GE(frames.size(), 24u) << name;
        // Mean absolute channel difference, on every fourth pixel.
        auto step = [](const QImage& a, const QImage& b) {
            double sum = 0;
            int n = 0;
            for (int y = 0; y < a.height(); y += 4) {
                for (int x = 0; x < a.width(); x += 4, ++n) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                }
            }
            return sum / n;
        };
        std::vector<double> steps;
        for (size_t i = 1; i < frames.size(); ++i) steps.push_back(step(frames[i - 1], frames[i]));
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        const double usual = steps[steps.size() / 2];
        EXPECT_GT(usual, 0.5) << name << " moves";
        EXPECT_LE(step(frames.back(), frames.front()), usual * 1.5) << name << " loops without a seam";
        // Not one flat colour: light and shade across the frame.
        const QImage& first = frames.front();
        int darkest = 255 * 3, brightest = 0;
        for (int y = 0; y < first.height(); y += 8)
            for (int x = 0; x < first.width(); x += 8) {
                const int v = brightness(first.pixel(x, y));
                darkest = std::min(darkest, v);
                brightest = std::max(brightest, v);
            }
        EXPECT_GT(brightest - darkest, 150) << name;
    }
}

namespace {

class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect().adjusted(4, 4, -4, -4), QColor(0x30FFFFFF));
    }
};

}  // namespace

// A backdrop of type B moving over all of `host`.
template <class B>
B* movingOver(QWidget& host, test::ManualClock& clock) {
    auto* backdrop = new B(&host, clock);
    backdrop->setGeometry(host.rect());
    backdrop->setApplicationState(Qt::ApplicationActive);
    return backdrop;
}

// Over a moving backdrop, what settled glass covers repaints only when the blurred copy under
// the glass is renewed, every few frames; what stands on the backdrop itself, what lies under
// glass without the blur and a panel being faded repaint on every frame. The window then shows
// what a full repaint shows.
TEST(AnimatedBackdrop, SettledGlassRepaintsOnlyWhenItsBlurredCopyIsRenewed) {
    test::ThemedHost host(ThemeId::auroraVivra);
    host.resize(600, 400);
    test::ManualClock clock;
    movingOver<AnimatedBackdrop>(host, clock);
    const auto panelWith = [&](PaintCounter* child, GlassOptions options, QRect at) {
        auto* panel = new GlassPanel(child, options, &host);
        panel->setGeometry(at);
        return panel;
    };
    auto* underGlass = new PaintCounter;
    auto* underClearGlass = new PaintCounter;
    auto* underFadingGlass = new PaintCounter;
    panelWith(underGlass, {.radius = 24}, QRect(40, 40, 220, 160));
    panelWith(underClearGlass, {.radius = 24, .noBlur = true}, QRect(320, 40, 220, 160));
    GlassPanel* fading = panelWith(underFadingGlass, {.radius = 24}, QRect(40, 240, 220, 140));
    auto* onBackdrop = new PaintCounter;
    onBackdrop->setParent(&host);
    onBackdrop->setGeometry(320, 260, 200, 100);
    host.show();
    test::drainEvents();

    fading->outerShadow()->effect()->setOpacity(0.8);
    test::drainEvents();
    const auto countsNow = [&] {
        return std::array{underGlass->paints, underClearGlass->paints, underFadingGlass->paints, onBackdrop->paints};
    };
    const auto before = countsNow();
    const int frames = 4 * Backdrop::blurEvery;
    for (int i = 0; i < frames; ++i) {
        clock.advance(Millis(33));
        test::drainEvents();
    }
    const auto after = countsNow();
    EXPECT_EQ(after[0] - before[0], frames / Backdrop::blurEvery) << "settled glass";
    EXPECT_EQ(after[1] - before[1], frames) << "glass without the blur";
    EXPECT_EQ(after[2] - before[2], frames) << "fading glass";
    EXPECT_EQ(after[3] - before[3], frames) << "on the backdrop";

    // Right after a renewal the window shows what a repaint of all of it shows.
    while (underGlass->paints == after[0]) {
        clock.advance(Millis(33));
        test::drainEvents();
    }
    const QImage shown = test::grabWindow(&host);
    host.repaint();
    const QImage whole = test::grabWindow(&host);
    EXPECT_EQ(shown, whole);
}

// A repaint asked for with the next frame of a moving backdrop comes with that frame, the later of
// two asks for one widget in place of the earlier; at once when the backdrop stands still or its
// window has none, and before the backdrop stops. One for a widget that went is dropped.
TEST(AnimatedBackdrop, RepaintsAskedForWithTheNextFrameComeWithIt) {
    test::ThemedHost host(ThemeId::auroraVivra);
    host.resize(300, 200);
    test::ManualClock clock;
    auto* backdrop = movingOver<AnimatedBackdrop>(host, clock);
    auto* widget = new QWidget(&host);
    auto* going = new QWidget(&host);
    host.show();
    test::drainEvents();
    std::vector<int> calls;
    const auto ask = [&](QWidget* w, int n) { Backdrop::repaintWithNextFrame(w, [&calls, n] { calls.push_back(n); }); };
    const auto nextFrame = [&] {
        const double time = backdrop->time();
        while (backdrop->time() == time) clock.advance(Millis(1));
    };
    nextFrame();
    ask(widget, 1);
    ask(widget, 2);
    ask(going, 3);
    delete going;
    EXPECT_TRUE(calls.empty());
    nextFrame();
    EXPECT_EQ(calls, std::vector<int>{2});
    nextFrame();
    EXPECT_EQ(calls, std::vector<int>{2});

    ask(widget, 4);
    backdrop->setApplicationState(Qt::ApplicationInactive);
    EXPECT_EQ(calls, (std::vector<int>{2, 4}));
    ask(widget, 5);
    EXPECT_EQ(calls, (std::vector<int>{2, 4, 5}));
    QWidget elsewhere;
    ask(&elsewhere, 6);
    EXPECT_EQ(calls, (std::vector<int>{2, 4, 5, 6}));
}

namespace {

// An animated backdrop that notes every part of a frame it renders, and can be made to take its
// blurred copy from the frame.
class NotingBackdrop : public AnimatedBackdrop {
public:
    using AnimatedBackdrop::AnimatedBackdrop;
    QRegion rendered;
    bool smallFromField = true;

protected:
    QRegion renderFrame(QImage& target, const QRegion& area) override {
        rendered += area;
        return AnimatedBackdrop::renderFrame(target, area);
    }
    bool renderSmall(QImage& small, QSize device, double dpr) override {
        return smallFromField && AnimatedBackdrop::renderSmall(small, device, dpr);
    }
};

}  // namespace

// Under settled glass nothing of the moving frame is rendered, whether the glass keeps its look
// over a renewal of the blurred copy or, moved by a pixel, makes it anew: only its edge and
// rounded corners show the frame. The rest of the window is rendered on every frame, and a frame
// asked for whole (a stage's cross-fade) is rendered whole.
TEST(AnimatedBackdrop, NothingUnderSettledGlassIsRendered) {
    test::ThemedHost host(ThemeId::auroraVivra);
    host.resize(600, 400);
    test::ManualClock clock;
    auto* backdrop = movingOver<NotingBackdrop>(host, clock);
    const QRect box(40, 40, 220, 160);
    auto* panel = new GlassPanel(new QWidget, {.radius = 24}, &host);
    panel->setGeometry(box);
    host.show();
    test::drainEvents();
    const auto interiorAt = [](const QRect& b) {
        return QRegion(b.adjusted(1, 1, -1, -1)) - QRect(b.topLeft(), QSize(24, 24)) - QRect(b.topRight() - QPoint(23, 0), QSize(24, 24)) -
               QRect(b.bottomLeft() - QPoint(0, 23), QSize(24, 24)) - QRect(b.bottomRight() - QPoint(23, 23), QSize(24, 24));
    };
    // In device pixels: those a part of the window touches, and those wholly inside it.
    const double dpr = backdrop->devicePixelRatioF();
    const auto touched = [dpr](const QRegion& logical) {
        QRegion pixels;
        for (const QRect& r : logical) pixels += QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toAlignedRect();
        return pixels;
    };
    const QRect moved = box.translated(1, 0);
    const QRegion interior = interiorAt(box) & interiorAt(moved);
    const QRegion hidden = touched(interior) - touched(QRegion(host.rect()) - interior);
    const QRegion around = touched(QRegion(host.rect()) - box - moved);
    for (int i = 0; i < 4 * Backdrop::blurEvery; ++i) {
        backdrop->rendered = QRegion();
        if (i >= 2 * Backdrop::blurEvery) panel->move((i % 2 ? moved : box).topLeft());
        clock.advance(Millis(33));
        test::drainEvents();
        EXPECT_TRUE((backdrop->rendered & hidden).isEmpty()) << "frame " << i;
        EXPECT_TRUE((around - backdrop->rendered).isEmpty()) << "frame " << i;
    }
    backdrop->rendered = QRegion();
    backdrop->frame();
    EXPECT_TRUE((hidden - backdrop->rendered).isEmpty());
}

// The blurred copy made from the smooth field, without rendering the frame, is the copy made from
// the frame to within a level or two: the dots it leaves out wash out in a blur that wide.
TEST(AnimatedBackdrop, TheBlurredCopyFromTheFieldIsTheOneFromTheFrame) {
    test::ThemedHost host(ThemeId::auroraVivra);
    host.resize(600, 400);
    test::ManualClock clock;
    auto* fromField = movingOver<NotingBackdrop>(host, clock);
    auto* fromFrame = movingOver<NotingBackdrop>(host, clock);
    fromFrame->smallFromField = false;
    host.show();
    test::drainEvents();
    clock.advance(Millis(33 * 7));
    test::drainEvents();
    fromField->rendered = QRegion();
    const QImage a = fromField->blurred(26).image, b = fromFrame->blurred(26).image;
    EXPECT_TRUE(fromField->rendered.isEmpty()) << "no frame was rendered for it";
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int((a.pixel(x, y) >> shift) & 0xff) - int((b.pixel(x, y) >> shift) & 0xff)));
    EXPECT_LE(worst, 2);
}
