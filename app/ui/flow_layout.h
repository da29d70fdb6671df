#pragma once

#include <QLayout>
#include <QRect>

#include <utility>
#include <vector>

namespace vell {

// Boxes placed in lines as FlowLayout places its items.
struct FlowLines {
    std::vector<QRect> rects;  // one a box, in the order given
    int height = 0;            // from the area's top to the last line's bottom; 0 for no box
};
// Places boxes of `sizes` (each no wider than `lineLimit`) in `area` from its top: lines wrap
// at `lineLimit`, each centred in the area (or at its start edge when `startAligned`); in right
// to left the first box is at the right end of the first line.
FlowLines flowLines(const std::vector<QSize>& sizes, const QRect& area, int lineLimit, int hSpacing, int vSpacing,
                    bool rtl, bool startAligned = false);

// Items in lines that wrap at the available width, each line centred. Lines run in the parent
// widget's direction: in right to left the first item is at the right end of the first line.
// Items keep their size hint (no wider than the line); the height follows the width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    int horizontalSpacing() const { return _hSpacing; }
    int verticalSpacing() const { return _vSpacing; }
    // Lines wrap at this width at most, centred in a wider area (a screen's content column
    // whose items paint beyond it); 0 for no limit.
    void setMaxLineWidth(int width);
    // Lines start at the start edge (the right in right to left) instead of being centred.
    void setStartAligned(bool start);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    // Puts `widget` at `index` (clamped), as QBoxLayout::insertWidget does.
    void insertWidget(int index, QWidget* widget);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    int _arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
    int _maxLineWidth = 0;
    bool _startAligned = false;
    mutable std::pair<int, int> _heightFor{-1, 0};  // the last width asked, and its height
};

}  // namespace vell
