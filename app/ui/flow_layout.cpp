/*
 * Places child items in lines that wrap, and tells Qt how high they get for a given width. Both
 * jobs run through _arrange, which sizes the items that are not empty and has flowLines compute
 * their rectangles. heightForWidth uses only the height that comes back, while setGeometry also
 * moves the items. The last height is kept for its width until invalidate() drops it.
 */
#include "ui/flow_layout.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

namespace vell {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing) : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items but not the widgets in them, which belong to their parent widget.
    for (QLayoutItem* item : _items) delete item;
}

void FlowLayout::setMaxLineWidth(int width) {
    // A negative width ends up as 0, which _arrange reads as no limit.
    _maxLineWidth = std::max(0, width);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { _items.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so an index past the end must be
    // answered.
    return index >= 0 && index < count() ? _items[std::size_t(index)] : nullptr;
}

// Ownership of the item passes to the caller; the destructor no longer sees it.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = _items[std::size_t(index)];
    _items.erase(_items.begin() + index);
    invalidate();
    return item;
}

void FlowLayout::insertWidget(int index, QWidget* widget) {
    // Comes before the insertion: it takes the widget out of a layout it is already in, which can
    // change count() when that is this one.
    addChildWidget(widget);
    // The kind QLayout::addWidget makes: it keeps the widget's hints until they change, which
    // matters when a hundred are asked on every pass.
    auto* item = new QWidgetItemV2(widget);
    // A negative index puts the widget first, one past the end puts it last.
    _items.insert(_items.begin() + std::clamp(index, 0, count()), item);
    invalidate();
}

int FlowLayout::heightForWidth(int width) const {
    // Asked several times a pass (the scroll area, the size hints) for the same width.
    if (width != _heightFor.first) _heightFor = {width, _arrange(QRect(0, 0, width, 0), false)};
    return _heightFor.second;
}

void FlowLayout::invalidate() {
    // -1 marks the kept height as stale, so the next real width is measured again.
    _heightFor = {-1, 0};
    QLayout::invalidate();
}

QSize FlowLayout::sizeHint() const {
    // One line when there is room for it.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // No gap goes before the first item: widths 50 and 30 with a spacing of 8 give 88.
        width += (width ? _hSpacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

// Lines can wrap down to one item each, so the widest and the highest single minimum are enough
// here; heightForWidth answers for the further lines.
QSize FlowLayout::minimumSize() const {
    QSize size(0, 0);
    for (QLayoutItem* item : _items) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

// Lays the items out in `rect` (when `apply`) and returns the height they take.
void FlowLayout::setStartAligned(bool start) {
    _startAligned = start;
    invalidate();
}

// Gathers box indices until the next one would not fit, then flush places the line, since its
// width and height are known only then. Three boxes 40 wide, with a spacing of 8 and both limit
// and area 100 wide: two take 88 and start at x 6 and 54; the third would make 136, so it wraps
// and sits centred at 30.
FlowLines flowLines(const std::vector<QSize>& sizes, const QRect& area, int lineLimit, int hSpacing, int vSpacing,
                    bool rtl, bool startAligned) {
    FlowLines out;
    out.rects.resize(sizes.size());
    std::vector<std::size_t> line;
    int lineWidth = 0;
    int lineHeight = 0;
    int y = area.top();
    auto flush = [&] {
        if (line.empty()) return;
        // Centred: the same room on both ends, so the direction only decides the order.
        int x = area.left() + (area.width() - lineWidth) / 2;
        if (startAligned) x = rtl ? area.left() + area.width() - lineWidth : area.left();
        for (std::size_t i = 0; i < line.size(); ++i) {
            // x grows rightwards in both directions, so right to left walks the line backwards;
            // each rectangle is still stored under its box's own index.
            const std::size_t box = rtl ? line[line.size() - 1 - i] : line[i];
            const QSize& size = sizes[box];
            // Lower boxes are centred in the line: one 20 high in a line of 30 sits 5 down.
            out.rects[box] = QRect(QPoint(x, y + (lineHeight - size.height()) / 2), size);
            x += size.width() + hSpacing;
        }
        y += lineHeight + vSpacing;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (std::size_t box = 0; box < sizes.size(); ++box) {
        const QSize& size = sizes[box];
        // An empty line takes its box whatever the width, so a box over the limit gets a line of
        // its own.
        if (!line.empty() && lineWidth + hSpacing + size.width() > lineLimit) flush();
        lineWidth += (line.empty() ? 0 : hSpacing) + size.width();
        lineHeight = std::max(lineHeight, size.height());
        line.push_back(box);
    }
    flush();
    // Each flush adds a spacing below its line, and the last one is taken off: two lines of 20
    // with a spacing of 8 leave y 56 below the top, for a height of 48.
    out.height = y == area.top() ? 0 : y - vSpacing - area.top();
    return out;
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int lineLimit = _maxLineWidth > 0 ? std::min(area.width(), _maxLineWidth) : area.width();
    const QWidget* owner = parentWidget();
    const bool rtl = (owner ? owner->layoutDirection() : QGuiApplication::layoutDirection()) == Qt::RightToLeft;

    std::vector<QLayoutItem*> shown;
    std::vector<QSize> sizes;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // The minimum is applied last, so it wins over a smaller maximum.
        QSize size = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        // May cut an item below its minimum width. The limit is negative when the margins are
        // wider than the rectangle, hence the floor of 0.
        size.setWidth(std::min(size.width(), std::max(lineLimit, 0)));
        // Asked after the width is cut, since a narrower item may need more height.
        if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
        shown.push_back(item);
        sizes.push_back(size);
    }
    const FlowLines lines = flowLines(sizes, area, lineLimit, _hSpacing, _vSpacing, rtl, _startAligned);
    if (apply) {
        // Only what moves: a join at the end leaves the other ninety-nine where they are.
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i]->geometry() != lines.rects[i]) shown[i]->setGeometry(lines.rects[i]);
        }
    }
    const QMargins m = contentsMargins();
    // The margins taken off `rect` at the start go back on, as Qt expects the height of the whole
    // layout.
    return lines.height + m.top() + m.bottom();
}

}  // namespace vell
