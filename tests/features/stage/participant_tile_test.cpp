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
    WidgetTile(const TileInputs& in, QWidget* parent, QSize size) : root(new QWidget(parent)) {
        const ParticipantTileStyle& s = tst();
        root->setAttribute(Qt::WA_TranslucentBackground);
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
        chips->setVisible(flow->count() > 0);
        auto* status = new QWidget;
        status->setFixedHeight(int(s.statusHeight));
        quality = new QualityBars(in.quality, s.qualitySize);
        row(status, {.align = Qt::AlignCenter}, {Stretch{}, quality, Stretch{}});
        quality->setVisible(!in.speaking && in.isMe && litBars(in.quality) > 0);
        auto* volume = new QWidget;
        volume->setFixedHeight(int(s.volumeHeight));
        column(root, {.margins = {int(s.padX), int(s.padTop), int(s.padX), int(s.padBottom)}, .align = Qt::AlignHCenter},
               {avatar, Gap{int(s.nameGap)}, Item{name, 0, {}}, Gap{int(s.chipsGap)}, Item{chips, 0, {}},
                Gap{int(s.statusGap)}, Item{status, 0, {}}, Item{volume, 0, {}}, Stretch{}});
        root->setFixedSize(size);
        root->show();
        QApplication::processEvents();
    }
    std::vector<QRect> chipRects() const {
        std::vector<QRect> out;
        for (QWidget* w : chips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            out.push_back(QRect(w->mapTo(root, QPoint(0, 0)), w->size()));
        }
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
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class ParticipantTileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        Animation::setInstantForTests(true);
        host.setLayoutDirection(Qt::RightToLeft);
        host.resize(600, 600);
        host.show();
    }
    void TearDown() override { Animation::setInstantForTests(false); }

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

    ManualClock clock;
    ApiClient api{QStringLiteral("http://127.0.0.1:9"), clock};
    ThemedHost host;
};

TEST_F(ParticipantTileTest, PaintsItsNameChipsAndQualityWhereAndAsTheKitsWidgetsDid) {
    struct Case {
        const char* what;
        TileInputs in;
    };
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
        const int below = tile->avatar()->geometry().bottom() + 1 + int(tst().speakingScale * 4);
        int differing = 0;
        for (int y = below; y < mine.height(); ++y) {
            for (int x = 0; x < mine.width(); ++x) {
                const QRgb a = mine.pixel(x, y);
                const QRgb b = theirs.pixel(x, y);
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

TEST_F(ParticipantTileTest, TheQualityBarsTooltipAndTheEqualiserFollowTheTile) {
    TileInputs in = inputs(226, QStringLiteral("آرش"), true, false, std::nullopt);
    auto* tile = new ParticipantTile(in, {}, api, &host);
    tile->show();
    QApplication::processEvents();
    // The tile holds only what takes the pointer or the keyboard as child widgets.
    EXPECT_EQ(tile->findChildren<QWidget*>().size(), 4) << "the volume line, its button and slider, the menu button";
    ASSERT_TRUE(tile->showsQuality());
    const QPoint onBars = tile->qualityRect().center();
    QHelpEvent help(QEvent::ToolTip, onBars, tile->mapToGlobal(onBars));
    QApplication::sendEvent(tile, &help);
    EXPECT_EQ(QToolTip::text(), qualityTooltip(media::ConnectionQuality::good));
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
