/*
 * Shows a connection's quality as up to four coloured bars. litBars turns the quality into a
 * count, which decides the bar colours, whether the widget takes up any space and whether it hides
 * itself. A new quality goes through setQuality, which resizes, hides or shows, and repaints. Bar
 * geometry and painting are free functions, so a view without this widget can draw the same bars.
 */
#include "ui/quality_bars.h"

#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace vell {

int litBars(media::ConnectionQuality quality) {
    switch (quality) {
    case media::ConnectionQuality::excellent: return 4;
    case media::ConnectionQuality::good: return 3;
    case media::ConnectionQuality::poor: return 2;
    case media::ConnectionQuality::lost: return 1;
    case media::ConnectionQuality::unknown: return 0;
    }
    // Reached only by a value outside the enumerators, which then counts as unknown.
    return 0;
}

QString qualityTooltip(media::ConnectionQuality quality) {
    switch (quality) {
    case media::ConnectionQuality::excellent: return QStringLiteral("اتصال عالی");
    case media::ConnectionQuality::good: return QStringLiteral("اتصال خوب");
    case media::ConnectionQuality::poor: return QStringLiteral("اتصال ضعیف؛ ممکن است صدا بپرد");
    case media::ConnectionQuality::lost: return QStringLiteral("اتصال در حال قطع شدن");
    case media::ConnectionQuality::unknown: return {};
    }
    return {};
}

// The style is kept by reference, so one passed in must outlive the widget.
QualityBars::QualityBars(media::ConnectionQuality quality, double side, QWidget* parent, const QualityBarsStyle& style)
    : QWidget(parent), _st(style), _quality(media::ConnectionQuality::unknown), _side(side) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(0, 0);
    setQuality(quality);
    followPalette(this);
}

void QualityBars::setQuality(media::ConnectionQuality quality) {
    _quality = quality;
    // Rounded up so that whole pixels hold the bars: a side of 17.5 gives an 18 by 18 widget,
    // while painting keeps 17.5.
    const int side = litBars(quality) > 0 ? int(std::ceil(_side)) : 0;
    setFixedSize(side, side);
    setToolTip(qualityTooltip(quality));
    _applyVisibility();
    update();
}

// Unknown hides the view too, so a box gives it no gap either. It is shown again only when
// it was hidden here, and only inside a parent (a parentless widget would open as a window).
void QualityBars::_applyVisibility() {
    if (litBars(_quality) == 0) {
        // A view that was already hidden is not marked, so a known quality arriving later does not
        // show it.
        if (!isHidden()) {
            _hiddenForUnknown = true;
            hide();
        }
        return;
    }
    // The mark stays set while there is no parent, so that a later ParentChange event can still
    // show the view.
    if (_hiddenForUnknown && parentWidget()) {
        _hiddenForUnknown = false;
        show();
    }
}

bool QualityBars::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) _applyVisibility();
    return QWidget::event(event);
}

QRectF qualityBarRect(int index, double side, Qt::LayoutDirection direction, const QualityBarsStyle& st) {
    const double gap = st.gap * side;
    const double width = (side - 3 * gap) / 4;
    // With side 20 and the default style the gap is 1.4, a bar is 3.95 wide, and heights run from
    // 9.5 at index 0 to 20 at index 3. The top is side minus height, so the bars share the bottom
    // edge.
    const double height = (st.lowest + (1.0 - st.lowest) * (index + 1) / 4.0) * side;
    return mirrored(QRectF(index * (width + gap), side - height, width, height), side, direction);
}

void paintQualityBars(QPainter& painter, const QPointF& topLeft, double side, media::ConnectionQuality quality,
                      const LumvanePalette& palette, Qt::LayoutDirection direction, const QualityBarsStyle& st) {
    const int lit = litBars(quality);
    if (lit == 0) return;
    const QColor on = lit >= 3 ? palette.*st.good : lit == 2 ? st.weak : palette.*st.bad;
    const QColor off = scaleAlpha(palette.*st.unlit, st.unlitAlpha);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(i < lit ? on : off);
        painter.drawRoundedRect(qualityBarRect(i, side, direction, st).translated(topLeft), st.radius, st.radius);
    }
    painter.restore();
}

QRectF QualityBars::barRect(int index) const { return qualityBarRect(index, _side, layoutDirection(), _st); }

QSize QualityBars::sizeHint() const { return size(); }

void QualityBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintQualityBars(painter, QPointF(0, 0), _side, _quality, paletteOf(this), layoutDirection(), _st);
}

}  // namespace vell
