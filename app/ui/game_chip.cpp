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

GameChip::GameChip(QString game, bool compact, QWidget* parent)
    : GameChip(std::move(game), compact ? st::gameChipCompact : st::gameChip, parent) {}

GameChip::GameChip(QString game, const GameChipStyle& style, QWidget* parent)
    : QWidget(parent), _st(style), _game(std::move(game)) {
    setAttribute(Qt::WA_TranslucentBackground);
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
    const QSizeF title = measureText(_game, titleStyle(_st));
    const double width = 2 * _st.padX + _st.iconSize + _st.gap + title.width();
    const double height = 2 * _st.padY + std::max(_st.iconSize, title.height());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize GameChip::minimumSizeHint() const {
    return QSize(int(std::ceil(2 * _st.padX + _st.iconSize + _st.gap)), sizeHint().height());
}

void GameChip::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    const QColor color = palette.*_st.color;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = rect();
    const double radius = std::min(_st.radius, pill.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(scaleAlpha(color, _st.fillAlpha));
    painter.drawRoundedRect(pill, radius, radius);
    const IconLabel row{.icon = _st.icon,
                        .iconSize = _st.iconSize,
                        .iconColor = color,
                        .gap = _st.gap,
                        .label = _game,
                        .style = titleStyle(_st).withColor(color)};
    paintIconLabel(painter, pill.adjusted(_st.padX, _st.padY, -_st.padX, -_st.padY), row, layoutDirection());
}

}  // namespace vell
