/*
 * Paints a button-like chip that shows a binding's text or, without one, a placeholder. Whether
 * `_binding` holds a value decides the text, its style, the edge color and the reading direction,
 * so setBinding asks for a new size as well as a repaint.
 */
#include "ui/key_chip.h"

#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include "core/palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

KeyChip::KeyChip(QString placeholder, const KeyChipStyle& style, QWidget* parent)
    : AbstractButton(parent), _st(style), _placeholder(std::move(placeholder)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followPalette(this);
}

void KeyChip::setBinding(const std::optional<QString>& text) {
    if (_binding == text) return;
    _binding = text;
    // The size policy is fixed and sizeHint follows the text, so the layout has to ask again or
    // the new text would be squeezed into the old width.
    updateGeometry();
    update();
}

QSize KeyChip::sizeHint() const {
    const TextStyle style = _binding ? _st.bound.plain() : _st.empty.plain();
    // With the default style a text 60 wide needs 60 + 28 = 88 and gets the minimum of 120; one
    // 100 wide gets 128.
    const double w = std::max(_st.minWidth, measureText(text(), style).width() + 2 * _st.padding);
    return {int(std::ceil(w)), int(std::ceil(_st.height))};
}

void KeyChip::onStateChanged(State, Source) { update(); }

void KeyChip::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centered on its path, so insetting by half its width keeps the whole stroke inside
    // the widget.
    const double half = _st.borderWidth / 2;
    const QRectF body = QRectF(rect()).adjusted(half, half, -half, -half);
    const QColor edge = _binding ? scaleAlpha(palette.*_st.boundEdge, _st.boundEdgeAlpha) : palette.*_st.emptyEdge;
    p.setPen(QPen(edge, _st.borderWidth));
    p.setBrush(scaleAlpha(palette.*_st.fill, _st.fillAlpha));
    p.drawRoundedRect(body, _st.radius, _st.radius);
    if (isOver()) {
        p.setPen(Qt::NoPen);
        p.setBrush(scaleAlpha(palette.text, _st.overLighten));
        p.drawRoundedRect(body, _st.radius, _st.radius);
    }
    const TextStyle style = _binding ? _st.bound(palette) : _st.empty(palette);
    // A binding ("Ctrl + M") reads left to right; the placeholder is in the interface's direction.
    paintText(
        p, body.adjusted(_st.padding, 0, -_st.padding, 0), text(), style,
        {.alignment = Qt::AlignCenter, .elide = true, .direction = _binding ? Qt::LeftToRight : layoutDirection()});
    if (isFocusVisible()) paintFocusRing(p, QRectF(rect()), _st.radius, palette.*_st.focusRing);
}

}  // namespace vell
