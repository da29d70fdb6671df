#pragma once

#include "features/title_bar_styles.h"
#include "ui/abstract_button.h"
#include "ui/tween.h"

#include <QWidget>

namespace vell {

class ThemeController;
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

// One button of the title bar: an icon centred in its box. Under the pointer the box fills
// with the style's color (red with a white icon for the danger button), fading in and out.
class CaptionButton : public AbstractButton {
    Q_OBJECT
public:
    CaptionButton(const QString& icon, const QString& tooltip, const CaptionButtonStyle& style,
                  QWidget* parent = nullptr);

    // The colors it heads for in its current state.
    QColor targetBoxColor() const;
    QColor targetIconColor() const;
    QSize sizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _boxColor(bool over) const;
    QColor _iconColor(bool over) const;

    CaptionButtonStyle _st;
    QString _icon;
    Tween _overShown;  // 0 at rest .. 1 under the pointer
};

}  // namespace vell
