#pragma once

#include "ui/style_basics.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace vell {

// GameChip.
struct GameChipStyle {
    double radius = 20;
    double fillAlpha = 0.16;        // of `color`
    QString icon = QStringLiteral("sports_esports");
    double iconSize = 13;
    double gap = 4;                 // icon to title
    double titleSize = 11.5;
    double titleWeight = 600;
    double titleHeight = 1.3;
    double padX = 9;                // inner margins, sides
    double padY = 3;                // inner margins, top and bottom
    PaletteRole color = &LumvanePalette::accent;  // fill, icon and title
};

namespace st {
inline const GameChipStyle gameChip{};
inline const GameChipStyle gameChipCompact = derive(gameChip, [](GameChipStyle& s) {
    s.iconSize = 11;
    s.titleSize = 10.5;
    s.padX = 6;
    s.padY = 1;
});
}  // namespace st

// The pill's natural size for `game`, and the pill painted into `rect` (a painted row's chip).
QSizeF gameChipSize(const QString& game, const GameChipStyle& style);
void paintGameChip(QPainter& painter, const QRectF& rect, const QString& game, const LumvanePalette& palette,
                   Qt::LayoutDirection direction, const GameChipStyle& style);

// A pill with a gamepad and the game's title, as wide as its content; in a narrower place the
// title is cut with an ellipsis before the pill outgrows it.
class GameChip : public QWidget {
    Q_OBJECT
public:
    GameChip(QString game, bool compact, QWidget* parent = nullptr);
    GameChip(QString game, const GameChipStyle& style, QWidget* parent = nullptr);

    QString game() const { return _game; }
    void setGame(const QString& game);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const GameChipStyle& _st;
    QString _game;
};

}  // namespace vell
