#pragma once

#include "core/palette.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vell {

class ThemeController;
class Tween;
class WindowManager;

// The window's own title bar, 44 high: the drag area with the product's name, the theme menu,
// and the minimise, maximise and close buttons (close at the left edge in right to left).
// Closing only asks: the window manager reports a close request, which the root view handles.
class AppTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 44;

    AppTitleBar(WindowManager& windowManager, ThemeController& theme, QWidget* parent = nullptr);

    QWidget* dragArea() const { return _dragArea; }
    QWidget* themeButton() const { return _themeButton; }
    QWidget* minimizeButton() const { return _minimize; }
    QWidget* maximizeButton() const { return _maximize; }
    QWidget* closeButton() const { return _close; }

private:
    WindowManager& _windowManager;
    QWidget* _dragArea;
    QWidget* _themeButton;
    QWidget* _minimize;
    QWidget* _maximize;
    QWidget* _close;
};

// One caption button, 44 x 48: transparent at rest; under the pointer the palette's
// `panelStrong` (0xFFE5484D with a white icon for the danger button), fading over 140 ms.
class CaptionButton : public QWidget {
    Q_OBJECT
public:
    CaptionButton(const QString& icon, const QString& tooltip, double iconSize, bool danger,
                  std::function<void()> onTap, QWidget* parent = nullptr);
    ~CaptionButton() override;

    bool isHovered() const { return _hovered; }
    // The colours it heads for in its current state.
    QColor targetBoxColour() const;
    QColor targetIconColour() const;
    QSize sizeHint() const override { return {44, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor _boxColour(bool hovered) const;
    QColor _iconColour(bool hovered) const;

    QString _icon;
    double _iconSize;
    bool _danger;
    std::function<void()> _onTap;
    bool _hovered = false;
    bool _pressed = false;
    std::unique_ptr<Tween> _hover;  // 0 at rest .. 1 hovered
};

// The popup of the theme menu: all sixteen palettes, a check on the current one; choosing one
// selects it and records the first-run choice. Lives in the window's overlay (menus layer) and
// closes on a choice, a click outside or Escape.
class ThemeMenuPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int itemHeight = 46;
    static constexpr int menuWidth = 260;
    static constexpr int verticalPadding = 8;

    // Opens the menu 40 below `button`'s origin, its start edge on the button's.
    static ThemeMenuPopup* open(QWidget* button, ThemeController& theme);

    // Room kept between the menu and the window's bottom edge.
    static constexpr int bottomMargin = 8;

    QRect menuRect() const { return _menu; }
    // The item's rectangle in this widget, by table index, at the current scroll position.
    QRect itemRect(int index) const;
    // How far the items are scrolled up (0 to maxScroll()): a menu taller than the room below
    // the button is cut to fit and scrolls with the wheel and the arrow keys.
    int scrollOffset() const { return _scroll; }
    int maxScroll() const;
    void scrollBy(int pixels);
    void choose(ThemeId id);
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ThemeMenuPopup(QWidget* button, ThemeController& theme, QWidget* parent);
    void _place();

    QPointer<QWidget> _button;
    ThemeController& _theme;
    QRect _menu;
    int _scroll = 0;
    int _hoveredIndex = -1;
};

// A palette's colour dot: a 26 x 26 circle from `accent` (top right) to `accent2` (bottom
// left), ringed 3 wide in its `background`, with a soft shadow of its accent.
void paintSwatch(QPainter& painter, const QRectF& rect, const LumvanePalette& palette);

}  // namespace vell
