/*
 * Makes a scroll area transparent, without a frame or a horizontal bar, and gives it a thin
 * vertical bar. useThinScrollBar restyles the area's own bar with a style sheet, while
 * usePaintedThinScrollBar puts in a bar that paints its thumb itself from a kept picture. Both
 * need the area's content widget in place beforehand, since QScrollArea::setWidget turns the
 * widget's background filling on again.
 */
#include "ui/thin_scroll.h"

#include "ui/pixel_cache.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

class PaintedBar final : public QScrollBar {
public:
    PaintedBar(const PaintedScrollBarStyle& style, QWidget* parent) : QScrollBar(Qt::Vertical, parent), _st(style) {}
    QSize sizeHint() const override { return QSize(int(std::ceil(_st.width)), QScrollBar::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        // No range means nothing to scroll, so no thumb is drawn.
        if (maximum() <= minimum()) return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        // The style's own slider rectangle, so the thumb shows where the inherited mouse handling
        // takes hold.
        const QRectF slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        const double w = _st.thumbWidth;
        // Centred: a 4 wide thumb in a 10 wide bar starts at 3. A 40 high slider gives 36 with an
        // inset of 2 at each end.
        const QRectF thumb(width() / 2.0 - w / 2, slider.top() + _st.thumbInset,
                           w, std::max(0.0, slider.height() - 2 * _st.thumbInset));
        QPainter p(this);
        // Kept: a tall anti-aliased thumb goes to the raster engine's thread pool, and the bar
        // repaints with everything around it (a glass panel's renewals).
        QByteArray key("paintedThumb;");
        key << _st.thumb;
        drawCached(p, thumb.topLeft(), thumb.size(), key, [&](QPainter& q) {
            q.setRenderHint(QPainter::Antialiasing);
            q.setPen(Qt::NoPen);
            q.setBrush(_st.thumb);
            // Drawn from (0, 0), as drawCached is given the thumb's place separately.
            q.drawRoundedRect(QRectF(QPointF(0, 0), thumb.size()), w / 2, w / 2);
        });
    }

private:
    PaintedScrollBarStyle _st;
};

}  // namespace

void usePaintedThinScrollBar(QScrollArea* area, const PaintedScrollBarStyle& style) {
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    if (area->widget()) area->widget()->setAutoFillBackground(false);
    // The area takes the bar over and deletes its previous one, so pointers to that bar must not
    // be kept across this call.
    area->setVerticalScrollBar(new PaintedBar(style, area));
}

void useThinScrollBar(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    if (area->widget()) area->widget()->setAutoFillBackground(false);
    // Only the bar is styled, so the fields inside keep the kit's own painting.
    styleThinScrollBar(area->verticalScrollBar());
}

void styleThinScrollBar(QScrollBar* bar) {
    // Neutral grey reads on every palette.
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 90); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

}  // namespace vell
