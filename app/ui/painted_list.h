#pragma once

#include "ui/animation.h"
#include "ui/kit_styles.h"
#include "ui/list_diff.h"
#include "ui/mirror.h"
#include "ui/popup_menu.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <concepts>
#include <iterator>
#include <optional>
#include <vector>

class QScrollBar;

namespace vell {

class PaintedList;

// PaintedList: the scroll bar, the keyboard focus ring and the scrolling thresholds.
struct PaintedListStyle {
    int padding = 0;                    // space above the first row and below the last
    int estimatedRowHeight = 56;        // a row not measured yet, until the first rows measured give an average
    int scrollBarWidth = 6;             // the kit's thin bar at the end edge; rows leave it this gutter
    double wheelStep = 48;              // pixels per wheel notch
    double nearTopDistance = 200;       // scrolling within this of the top asks for older rows
    double nearBottomDistance = 160;    // isNearBottom(): within this of the bottom
    double focusRadius = 12;
    PaletteRole focusRing = &LumvanePalette::accent;  // around the keyboard's row
    Millis scrollToBottomDuration{180};
};

namespace st {
inline const PaintedListStyle paintedList{};
}  // namespace st

// The parts of a row that react. The screen numbers its own sub-areas (a more button) from 1.
namespace row_area {
inline constexpr int none = -1;  // no reaction here (a section header, a spinner row)
inline constexpr int body = 0;   // the row itself
}  // namespace row_area

// How a row is shown now, by its key: it survives every update of the rows.
struct RowState {
    bool over = false;       // the pointer is over the row
    bool down = false;       // pressed, and the pointer still where it pressed
    bool current = false;    // the keyboard's row
    bool focused = false;    // the keyboard's row while the list has focus from the keyboard: a
                             // row drawing its own focus ring draws it on this, not on current
    bool menuOpen = false;   // the row's context menu is open
    bool dragged = false;    // being moved by its handle
    int overArea = row_area::none;
    int downArea = row_area::none;
};

// What paintRow gets. The painter is translated to the row's top-left corner; lay the row out
// left to right in (0, 0, width, height) and pass each rectangle through place(), which mirrors
// it for right to left.
struct RowPaint {
    QRectF rect;
    RowState state;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    QRectF place(const QRectF& ltr) const { return mirrored(ltr, rect.width(), direction); }
    double width() const { return rect.width(); }
};

// The rows a PaintedList shows, as a screen describes them: keys, heights, painting and, where
// a row has buttons of its own, the area under a point. Row numbers are positions in the
// current rows. After changing its rows the model calls publish() with what changed; KeyedRows
// does that for a vector of values. The model may die before its list (the list then shows
// nothing).
class PaintedRows {
public:
    virtual ~PaintedRows();

    virtual int rowCount() const = 0;
    virtual QString rowKey(int row) const = 0;
    // The row's height at `width`; asked once per row and width, when the row comes into view.
    virtual int rowHeight(int row, int width) const = 0;
    virtual void paintRow(QPainter& painter, int row, const RowPaint& paint) const = 0;

    // False for rows that neither hover, press nor take the keyboard (section headers).
    virtual bool rowInteractive(int row) const;
    // The area at `pos`, given left to right in the row's own coordinates (mirrored back from
    // the screen). By default the whole row is its body.
    virtual int rowArea(int row, QPointF pos, int width) const;
    // Whether a left click on the area clicks; false lets the area only hover (a message body).
    virtual bool areaClickable(int row, int area) const;
    // Whether pressing the area and moving drags the row to another place (a reorder handle).
    virtual bool areaDrags(int row, int area) const;
    // A tooltip for the area, plain text; empty for none.
    virtual QString areaToolTip(int row, int area) const;

protected:
    // Tells the list what changed. Call it right after the rows changed, before any paint.
    void publish(const ListDiff& diff);
    // The same for a ranged update: the diff's indexes lie within `span` (whole-list indexes),
    // and the list looks again only at the keys of that span.
    void publish(const ListDiff& diff, const ListSpan& span);

private:
    friend class PaintedList;
    QPointer<PaintedList> _list;
};

// Rows held as a vector of values; set() diffs the new vector by key and publishes the
// difference, so only changed rows are measured and painted again.
template <class Row>
class KeyedRows : public PaintedRows {
public:
    const std::vector<Row>& rows() const { return _rows; }
    const Row& at(int row) const { return _rows[std::size_t(row)]; }

    // Replaces the rows. A key listed twice keeps its first row.
    void set(std::vector<Row> rows) {
        std::vector<QString> keys;
        keys.reserve(rows.size());
        for (const Row& row : rows) keys.push_back(keyOf(row));
        // The same keys as now are known to be unique.
        std::vector<Row> unique;
        if (keys == _keys) {
            unique = std::move(rows);
        } else if (std::optional<QSet<QString>> all = _uniqueSet(keys)) {
            unique = std::move(rows);
            _keySet = std::move(*all);
        } else {
            std::vector<QString> kept;
            kept.reserve(keys.size());
            unique.reserve(rows.size());
            QHash<QString, bool> seen;
            seen.reserve(qsizetype(rows.size()));
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (seen.contains(keys[i])) {
                    qWarning("KeyedRows: key %s listed twice; the first wins", qUtf8Printable(keys[i]));
                    continue;
                }
                seen.insert(keys[i], true);
                kept.push_back(std::move(keys[i]));
                unique.push_back(std::move(rows[i]));
            }
            keys = std::move(kept);
            _keySet = QSet<QString>(keys.begin(), keys.end());
        }
        const ListDiff diff = diffByKey(_keys, keys, [&](int before, int after) {
            return sameRow(_rows[std::size_t(before)], unique[std::size_t(after)]);
        });
        _rows = std::move(unique);
        _keys = std::move(keys);
        if (!diff.empty()) publish(diff);
    }

    // Replaces the `count` rows from `first` with `rows`, diffing only that span: the rows
    // outside it are neither rebuilt nor compared (one room's occupants in a long list). The
    // new keys must be unique and listed nowhere outside the span; where one is, the whole list
    // is set instead, as set() would (the first row of a key wins), and this returns false.
    bool setRange(int first, int count, std::vector<Row> rows) {
        const int size = int(_rows.size());
        first = std::clamp(first, 0, size);
        count = std::clamp(count, 0, size - first);
        std::vector<QString> keys;
        keys.reserve(rows.size());
        for (const Row& row : rows) keys.push_back(keyOf(row));
        const auto begin = _keys.begin() + first;
        const auto end = begin + count;
        if (!std::equal(begin, end, keys.begin(), keys.end())) {
            for (auto it = begin; it != end; ++it) _keySet.remove(*it);
            bool clash = false;
            for (const QString& key : keys) {
                if (_keySet.contains(key)) {
                    clash = true;
                    break;
                }
                _keySet.insert(key);
            }
            if (clash) {
                // set() builds the key set again: its keys differ from these.
                std::vector<Row> whole;
                whole.reserve(_rows.size() - std::size_t(count) + rows.size());
                whole.insert(whole.end(), _rows.begin(), _rows.begin() + first);
                whole.insert(whole.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
                whole.insert(whole.end(), _rows.begin() + first + count, _rows.end());
                set(std::move(whole));
                return false;
            }
        }
        const std::vector<QString> before(begin, end);
        ListDiff diff = diffByKey(before, keys, [&](int old, int now) {
            return sameRow(_rows[std::size_t(first + old)], rows[std::size_t(now)]);
        });
        for (int& i : diff.removed) i += first;
        for (auto* part : {&diff.inserted, &diff.moved, &diff.updated}) {
            for (int& i : *part) i += first;
        }
        const ListSpan span{first, count, int(rows.size())};
        const auto rowsAt = _rows.begin() + first;
        if (count == int(rows.size())) {
            std::move(rows.begin(), rows.end(), rowsAt);
            std::move(keys.begin(), keys.end(), begin);
        } else {
            _rows.erase(rowsAt, rowsAt + count);
            _rows.insert(_rows.begin() + first, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
            _keys.erase(begin, end);
            _keys.insert(_keys.begin() + first, std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
        }
        if (!diff.empty()) publish(diff, span);
        return true;
    }

    int rowCount() const override { return int(_rows.size()); }
    QString rowKey(int row) const override { return _keys[std::size_t(row)]; }

    // Changes a row where nothing of its key or height changes and the owner repaints what it
    // changed itself (a mark flipped in place): no diff, nothing published.
    template <class Edit>
    void editInPlace(int row, Edit&& edit) {
        edit(_rows[std::size_t(row)]);
    }

protected:
    virtual QString keyOf(const Row& row) const = 0;
    // Whether a kept row's content is unchanged (no repaint needed).
    virtual bool sameRow(const Row& a, const Row& b) const {
        if constexpr (std::equality_comparable<Row>) {
            return a == b;
        } else {
            return false;
        }
    }

private:
    // The keys as a set, or none when one is listed twice.
    static std::optional<QSet<QString>> _uniqueSet(const std::vector<QString>& keys) {
        QSet<QString> seen;
        seen.reserve(qsizetype(keys.size()));
        for (const QString& key : keys) {
            if (seen.contains(key)) return std::nullopt;
            seen.insert(key);
        }
        return seen;
    }

    std::vector<Row> _rows;
    std::vector<QString> _keys;
    QSet<QString> _keySet;  // _keys, for a ranged update's check
};

// The kit's one list: a painted, scrolling column of rows from a PaintedRows model. Only the
// rows in view are measured and painted; heights are kept per width and measured again after a
// resize. Hover, press, the keyboard's row and an open row menu are kept by key, and the scroll
// position by the key of the row at the top (or, bottom-anchored, at the bottom), so updates of
// the rows move nothing on screen. Rows react as the kit's clickables do: a left press and a
// release on the same area click it (activated), dragging off it cancels; a right click asks
// for the row's menu at the pointer; Enter, Return and Space activate the keyboard's row,
// Up, Down, Home, End, PageUp and PageDown move it, and the menu key or Shift+F10 asks for its
// menu under the row. Focus comes by Tab only, and a focus ring then marks the keyboard's row
// until a click (the ring comes back with the next key).
class PaintedList : public QWidget {
    Q_OBJECT
public:
    enum class Anchor {
        top,     // rows from the top; the row at the top stays in place
        bottom,  // a chat: rows sit on the bottom edge, start scrolled to the end, and the row at
                 // the bottom stays in place (a page added above moves nothing)
    };

    explicit PaintedList(PaintedRows& rows, QWidget* parent = nullptr,
                         const PaintedListStyle& style = st::paintedList);
    ~PaintedList() override;

    void setAnchor(Anchor anchor);
    Anchor anchor() const { return _anchor; }
    // As tall as all its rows, never scrolling itself (a list inside a scrolling dialog); its
    // rows take the whole width. Off by default.
    void setGrowsWithRows(bool grows);
    bool growsWithRows() const { return _grows; }

    // Scrolling, in pixels from the top of the content.
    int scrollTop() const;
    int scrollMax() const;
    void scrollTo(int top);
    // Whether the end of the content is within the style's nearBottomDistance. A chat asks
    // before it sets the rows with a new message, and glides to the bottom after:
    //   const bool follow = list->isNearBottom(); rows.set(next); if (follow) list->scrollToBottom();
    bool isNearBottom() const;
    // Glides to the end (a chat's newest row); with 0 duration jumps.
    void scrollToBottom(Millis duration = Millis(-1));
    // Scrolls as little as needed to show the row whole.
    void ensureVisible(const QString& key);

    // A row's rectangle in this widget now (empty when not listed).
    QRect rowRect(const QString& key) const;
    // The key of the row at `pos`, or empty.
    QString keyAt(QPoint pos) const;
    // The rows measured or painted in view now: first and last positions (-1 when none).
    std::pair<int, int> visibleRange() const;

    QString currentKey() const { return _currentKey; }
    void setCurrentKey(const QString& key);
    QString overKey() const { return _overKey; }
    QString downKey() const { return _downKey; }
    QString menuKey() const { return _menuKey; }
    RowState stateOf(const QString& key) const;

    // Marks the row as showing its menu (its highlight stays while the rows change); an empty
    // key clears it.
    void setMenuKey(const QString& key);
    // Opens `items` as the row's menu at `at` (this widget's coordinates); the row shows as
    // menu-open until the menu closes, then `done` gets the choice.
    PopupMenu* openRowMenu(const QString& key, QPoint at, std::vector<PopupMenuItem> items, PopupMenu::Done done,
                           const PopupMenuStyle& style = st::popupMenu);

    QScrollBar* scrollBar() const { return _bar; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return _grows; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // A click, or Enter, Return or Space on the keyboard's row (area body).
    void activated(const QString& key, int area);
    // A right click on a row, at the pointer (global coordinates); or the menu key or Shift+F10
    // on the keyboard's row (area body), at the row's bottom start corner.
    void contextMenuRequested(const QString& key, int area, QPoint globalPos);
    // The user scrolled to within nearTopDistance of the top (a chat asks for an older page).
    void scrolledNearTop();
    void currentChanged(const QString& key);
    // A row dragged by its handle was dropped at another place: `from` is its position before,
    // `to` its position in the list after the move. The owner reorders its rows (or not).
    void moved(const QString& key, int from, int to);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class PaintedRows;
    struct Hit {
        int row = -1;
        int area = row_area::none;
    };
    // A row that was in view and where it was, to put it back after the content moved.
    struct Placed {
        QString key;
        double offset;  // from the viewport's top to the row's top, or bottom to bottom
    };
    // The rows in view, in the order to try them: from the anchored edge inwards.
    struct Place {
        std::vector<Placed> rows;
        bool byTop = true;  // offsets of tops from the top; else of bottoms from the bottom
    };

    void _apply(const ListDiff& diff, const ListSpan* span = nullptr);
    // After a change of keys: the keys, their places and the heights kept, for the whole list or
    // for the span alone.
    void _rekey(const std::vector<bool>& changed);
    void _rekeySpan(const ListSpan& span, const std::vector<bool>& changed);
    // Indexes `row` under `key` and returns the height kept for it, or -1 when it is measured again.
    int _indexRow(int row, const QString& key, bool changed, const QHash<QString, int>& oldHeights);
    void _detach();
    void _rebuildKeys();
    int _rowWidth() const;
    int _estimate() const;
    void _ensureTops() const;
    double _top(int row) const;
    double _height(int row) const;
    double _contentHeight() const;
    double _contentShift() const;
    int _rowAt(double contentY) const;
    Place _placedRows() const;
    void _keepPlace() const;
    bool _restore(const Place& place) const;
    void _layout() const;
    void _measure(int row) const;
    bool _measureView() const;
    void _forget(int row) const;
    void _setScroll(double top);
    void _syncBar();
    void _placeBar();
    QRect _rowRectAt(int row) const;
    Hit _hitAt(QPointF pos) const;
    void _pointerMoved(QPointF pos);
    void _setOver(const QString& key, int area);
    void _setDown(const QString& key, int area);
    void _updateKey(const QString& key);
    void _moveCurrent(int row);
    int _stepInteractive(int from, int step) const;
    void _activate(const QString& key, int area);
    void _onGlide();
    int _dragTarget() const;
    double _dragShift(int row) const;
    void _endDrag();

    PaintedRows& _rows;
    bool _rowsGone = false;  // the model died first: the list shows nothing and never asks it again
    PaintedListStyle _st;
    Anchor _anchor = Anchor::top;
    QScrollBar* _bar = nullptr;
    bool _syncingBar = false;

    std::vector<QString> _keys;
    QHash<QString, int> _index;
    mutable std::vector<int> _heights;   // per row at _measuredWidth; -1: not measured
    mutable int _measuredWidth = -1;
    mutable std::vector<double> _tops;   // prefix sums with estimates; empty when stale
    mutable double _measuredSum = 0;
    mutable int _measuredCount = 0;
    mutable int _estimated = -1;          // the height of rows not measured; fixed once known, so
                                          // measuring rows in view never moves the rows above
    mutable double _scroll = 0;
    mutable bool _layoutStale = true;
    mutable bool _scrollInitialised = false;
    mutable double _viewHeight = 0;       // the height the last layout used
    mutable Place _pending;                // rows in view before the changes since the last layout
    mutable double _pendingFromBottom = 0;
    mutable bool _hasPending = false;

    QString _overKey;
    int _overArea = row_area::none;
    QString _downKey;
    int _downArea = row_area::none;
    bool _spaceDown = false;
    QString _rightKey;
    QString _currentKey;
    QString _menuKey;
    bool _focusVisible = false;
    bool _pointerInside = false;
    QPointF _pointer;
    bool _grows = false;

    QString _dragKey;       // pressed on its handle; dragging once moved far enough
    double _dragFrom = 0;   // the pointer's y at the press
    double _dragAt = 0;     // and now
    bool _dragging = false;
    int _dragTo = -1;       // where it would land now, worked out once per move

    Animation _glide;
    double _glideFrom = 0;  // distance from the end when the glide started
};

}  // namespace vell
