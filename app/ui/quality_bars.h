#pragma once

#include "ui/style_basics.h"

#include "platform/media/media_room.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace vell {

// QualityBars.
struct QualityBarsStyle {
    double gap = 0.07;         // between bars, of the side
    double radius = 1.5;
    double lowest = 0.3;       // bar i is (lowest + (1 - lowest) * i / 4) of the side high
    double unlitAlpha = 0.35;  // of `unlit`
    QColor weak{0xFFFFC857};   // two bars
    PaletteRole good = &LumvanePalette::success;   // three or four bars
    PaletteRole bad = &LumvanePalette::danger;     // one bar
    PaletteRole unlit = &LumvanePalette::textMuted;
};

namespace st {
inline const QualityBarsStyle qualityBars{};
}  // namespace st

// How many of the four bars a connection quality lights: 4 excellent, 3 good, 2 poor, 1 lost,
// 0 unknown.
int litBars(media::ConnectionQuality quality);
// The tooltip of a quality; empty for unknown.
QString qualityTooltip(media::ConnectionQuality quality);

// Bar `index` (0 to 3, from the start side) in a square of `side` at the origin, and the bars
// painted in the square at `topLeft` (for views that paint their own); nothing for unknown.
QRectF qualityBarRect(int index, double side, Qt::LayoutDirection direction, const QualityBarsStyle& style = st::qualityBars);
void paintQualityBars(QPainter& painter, const QPointF& topLeft, double side, media::ConnectionQuality quality,
                      const LumvanePalette& palette, Qt::LayoutDirection direction,
                      const QualityBarsStyle& style = st::qualityBars);

// Four bars rising from the start side, lit by the connection quality, in a square of `side`.
// An unknown quality shows nothing: the view is then of no size and has no tooltip.
class QualityBars : public QWidget {
    Q_OBJECT
public:
    QualityBars(media::ConnectionQuality quality, double side, QWidget* parent = nullptr,
                const QualityBarsStyle& style = st::qualityBars);

    media::ConnectionQuality quality() const { return _quality; }
    void setQuality(media::ConnectionQuality quality);
    // Bar `index` (0 to 3, from the start side) in the view's coordinates.
    QRectF barRect(int index) const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _applyVisibility();

    const QualityBarsStyle& _st;
    media::ConnectionQuality _quality;
    double _side;
    bool _hiddenForUnknown = false;
};

}  // namespace vell
