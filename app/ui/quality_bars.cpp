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

QualityBars::QualityBars(media::ConnectionQuality quality, double side, QWidget* parent, const QualityBarsStyle& style)
    : QWidget(parent), _st(style), _quality(media::ConnectionQuality::unknown), _side(side) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(0, 0);
    setQuality(quality);
    followPalette(this);
}

void QualityBars::setQuality(media::ConnectionQuality quality) {
    _quality = quality;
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
        if (!isHidden()) {
            _hiddenForUnknown = true;
            hide();
        }
        return;
    }
    if (_hiddenForUnknown && parentWidget()) {
        _hiddenForUnknown = false;
        show();
    }
}

bool QualityBars::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) _applyVisibility();
    return QWidget::event(event);
}

QRectF QualityBars::barRect(int index) const {
    const double gap = _st.gap * _side;
    const double width = (_side - 3 * gap) / 4;
    const double height = (_st.lowest + (1.0 - _st.lowest) * (index + 1) / 4.0) * _side;
    return mirrored(QRectF(index * (width + gap), _side - height, width, height), _side, layoutDirection());
}

QSize QualityBars::sizeHint() const { return size(); }

void QualityBars::paintEvent(QPaintEvent*) {
    const int lit = litBars(_quality);
    if (lit == 0) return;
    const LumvanePalette& palette = paletteOf(this);
    const QColor on = lit >= 3 ? palette.*_st.good : lit == 2 ? _st.weak : palette.*_st.bad;
    const QColor off = scaleAlpha(palette.*_st.unlit, _st.unlitAlpha);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(i < lit ? on : off);
        painter.drawRoundedRect(barRect(i), _st.radius, _st.radius);
    }
}

}  // namespace vell
