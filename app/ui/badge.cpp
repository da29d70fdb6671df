/*
 * Shows a count as Persian digits on a rounded pill, painted into a view's own row or as a widget.
 * An empty text from badgeText means there is nothing to show: the size is then empty and nothing
 * is painted. The widget settles its visibility first on a new count, then its geometry and
 * pixels. Palette colours are looked up while painting, so a repaint is enough to follow a new
 * palette.
 */
#include "ui/badge.h"

#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"

#include "core/palette.h"
#include "core/text.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

TextStyle digitsStyle(const BadgeStyle& st) { return appTextStyle(st.textSize, {.height = 1.0, .weight = st.textWeight}); }

}  // namespace

QString badgeText(int count, int maxCount) {
    if (count <= 0) return {};
    return toPersianDigits(std::min(count, maxCount));
}

QSizeF badgeSize(int count, const BadgeStyle& style) {
    const QString text = badgeText(count, style.maxCount);
    if (text.isEmpty()) return {};
    // With the default style, digits up to 8 wide give max(20, 8 + 12) = 20, as wide as high.
    const double w = std::max(style.minWidth, measureText(text, digitsStyle(style)).width() + 2 * style.padding);
    return {w + 2 * style.ringWidth, style.height + 2 * style.ringWidth};
}

void paintBadge(QPainter& painter, const QRectF& rect, int count, const BadgeStyle& style,
                const LumvanePalette& palette) {
    const QString text = badgeText(count, style.maxCount);
    if (text.isEmpty()) return;
    const QSizeF size = badgeSize(count, style);
    const QRectF outer(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                       size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (style.ringWidth > 0) {
        painter.setBrush(palette.*style.ring);
        painter.drawRoundedRect(outer, outer.height() / 2, outer.height() / 2);
    }
    // Shrinking by the ring leaves the style's own height: an outer 22 with a ring of 2 holds a
    // pill of 18.
    const QRectF pill = outer.adjusted(style.ringWidth, style.ringWidth, -style.ringWidth, -style.ringWidth);
    painter.setBrush(palette.*style.fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QColor color = style.textColor ? *style.textColor : palette.*style.text;
    paintText(painter, pill, text, digitsStyle(style).withColor(color),
              {.alignment = Qt::AlignHCenter | Qt::AlignVCenter});
    painter.restore();
}

UnreadBadge::UnreadBadge(QWidget* parent) : UnreadBadge(st::unreadBadge, parent) {}

UnreadBadge::UnreadBadge(const BadgeStyle& style, QWidget* parent) : QWidget(parent), _st(style) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followPalette(this);
    setVisible(false);
}

void UnreadBadge::setCount(int count) {
    if (count == _count) return;
    const QString before = text();
    _count = count;
    _applyVisible();
    // Going from 120 to 150 shows 99 both times under the default cap, so nothing needs a new
    // layout or repaint.
    if (text() != before) {
        updateGeometry();
        update();
    }
}

void UnreadBadge::_applyVisible() {
    // A widget without a parent that is shown becomes a window of its own: wait for the parent.
    if (parentWidget()) setVisible(_count > 0);
}

bool UnreadBadge::event(QEvent* event) {
    // Qt hides a widget while it changes parents: apply the count once that is over.
    if (event->type() == QEvent::ParentChange) {
        // The queued call reads the count when it runs, and Qt drops it if the badge is destroyed
        // first.
        QMetaObject::invokeMethod(this, [this] { _applyVisible(); }, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

QSize UnreadBadge::sizeHint() const {
    // A count of 0 is measured as 1, so a hidden badge still reports a single digit's size.
    const QSizeF s = badgeSize(std::max(_count, 1), _st);
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void UnreadBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBadge(painter, QRectF(rect()), _count, _st, paletteOf(this));
}

}  // namespace vell
