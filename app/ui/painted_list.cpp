/*
 * Draws and drives a scrolling list of rows of varying height in a single widget, asking a
 * PaintedRows model for keys, heights and painting. Rows are measured as they come into view and
 * count with an estimate until then, so a row change or a resize first records where the visible
 * rows stand, and _layout() later puts them back and measures what is missing. The model changes
 * first and then publishes a diff, which _apply() turns into new keys, kept heights and a narrow
 * repaint. Hover, press, current, menu and drag state are held by key rather than row number, so
 * they survive reordering.
 */
#include "ui/painted_list.h"

#include "ui/abstract_button.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/thin_scroll.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vell {
namespace {

// The list's bar repaints only its handle's old and new places: a range change that leaves the
// handle where it was (a row more or less in a long list) repaints neither the bar nor the rows
// under its strip.
class ListScrollBar final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override {
        // The base class answers a change by updating the whole bar, so only a change of
        // orientation is passed on to it.
        if (change == SliderOrientationChange) return QScrollBar::sliderChange(change);
        // Only where the handle was and is now: the rest of the bar is the same.
        const QRect handle = _handle();
        if (handle != _painted) update(_painted.united(handle));
    }
    void paintEvent(QPaintEvent* event) override {
        // Noted at each paint, so the next sliderChange() can also cover the place the handle
        // leaves.
        _painted = _handle();
        QScrollBar::paintEvent(event);
    }

private:
    QRect _handle() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    }

    QRect _painted;  // where the handle was last painted
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// PaintedRows

PaintedRows::~PaintedRows() {
    // Model and list may die in either order: here the list is told to let go, and the list's
    // destructor clears this pointer in the other case.
    if (_list) _list->_detach();
}

bool PaintedRows::rowInteractive(int) const { return true; }

int PaintedRows::rowArea(int row, QPointF, int) const { return rowInteractive(row) ? row_area::body : row_area::none; }

bool PaintedRows::areaClickable(int, int area) const { return area != row_area::none; }

bool PaintedRows::areaDrags(int, int) const { return false; }

QString PaintedRows::areaToolTip(int, int) const { return {}; }

void PaintedRows::publish(const ListDiff& diff) {
    // With no list attached the change can be dropped, since a list built later reads all keys in
    // its constructor.
    if (_list) _list->_apply(diff);
}

void PaintedRows::publish(const ListDiff& diff, const ListSpan& span) {
    if (_list) _list->_apply(diff, &span);
}

// ---------------------------------------------------------------------------------------------
// PaintedList

PaintedList::PaintedList(PaintedRows& rows, QWidget* parent, const PaintedListStyle& style)
    : QWidget(parent), _rows(rows), _st(style), _glide(style.scrollToBottomDuration, this) {
    // A model serves one list at a time: a second list on the same rows takes this pointer over,
    // which is why the destructor checks that it is still its own.
    _rows._list = this;
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    // WA_Hover would make Qt repaint the widget when the pointer enters or leaves; the list
    // updates just the rows concerned.
    setAttribute(Qt::WA_Hover, false);
    _bar = new ListScrollBar(Qt::Vertical, this);
    styleThinScrollBar(_bar);
    _bar->setCursor(Qt::ArrowCursor);
    _bar->hide();
    connect(_bar, &QScrollBar::valueChanged, this, [this](int value) {
        // _syncBar() writes the list's own position into the bar. Without this check that would
        // come back as a scroll by the user and stop a running glide.
        if (_syncingBar) return;
        _glide.stop();
        _setScroll(value);
    });
    connect(&_glide, &Animation::valueChanged, this, [this] { _onGlide(); });
    followPalette(this);
    _rebuildKeys();
}

PaintedList::~PaintedList() {
    // After _detach() the reference _rows points at a destroyed model, so _rowsGone has to be
    // tested first.
    if (!_rowsGone && _rows._list == this) _rows._list = nullptr;
}

void PaintedList::_detach() {
    _rowsGone = true;
    // Empty keys and heights are what keep later events away from the destroyed model: painting,
    // hit testing and key steps stop at an empty list before they would ask it for a row.
    _keys.clear();
    _index.clear();
    _heights.clear();
    _tops.clear();
    _overKey.clear();
    _downKey.clear();
    _rightKey.clear();
    _currentKey.clear();
    _menuKey.clear();
    _dragKey.clear();
    _dragging = false;
    _spaceDown = false;
    _scrollInitialised = false;
    _layoutStale = true;
    update();
}

void PaintedList::setAnchor(Anchor anchor) {
    if (_anchor == anchor) return;
    _anchor = anchor;
    // Forgetting the position makes the next _layout() start at the new anchor's own end, and the
    // recorded place is dropped because it was meant for the old one.
    _scrollInitialised = false;
    _hasPending = false;
    _layoutStale = true;
    update();
}

void PaintedList::setGrowsWithRows(bool grows) {
    if (_grows == grows) return;
    _grows = grows;
    // Growing changes the row width as well, since the strip for the scroll bar is given to the
    // rows.
    _keepPlace();
    updateGeometry();
    update();
}

int PaintedList::heightForWidth(int width) const {
    if (!_grows) return QWidget::heightForWidth(width);
    if (_keys.empty()) return 0;
    double total = 2 * _st.padding;
    for (int row = 0; row < int(_keys.size()); ++row) {
        // Stored heights hold only for the width they were measured at. For another width the
        // model is asked row by row and nothing is stored, so a parent layout may try widths
        // without disturbing the list. No estimate enters the sum.
        const int known = width == _measuredWidth ? _heights[std::size_t(row)] : -1;
        total += known >= 0 ? known : std::max(0, _rows.rowHeight(row, width));
    }
    return int(std::ceil(total));
}

// --- measuring ------------------------------------------------------------------------------

int PaintedList::_rowWidth() const { return _grows ? width() : std::max(0, width() - _st.scrollBarWidth); }

int PaintedList::_estimate() const {
    if (_estimated >= 0) return _estimated;
    if (_measuredCount == 0) return _st.estimatedRowHeight;
    // Worked out once and then held until the width changes or the list empties, because an
    // average that followed each measurement would move the unmeasured rows again and again.
    // Measured rows of 40, 50 and 60 give 50.
    _estimated = int(std::lround(_measuredSum / _measuredCount));
    // Tops filled with the style's estimate no longer match.
    _tops.clear();
    return _estimated;
}

void PaintedList::_measure(int row) const {
    int& height = _heights[std::size_t(row)];
    const int measured = std::max(0, _rows.rowHeight(row, _measuredWidth));
    // A height of -1 means not measured. Measuring again replaces the row's share of the sum, so
    // going from 40 to 55 adds 15 and leaves the count alone.
    if (height >= 0) {
        _measuredSum += measured - height;
    } else {
        _measuredSum += measured;
        ++_measuredCount;
    }
    if (height != measured) _tops.clear();
    height = measured;
}

void PaintedList::_forget(int row) const {
    int& height = _heights[std::size_t(row)];
    if (height < 0) return;
    _measuredSum -= height;
    --_measuredCount;
    height = -1;
    _tops.clear();
}

void PaintedList::_ensureTops() const {
    const std::size_t n = _heights.size();
    // One more entry than rows marks the sums as current, so clearing _tops is how other methods
    // invalidate them.
    if (_tops.size() == n + 1) return;
    // Asked before the fill, since _estimate() may clear _tops.
    const double estimate = _estimate();
    _tops.assign(n + 1, 0.0);
    // Heights 40, unmeasured and 30 with an estimate of 50 give 0, 40, 90 and 120; the last is the
    // height of all rows.
    for (std::size_t i = 0; i < n; ++i) _tops[i + 1] = _tops[i] + (_heights[i] >= 0 ? _heights[i] : estimate);
}

double PaintedList::_top(int row) const {
    _ensureTops();
    // In content coordinates: padding included, but neither the scroll nor the shift of a short
    // chat.
    return _st.padding + _tops[std::size_t(row)];
}

double PaintedList::_height(int row) const {
    const int h = _heights[std::size_t(row)];
    return h >= 0 ? h : _estimate();
}

double PaintedList::_contentHeight() const {
    _ensureTops();
    return _heights.empty() ? 0.0 : 2 * _st.padding + _tops.back();
}

// A chat's few rows sit on the bottom edge.
double PaintedList::_contentShift() const {
    if (_anchor != Anchor::bottom) return 0;
    return std::max(0.0, _viewHeight - _contentHeight());
}

int PaintedList::_rowAt(double contentY) const {
    _ensureTops();
    if (_heights.empty()) return -1;
    const double y = contentY - _st.padding;
    // With tops 0, 40, 90 and 120, y = 40 finds 90 at index 2 and so gives row 1. The final sum is
    // left out of the search and the result clamped, so a place above or below the rows gives the
    // nearest one; a caller that needs a real hit must check the row's bounds itself.
    const auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, y);
    return std::clamp(int(it - _tops.begin()) - 1, 0, int(_heights.size()) - 1);
}

// --- keeping the place ----------------------------------------------------------------------

// A chat keeps the row at the bottom in place, except at the very top, where the first rows stay
// (scrolled to the top, rows measured on the way in must not push the first row away).
PaintedList::Place PaintedList::_placedRows() const {
    Place place;
    if (!_scrollInitialised || _heights.empty()) return place;
    place.byTop = _anchor == Anchor::top || _scroll <= 0;
    const double shift = _contentShift();
    const int first = _rowAt(_scroll - shift);
    const int last = _rowAt(_scroll - shift + _viewHeight - 1);
    for (int row = first; row <= last; ++row) {
        const double top = _top(row) + shift - _scroll;
        // The offset runs from the view's top to the row's top, or from the view's bottom to the
        // row's bottom. In a view of 300, a row ending at 280 has the bottom offset -20.
        const double offset = place.byTop ? top : top + _height(row) - _viewHeight;
        place.rows.push_back({_keys[std::size_t(row)], offset});
    }
    // _restore() takes the first row that still exists, so the bottom one has to come first here.
    if (!place.byTop) std::reverse(place.rows.begin(), place.rows.end());
    return place;
}

// Called before anything that moves rows: remembers where the rows in view are, once per layout.
void PaintedList::_keepPlace() const {
    // A second change before the layout must not record again: by then the rows are new while
    // _scroll still belongs to the old ones.
    if (!_hasPending) {
        _pending = _placedRows();
        // The distance from the end, a fallback for a bottom-anchored list when none of the
        // recorded rows is left.
        _pendingFromBottom = std::max(0.0, _contentHeight() - _viewHeight - _scroll);
        _hasPending = true;
    }
    _layoutStale = true;
}

bool PaintedList::_restore(const Place& place) const {
    for (const Placed& p : place.rows) {
        const auto found = _index.constFind(p.key);
        if (found == _index.cend()) continue;
        const int row = *found;
        // A row now at 400 that was recorded 30 below the view's top gives a scroll of 370. The
        // shift of a short chat can be left out: it is above zero only when the content is shorter
        // than the view, and then _layout() clamps the scroll to 0.
        _scroll = place.byTop ? _top(row) - p.offset : _top(row) + _height(row) - p.offset - _viewHeight;
        return true;
    }
    return false;
}

// Measures the rows in view, keeping the rows that were in view where they were.
void PaintedList::_layout() const {
    if (!_layoutStale) return;
    _layoutStale = false;
    const int width = _rowWidth();
    // Row heights depend on the width, so a new width voids them together with the sum, the count
    // and the estimate.
    if (width != _measuredWidth) {
        _measuredWidth = width;
        std::fill(_heights.begin(), _heights.end(), -1);
        _measuredSum = 0;
        _measuredCount = 0;
        _estimated = -1;
        _tops.clear();
    }
    _viewHeight = height();
    // A recorded place was taken before the change. Without one, as after _setScroll(), the rows
    // are taken where the current scroll puts them.
    const Place placed = _hasPending ? std::move(_pending) : _placedRows();
    const bool hadPending = _hasPending;
    _hasPending = false;
    _pending = {};
    const int count = int(_heights.size());
    // Measuring replaces estimates and so moves rows, which can bring others into view. Each pass
    // puts the kept row back, limits the scroll and measures; it ends when nothing new was
    // measured, and the fixed count bounds the work if that does not happen.
    for (int pass = 0; pass < 16; ++pass) {
        if (!_restore(placed)) {
            if (!_scrollInitialised) {
                // Past the end until the clamp below turns it into the last position.
                // _scrollInitialised stays false during the passes, so a new chat is put at its
                // end again after each round of measuring.
                _scroll = _anchor == Anchor::bottom ? _contentHeight() : 0;
            } else if (hadPending && _anchor == Anchor::bottom) {
                _scroll = _contentHeight() - _viewHeight - _pendingFromBottom;
            }
        }
        _scroll = std::clamp(_scroll, 0.0, std::max(0.0, _contentHeight() - _viewHeight));
        if (count == 0 || !_measureView()) break;
    }
    // An emptied list counts as new, so the next rows to arrive start at the anchored edge.
    _scrollInitialised = count > 0;
    const_cast<PaintedList*>(this)->_syncBar();
}

// Measures the rows not measured yet that fill the view, walking from the anchored edge, so only
// rows that end up in view are measured. True when any was.
bool PaintedList::_measureView() const {
    const double shift = _contentShift();
    bool measured = false;
    if (_anchor == Anchor::top) {
        int row = _rowAt(_scroll - shift);
        // y is the row's edge in the view and advances by the real height once the row is
        // measured. If the estimate says 50 but rows measure 20, a view of 100 starting on a row's
        // edge takes five rows rather than two.
        double y = _top(row) + shift - _scroll;
        for (; row < int(_heights.size()) && y < _viewHeight; ++row) {
            if (_heights[std::size_t(row)] < 0) {
                _measure(row);
                measured = true;
            }
            y += _height(row);
        }
    } else {
        int row = _rowAt(_scroll - shift + std::max(0.0, _viewHeight - 1));
        // The same walk upwards: y is the row's bottom edge, and the walk ends when it reaches the
        // view's top.
        double y = _top(row) + _height(row) + shift - _scroll;
        for (; row >= 0 && y > 0; --row) {
            if (_heights[std::size_t(row)] < 0) {
                _measure(row);
                measured = true;
            }
            y -= _height(row);
        }
    }
    return measured;
}

// --- rows changing --------------------------------------------------------------------------

void PaintedList::_rebuildKeys() {
    const int count = _rows.rowCount();
    _keys.clear();
    _keys.reserve(std::size_t(count));
    _index.clear();
    _index.reserve(count);
    for (int row = 0; row < count; ++row) {
        _keys.push_back(_rows.rowKey(row));
        // Keys must be unique, as a repeated one would leave _index pointing at the last row that
        // has it.
        _index.insert(_keys.back(), row);
    }
    _heights.assign(std::size_t(count), -1);
    _measuredSum = 0;
    _measuredCount = 0;
    _estimated = -1;
    _tops.clear();
    _layoutStale = true;
}

// The model has its new rows already; until the keys are rebuilt here, nothing may ask it about
// a row by its old position (no _layout()).
void PaintedList::_apply(const ListDiff& diff, const ListSpan* span) {
    if (diff.inPlace()) {
        // The same keys at the same places: measure the changed rows again; when none changed
        // height only their rectangles are painted.
        bool heightChanged = false;
        std::vector<QRect> dirty;
        // Taken before measuring, as the new heights would no longer tell where the rows were
        // shown. A place already recorded is older and wins.
        Place before = _hasPending ? Place{} : _placedRows();
        for (int row : diff.updated) {
            const int before = _heights[std::size_t(row)];
            if (before < 0) continue;  // not measured: not in view either
            dirty.push_back(_rowRectAt(row));
            // The model may be asked by row number here because the positions are the same before
            // and after the change.
            _measure(row);
            if (_heights[std::size_t(row)] != before) heightChanged = true;
        }
        if (heightChanged) {
            if (_grows) updateGeometry();
            if (!_hasPending) {
                _pending = std::move(before);
                _pendingFromBottom = std::max(0.0, _contentHeight() - _viewHeight - _scroll);
                _hasPending = true;
            }
            _layoutStale = true;
            update();
        } else {
            for (const QRect& rect : dirty) update(rect);
        }
        return;
    }
    // Where the rows in view are painted now (only while the layout is current), to repaint only
    // from the first one that moves.
    using Shown = std::vector<std::pair<QString, QRect>>;
    const auto shownRows = [this] {
        Shown shown;
        if (_heights.empty()) return shown;
        const double shift = _contentShift();
        const int first = _rowAt(_scroll - shift);
        const int last = _rowAt(_scroll - shift + std::max(0.0, _viewHeight - 1));
        for (int row = first; row <= last; ++row) shown.emplace_back(_keys[std::size_t(row)], _rowRectAt(row));
        return shown;
    };
    // Old rectangles are of use only when they match what is on screen. With a stale layout,
    // during a drag or before the first fill, the whole widget is repainted instead.
    const bool known = !_layoutStale && !_dragging && _scrollInitialised;
    const Shown shownBefore = known ? shownRows() : Shown{};
    // Marks the layout stale, so it has to come after the test for known and the rectangles taken
    // above.
    _keepPlace();
    const int count = _rows.rowCount();
    std::vector<bool> changed(std::size_t(count), false);
    for (int row : diff.updated) changed[std::size_t(row)] = true;
    // The span is trusted only if it lies within the old keys and accounts for the new count: ten
    // rows with two replaced by three must make eleven. Otherwise all rows are keyed anew.
    const bool spanFits = span && span->first >= 0 && span->before >= 0 && span->after >= 0 &&
                          span->first + span->before <= int(_keys.size()) &&
                          count == int(_keys.size()) - span->before + span->after;
    if (spanFits) {
        _rekeySpan(*span, changed);
    } else {
        _rekey(changed);
    }
    // Needed even when the number of rows is unchanged, since _ensureTops() recognises stale sums
    // by their size alone.
    _tops.clear();
    if (count == 0) {
        _scrollInitialised = false;
        _estimated = -1;
    }

    // State follows its key; a key that left takes its state along.
    if (!_dragKey.isEmpty() && !_index.contains(_dragKey)) _endDrag();
    // The rows around the dragged one may have changed, so its landing place is worked out from
    // the new order.
    if (_dragging) _dragTo = _dragTarget();
    if (!_index.contains(_downKey)) _setDown({}, row_area::none);
    if (!_index.contains(_rightKey)) _rightKey.clear();
    if (!_index.contains(_menuKey)) _menuKey.clear();
    if (!_currentKey.isEmpty() && !_index.contains(_currentKey)) {
        _currentKey.clear();
        Q_EMIT currentChanged(_currentKey);
    }
    _layout();
    // Rows may have moved under a pointer that stood still, so the hover is looked up again at its
    // last position.
    if (_pointerInside) {
        _pointerMoved(_pointer);
    } else if (!_index.contains(_overKey)) {
        _setOver({}, row_area::none);
    }
    if (_grows) updateGeometry();
    if (!known || _dragging) {
        update();
        return;
    }
    // Rows above the first one that moved, changed or left keep their pixels; an updated row
    // among them repaints its own rectangle.
    const Shown shownAfter = shownRows();
    // Key and rectangle must both agree. If A, B, C becomes A, X, B, C, only A matches, and the
    // repaint starts where B was and X now is.
    std::size_t same = 0;
    while (same < shownBefore.size() && same < shownAfter.size() && shownBefore[same] == shownAfter[same]) ++same;
    for (std::size_t i = 0; i < same; ++i) {
        if (changed[std::size_t(_index.value(shownAfter[i].first))]) update(shownAfter[i].second);
    }
    if (same == shownBefore.size() && same == shownAfter.size()) return;
    int from = height();
    // The higher of the old and the new place, so that both what left and what arrived are
    // covered.
    if (same < shownBefore.size()) from = std::min(from, shownBefore[same].second.top());
    if (same < shownAfter.size()) from = std::min(from, shownAfter[same].second.top());
    // Reaches the widget's bottom, so space that rows have left is cleared too.
    update(QRect(0, from, width(), height() - from));
}

void PaintedList::_rekey(const std::vector<bool>& changed) {
    QHash<QString, int> oldHeights;
    oldHeights.reserve(qsizetype(_keys.size()));
    for (std::size_t i = 0; i < _keys.size(); ++i) {
        // Heights are carried over by key, so a row that merely moved is not measured again.
        if (_heights[i] >= 0) oldHeights.insert(_keys[i], _heights[i]);
    }
    const int count = _rows.rowCount();
    _keys.clear();
    _keys.reserve(std::size_t(count));
    _index.clear();
    _index.reserve(count);
    _heights.assign(std::size_t(count), -1);
    _measuredSum = 0;
    _measuredCount = 0;
    for (int row = 0; row < count; ++row) {
        _keys.push_back(_rows.rowKey(row));
        _heights[std::size_t(row)] = _indexRow(row, _keys.back(), changed[std::size_t(row)], oldHeights);
    }
}

int PaintedList::_indexRow(int row, const QString& key, bool changed, const QHash<QString, int>& oldHeights) {
    _index.insert(key, row);
    // -1 leaves the row to the next layout. A height carried over is added to the sum here, so
    // callers must have taken the old rows' share out first.
    if (changed) return -1;
    const int height = oldHeights.value(key, -1);
    if (height < 0) return -1;
    _measuredSum += height;
    ++_measuredCount;
    return height;
}

void PaintedList::_rekeySpan(const ListSpan& span, const std::vector<bool>& changed) {
    const std::size_t first = std::size_t(span.first);
    const std::size_t oldEnd = first + std::size_t(span.before);
    QHash<QString, int> oldHeights;
    oldHeights.reserve(span.before);
    for (std::size_t i = first; i < oldEnd; ++i) {
        // The old keys are all removed before a new one goes in; otherwise a key that moved within
        // the span could lose its new entry.
        _index.remove(_keys[i]);
        const int height = _heights[i];
        if (height < 0) continue;
        oldHeights.insert(_keys[i], height);
        _measuredSum -= height;
        --_measuredCount;
    }
    std::vector<QString> keys;
    std::vector<int> heights(std::size_t(span.after), -1);
    keys.reserve(std::size_t(span.after));
    for (int j = 0; j < span.after; ++j) {
        const int row = span.first + j;
        keys.push_back(_rows.rowKey(row));
        heights[std::size_t(j)] = _indexRow(row, keys.back(), changed[std::size_t(row)], oldHeights);
    }
    // Rows replaced one for one leave the numbers after the span as they are, so nothing is erased
    // or renumbered.
    if (span.before == span.after) {
        std::move(keys.begin(), keys.end(), _keys.begin() + span.first);
        std::copy(heights.begin(), heights.end(), _heights.begin() + span.first);
        return;
    }
    // With first 3, before 2 and after 3, old rows 3 and 4 give way to three new ones and old row
    // 5 becomes row 6.
    _keys.erase(_keys.begin() + span.first, _keys.begin() + std::ptrdiff_t(oldEnd));
    _keys.insert(_keys.begin() + span.first, std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    _heights.erase(_heights.begin() + span.first, _heights.begin() + std::ptrdiff_t(oldEnd));
    _heights.insert(_heights.begin() + span.first, heights.begin(), heights.end());
    // The rows after the span moved by the difference.
    for (std::size_t row = first + std::size_t(span.after); row < _keys.size(); ++row) {
        *_index.find(_keys[row]) = int(row);
    }
}

// --- geometry -------------------------------------------------------------------------------

QRect PaintedList::_rowRectAt(int row) const {
    // Edges rounded the same way for every row, so neighbours never overlap by a pixel.
    const double y = _top(row) + _contentShift() - _scroll + _dragShift(row);
    const int top = int(std::floor(y));
    // The bottom is the floor of the next row's top. A row at 10.4 with a height of 20.3 covers 10
    // to 30, and the next one starts at 30.
    const QRect ltr(0, top, _rowWidth(), int(std::floor(y + _height(row))) - top);
    return mirrored(ltr, width(), layoutDirection());
}

QRect PaintedList::rowRect(const QString& key) const {
    _layout();
    const auto found = _index.constFind(key);
    // The rectangle may lie outside the widget when the row is out of view, and its place then
    // rests on estimates for unmeasured rows.
    return found == _index.cend() ? QRect() : _rowRectAt(*found);
}

std::pair<int, int> PaintedList::visibleRange() const {
    _layout();
    if (_heights.empty()) return {-1, -1};
    const double shift = _contentShift();
    return {_rowAt(_scroll - shift), _rowAt(_scroll - shift + std::max(0.0, _viewHeight - 1))};
}

PaintedList::Hit PaintedList::_hitAt(QPointF pos) const {
    _layout();
    Hit hit;
    if (_heights.empty() || (_bar->isVisible() && _bar->geometry().contains(pos.toPoint()))) return hit;
    const double x = mirroredX(pos.x(), width(), layoutDirection());
    if (x < 0 || x >= _rowWidth()) return hit;
    const double y = pos.y() - _contentShift() + _scroll;
    const int row = _rowAt(y);
    const double top = _top(row);
    // _rowAt() gives the nearest row, so the padding and the empty space around a few rows are
    // ruled out here.
    if (y < top || y >= top + _height(row)) return hit;
    hit.row = row;
    // The model gets x as in a left-to-right layout and y from the row's top. A row that is not
    // interactive is still reported, with the area none, so callers must look at the area as well.
    hit.area = _rows.rowInteractive(row) ? _rows.rowArea(row, QPointF(x, y - top), _rowWidth()) : row_area::none;
    return hit;
}

QString PaintedList::keyAt(QPoint pos) const {
    const Hit hit = _hitAt(pos);
    return hit.row < 0 ? QString() : _keys[std::size_t(hit.row)];
}

// --- scrolling ------------------------------------------------------------------------------

int PaintedList::scrollTop() const {
    _layout();
    return int(std::round(_scroll));
}

int PaintedList::scrollMax() const {
    _layout();
    return int(std::round(std::max(0.0, _contentHeight() - _viewHeight)));
}

void PaintedList::scrollTo(int top) {
    _glide.stop();
    _setScroll(top);
}

void PaintedList::_setScroll(double top) {
    // Brings the content height up to date, as the limits below depend on it.
    _layout();
    // Whole pixels: every row edge stays on the pixel grid.
    top = std::round(std::clamp(top, 0.0, std::max(0.0, _contentHeight() - _viewHeight)));
    if (top == _scroll) return;
    _scroll = top;
    // Stale again without a recorded place, so the layout accepts the new scroll and measures the
    // rows it brought into view.
    _layoutStale = true;
    _layout();
    if (_pointerInside) _pointerMoved(_pointer);
    update();
    // Sent after each move that ends near the top, so a receiver can get it many times in one
    // scroll. It comes last, when the list is consistent again and rows may be published from the
    // handler.
    if (_scroll < _st.nearTopDistance) Q_EMIT scrolledNearTop();
}

bool PaintedList::isNearBottom() const { return scrollMax() - scrollTop() < _st.nearBottomDistance; }

void PaintedList::scrollToBottom(Millis duration) {
    if (duration < Millis(0)) duration = _st.scrollToBottomDuration;
    _glide.stop();
    _glideFrom = scrollMax() - scrollTop();
    // With no time to fill, or already at the end, the list jumps and starts no animation.
    if (duration == Millis(0) || _glideFrom <= 0) {
        _setScroll(scrollMax());
        return;
    }
    _glide.setDuration(duration);
    _glide.setValue(0.0);
    _glide.forward();
}

void PaintedList::_onGlide() {
    // Measured from the end, so rows arriving meanwhile still end the glide at the bottom.
    const double distance = _glideFrom * (1.0 - _glide.value(curves::easeOut()));
    // Started 800 from the end and halfway eased, 400 remain; if arriving rows raised the maximum
    // from 1000 to 1100, the scroll becomes 700.
    _setScroll(scrollMax() - distance);
}

void PaintedList::ensureVisible(const QString& key) {
    _layout();
    const auto found = _index.constFind(key);
    if (found == _index.cend()) return;
    const int row = *found;
    // The row's bottom edge is aimed at below, so its height must be real rather than estimated.
    if (_heights[std::size_t(row)] < 0) _measure(row);
    // Rows measured on the way in can move the target again; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        const double top = _top(row) + _contentShift();
        const double bottom = top + _height(row);
        const double before = _scroll;
        if (top < _scroll) {
            _setScroll(top);
        } else if (bottom > _scroll + _viewHeight) {
            // A row taller than the view shows its top: in a view of 300, a row from 1000 to 1400
            // gives the smaller of 1000 and 1100.
            _setScroll(std::min(top, bottom - _viewHeight));
        }
        if (_scroll == before) break;
    }
}

void PaintedList::_syncBar() {
    const int max = int(std::round(std::max(0.0, _contentHeight() - _viewHeight)));
    // Covers setRange() too, which may change the bar's value by itself when the range shrinks.
    _syncingBar = true;
    _bar->setRange(0, max);
    _bar->setPageStep(std::max(1, int(_viewHeight)));
    _bar->setSingleStep(int(_st.wheelStep));
    _bar->setValue(int(std::round(_scroll)));
    _syncingBar = false;
    _bar->setVisible(max > 0 && !_grows);
}

void PaintedList::_placeBar() {
    const QRect ltr(width() - _st.scrollBarWidth, 0, _st.scrollBarWidth, height());
    _bar->setGeometry(mirrored(ltr, width(), layoutDirection()));
}

// --- state ----------------------------------------------------------------------------------

RowState PaintedList::stateOf(const QString& key) const {
    RowState state;
    if (key.isEmpty()) return state;
    state.over = key == _overKey;
    state.overArea = state.over ? _overArea : row_area::none;
    state.down = key == _downKey;
    state.downArea = state.down ? _downArea : row_area::none;
    state.current = key == _currentKey;
    state.focused = state.current && _focusVisible && hasFocus();
    state.menuOpen = key == _menuKey;
    state.dragged = _dragging && key == _dragKey;
    return state;
}

void PaintedList::_updateKey(const QString& key) {
    if (key.isEmpty()) return;
    const auto found = _index.constFind(key);
    if (found != _index.cend()) update(_rowRectAt(*found));
}

void PaintedList::_setOver(const QString& key, int area) {
    // Pointer moves within one area end here, without a repaint or a new cursor.
    if (key == _overKey && area == _overArea) return;
    _updateKey(_overKey);
    _overKey = key;
    _overArea = key.isEmpty() ? row_area::none : area;
    _updateKey(_overKey);
    const int row = _index.value(key, -1);
    const bool hand = row >= 0 && _overArea != row_area::none && _rows.areaClickable(row, _overArea);
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PaintedList::_setDown(const QString& key, int area) {
    if (key == _downKey && area == _downArea) return;
    _updateKey(_downKey);
    _downKey = key;
    _downArea = key.isEmpty() ? row_area::none : area;
    _updateKey(_downKey);
}

void PaintedList::setCurrentKey(const QString& key) {
    // A key the list does not hold is ignored, while an empty one clears the current row.
    if (key == _currentKey || (!key.isEmpty() && !_index.contains(key))) return;
    _updateKey(_currentKey);
    _currentKey = key;
    _updateKey(_currentKey);
    Q_EMIT currentChanged(_currentKey);
}

void PaintedList::setMenuKey(const QString& key) {
    if (key == _menuKey) return;
    _updateKey(_menuKey);
    _menuKey = key;
    _updateKey(_menuKey);
}

PopupMenu* PaintedList::openRowMenu(const QString& key, QPoint at, std::vector<PopupMenuItem> items,
                                    PopupMenu::Done done, const PopupMenuStyle& style) {
    setMenuKey(key);
    QPointer<PaintedList> alive(this);
    return PopupMenu::open(this, at, std::move(items),
                           [alive, key, done = std::move(done)](std::optional<QVariant> chosen) {
                               // The list may be gone when the menu answers, and the key
                               // comparison leaves the mark alone if another row's menu has taken
                               // it since.
                               if (alive && alive->_menuKey == key) alive->setMenuKey({});
                               if (done) done(std::move(chosen));
                           },
                           style);
}

void PaintedList::_pointerMoved(QPointF pos) {
    // Remembered so that scrolling and row changes can look up the hover again without a mouse
    // event.
    _pointer = pos;
    const Hit hit = _hitAt(pos);
    const QString key = hit.row >= 0 && hit.area != row_area::none ? _keys[std::size_t(hit.row)] : QString();
    _setOver(key, hit.area);
    // Moving off the pressed area cancels the press; coming back does not press again.
    if (!_downKey.isEmpty() && !_spaceDown && (key != _downKey || hit.area != _downArea)) _setDown({}, row_area::none);
}

void PaintedList::_activate(const QString& key, int area) {
    // Looked up at this moment, since the row may have moved or left between press and release.
    const int row = _index.value(key, -1);
    if (row < 0 || !_rows.areaClickable(row, area)) return;
    Q_EMIT activated(key, area);
}

// --- dragging by a handle -------------------------------------------------------------------

// Where the dragged row would land: the other rows whose middle is above its middle.
int PaintedList::_dragTarget() const {
    const int dragged = _index.value(_dragKey, -1);
    if (dragged < 0) return -1;
    // Resting places are compared, not shifted ones, or rows making room would alter the answer.
    // With rows of 40 and no padding, row 1 dragged down by 50 has its middle at 110; the middles
    // 20 and 100 lie above it, so it lands at 2.
    const double middle = _top(dragged) + _height(dragged) / 2 + (_dragAt - _dragFrom);
    int target = 0;
    for (int row = 0; row < int(_keys.size()); ++row) {
        if (row != dragged && _top(row) + _height(row) / 2 < middle) ++target;
    }
    return target;
}

// The dragged row follows the pointer within the rows; those it passed make room for it.
double PaintedList::_dragShift(int row) const {
    if (!_dragging) return 0;
    const int dragged = _index.value(_dragKey, -1);
    if (dragged < 0) return 0;
    const double height = _height(dragged);
    if (row == dragged) {
        const double up = _st.padding - _top(dragged);
        const double down = _contentHeight() - _st.padding - _top(dragged) - height;
        // up is zero or negative, the way to the first row's place. The inner max keeps the upper
        // limit from falling below the lower one, which std::clamp does not allow.
        return std::clamp(_dragAt - _dragFrom, up, std::max(up, down));
    }
    const int target = _dragTo;
    // Taking row 1 to 3 moves rows 2 and 3 up by its height; taking row 3 to 1 moves rows 1 and 2
    // down.
    if (dragged < target && row > dragged && row <= target) return -height;
    if (target < dragged && row >= target && row < dragged) return height;
    return 0;
}

void PaintedList::_endDrag() {
    _dragKey.clear();
    _dragging = false;
    _setDown({}, row_area::none);
    // With no key remembered, _setOver() sees a change even over the same row's area and replaces
    // the closed hand.
    _overKey.clear();  // the cursor is worked out again
    if (_pointerInside) _pointerMoved(_pointer);
    update();
}

// --- events ---------------------------------------------------------------------------------

void PaintedList::paintEvent(QPaintEvent* event) {
    // Changes only mark the layout stale, so it may still have to be brought up to date here.
    _layout();
    if (_heights.empty()) return;
    QPainter painter(this);
    // By region, not its bounding rectangle: a row updated at the top and the scroll bar along
    // the side would otherwise repaint every row between them.
    const QRegion& region = event->region();
    const QRect dirty = region.boundingRect();
    const double shift = _contentShift();
    // While a row is dragged rows move out of their places: every row is looked at (a list one
    // reorders by hand is short).
    const int dragged = _dragging ? _index.value(_dragKey, -1) : -1;
    const int first = dragged >= 0 ? 0 : _rowAt(_scroll - shift + dirty.top());
    const int last = dragged >= 0 ? int(_keys.size()) - 1 : _rowAt(_scroll - shift + dirty.bottom());
    const Qt::LayoutDirection direction = layoutDirection();
    const bool ring = _focusVisible && hasFocus();
    const auto paintOne = [&](int row) {
        const QRect rect = _rowRectAt(row);
        if (!region.intersects(rect)) return;
        const QString& key = _keys[std::size_t(row)];
        painter.save();
        // Set in widget coordinates before the translation; it keeps a row's painting inside its
        // own rectangle.
        painter.setClipRect(rect.intersected(dirty));
        painter.translate(rect.topLeft());
        _rows.paintRow(painter, row, RowPaint{QRectF(0, 0, rect.width(), rect.height()), stateOf(key), direction});
        painter.restore();
        // After restore(), so the ring is placed in widget coordinates and the row's clip does not
        // cut it.
        if (ring && key == _currentKey) {
            paintFocusRing(painter, rect, _st.focusRadius, paletteOf(this).*_st.focusRing);
        }
    };
    for (int row = first; row <= last; ++row) {
        if (row != dragged) paintOne(row);
    }
    // Painted last, so the dragged row lies above those it passes.
    if (dragged >= 0) paintOne(dragged);
}

void PaintedList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Row heights and _viewHeight are still the old ones here, as _layout() is what adopts the new
    // size; the place is therefore recorded as it was shown.
    _keepPlace();
    _placeBar();
    update();
}

void PaintedList::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas, where the device sends them, are used as they are. Otherwise a wheel notch of
    // 120 units moves by wheelStep, and half a notch by half of it.
    const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * _st.wheelStep;
    if (delta == 0) return event->ignore();
    _glide.stop();
    const double before = _scroll;
    _setScroll(_scroll - delta);
    if (_scroll == before) event->ignore();  // at an end: the parent may scroll
}

void PaintedList::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _pointerInside = true;
    _pointerMoved(event->position());
}

void PaintedList::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _pointerInside = false;
    _setOver({}, row_area::none);
    // A press made with Space belongs to the keyboard and outlasts the pointer's leaving.
    if (!_spaceDown) _setDown({}, row_area::none);
    _rightKey.clear();
}

void PaintedList::mousePressEvent(QMouseEvent* event) {
    _pointerInside = true;
    // A press may come without a move before it, so the hover is brought up to date first.
    _pointerMoved(event->position());
    const Hit hit = _hitAt(event->position());
    if (hit.row < 0 || hit.area == row_area::none) return QWidget::mousePressEvent(event);
    const QString& key = _keys[std::size_t(hit.row)];
    if (event->button() == Qt::LeftButton) {
        // A press on a handle only prepares a drag, which begins once the pointer has moved far
        // enough, and it does not make the row current.
        if (_rows.areaDrags(hit.row, hit.area)) {
            _dragKey = key;
            _dragFrom = _dragAt = event->position().y();
            _dragging = false;
            _spaceDown = false;
            _setDown(key, hit.area);
        } else if (_rows.areaClickable(hit.row, hit.area)) {
            _spaceDown = false;
            _setDown(key, hit.area);
            setCurrentKey(key);
        }
        // Used by the pointer now: no ring until the next key.
        if (_focusVisible) {
            _focusVisible = false;
            _updateKey(_currentKey);
        }
    } else if (event->button() == Qt::RightButton) {
        // The menu waits for the release, which must come over the same row.
        _rightKey = key;
    }
    event->accept();
}

void PaintedList::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragKey.isEmpty() && event->buttons().testFlag(Qt::LeftButton)) {
        _dragAt = event->position().y();
        if (!_dragging && std::abs(_dragAt - _dragFrom) >= QApplication::startDragDistance()) {
            _dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (_dragging) {
            _dragTo = _dragTarget();
            update();
        }
        // Hover and press stay as they are while a handle is held, so moving off it does not
        // cancel the press.
        return;
    }
    // While a button holds the pointer Qt sends no leave: leaving the widget counts as moving off.
    _pointerInside = rect().contains(event->position().toPoint());
    if (_pointerInside) {
        _pointerMoved(event->position());
    } else {
        _setOver({}, row_area::none);
        if (!_spaceDown) _setDown({}, row_area::none);
    }
    QWidget::mouseMoveEvent(event);
}

void PaintedList::mouseReleaseEvent(QMouseEvent* event) {
    const Hit hit = _hitAt(event->position());
    const QString key = hit.row >= 0 ? _keys[std::size_t(hit.row)] : QString();
    if (event->button() == Qt::LeftButton && !_dragKey.isEmpty()) {
        // Copied, like the area and target below, because _endDrag() clears them before the
        // signals go out.
        const QString dragged = _dragKey;
        const int from = _index.value(dragged, -1);
        // Without a drag the target equals the start, which leaves the release to the click test.
        // A row dragged back to its own place sends neither signal.
        const int to = _dragging ? _dragTarget() : from;
        const bool clicked = !_dragging && key == dragged && hit.area == _downArea;
        const int area = _downArea;
        _endDrag();
        if (from != to) Q_EMIT moved(dragged, from, to);
        else if (clicked) _activate(dragged, area);
        return event->accept();
    }
    if (event->button() == Qt::LeftButton) {
        const bool clicked = !_downKey.isEmpty() && !_spaceDown && key == _downKey && hit.area == _downArea;
        const int area = _downArea;
        // Space holds the press, so a mouse button released meanwhile must not end it.
        if (_spaceDown) return event->accept();
        _setDown({}, row_area::none);
        if (clicked) _activate(key, area);
        return event->accept();
    }
    if (event->button() == Qt::RightButton) {
        const bool menu = !_rightKey.isEmpty() && key == _rightKey && hit.area != row_area::none;
        _rightKey.clear();
        if (menu) Q_EMIT contextMenuRequested(key, hit.area, event->globalPosition().toPoint());
        return event->accept();
    }
    QWidget::mouseReleaseEvent(event);
}

int PaintedList::_stepInteractive(int from, int step) const {
    // The starting row itself counts, and a start outside the list gives -1, so callers can pass
    // current + 1 or current - 1 unchecked.
    for (int row = from; row >= 0 && row < int(_keys.size()); row += step) {
        if (_rows.rowInteractive(row)) return row;
    }
    return -1;
}

void PaintedList::_moveCurrent(int row) {
    if (row < 0) return;
    // A copy, since a handler of currentChanged may publish new rows and a reference into _keys
    // would then dangle.
    const QString key = _keys[std::size_t(row)];
    setCurrentKey(key);
    ensureVisible(key);
}

void PaintedList::keyPressEvent(QKeyEvent* event) {
    _layout();
    const int count = int(_keys.size());
    const int current = _index.value(_currentKey, -1);
    const auto [firstVisible, lastVisible] = visibleRange();
    const auto pageFrom = [&](int sign) {
        // One view height from the current row's top, or the view's top when no row is current. An
        // empty list gives -1, which the page keys check for.
        const double y = current >= 0 ? _top(current) + sign * _viewHeight : _scroll;
        return _rowAt(std::clamp(y, 0.0, _contentHeight()));
    };
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // A key the list takes is keyboard use again: the ring a click hid comes back.
    const auto ringAgain = [this] {
        if (_focusVisible || !hasFocus()) return;
        _focusVisible = true;
        _updateKey(_currentKey);
    };
    if (menuKey) {
        ringAgain();
        if (current >= 0 && !event->isAutoRepeat() && _rows.rowInteractive(current)) {
            // Scrolled into view first, so the menu's corner is taken from a place on screen.
            ensureVisible(_currentKey);
            const QRect row = _rowRectAt(current);
            const QPoint corner = layoutDirection() == Qt::RightToLeft ? row.bottomRight() : row.bottomLeft();
            Q_EMIT contextMenuRequested(_currentKey, row_area::body, mapToGlobal(corner));
        }
        return event->accept();
    }
    switch (event->key()) {
    case Qt::Key_Down:
        // At the last row the step gives -1, and the max keeps the current row. Without a current
        // row the search starts at the first visible one.
        _moveCurrent(current < 0 ? _stepInteractive(std::max(0, firstVisible), 1)
                                 : std::max(current, _stepInteractive(current + 1, 1)));
        break;
    case Qt::Key_Up:
        if (current < 0) {
            _moveCurrent(_stepInteractive(lastVisible, -1));
        } else {
            // The row above is always a smaller number, so max cannot stand in for the test of -1
            // as it does for Down.
            const int up = _stepInteractive(current - 1, -1);
            _moveCurrent(up >= 0 ? up : current);
        }
        break;
    case Qt::Key_Home:
        _moveCurrent(_stepInteractive(0, 1));
        break;
    case Qt::Key_End:
        _moveCurrent(_stepInteractive(count - 1, -1));
        break;
    case Qt::Key_PageDown: {
        const int target = pageFrom(+1);
        if (target < 0) break;
        const int next = _stepInteractive(target, 1);
        // With no interactive row beyond the target the search turns back, so a page step near the
        // end still lands on a row.
        _moveCurrent(next >= 0 ? next : _stepInteractive(target, -1));
        break;
    }
    case Qt::Key_PageUp: {
        const int target = pageFrom(-1);
        if (target < 0) break;
        const int next = _stepInteractive(target, -1);
        _moveCurrent(next >= 0 ? next : _stepInteractive(target, 1));
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts on the press and ignores repeats, while Space only presses here and acts on
        // its release.
        if (!event->isAutoRepeat() && current >= 0) _activate(_currentKey, row_area::body);
        break;
    case Qt::Key_Space:
        if (!event->isAutoRepeat() && current >= 0 && _rows.areaClickable(current, row_area::body)) {
            _spaceDown = true;
            _setDown(_currentKey, row_area::body);
        }
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // Reached only by keys the list took, as the default case returns earlier; the current row has
    // already moved, so the ring appears on the new one.
    ringAgain();
    event->accept();
}

void PaintedList::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) return QWidget::keyReleaseEvent(event);
    event->accept();
    // A held key can send repeated releases, and those must not end the press.
    if (event->isAutoRepeat() || !_spaceDown) return;
    _spaceDown = false;
    const QString key = _downKey;
    _setDown({}, row_area::none);
    // The press may have been cleared or the current row changed while Space was down; then
    // nothing is activated.
    if (!key.isEmpty() && key == _currentKey) _activate(key, row_area::body);
}

void PaintedList::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Focus gained by a click or from code shows no ring; the next key the list takes turns it on.
    _focusVisible = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (_focusVisible && _currentKey.isEmpty()) {
        const auto [first, last] = visibleRange();
        // Starts from what is in view, at the bottom for a chat and at the top otherwise, so the
        // first Tab into the list does not jump elsewhere.
        const int row = _anchor == Anchor::bottom ? _stepInteractive(last, -1) : _stepInteractive(std::max(0, first), 1);
        if (row >= 0) setCurrentKey(_keys[std::size_t(row)]);
    }
    _updateKey(_currentKey);
}

void PaintedList::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    _focusVisible = false;
    // The release of Space will go to another widget, so the press is dropped without activating.
    if (_spaceDown) {
        _spaceDown = false;
        _setDown({}, row_area::none);
    }
    _updateKey(_currentKey);
}

bool PaintedList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit hit = _hitAt(help->pos());
        const QString text = hit.row >= 0 && hit.area != row_area::none ? _rows.areaToolTip(hit.row, hit.area) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text.toHtmlEscaped(), this);
        }
        return true;
    }
    if (event->type() == QEvent::LayoutDirectionChange) {
        // Rows are mirrored when their rectangles are asked for, so only the bar has to be moved;
        // heights and scroll stay valid.
        _placeBar();
        update();
    }
    return QWidget::event(event);
}

QSize PaintedList::sizeHint() const { return QSize(272, _grows ? heightForWidth(width()) : 320); }

}  // namespace vell
