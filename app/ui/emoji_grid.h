#pragma once

#include "ui/kit_styles.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace vell {

// EmojiGrid: square tiles in lines that wrap at the width, from the start edge.
struct EmojiGridStyle {
    double tile = 38;
    double gap = 4;
    double radius = 10;
    double emojiSize = 20;
    PaletteRole selected = &LumvanePalette::accent;  // the tile whose emoji is the current one
    double selectedAlpha = 0.22;
    PaletteRole over = &LumvanePalette::text;        // a soft wash under the pointer
    double overAlpha = 0.06;
    PaletteRole focusRing = &LumvanePalette::accent;
};

namespace st {
inline const EmojiGridStyle emojiGrid{};
}  // namespace st

// A grid of emoji to pick one from. The tile whose emoji equals the current text exactly is
// highlighted (none when nothing matches); a click or Enter on a tile hands its emoji to the
// picked callback. The owner sets the current text (the grid never changes it itself).
class EmojiGrid : public QWidget {
    Q_OBJECT
public:
    explicit EmojiGrid(QStringList emojis, QWidget* parent = nullptr, const EmojiGridStyle& style = st::emojiGrid);

    const QStringList& emojis() const { return _emojis; }
    void setCurrent(const QString& text);
    // The highlighted tile, or -1.
    int currentIndex() const { return _current; }
    void setPickedCallback(std::function<void(const QString&)> picked);

    // Where tile `index` is drawn, in this widget's coordinates; the tile under `pos`, or -1.
    QRectF tileRect(int index) const;
    int tileAt(QPointF pos) const;
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int _columnsAt(int width) const;
    void _setOver(int index);

    EmojiGridStyle _st;
    QStringList _emojis;
    std::function<void(const QString&)> _picked;
    int _current = -1;
    int _over = -1;
    int _pressed = -1;
    int _keyboard = 0;  // the keyboard's tile while the grid has the focus
    bool _focusVisible = false;
};

}  // namespace vell
