/*
 * Paints a bare icon at a tweened opacity, lifted under the pointer: the icon and color setters
 * ask for a repaint when the value changes, while the opacity setter only moves the tween's target
 * and leaves repainting to the tween's callback.
 */
#include "ui/icon_tap_button.h"

#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include <QPainter>

#include <cmath>

namespace vell {

IconTapButton::IconTapButton(QString icon, PaletteRole color, QWidget* parent, const IconTapButtonStyle& style)
    : AbstractButton(parent), _st(style), _icon(std::move(icon)), _color(color),
      _opacity(style.fadeDuration, curves::easeOut(), 1.0, this, [this] { update(); }) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    followPalette(this);
}

void IconTapButton::setIcon(const QString& icon) {
    if (icon == _icon) return;
    _icon = icon;
    update();
}

void IconTapButton::setColor(PaletteRole color) {
    if (color == _color) return;
    _color = color;
    update();
}

void IconTapButton::setRestOpacity(double opacity) { _opacity.setTarget(opacity); }

QSize IconTapButton::sizeHint() const { return {int(std::ceil(_st.box)), int(std::ceil(_st.box))}; }

void IconTapButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const LumvanePalette& palette = paletteOf(this);
    // A rest opacity of 0.9 with a lift of 0.15 would reach 1.05, so the sum stops at 1.
    const double opacity = std::min(1.0, _opacity.value() + (isOver() ? _st.hoverLift : 0.0));
    p.setOpacity(opacity);
    paintIcon(p, QRectF(rect()), _icon, palette.*_color, _st.iconSize);
    // The focus ring is drawn at full opacity however faint the icon rests.
    p.setOpacity(1.0);
    if (isFocusVisible()) paintFocusRing(p, QRectF(rect()), _st.box / 2, palette.*_st.focusRing);
}

}  // namespace vell
