#include "ui/switcher.h"

#include "ui/animation.h"
#include "ui/outset_effect.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <cmath>

namespace vell {
namespace {

// A child with a layout of its own (a box inside it), counting its paints.
class Tile : public QWidget {
public:
    Tile(QColor color, int height, int* paints) : _color(color), _paints(paints) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 40, 10);
        auto* inner = new QWidget;
        inner->setMinimumHeight(height - 20);
        inner->setAutoFillBackground(true);
        QPalette pal = inner->palette();
        pal.setColor(QPalette::Window, color.darker(180));
        inner->setPalette(pal);
        column->addWidget(inner);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        ++*_paints;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 9, 9);
    }

private:
    QColor _color;
    int* _paints;
};

// The hero's rotation: fade in while rising from a quarter of the height.
void riseTransition(OutsetEffect& effect, double v, bool, QSizeF size) {
    effect.setOpacity(v);
    effect.setTranslation(QPointF(0, 0.25 * size.height() * (1.0 - curves::easeOutCubic().valueForProgress(v))));
}

struct Host {
    explicit Host(bool layered, Animation::Millis frameInterval = Animation::Millis(0)) {
        host.resize(240, 160);
        switcher = new Switcher({.duration = Animation::Millis(520), .transition = riseTransition,
                                 .sizeDuration = Animation::Millis(520), .layered = layered,
                                 .frameInterval = frameInterval},
                                &host);
        switcher->setGeometry(20, 10, 200, 140);
    }
    void show(const char* key, QColor color, int height) {
        switcher->switchTo(QString::fromLatin1(key), [&] { return new Tile(color, height, &paints); });
    }
    QImage render(double dpr) {
        QImage image((QSizeF(host.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    QWidget host;
    Switcher* switcher;
    int paints = 0;
};

int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            most = std::max({most, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
        }
    }
    return most;
}

// A child whose height follows its width, as wrapped text does.
class Wrapping : public QWidget {
public:
    explicit Wrapping(int area) : _area(area) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setArea(int area) {
        _area = area;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _area / std::max(width, 1); }
    QSize sizeHint() const override { return {100, heightForWidth(100)}; }

private:
    int _area;
};

// As largestDifference, but a pixel of `a` may also match the pixels above and below it in `b`
// (or lie between them): the same look, moved vertically by less than a device pixel.
int largestDifferenceUpToARow(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            int best = 255;
            for (const int dy : {-1, 0, 1}) {
                if (y + dy < 0 || y + dy >= b.height()) continue;
                const QColor q = b.pixelColor(x, y + dy);
                best = std::min(best, std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())}));
            }
            if (best <= 2) continue;
            // Between the two rows it lies next to, as a fraction of a row's move blends them.
            const QColor up = b.pixelColor(x, std::max(y - 1, 0)), down = b.pixelColor(x, std::min(y + 1, b.height() - 1)),
                         here = b.pixelColor(x, y);
            const auto between = [](int v, int a1, int a2) { return v >= std::min(a1, a2) - 2 && v <= std::max(a1, a2) + 2; };
            const auto blendOf = [&](const QColor& o) {
                return between(p.red(), here.red(), o.red()) && between(p.green(), here.green(), o.green()) &&
                       between(p.blue(), here.blue(), o.blue());
            };
            if (blendOf(up) || blendOf(down)) continue;
            most = std::max(most, best);
        }
    }
    return most;
}

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A tile that asks to be laid out again when it is shown, as text that measures itself then does.
class RemeasuredTile : public Tile {
public:
    using Tile::Tile;

protected:
    void showEvent(QShowEvent*) override { updateGeometry(); }
};

// A layered switcher in a box that puts a line under it, in a column, shown; its first child
// there at once.
struct Column {
    Column() {
        window.resize(240, 400);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        box = new QWidget;
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);
        switcher = new Switcher({.duration = Animation::Millis(520), .transition = riseTransition,
                                 .sizeDuration = Animation::Millis(520), .layered = true});
        inner->addWidget(switcher);
        line = new QWidget;
        line->setFixedHeight(10);
        inner->addWidget(line);
        column->addWidget(box);
        column->addStretch();
        Animation::setInstantForTests(true);
        show("a", QColor(0xFF2E86DE), 90);
        Animation::setInstantForTests(false);
        window.show();
        settle();
    }
    void show(const char* key, QColor color, int height) {
        switcher->switchTo(QString::fromLatin1(key), [&] { return new RemeasuredTile(color, height, &paints); });
    }
    QWidget window;
    QWidget* box;
    Switcher* switcher;
    QWidget* line;
    int paints = 0;
};

}  // namespace

// The layout above a switcher keeps the hints it last read: they are the heights at the
// switcher's width, so a wider switcher must tell it again. Read while the area was narrow, a
// stale minimum would keep the content taller than its text and let it scroll.
TEST(Switcher, TheLayoutAboveFollowsTheHeightAtTheCurrentWidth) {
    Animation::setInstantForTests(true);
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.setFrameShape(QFrame::NoFrame);
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* switcher = new Switcher;
    column->addWidget(switcher);
    column->addStretch();
    scroll.setWidget(content);
    auto* child = new Wrapping(30000);
    switcher->switchTo(QStringLiteral("a"), [&] { return child; });
    scroll.resize(300, 300);
    scroll.show();
    settle();
    // Narrow, the text grows: it is laid out again at that width.
    scroll.resize(150, 300);
    settle();
    child->setArea(60000);
    settle();
    ASSERT_EQ(switcher->height(), 400);
    scroll.resize(300, 300);
    settle();
    EXPECT_EQ(switcher->height(), 200);
    EXPECT_EQ(content->minimumSizeHint().height(), 200);
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0) << "the content is " << content->height() << " tall";
    Animation::setInstantForTests(false);
}

// A layered switch looks like the children's own effects at every step, renders each child once
// however many frames it runs, and hands back the live child when it ends. Also when a second
// switch comes while the first still runs, and at 1.5x.
TEST(Switcher, LayeredSwitchLooksLikeTheEffectsAndRendersEachChildOnce) {
    Animation::setInstantForTests(true);
    struct Case {
        const char* what;
        bool again;  // a third child while the second is still coming in
    } cases[] = {{"one switch", false}, {"a switch during a switch", true}};
    for (const Case& c : cases) {
        for (const double dpr : {1.0, 1.5}) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << dpr);
            Host layered(true), effects(false);
            for (Host* h : {&layered, &effects}) h->show("a", QColor(0xFF2E86DE), 90);
            Animation::setInstantForTests(false);
            for (Host* h : {&layered, &effects}) {
                h->show("b", QColor(0xFFE67E22), 120);
                h->switcher->switchAnimation().setValue(0.4);
                if (c.again) {
                    h->show("c", QColor(0xFF27AE60), 70);
                    h->switcher->switchAnimation().setValue(0.3);
                }
            }
            layered.render(dpr);
            const int paintsAtStart = layered.paints;
            const int renders = layered.switcher->layerRenders();
            // Each child once, and the outgoing one again when its picture was taken at
            // another ratio than the one painted into.
            EXPECT_EQ(renders, (c.again ? 3 : 2) + (dpr != 1.0 ? (c.again ? 2 : 1) : 0));
            for (const double v : {0.3, 0.55, 0.8}) {
                SCOPED_TRACE(v);
                for (Host* h : {&layered, &effects}) h->switcher->switchAnimation().setValue(v);
                const QImage mine = layered.render(dpr), theirs = effects.render(dpr);
                // The pictures move by whole device pixels, the effects by fractions of one.
                EXPECT_LE(largestDifferenceUpToARow(mine, theirs), 2);
                // The incoming child shows at its place and part of the way in.
                const QColor middle = mine.pixelColor(QPoint(120, 50) * dpr);
                EXPECT_NE(middle, QColor(Qt::white));
            }
            EXPECT_EQ(layered.switcher->layerRenders(), renders) << "frames compose the pictures";
            EXPECT_EQ(layered.paints, paintsAtStart) << "no child painted again while it runs";

            Animation::setInstantForTests(true);
            for (Host* h : {&layered, &effects}) h->switcher->switchAnimation().forward();
            QWidget* current = layered.switcher->current();
            ASSERT_NE(current, nullptr);
            EXPECT_FALSE(current->isHidden()) << "the live child is back";
            EXPECT_LE(largestDifference(layered.render(dpr), effects.render(dpr)), 2);
            EXPECT_GT(layered.paints, paintsAtStart) << "and paints itself";
        }
    }
    Animation::setInstantForTests(false);
}

// A picture that only moves is copied at the nearest whole device pixel: each frame shows the
// child's own pixels moved, not resampled between two rows.
TEST(Switcher, AMovingPictureIsCopiedAtWholeDevicePixels) {
    static constexpr double travel = 10.3;
    const auto slide = [](OutsetEffect& effect, double v, bool incoming, QSizeF) {
        effect.setOpacity(incoming ? 1.0 : 0.0);
        effect.setTranslation(QPointF(0, travel * (1.0 - v)));
    };
    for (const double dpr : {1.0, 1.5}) {
        for (const double v : {0.37, 0.65}) {
            SCOPED_TRACE(testing::Message() << dpr << "x at " << v);
            QWidget host;
            host.resize(240, 160);
            auto* switcher = new Switcher({.duration = Animation::Millis(520), .transition = slide, .layered = true}, &host);
            switcher->setGeometry(20, 10, 200, 140);
            int paints = 0;
            Animation::setInstantForTests(true);
            switcher->switchTo(QStringLiteral("a"), [&] { return new Tile(QColor(0xFF2E86DE), 90, &paints); });
            Animation::setInstantForTests(false);
            switcher->switchTo(QStringLiteral("b"), [&] { return new Tile(QColor(0xFFE67E22), 90, &paints); });
            switcher->switchAnimation().setValue(v);
            const auto render = [&] {
                QImage image((QSizeF(host.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(Qt::white);
                host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                return image;
            };
            const QImage moving = render();
            Animation::setInstantForTests(true);
            switcher->switchAnimation().forward();
            ASSERT_FALSE(switcher->current()->isHidden());
            const QImage rest = render();
            Animation::setInstantForTests(false);

            const double moved = travel * (1.0 - v) * dpr;
            ASSERT_GT(std::abs(moved - std::round(moved)), 0.2) << "a move by a fraction of a pixel";
            const int shift = int(std::lround(moved));
            const QRect child = QRectF(QRectF(20, 10, 200, 90).topLeft() * dpr, QSizeF(200, 90) * dpr).toRect();
            int most = 0;
            for (int y = child.top() + shift; y <= child.bottom(); ++y) {
                for (int x = child.left(); x <= child.right(); ++x) {
                    const QColor p = moving.pixelColor(x, y), q = rest.pixelColor(x, y - shift);
                    most = std::max({most, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
                }
            }
            EXPECT_LE(most, 2);
        }
    }
}

// Kept children come back as they were: switching round builds each once, a switch back
// during a switch takes the leaving child back, and the frames look as with new children.
TEST(Switcher, KeptChildrenComeBackWithoutBeingBuiltAgain) {
    for (const bool layered : {true, false}) {
        SCOPED_TRACE(layered ? "layered" : "effects");
        QWidget host;
        host.resize(240, 160);
        auto* switcher = new Switcher({.duration = Animation::Millis(520), .transition = riseTransition, .layered = layered,
                                       .keepChildren = true},
                                      &host);
        switcher->setGeometry(20, 10, 200, 140);
        int paints = 0;
        std::map<QString, int> built;
        std::map<QString, QWidget*> made;
        const auto show = [&](const char* key) {
            const QString k = QString::fromLatin1(key);
            switcher->switchTo(k, [&] {
                ++built[k];
                auto* tile = new Tile(k == QStringLiteral("a") ? QColor(0xFF2E86DE) : QColor(0xFFE67E22), k == QStringLiteral("a") ? 90 : 120, &paints);
                made[k] = tile;
                return tile;
            });
        };
        Animation::setInstantForTests(true);
        for (const char* key : {"a", "b", "a", "b", "a"}) show(key);
        EXPECT_EQ(built[QStringLiteral("a")], 1);
        EXPECT_EQ(built[QStringLiteral("b")], 1);
        EXPECT_EQ(switcher->current(), made[QStringLiteral("a")]);
        EXPECT_FALSE(made[QStringLiteral("a")]->isHidden());
        EXPECT_TRUE(made[QStringLiteral("b")]->isHidden());

        // Back during a switch: the leaving child is the one that comes in.
        Animation::setInstantForTests(false);
        show("b");
        switcher->switchAnimation().setValue(0.4);
        show("a");
        switcher->switchAnimation().setValue(0.5);
        EXPECT_EQ(built[QStringLiteral("a")], 1);
        EXPECT_EQ(switcher->current(), made[QStringLiteral("a")]);
        Animation::setInstantForTests(true);
        switcher->switchAnimation().forward();
        EXPECT_FALSE(made[QStringLiteral("a")]->isHidden());
        EXPECT_TRUE(made[QStringLiteral("b")]->isHidden());
        EXPECT_EQ(switcher->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2) << "nothing built twice, nothing lost";
        Animation::setInstantForTests(false);
    }
}

// With a frame interval, a display frame that comes sooner than it after the last frame shown
// moves nothing (the window is not repainted), a later one does, and the end always shows.
TEST(Switcher, FramesComeNoCloserThanTheFrameInterval) {
    Animation::setInstantForTests(true);
    Host capped(true, Animation::Millis(32));
    capped.show("a", QColor(0xFF2E86DE), 90);
    Animation::setInstantForTests(false);
    capped.show("b", QColor(0xFFE67E22), 120);
    Animation& run = capped.switcher->switchAnimation();
    const double frame = 16.0 / 520.0;
    const QImage start = capped.render(1.0);
    struct Step {
        double value;
        bool moves;
    };
    QImage last = start;
    for (const Step& step : {Step{frame, false}, Step{2 * frame, true}, Step{3 * frame, false},
                             Step{4 * frame - 0.002, true}, Step{4 * frame + 0.01, false}, Step{1.0, true}}) {
        SCOPED_TRACE(step.value);
        run.setValue(step.value);
        const QImage now = capped.render(1.0);
        EXPECT_EQ(now != last, step.moves);
        last = now;
    }
    // Without the interval every frame moves.
    Animation::setInstantForTests(true);
    Host every(true);
    every.show("a", QColor(0xFF2E86DE), 90);
    Animation::setInstantForTests(false);
    every.show("b", QColor(0xFFE67E22), 120);
    const QImage before = every.render(1.0);
    every.switcher->switchAnimation().setValue(frame);
    EXPECT_NE(every.render(1.0), before);
}

// A picture follows the size: a child that the switcher widens during a switch is rendered
// again at the new width, not stretched.
TEST(Switcher, LayeredPictureFollowsTheWidth) {
    Animation::setInstantForTests(true);
    Host layered(true), effects(false);
    for (Host* h : {&layered, &effects}) h->show("a", QColor(0xFF2E86DE), 90);
    Animation::setInstantForTests(false);
    for (Host* h : {&layered, &effects}) {
        h->show("b", QColor(0xFFE67E22), 120);
        h->switcher->switchAnimation().setValue(0.5);
    }
    layered.render(1.0);
    const int renders = layered.switcher->layerRenders();
    for (Host* h : {&layered, &effects}) h->switcher->setGeometry(10, 10, 220, 140);
    EXPECT_LE(largestDifference(layered.render(1.0), effects.render(1.0)), 2);
    EXPECT_EQ(layered.switcher->layerRenders(), renders + 2);
    Animation::setInstantForTests(false);
}

// The height glides only to a new height, and once: the child shown when the switch ends lays
// itself out again at the height the glide heads for, which must not start the glide over.
TEST(Switcher, TheHeightGlidesOnlyToANewHeightAndOnce) {
    Column column;
    Animation& glide = column.switcher->sizeAnimation();
    column.show("b", QColor(0xFFE67E22), 90);
    EXPECT_FALSE(glide.isRunning()) << "the same height";
    Animation::setInstantForTests(true);
    column.switcher->switchAnimation().forward();
    Animation::setInstantForTests(false);
    settle();

    column.show("c", QColor(0xFF27AE60), 200);
    ASSERT_TRUE(glide.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return glide.value() > 0.2; }));
    int startsOver = 0;
    QObject::connect(&glide, &Animation::valueChanged, &column.window, [&](double v) { startsOver += v == 0.0; });
    Animation::setInstantForTests(true);
    column.switcher->switchAnimation().forward();
    Animation::setInstantForTests(false);
    ASSERT_FALSE(column.switcher->current()->isHidden());
    settle();
    EXPECT_EQ(startsOver, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !glide.isRunning(); }));
    EXPECT_EQ(column.switcher->height(), 200);
}

// Each frame of a running glide lays out the widgets above at once: what it moves is painted in
// the same pass as the frame, not in a second one after the layouts' posted requests.
TEST(Switcher, AGlideFrameLaysOutTheWidgetsAboveAtOnce) {
    Column column;
    Switcher* switcher = column.switcher;
    int frames = 0, behind = 0;
    QObject::connect(&switcher->sizeAnimation(), &Animation::valueChanged, &column.window, [&] {
        if (!switcher->sizeAnimation().isRunning()) return;
        ++frames;
        const bool placed = switcher->height() == switcher->heightForWidth(switcher->width()) &&
                            column.line->y() == switcher->geometry().bottom() + 1 &&
                            column.box->height() == switcher->height() + column.line->height();
        behind += !placed;
    });
    column.show("b", QColor(0xFFE67E22), 200);
    ASSERT_TRUE(test::waitUntil([&] { return !switcher->sizeAnimation().isRunning(); }));
    EXPECT_GT(frames, 3);
    EXPECT_EQ(behind, 0) << "of " << frames << " frames";
    EXPECT_EQ(switcher->height(), 200);
}

}  // namespace vell
