#pragma once

#include "ui/shadows.h"

#include "core/palette.h"
#include "core/base/clock.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace vell {

class Animation;
class OuterShadow;
class PrimaryButton;
class ThemeController;
class Tween;

// The live miniature of the application drawn in one palette; its glows sway once every 5 s,
// by 3 pixels at rest and by 9 while active. The loop ticks only while the miniature is shown.
class MiniLumvane : public QWidget {
    Q_OBJECT
public:
    explicit MiniLumvane(const LumvanePalette& palette, QWidget* parent = nullptr);
    ~MiniLumvane() override;

    void setActive(bool active);
    bool isActive() const { return _active; }
    bool isTicking() const;
    double progress() const;

    // Paints the miniature of `palette` into `size` at loop position `progress` (0 to 1).
    static void paint(QPainter& painter, const QSizeF& size, const LumvanePalette& palette, double progress, bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LumvanePalette _palette;
    bool _active = false;
    std::unique_ptr<Animation> _c;
};

// One palette's card, 204 wide: its miniature, a check badge when selected, name, subtitle and
// four colour dots. Lifted by 10 when hovered or selected, and grown to 1.04 when selected.
class ThemeCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 204;

    ThemeCard(const LumvanePalette& palette, std::function<void()> onTap, QWidget* parent = nullptr);
    ~ThemeCard() override;

    const LumvanePalette& palette() const { return _palette; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    bool isHovered() const { return _hover; }
    bool isLifted() const { return _hover || _selected; }
    MiniLumvane* miniature() const { return _mini; }
    // The shadows for the current state: the accent one, then the deep one.
    std::vector<BoxShadow> shadows() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _sync();
    QRectF _miniRect() const;

    LumvanePalette _palette;
    std::function<void()> _onTap;
    bool _selected = false;
    bool _hover = false;
    bool _pressed = false;
    MiniLumvane* _mini;
    OuterShadow* _shadow;
    std::unique_ptr<Tween> _lift;   // 0 .. 1: moved up by 10
    std::unique_ptr<Tween> _grow;   // 0 .. 1: scaled to 1.04
    std::unique_ptr<Tween> _badge;  // 0 .. 1: the check badge's scale
};

// The first-run theme picker: brand, title, explanation, one card per static palette, the
// continue button and a hint. A tap on a card applies its palette at once (the window
// cross-fades); continue records the choice once and calls `onDone`.
class ThemePickerScreen : public QWidget {
    Q_OBJECT
public:
    ThemePickerScreen(ThemeController& theme, std::function<void()> onDone, QWidget* parent = nullptr);
    ~ThemePickerScreen() override;

    const std::vector<ThemeCard*>& cards() const { return _cards; }
    PrimaryButton* continueButton() const { return _continue; }
    static constexpr int sidePadding = 32;
    static constexpr int maxColumnWidth = 1180;
    // Size of the title for the width the layout offers the screen: 42 from 1000 up, 34 below.
    static double titleSizeFor(double width);
    // The content column for a screen width: 32 in from each side, at most 1180.
    static int columnWidthFor(int screenWidth);
    // How many cards fit in one run of a column this wide.
    static int cardsPerRunFor(int columnWidth);

    // What the continue button does (also on a second press before the screen goes).
    void finish();
    void pick(ThemeId id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _sync();

    ThemeController& _theme;
    std::function<void()> _onDone;
    bool _finished = false;
    QScrollArea* _scroll;
    QWidget* _title = nullptr;
    std::vector<ThemeCard*> _cards;
    PrimaryButton* _continue = nullptr;
};

}  // namespace vell
