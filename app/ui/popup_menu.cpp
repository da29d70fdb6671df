/*
 * Shows a list of entries as a menu painted by a single widget in the window's overlay, and
 * reports one answer: the value of the chosen entry, or none. Opening puts the widget into the
 * overlay, works out the menu's rectangle inside it and takes the focus. Row tops summed once at
 * construction then serve painting, hit testing and scrolling, so these agree on where a row lies.
 * Mouse and keyboard share one highlight, and both a choice and a dismissal end in the same
 * closing step, which answers at most once.
 */
#include "ui/popup_menu.h"

#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/shadows.h"
#include "ui/text_style.h"

#include "base/tasks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {
// The pointer clears itself when the menu is destroyed, but may still hold one that has already
// answered; hence the extra test in current().
QPointer<PopupMenu> openMenu;
}

// A menu still open is dismissed first, so its callback runs before the new one is built. Without
// an anchor the callback gets none at once and the result is null.
PopupMenu* PopupMenu::open(QWidget* anchor, QPoint at, std::vector<PopupMenuItem> items, Done done,
                           const PopupMenuStyle& style) {
    if (openMenu) openMenu->dismiss();
    if (!anchor || !anchor->window()) {
        if (done) done(std::nullopt);
        return nullptr;
    }
    auto* menu = new PopupMenu(OverlayHost::entryParent(anchor), anchor, at, std::move(items), std::move(done), style);
    openMenu = menu;
    OverlayHost::showEntry(menu, OverlayLayer::menus);
    // Placing reads the widget's own width and height, so it follows showEntry; later size changes
    // arrive through resizeEvent.
    menu->_place();
    // A popup focus reason: a text field keeps its selection while its menu is open.
    menu->setFocus(Qt::PopupFocusReason);
    return menu;
}

QCoro::Task<std::optional<QVariant>> PopupMenu::choose(QWidget* anchor, QPoint at, std::vector<PopupMenuItem> items,
                                                       const PopupMenuStyle& style) {
    // Opened at once, inside this call, so the style may be a caller's temporary.
    return awaitAnswer([anchor, at, items = std::move(items), &style](Done done) mutable {
        // The entries and the callback are moved on rather than copied, which is why the lambda is
        // mutable.
        open(anchor, at, std::move(items), std::move(done), style);
    });
}

PopupMenu* PopupMenu::current() { return openMenu && !openMenu->_answer.isGiven() ? openMenu.data() : nullptr; }

PopupMenu::PopupMenu(QWidget* parent, QWidget* anchor, QPoint at, std::vector<PopupMenuItem> items, Done done,
                     const PopupMenuStyle& style)
    : QWidget(parent), _st(style), _anchor(anchor), _focusReturn(FocusReturn::toOpener(anchor)),
      _items(std::move(items)), _answer(std::move(done)) {
    // From the anchor's coordinates to the parent's, by way of the window: a point at (300, 200)
    // in the window, with the parent at (0, 40), gives (300, 160).
    _at = anchor->mapTo(anchor->window(), at) - parent->mapTo(parent->window(), QPoint(0, 0));
    double top = 0;
    for (int i = 0; i < int(_items.size()); ++i) {
        // Holds one value more than there are entries, the last being the total height: rows of
        // 36, 9 and 36 give 0, 36, 45, 81. An empty list still gets its 0, which _contentHeight
        // relies on.
        _tops.push_back(top);
        top += _rowHeight(i);
        const PopupMenuItem& item = _items[std::size_t(i)];
        // One entry with something in front indents all labels, so they stay aligned.
        if (!item.separator && (item.drawLeading || !item.icon.isEmpty())) _leadingRoom = true;
    }
    _tops.push_back(top);
    // Without tracking, moves would arrive only while a button is held and the highlight would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    followPalette(this);
    if (QWidget* window = anchor->window()) window->installEventFilter(this);
}

// Destroyed with its window or its overlay: the answer still reports none, once.
PopupMenu::~PopupMenu() = default;

double PopupMenu::_rowHeight(int index) const {
    return _items[std::size_t(index)].separator ? _st.separatorHeight : _st.itemHeight;
}

int PopupMenu::_contentHeight() const { return int(std::ceil(_tops.back() + 2 * _st.padding)); }

// Zero when everything fits, so the scroll is then pinned to 0.
int PopupMenu::_maxScroll() const { return std::max(0, _contentHeight() - _menu.height()); }

void PopupMenu::_place() {
    const int margin = int(_st.margin);
    const int content = _contentHeight();
    const int below = height() - margin - _at.y();
    const int above = _at.y() - margin;
    const int minimum = int(std::ceil(3 * _st.itemHeight + 2 * _st.padding));
    int top = _at.y();
    int h = content;
    // Prefers opening downwards at full height, then upwards. With a height of 600, a margin of 8
    // and the point at y 500, there are 92 below and 492 above: content of 200 opens upwards from
    // 300. If neither side fits it, the menu is cut to one side and scrolls; below wins if it is
    // the larger or has room for three rows.
    if (content <= below) {
        top = _at.y();
    } else if (content <= above) {
        top = _at.y() - content;
    } else if (below >= above || below >= minimum) {
        // Stays below what it was opened from (a title bar, a field) and scrolls.
        h = std::max(0, below);
    } else {
        h = std::max(0, above);
        top = _at.y() - h;
    }
    // The start edge at the point: laid out left to right, then mirrored.
    const int w = int(std::ceil(_st.width));
    const int start = int(mirroredX(_at.x(), width(), layoutDirection()));
    // The inner max keeps the upper bound from falling under the lower one in a narrow window,
    // which std::clamp does not allow.
    const int left = std::clamp(start, margin, std::max(margin, width() - margin - w));
    _menu = mirrored(QRect(left, std::max(0, top), w, h), width(), layoutDirection());
    // Clamps the old scroll again, since a taller menu has less to scroll. It may change nothing
    // and return early, so update() is still called for the new rectangle.
    _setScroll(_scroll);
    update();
}

void PopupMenu::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
}

// In widget coordinates with the scroll taken off, so a row scrolled away gets a rectangle outside
// the menu; callers have to check or clip.
QRect PopupMenu::itemRect(int index) const {
    if (index < 0 || index >= int(_items.size())) return {};
    const double top = _menu.top() + _st.padding + _tops[std::size_t(index)] - _scroll;
    return QRectF(_menu.left(), top, _menu.width(), _rowHeight(index)).toAlignedRect();
}

int PopupMenu::_itemAt(QPoint pos) const {
    // Tested first, because rows scrolled out of view still have rectangles. The index returned
    // may be a separator or a disabled entry; callers ask isChoosable().
    if (!_menu.contains(pos)) return -1;
    for (int i = 0; i < int(_items.size()); ++i) {
        if (itemRect(i).contains(pos)) return i;
    }
    return -1;
}

void PopupMenu::_setScroll(int scroll) {
    const int clamped = std::clamp(scroll, 0, _maxScroll());
    if (clamped == _scroll) return;
    _scroll = clamped;
    update();
}

// Scrolls by the least that brings the row in: a row ending 21 pixels under the menu's bottom edge
// adds 21.
void PopupMenu::ensureVisible(int index) {
    if (index < 0 || index >= int(_items.size())) return;
    const QRect item = itemRect(index);
    if (item.top() < _menu.top()) _setScroll(_scroll - (_menu.top() - item.top()));
    else if (item.bottom() > _menu.bottom()) _setScroll(_scroll + (item.bottom() - _menu.bottom()));
}

void PopupMenu::_moveHighlight(int step) {
    const int n = int(_items.size());
    if (n == 0) return;
    int i = _highlighted;
    // At most one round, so a list with nothing to choose ends with the highlight as it was.
    // Adding n wraps upward steps: from 0 of 4 by -1 gives 3. With no highlight the walk starts at
    // the first or last entry.
    for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (_items[std::size_t(i)].isChoosable()) {
            _highlighted = i;
            ensureVisible(i);
            update();
            return;
        }
    }
}

void PopupMenu::choose(int index) {
    if (index < 0 || index >= int(_items.size()) || !_items[std::size_t(index)].isChoosable()) return;
    _close(_items[std::size_t(index)].value);
}

void PopupMenu::dismiss() { _close(std::nullopt); }

void PopupMenu::_close(std::optional<QVariant> chosen) {
    if (_answer.isGiven()) return;
    // Taken before anything else, so an event that focus or hiding sets off cannot answer a second
    // time. The callback and the value are locals, so the final call needs no member of the closed
    // menu.
    Done done = _answer.take();
    if (_anchor && _anchor->window()) _anchor->window()->removeEventFilter(this);
    // Before hiding, and before the choice runs: a dialog it opens returns the focus there.
    _focusReturn.restore(this, Qt::PopupFocusReason);
    OverlayHost::closeEntry(this);
    if (done) done(std::move(chosen));
}

bool PopupMenu::eventFilter(QObject* watched, QEvent* event) {
    // Losing the window closes the menu, as a native one would.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide) {
        if (_anchor && watched == _anchor->window()) dismiss();
    }
    // The event is only observed: the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void PopupMenu::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF menu(_menu);
    // Painted before the clip is set, since the shadow falls outside the menu's shape.
    paintBoxShadow(p, menu, _st.radius,
                   {withAlpha(Qt::black, palette.isDark ? _st.shadowAlphaDark : _st.shadowAlphaLight),
                    QPointF(0, _st.shadowOffsetY), _st.shadowBlur, 0});
    QPainterPath shape;
    shape.addRoundedRect(menu, _st.radius, _st.radius);
    p.fillPath(shape, palette.isDark ? _st.fillDark : _st.fillLight);

    p.save();
    p.setClipPath(shape);
    // The style holds pointers to palette members, so the colour is looked up in the current
    // palette at every paint.
    const QColor ink = palette.*_st.text;
    const TextStyle labelStyle = appTextStyle(_st.labelSize, {.color = ink, .weight = _st.labelWeight});
    const Qt::LayoutDirection dir = layoutDirection();
    for (int i = 0; i < int(_items.size()); ++i) {
        const PopupMenuItem& item = _items[std::size_t(i)];
        const QRectF row(itemRect(i));
        if (!row.intersects(menu)) continue;
        if (item.separator) {
            // A pen one wide centred on a half fills exactly one pixel row: a centre of 120.3
            // becomes 120.5, covering 120 to 121.
            const double y = std::floor(row.center().y()) + 0.5;
            p.setPen(QPen(palette.*_st.separator, 1));
            p.drawLine(QPointF(row.left() + _st.itemInset, y), QPointF(row.right() - _st.itemInset, y));
            continue;
        }
        const QColor color = item.danger ? palette.*_st.danger : ink;
        if (i == _highlighted && item.isChoosable()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(color, _st.hoverAlpha));
            p.drawRect(row);
        }
        p.setOpacity(item.enabled ? 1.0 : _st.disabledAlpha);
        // Left to right: leading icon, label, check; mirrored once.
        const QRectF inner = row.adjusted(_st.itemInset, 0, -_st.itemInset, 0);
        const double mid = row.center().y();
        const double labelStart = _leadingRoom ? _st.iconSize + _st.iconGap : 0;
        const double labelEnd = item.checked ? _st.checkSize + _st.iconGap : 0;
        const QRectF icon(inner.left(), mid - _st.iconSize / 2, _st.iconSize, _st.iconSize);
        const QRectF text(inner.left() + labelStart, row.top(), inner.width() - labelStart - labelEnd, row.height());
        const QRectF check(inner.right() - _st.checkSize, mid - _st.checkSize / 2, _st.checkSize, _st.checkSize);
        if (item.drawLeading) item.drawLeading(p, mirroredIn(icon, menu, dir));
        else if (!item.icon.isEmpty()) paintIcon(p, mirroredIn(icon, menu, dir), item.icon, color, _st.iconSize);
        QRectF labelBox = text;
        if (!item.detail.isEmpty()) {
            // The detail keeps its width; the label gives way first.
            const TextStyle detailStyle = appTextStyle(_st.detailSize, {.color = palette.*_st.detail});
            // With a text width of 200 and a gap of 12, room is 188 and a detail of 120 counts as
            // 94. A label of 60 keeps its 60 and the detail gets the remaining 128; a long label
            // is cut to 94.
            const double room = std::max(0.0, text.width() - _st.detailGap);
            const double detailWidth = std::min(std::ceil(measureText(item.detail, detailStyle).width()), room / 2);
            const double labelWidth = std::min(std::ceil(measureText(item.label, labelStyle).width()), room - detailWidth);
            labelBox.setWidth(labelWidth);
            const QRectF detailBox(text.left() + labelWidth + _st.detailGap, row.top(), std::max(0.0, text.width() - labelWidth - _st.detailGap), row.height());
            paintText(p, mirroredIn(detailBox, menu, dir), item.detail, detailStyle,
                      {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = dir});
        }
        paintText(p, mirroredIn(labelBox, menu, dir), item.label, labelStyle.withColor(color),
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = dir});
        if (item.checked) {
            paintIcon(p, mirroredIn(check, menu, dir), QStringLiteral("check_rounded"), palette.*_st.check, _st.checkSize);
        }
        // Reset for the next row, whose separator or highlight is painted before it sets an
        // opacity.
        p.setOpacity(1.0);
    }
    // Where the visible part lies, when the entries do not all fit.
    if (_maxScroll() > 0) {
        const double track = menu.height() - 2 * _st.radius;
        // Menu height 300, radius 10 and content 600 give a track of 280 and a thumb of 140;
        // scrolled 150 of 300, it sits 70 down the track. The minimum of 24 keeps it visible in
        // long lists.
        const double thumb = std::max(24.0, track * menu.height() / _contentHeight());
        const double y = menu.top() + _st.radius + (track - thumb) * _scroll / _maxScroll();
        const QRectF bar = mirroredIn(QRectF(menu.right() - 6, y, 3, thumb), menu, dir);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(ink, 0.25));
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
    p.restore();
    p.setPen(QPen(palette.*_st.border, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the one-wide border lies wholly inside the menu's edge.
    p.drawRoundedRect(menu.adjusted(0.5, 0.5, -0.5, -0.5), _st.radius, _st.radius);
}

void PopupMenu::mouseMoveEvent(QMouseEvent* event) {
    const int index = _itemAt(event->position().toPoint());
    const bool enabled = index >= 0 && _items[std::size_t(index)].isChoosable();
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Over a separator, a disabled entry or the outside the highlight is cleared, even one set by
    // the keyboard.
    const int next = enabled ? index : -1;
    if (next != _highlighted) {
        _highlighted = next;
        update();
    }
}

void PopupMenu::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!_menu.contains(at)) {
        dismiss();
        return;
    }
    _pressed = event->button() == Qt::LeftButton ? _itemAt(at) : -1;
}

void PopupMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int index = _itemAt(event->position().toPoint());
    // Press and release must meet on the same row; the test for index >= 0 keeps two misses, both
    // -1, from counting as a match.
    const bool chosen = index >= 0 && index == _pressed;
    _pressed = -1;
    if (chosen) choose(index);
}

void PopupMenu::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch of 120 moves 40 pixels; turning up is positive and so lowers the scroll.
    _setScroll(_scroll - event->angleDelta().y() / 3);
    event->accept();
}

void PopupMenu::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: dismiss(); return;
    case Qt::Key_Down: _moveHighlight(1); return;
    case Qt::Key_Up: _moveHighlight(-1); return;
    case Qt::Key_Home:
        // Dropping the highlight first makes the walk begin at the end of the list that the step
        // points away from.
        _highlighted = -1;
        _moveHighlight(1);
        return;
    case Qt::Key_End:
        _highlighted = -1;
        _moveHighlight(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (_highlighted >= 0) choose(_highlighted);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return;  // the focus stays in the menu while it is open
    default: QWidget::keyPressEvent(event);
    }
}

}  // namespace vell
