/*
 * A pill button whose ink, a second layer of the same colour over the tint, fades with the pointer
 * and the press. A state change gives the tween a new target in onStateChanged, the tween's
 * callback asks for repaints, and paintEvent draws the ink at its current strength. The size hint
 * and the painting share _row, so they agree on the content.
 */
#include "ui/ghost_chip_button.h"

#include "ui/icon_label.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vell {

namespace {
const QEasingCurve inkCurve(QEasingCurve::Linear);
}  // namespace

// The style is copied, so the caller's may go away. The copy is declared before the tween, which
// reads its duration from it.
GhostChipButton::GhostChipButton(const QString& icon, const QString& label, QWidget* parent,
                                 const GhostChipStyle& style)
    : LabelButton(label, parent), _st(style), _icon(icon), _ink(_st.inkDuration, inkCurve, 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followPalette(this);
}

GhostChipButton::~GhostChipButton() = default;

void GhostChipButton::setIcon(const QString& icon) {
    if (icon == _icon) return;
    _icon = icon;
    updateGeometry();
    update();
}

IconLabel GhostChipButton::_row(const QColor& color) const {
    IconLabel row;
    row.icon = _icon;
    row.iconSize = _st.iconSize;
    row.iconColor = color;
    row.gap = _st.gap;
    row.label = label();
    row.style = appTextStyle(_st.labelSize, {.color = color, .weight = _st.labelWeight});
    return row;
}

QSize GhostChipButton::sizeHint() const {
    // The colour has no part in the width, so white serves for measuring.
    return QSize(int(std::ceil(_row(Qt::white).width() + 2 * _st.padding)), int(std::ceil(_st.height)));
}

void GhostChipButton::onStateChanged(State, Source) {
    // Pressed is tested first, so it wins while the pointer is also over the button.
    _ink.setTarget(isDown() ? _st.downAlpha : isOver() ? _st.overAlpha : 0.0);
    update();
}

void GhostChipButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    const QColor color = palette.*_st.color;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(rect());
    // The standard radius of 20 becomes 16 at a height of 32.
    const double radius = std::min(_st.radius, body.height() / 2);
    QPainterPath pill;
    pill.addRoundedRect(body, radius, radius);
    painter.fillPath(pill, withAlpha(color, _st.fillAlpha));
    if (const double ink = _ink.value(); ink > 0) painter.fillPath(pill, withAlpha(color, ink));
    if (isFocusVisible()) paintFocusRing(painter, body, radius, palette.*_st.focusRing);
    // Takes off the side padding that sizeHint added, leaving the row its measured width.
    paintIconLabel(painter, body.adjusted(_st.padding, 0, -_st.padding, 0), _row(color), layoutDirection());
}

}  // namespace vell
