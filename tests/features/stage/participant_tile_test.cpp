/*
 * Holds the tile that paints its own contents to two references. One is a column of the kit's
 * widgets built from the same inputs, the other a newly made tile set beside one that was used and
 * then renewed. Each comparison goes from state to rectangles to pixels: both sides are shown on
 * one right-to-left host, their events are run, and only then are rectangles read and pictures
 * taken. The last test sends events to a single tile and follows its status line from the quality
 * bars to the equaliser.
 */
#include "features/stage/participant_tile.h"

#include "features/stage/stage_styles.h"
#include "ui/column.h"
#include "ui/flow_layout.h"
#include "ui/game_chip.h"
#include "ui/icon_tap_button.h"
#include "ui/live_marks.h"
#include "ui/palette_scope.h"
#include "ui/quality_bars.h"
#include "ui/slider.h"
#include "ui/text_block.h"
#include "ui/text_style.h"

#include "core/api.h"

#include "support/manual_clock.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

using namespace vell;
using namespace vell::test;

namespace {

const ParticipantTileStyle& tst() { return st::participantTile; }

// The tile as it was built of the kit's widgets: the avatar's place, the name block, the chips
// in a flow, the status row with the quality bars and the volume line, in a centred column.
// What the tile now paints itself must land where these widgets were and look as they did.
struct WidgetTile {
    // The root is a child of the parent but is meant to be deleted by the test, so that one case
    // leaves nothing on the host for the next. Everything is laid out by the time the constructor
    // returns, so callers may read rectangles at once.
    WidgetTile(const TileInputs& in, QWidget* parent, QSize size) : root(new QWidget(parent)) {
        const ParticipantTileStyle& s = tst();
        root->setAttribute(Qt::WA_TranslucentBackground);
        // The place is the avatar plus the disc's extra and the ring on both sides, rounded up to
        // whole pixels. At a width of 226 the avatar alone is 99.44, so cutting the sum instead of
        // raising it could lift everything below by a pixel.
        const int side = int(std::ceil(tileAvatarSize(in.width) + 2 * (s.discExtra + s.ringWidth)));
        auto* avatar = new QWidget;
        avatar->setFixedSize(side, side);
        name = new TextBlock(tileName(in.user), [](const LumvanePalette& p) {
            return appTextStyle(tst().nameSize, {.color = p.*tst().text, .weight = tst().nameWeight});
        }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true, .maxLines = 2});
        chips = new QWidget;
        auto* flow = new FlowLayout(chips, s.chipGap, s.chipGap);
        if (in.isMe) flow->addWidget(new LabelChip(QStringLiteral("شما"), s.accent));
        if (in.isLeader) flow->addWidget(new LabelChip(QStringLiteral("لیدر"), s.leaderColor, QStringLiteral("star")));
        if (in.game) flow->addWidget(new GameChip(*in.game, false));
        // A tile that is neither the viewer's nor the leader's and has no game gets no chip, and
        // the empty row is then hidden.
        chips->setVisible(flow->count() > 0);
        auto* status = new QWidget;
        status->setFixedHeight(int(s.statusHeight));
        quality = new QualityBars(in.quality, s.qualitySize);
        // Equal stretches on both sides keep the bars in the middle of the line.
        row(status, {.align = Qt::AlignCenter}, {Stretch{}, quality, Stretch{}});
        // The bars need all three: a silent participant, the viewer's own tile and at least one
        // lit bar. Among the cases below only the first is the viewer's own.
        quality->setVisible(!in.speaking && in.isMe && litBars(in.quality) > 0);
        // Only the height of the volume line is kept; nothing is drawn in it, since the tiles
        // compared with this column are not hovered.
        auto* volume = new QWidget;
        volume->setFixedHeight(int(s.volumeHeight));
        // The closing stretch takes whatever height is left over, so the pieces stay packed from
        // the top at the style's gaps.
        column(root, {.margins = {int(s.padX), int(s.padTop), int(s.padX), int(s.padBottom)}, .align = Qt::AlignHCenter},
               {avatar, Gap{int(s.nameGap)}, Item{name, 0, {}}, Gap{int(s.chipsGap)}, Item{chips, 0, {}},
                Gap{int(s.statusGap)}, Item{status, 0, {}}, Item{volume, 0, {}}, Stretch{}});
        // The size is that of the real tile. The pixel loop walks one picture's bounds and reads
        // the other at the same points, so the two must be equally large.
        root->setFixedSize(size);
        root->show();
        // Layouts settle through posted events; rectangles read before this could still be those
        // from before the layout.
        QApplication::processEvents();
    }
    std::vector<QRect> chipRects() const {
        std::vector<QRect> out;
        // Direct children only: a chip may have widgets of its own inside, and those are not
        // chips.
        for (QWidget* w : chips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A chip's own position is relative to the chips row, while the tile gives its
            // rectangles in its own coordinates, so each corner is mapped to the root.
            out.push_back(QRect(w->mapTo(root, QPoint(0, 0)), w->size()));
        }
        // Children come in the order they were added, which in a right-to-left flow is not the
        // order from left to right. Both sides are sorted by x so that the lists can be compared
        // item by item.
        std::sort(out.begin(), out.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        return out;
    }
    QWidget* root;
    TextBlock* name;
    QWidget* chips;
    QualityBars* quality;
};

// At scale 1: a widget rendered into a picture of a higher scale takes its icons at its screen's.
QImage renderAlone(QWidget* w) {
    // The picture starts out fully transparent, so a place nobody painted has alpha 0 and a piece
    // missing on one side shows up in the comparison.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The flags leave out DrawWindowBackground, which is on by default, so the window background
    // does not fill the picture and hide differences in alpha.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class ParticipantTileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        // With animations instant, a state set by a test is at its end when the test looks. The
        // switch is static and outlives the fixture, so TearDown has to turn it back.
        Animation::setInstantForTests(true);
        // Child widgets inherit the direction, so the tiles and the widget column are both
        // mirrored.
        host.setLayoutDirection(Qt::RightToLeft);
        host.resize(600, 600);
        host.show();
    }
    void TearDown() override { Animation::setInstantForTests(false); }

    // The id and the good quality are the same for all; a test that needs another participant,
    // speech or a menu changes the returned value.
    static TileInputs inputs(double width, QString name, bool me, bool leader, std::optional<QString> game) {
        TileInputs in;
        in.width = width;
        in.user.id = QStringLiteral("u1");
        in.user.displayName = std::move(name);
        in.isMe = me;
        in.isLeader = leader;
        in.game = std::move(game);
        in.quality = media::ConnectionQuality::good;
        return in;
    }

    // The order matters: the api is built from the clock, and the host goes first at the end.
    // Tiles left on it by an ASSERT that returned early are then destroyed while the api they were
    // given still exists.
    ManualClock clock;
    ApiClient api{QStringLiteral("http://127.0.0.1:9"), clock};
    ThemedHost host;
};

TEST_F(ParticipantTileTest, PaintsItsNameChipsAndQualityWhereAndAsTheKitsWidgetsDid) {
    struct Case {
        const char* what;
        TileInputs in;
    };
    // Each case stresses another part of the layout: all three chips with the quality bars, a chip
    // that does not fit its line, and a wrapped name with the chips row gone.
    const Case cases[] = {
        {"own tile, leader, a game", inputs(226, QStringLiteral("آرش"), true, true, QStringLiteral("Counter-Strike 2"))},
        {"narrow, a game chip wider than a line",
         inputs(150, QStringLiteral("نیلوفر"), false, true, QStringLiteral("The Elder Scrolls V: Skyrim Special Edition"))},
        {"a name of two lines, no chips",
         inputs(180, QStringLiteral("کاوه کاوه کاوه کاوه کاوه کاوه کاوه کاوه کاوه"), false, false, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* tile = new ParticipantTile(c.in, {}, api, &host);
        tile->show();
        QApplication::processEvents();
        // Built after the tile has been laid out, since it takes the tile's final size.
        WidgetTile widgets(c.in, &host, tile->size());

        EXPECT_EQ(tile->nameRect(), widgets.name->geometry());
        const std::vector<QRect> expected = widgets.chipRects();
        std::vector<QRect> painted;
        for (const ParticipantTile::Chip& chip : tile->chips()) painted.push_back(chip.rect);
        std::sort(painted.begin(), painted.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        EXPECT_EQ(painted, expected);
        if (c.in.isMe) {
            ASSERT_TRUE(tile->showsQuality());
            EXPECT_EQ(tile->qualityRect(), QRect(widgets.quality->mapTo(widgets.root, QPoint(0, 0)), widgets.quality->size()));
        }
        EXPECT_EQ(tile->accessibleName(), tileName(c.in.user));

        // The same pixels below the avatar (which the widget column leaves empty).
        const QImage mine = renderAlone(tile);
        const QImage theirs = renderAlone(widgets.root);
        // QRect::bottom() is the last row inside: an avatar with top 10 and height 100 has bottom
        // 109, so row 110 is the first below it. The style's margin is added to that. Rows above
        // would differ in any case, because only the tile draws an avatar.
        const int below = tile->avatar()->geometry().bottom() + 1 + int(tst().speakingScale * 4);
        int differing = 0;
        for (int y = below; y < mine.height(); ++y) {
            for (int x = 0; x < mine.width(); ++x) {
                const QRgb a = mine.pixel(x, y);
                const QRgb b = theirs.pixel(x, y);
                // One channel that is off by more than 8 of 255 is enough: a difference of 8
                // passes, 9 counts the pixel.
                if (std::abs(qAlpha(a) - qAlpha(b)) > 8 || std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8) {
                    ++differing;
                }
            }
        }
        // Prepared glyphs may round a mark's place a device pixel apart; a misplaced or
        // missing piece differs in hundreds.
        EXPECT_LE(differing, 6);
        delete widgets.root;
        delete tile;
    }
}

// A tile renewed for another participant is the tile a new one would be: whatever the one before
// had (speaking, muted, hovered, its volume line shown, its chips, another width) is gone.
TEST_F(ParticipantTileTest, ARenewedTileIsTheTileANewOneWouldBe) {
    // The used tile starts with as much to leave behind as possible: own, leading, in a game,
    // speaking, muted and deafened, and wider than either tile it is renewed for.
    TileInputs before = inputs(226, QStringLiteral("آرش"), true, true, QStringLiteral("Counter-Strike 2"));
    before.speaking = true;
    before.micOff = before.deafened = true;
    // Serves twice: as the inputs that bring out the volume line under the pointer, and as the
    // first case to renew for.
    TileInputs other = inputs(184, QStringLiteral("نیلوفر"), false, false, std::nullopt);
    other.user.id = QStringLiteral("u2");
    other.volume = 0.5;
    other.canKick = true;
    const struct {
        const char* what;
        TileInputs next;
    } cases[] = {
        {"another, not speaking, with a menu", other},
        {"another, speaking, leading, in a game",
         [] {
             TileInputs in = inputs(184, QStringLiteral("کاوه"), false, true, QStringLiteral("Dota 2"));
             in.user.id = QStringLiteral("u3");
             in.speaking = true;
             return in;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* used = new ParticipantTile(before, {}, api, &host);
        used->show();
        QApplication::processEvents();
        // The pointer's entry is sent by hand, so the test does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(used, &enter);
        used->setInputs(other);  // its volume line shown, hovered
        // Without this the later check that the renewed tile is not hovered could pass on a tile
        // that never was.
        ASSERT_TRUE(used->isHovered());
        used->hide();
        used->renew(c.next, {});
        used->move(300, 300);  // away from the pointer, which would hover either
        used->show();
        // At a width of 184 the new tile spans x from 50 to 234 and the renewed one starts at 300,
        // so they stand side by side within the host's 600 pixels.
        auto* fresh = new ParticipantTile(c.next, {}, api, &host);
        fresh->move(50, 300);
        fresh->show();
        QApplication::processEvents();

        EXPECT_EQ(used->size(), fresh->size());
        EXPECT_EQ(used->name(), fresh->name());
        EXPECT_EQ(used->nameRect(), fresh->nameRect());
        EXPECT_EQ(used->chipLabels(), fresh->chipLabels());
        // The sizes must match before the loop, which indexes both lists by the first one's
        // length.
        ASSERT_EQ(used->chips().size(), fresh->chips().size());
        for (std::size_t i = 0; i < used->chips().size(); ++i) EXPECT_EQ(used->chips()[i].rect, fresh->chips()[i].rect);
        EXPECT_FALSE(used->isHovered());
        EXPECT_EQ(used->speakingShown(), fresh->speakingShown());
        EXPECT_EQ(used->volumeLineTarget(), fresh->volumeLineTarget());
        EXPECT_EQ(used->avatar()->letter(), fresh->avatar()->letter());
        EXPECT_EQ(used->avatar()->geometry(), fresh->avatar()->geometry());
        EXPECT_EQ(used->avatar()->badgeShown(), fresh->avatar()->badgeShown());
        EXPECT_EQ(used->avatar()->ringShown(), fresh->avatar()->ringShown());
        EXPECT_EQ(used->isEqualizing(), fresh->isEqualizing());
        // The two buttons are different objects, so only their presence is compared: the first
        // case may kick and has a menu, the second has no rights set.
        EXPECT_EQ(used->menuButton() != nullptr, fresh->menuButton() != nullptr);
        EXPECT_EQ(used->volumeLine()->geometry(), fresh->volumeLine()->geometry());
        EXPECT_EQ(used->accessibleName(), fresh->accessibleName());
        EXPECT_EQ(used->accessibleDescription(), fresh->accessibleDescription());
        const QImage usedPixels = renderAlone(used);
        const QImage freshPixels = renderAlone(fresh);
        // No tolerance here, as both pictures come from the same painting code. The rectangle
        // grows to hold every differing pixel: (3,4) and (10,6) give 3,4 8x3, which tells where to
        // look.
        QRect differ;
        // A failed size check above does not stop the test, so the loops keep to the area both
        // pictures have.
        for (int y = 0; y < std::min(usedPixels.height(), freshPixels.height()); ++y) {
            for (int x = 0; x < std::min(usedPixels.width(), freshPixels.width()); ++x) {
                if (usedPixels.pixel(x, y) != freshPixels.pixel(x, y)) differ |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_TRUE(differ.isNull()) << "pixels differ within " << differ.x() << "," << differ.y() << " " << differ.width()
                                     << "x" << differ.height();
        delete used;
        delete fresh;
    }
}

TEST_F(ParticipantTileTest, TheQualityBarsTooltipAndTheEqualiserFollowTheTile) {
    TileInputs in = inputs(226, QStringLiteral("آرش"), true, false, std::nullopt);
    auto* tile = new ParticipantTile(in, {}, api, &host);
    tile->show();
    QApplication::processEvents();
    // The tile holds only what takes the pointer or the keyboard as child widgets.
    EXPECT_EQ(tile->findChildren<QWidget*>().size(), 4) << "the volume line, its button and slider, the menu button";
    ASSERT_TRUE(tile->showsQuality());
    // The bars are painted, not a widget, so the tile itself has to answer for the tooltip by the
    // position within it.
    const QPoint onBars = tile->qualityRect().center();
    QHelpEvent help(QEvent::ToolTip, onBars, tile->mapToGlobal(onBars));
    // Sending the event directly skips the wait a resting pointer would need.
    QApplication::sendEvent(tile, &help);
    EXPECT_EQ(QToolTip::text(), qualityTooltip(media::ConnectionQuality::good));
    // The tooltip is shared by the whole application; left up, its text could be found by a later
    // check.
    QToolTip::hideText();

    // Speaking: the equaliser takes the status line, the bars go.
    in.speaking = true;
    tile->setInputs(in);
    EXPECT_TRUE(tile->showsEqualizer());
    EXPECT_FALSE(tile->showsQuality());
    EXPECT_TRUE(tile->qualityRect().intersects(tile->equalizerRect()));  // the same line, centred
    delete tile;
}

}  // namespace
