/*
 * Draws a value box and answers a click with a popup menu hung under it. The owner supplies
 * entries, a value and a callback; shownIndex() matches the value against the entries, and both
 * the painted label and the menu's check mark come from that one lookup. A pick travels from the
 * menu to the callback and stops there: nothing here stores it, so the box changes once the owner
 * calls setValue().
 */
#include "ui/dropdown.h"

#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/popup_menu.h"
#include "ui/text_style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vell {

// Starts disabled because there is no callback yet; setChosenCallback() lifts that.
Dropdown::Dropdown(QWidget* parent, const DropdownStyle& style) : AbstractButton(parent), _st(style) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followPalette(this);
    setDisabled(true);
}

void Dropdown::setItems(std::vector<DropdownItem> items) {
    if (items == _items) return;
    _items = std::move(items);
    update();
}

// Does not run the callback, so an owner may call this from inside it without starting a loop.
void Dropdown::setValue(const QVariant& value) {
    if (value == _value) return;
    _value = value;
    update();
}

// The first match wins when two entries share a value. No match falls back to 0, so -1 means there
// are no entries, which is what paintEvent() tests.
int Dropdown::shownIndex() const {
    for (int i = 0; i < int(_items.size()); ++i) {
        if (_items[std::size_t(i)].value == _value) return i;
    }
    return _items.empty() ? -1 : 0;
}

void Dropdown::setChosenCallback(Chosen chosen) {
    _chosen = std::move(chosen);
    if (_chosen) {
        setClickedCallback([this] { openMenu(); });
    } else {
        setClickedCallback({});
    }
    setDisabled(!_chosen);
}

PopupMenu* Dropdown::openMenu() {
    if (!_chosen || _items.empty()) return nullptr;
    std::vector<PopupMenuItem> entries;
    entries.reserve(_items.size());
    const int shown = shownIndex();
    for (int i = 0; i < int(_items.size()); ++i) {
        const DropdownItem& item = _items[std::size_t(i)];
        entries.push_back({.label = item.label, .value = i, .checked = i == shown, .detail = item.detail});
    }
    PopupMenuStyle menuStyle = _st.menu;
    menuStyle.width = width();
    // The menu's start edge under the box's start edge.
    const QPoint at(layoutDirection() == Qt::RightToLeft ? width() : 0, height() + int(_st.menuGap));
    // The pick arrives later, so the handler holds a guarded pointer and drops the answer if the
    // box is gone, nothing was chosen or the callback has been cleared.
    const QPointer<Dropdown> self(this);
    _menu = PopupMenu::open(this, at, std::move(entries), [self](std::optional<QVariant> chosen) {
        if (!self || !chosen || !self->_chosen) return;
        const int index = chosen->toInt();
        // The entries may have changed while the menu was open: answer with what was chosen.
        if (index < 0 || index >= int(self->_items.size())) return;
        const QVariant value = self->_items[std::size_t(index)].value;
        // Called through a copy: the callback may replace itself or destroy the box while it runs,
        // and the running function has to outlive that.
        Chosen chosenCallback = self->_chosen;
        chosenCallback(value);
    }, menuStyle);
    return _menu;
}

QSize Dropdown::sizeHint() const { return QSize(240, int(std::ceil(_st.height))); }

QSize Dropdown::minimumSizeHint() const { return QSize(120, int(std::ceil(_st.height))); }

void Dropdown::onStateChanged(State, Source) { update(); }

void Dropdown::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDisabled()) p.setOpacity(_st.disabledOpacity);
    // A pen straddles its path, so the box moves in by half the border; a width of 1 puts the
    // edges at 0.5.
    const double half = _st.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    const QColor ink = palette.*_st.fill;
    p.setPen(QPen(palette.*_st.border, _st.borderWidth));
    p.setBrush(withAlpha(ink, _st.fillAlpha + (isOver() && !isDisabled() ? _st.overAlpha : 0.0)));
    p.drawRoundedRect(box, _st.radius, _st.radius);
    if (isFocusVisible()) paintFocusRing(p, QRectF(rect()), _st.radius, palette.*_st.focusRing);

    // Left to right: label, detail, then the arrow at the end; mirrored once.
    const Qt::LayoutDirection dir = layoutDirection();
    const QRectF whole(rect());
    const QRectF arrow(whole.right() - _st.paddingX - _st.arrowSize, whole.center().y() - _st.arrowSize / 2,
                       _st.arrowSize, _st.arrowSize);
    paintIcon(p, mirroredIn(arrow, whole, dir), QStringLiteral("expand_more"), palette.*_st.arrow, _st.arrowSize);
    const int index = shownIndex();
    if (index < 0) return;
    const DropdownItem& item = _items[std::size_t(index)];
    const QRectF text(whole.left() + _st.paddingX, whole.top(),
                      std::max(0.0, arrow.left() - _st.detailGap - whole.left() - _st.paddingX), whole.height());
    const TextStyle labelStyle = appTextStyle(_st.labelSize, {.color = palette.*_st.text, .weight = _st.labelWeight});
    QRectF labelBox = text;
    if (!item.detail.isEmpty()) {
        const TextStyle detailStyle = appTextStyle(_st.detailSize, {.color = palette.*_st.detail});
        const double room = std::max(0.0, text.width() - _st.detailGap);
        // The detail may take at most half the shared room and the label gets what remains. With a
        // text width of 184 and a gap of 8 the room is 176: a detail of 120 is cut to 88, while a
        // label of 50 keeps its 50.
        const double detailWidth = std::min(std::ceil(measureText(item.detail, detailStyle).width()), room / 2);
        const double labelWidth = std::min(std::ceil(measureText(item.label, labelStyle).width()), room - detailWidth);
        labelBox.setWidth(labelWidth);
        const QRectF detailBox(text.left() + labelWidth + _st.detailGap, text.top(), detailWidth, text.height());
        paintText(p, mirroredIn(detailBox, whole, dir), item.detail, detailStyle,
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = dir});
    }
    paintText(p, mirroredIn(labelBox, whole, dir), item.label, labelStyle,
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = dir});
}

}  // namespace vell
