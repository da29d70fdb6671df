/*
 * Measures and paints a pill holding an icon and a title, through two free functions that a
 * painted row can call directly and a widget that wraps them. Both functions build the text from
 * titleStyle, so the measured size matches what is painted. The colour is looked up in the palette
 * at each paint, and a new title asks for both a new layout and a repaint.
 */
#include "ui/game_chip.h"

#include "ui/icon_label.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {
TextStyle titleStyle(const GameChipStyle& st) {
    return appTextStyle(st.titleSize, {.height = st.titleHeight, .weight = st.titleWeight});
}
}  // namespace

QSizeF gameChipSize(const QString& game, const GameChipStyle& st) {
    const QSizeF title = measureText(game, titleStyle(st));
    // The standard style takes 2 * 9 + 13 + 4 = 35 beside the title's width, and is at least 2 * 3
    // + 13 = 19 high.
    return {2 * st.padX + st.iconSize + st.gap + title.width(), 2 * st.padY + std::max(st.iconSize, title.height())};
}

void paintGameChip(QPainter& painter, const QRectF& pill, const QString& game, const LumvanePalette& palette,
                   Qt::LayoutDirection direction, const GameChipStyle& st) {
    const QColor color = palette.*st.color;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Capped at half the height, which gives fully round ends: a radius of 20 on a pill 22 high
    // becomes 11.
    const double radius = std::min(st.radius, pill.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(scaleAlpha(color, st.fillAlpha));
    painter.drawRoundedRect(pill, radius, radius);
    const IconLabel row{.icon = st.icon,
                        .iconSize = st.iconSize,
                        .iconColor = color,
                        .gap = st.gap,
                        .label = game,
                        .style = titleStyle(st).withColor(color)};
    paintIconLabel(painter, pill.adjusted(st.padX, st.padY, -st.padX, -st.padY), row, direction);
    painter.restore();
}

GameChip::GameChip(QString game, bool compact, QWidget* parent)
    : GameChip(std::move(game), compact ? st::gameChipCompact : st::gameChip, parent) {}

// The style is held by reference, so it must outlive the widget; the shared ones in `st` do.
GameChip::GameChip(QString game, const GameChipStyle& style, QWidget* parent)
    : QWidget(parent), _st(style), _game(std::move(game)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The layout may make the chip narrower than its hint but not wider; the height stays fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    followPalette(this);
}

void GameChip::setGame(const QString& game) {
    if (game == _game) return;
    _game = game;
    updateGeometry();
    update();
}

QSize GameChip::sizeHint() const {
    const QSizeF size = gameChipSize(_game, _st);
    // Rounded up, since a lost fraction of a pixel could cut the title.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize GameChip::minimumSizeHint() const {
    // Leaves the title out, so the chip can shrink to its icon and margins: 35 wide in the
    // standard style, 27 in the compact one.
    return QSize(int(std::ceil(2 * _st.padX + _st.iconSize + _st.gap)), sizeHint().height());
}

void GameChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGameChip(painter, rect(), _game, paletteOf(this), layoutDirection(), _st);
}

}  // namespace vell
