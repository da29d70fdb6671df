#pragma once

#include "ui/focus_return.h"
#include "ui/kit_styles.h"
#include "ui/overlay_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vell {

// One entry of a PopupMenu.
struct PopupMenuItem {
    QString label;                 // shown as plain text, exactly as given (an & stays an &)
    QVariant value;                // what choosing the entry returns
    QString icon{};                // icon name at the start edge; empty for none
    bool enabled = true;           // a disabled entry is dimmed and cannot be chosen
    bool checked = false;          // a check mark at the end edge
    bool danger = false;           // a destructive action: label and icon in the palette's danger color
    bool separator = false;        // a hairline between groups; never highlighted or chosen
    // Paints something of its own at the start edge instead of `icon` (a palette swatch);
    // gets the iconSize square.
    std::function<void(QPainter&, const QRectF&)> drawLeading{};
    QString detail{};              // a small muted text after the label (plain text); empty for none

    static PopupMenuItem separatorLine() { return {.label = {}, .value = {}, .enabled = false, .separator = true}; }
    // Can be highlighted and chosen.
    bool isChoosable() const { return enabled && !separator; }
};

// The kit's popup menu: a rounded card in the window's overlay (menus layer), opened at a point
// and kept inside the window: below the point when it fits, else above it, else as tall as the
// window allows, scrolling by wheel and keys. Its start edge is at the point (the right edge in
// right to left). It closes on a choice, a click outside, Escape or losing the window, and then
// reports the chosen entry's value, or none. Keys: Up and Down move, Enter, Return and Space
// choose, Home and End jump; separators and disabled entries are passed over. When one entry has
// an icon, every label starts after the icon's room, so labels line up. Focus returns to the
// control that opened the menu (the anchor or its nearest container that takes the focus,
// else the control that had it), without changing a text field's selection; a dialog opened
// from the choice returns it there too.
class PopupMenu : public QWidget {
    Q_OBJECT
public:
    using Done = OverlayAnswer::Done;

    // Opens the menu at `at` (in `anchor`'s coordinates); `done` runs once when it closes.
    static PopupMenu* open(QWidget* anchor, QPoint at, std::vector<PopupMenuItem> items, Done done,
                           const PopupMenuStyle& style = st::popupMenu);
    // The same, awaited: the chosen value, or none when it was closed without a choice.
    static QCoro::Task<std::optional<QVariant>> choose(QWidget* anchor, QPoint at, std::vector<PopupMenuItem> items,
                                                       const PopupMenuStyle& style = st::popupMenu);
    // The menu open now, or none (one at a time: opening one closes the other).
    static PopupMenu* current();

    ~PopupMenu() override;

    const std::vector<PopupMenuItem>& items() const { return _items; }
    // The card, and an entry's rectangle as drawn now (scrolled), in this widget's coordinates.
    QRect menuRect() const { return _menu; }
    QRect itemRect(int index) const;
    int highlighted() const { return _highlighted; }
    int scrollOffset() const { return _scroll; }
    // Makes the entry visible, scrolling when needed.
    void ensureVisible(int index);
    // Chooses entry `index` when it is enabled; closes with no choice otherwise.
    void choose(int index);
    // Closes without a choice.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopupMenu(QWidget* parent, QWidget* anchor, QPoint at, std::vector<PopupMenuItem> items, Done done,
              const PopupMenuStyle& style);
    void _place();
    void _close(std::optional<QVariant> chosen);
    int _itemAt(QPoint pos) const;
    int _contentHeight() const;
    double _rowHeight(int index) const;
    int _maxScroll() const;
    void _setScroll(int scroll);
    void _moveHighlight(int step);

    PopupMenuStyle _st;
    QPointer<QWidget> _anchor;
    FocusReturn _focusReturn;
    QPoint _at;  // in this widget's coordinates
    std::vector<PopupMenuItem> _items;
    std::vector<double> _tops;  // each entry's top below the first, without padding or scroll
    bool _leadingRoom = false;  // some entry has an icon or a drawn mark
    OverlayAnswer _answer;
    QRect _menu;
    int _scroll = 0;
    int _highlighted = -1;
    int _pressed = -1;
};

}  // namespace vell
