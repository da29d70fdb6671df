/*
 * Draws a rounded chip with an optional icon, a label and an optional count badge, and blends its
 * look between not chosen and chosen. The painting reads the animated values of the toggle base
 * and mixes both sets of style colors by them. Measuring and painting build the same icon and
 * label row and ask for the same badge size, so a change to the spacing in one has to be made in
 * the other. Setters that can alter the width ask for a new layout as well as a repaint.
 */
#include "ui/chips.h"

#include "ui/badge.h"
#include "ui/icon_label.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"

#include "core/palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

TextStyle chipLabel(const ChipStyle& st, const QColor& color) {
    return appTextStyle(st.labelSize, {.color = color, .weight = st.labelWeight});
}

}  // namespace

Chip::Chip(const QString& label, const ChipStyle& style, QWidget* parent)
    : Toggle(style.duration, style.duration, parent), _st(style), _label(label) {
    // The width may follow the layout, but the height stays at the hint, which comes from the
    // style alone.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Chip::setLabel(const QString& label) {
    _label = label;
    updateGeometry();
    update();
}

void Chip::setIcon(const QString& icon) {
    _icon = icon;
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const {
    // The color is a placeholder, since the row is only measured here.
    const IconLabel row{.icon = _icon, .iconSize = _st.iconSize, .gap = _st.iconGap, .label = _label,
                        .style = chipLabel(_st, Qt::black)};
    double w = row.width() + 2 * _st.padding;
    const QSizeF badge = badgeSize(badgeCount(), _st.badge);
    if (!badge.isEmpty()) w += _st.badgeGap + badge.width();
    return {int(std::ceil(w)), int(std::ceil(_st.height))};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LumvanePalette& palette = paletteOf(this);
    if (isDisabled()) painter.setOpacity(_st.disabledOpacity);
    const double t = std::clamp(checkedShown(), 0.0, 1.0);
    // Centres a box of the style's height in the widget: at a height of 44 and a style height of
    // 36, 4 px stay free above and below.
    const QRectF box = QRectF(rect()).adjusted(0, (height() - _st.height) / 2, 0, -(height() - _st.height) / 2);

    const QColor fill = lerpColor(scaleAlpha(palette.*_st.fillOff, _st.fillOffAlpha), scaleAlpha(palette.*_st.fillOn, _st.fillOnAlpha), t);
    const QColor border =
        lerpColor(scaleAlpha(palette.*_st.borderOff, _st.borderOffAlpha), scaleAlpha(palette.*_st.borderOn, _st.borderOnAlpha), t);
    // The pen straddles its path, so the path moves in by half the border to keep the stroke
    // inside the box. A 1 px border on a radius of 12 gives an inset of 0.5 and a radius of 11.5.
    const double half = _st.borderWidth / 2;
    const QRectF body = box.adjusted(half, half, -half, -half);
    const double r = std::max(0.0, _st.radius - half);
    painter.setPen(_st.borderWidth > 0 && border.alpha() > 0 ? QPen(border, _st.borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(body, r, r);
    if (overShown() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(scaleAlpha(palette.text, _st.overLighten * overShown()));
        painter.drawRoundedRect(body, r, r);
    }

    const QColor labelColor = lerpColor(palette.*_st.labelOff, palette.*_st.labelOn, t);
    const IconLabel row{.icon = _icon, .iconSize = _st.iconSize, .iconColor = lerpColor(palette.*_st.iconOff, palette.*_st.iconOn, t),
                        .gap = _st.iconGap, .label = _label, .style = chipLabel(_st, labelColor)};
    const QSizeF badge = badgeSize(badgeCount(), _st.badge);
    if (badge.isEmpty()) {
        paintIconLabel(painter, box.adjusted(_st.padding, 0, -_st.padding, 0), row, layoutDirection());
    } else {
        // Icon, label and badge centred as one row, laid out left to right, then mirrored.
        const double inner = std::max(0.0, box.width() - 2 * _st.padding);
        // With a box 120 wide, padding 14, a row of 60, gap 6 and a badge of 18, the content is 84
        // and starts at 18; the row ends at 78 and the badge spans 84 to 102. When space runs
        // short, the row gives way and the badge keeps its width.
        const double content = std::min(inner, row.width() + _st.badgeGap + badge.width());
        const double left = box.left() + (box.width() - content) / 2;
        const QRectF rowBox(left, box.top(), std::max(0.0, content - _st.badgeGap - badge.width()), box.height());
        const QRectF badgeBox(rowBox.right() + _st.badgeGap, box.top(), badge.width(), box.height());
        paintIconLabel(painter, mirroredIn(rowBox, box, layoutDirection()), row, layoutDirection());
        paintBadge(painter, mirroredIn(badgeBox, box, layoutDirection()), badgeCount(), _st.badge, palette);
    }
    // Undoes the disabled fade, so the focus ring is drawn at full strength.
    painter.setOpacity(1);
    if (isFocusVisible()) paintFocusRing(painter, box, _st.radius, palette.*_st.focusRing);
}

ChoiceChip::ChoiceChip(const QString& label, QWidget* parent) : ChoiceChip(label, st::choiceChip, parent) {}

ChoiceChip::ChoiceChip(const QString& label, const ChipStyle& style, QWidget* parent) : Chip(label, style, parent) {}

FilterChip::FilterChip(const QString& label, QWidget* parent) : FilterChip(label, st::filterChip, parent) {}

FilterChip::FilterChip(const QString& label, const ChipStyle& style, QWidget* parent) : Chip(label, style, parent) {}

void FilterChip::setBadgeCount(int count) {
    if (count == _badge) return;
    _badge = count;
    updateGeometry();
    update();
}

}  // namespace vell
