#pragma once

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/kit_styles.h"
#include "ui/shadows.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/palette.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <vector>

namespace vell {

class AnimatedGradientText;
class OuterShadow;
class PrimaryButton;
class ThemeController;

// The live miniature of the application drawn in one palette; its glows sway once every 5 s,
// by 3 pixels at rest and by 9 while active. The loop ticks only while the miniature is shown.
class MiniLumvane : public QWidget {
    Q_OBJECT
public:
    explicit MiniLumvane(const LumvanePalette& palette, const ThemeCardStyle& style = st::themeCard,
                         QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return _active; }
    bool isTicking() const { return _loop.isRunning(); }
    double progress() const { return _loop.value(); }

    // Paints the miniature of `palette` into `size` at loop position `progress` (0 to 1).
    static void paint(QPainter& painter, const QSizeF& size, const LumvanePalette& palette, double progress, bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LumvanePalette _palette;
    double _radius;
    bool _active = false;
    Animation _loop;
};

// One palette's card: its miniature, a check badge when selected, name, subtitle and four color
// dots. Lifted when hovered or selected, and grown when selected. A click, Space or Enter taps it.
class ThemeCard : public AbstractButton {
    Q_OBJECT
public:
    ThemeCard(const LumvanePalette& palette, std::function<void()> onTap, const ThemeCardStyle& style = st::themeCard,
              QWidget* parent = nullptr);
    ~ThemeCard() override;

    const LumvanePalette& palette() const { return _palette; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    bool isHovered() const { return isOver(); }
    bool isLifted() const { return isOver() || _selected; }
    MiniLumvane* miniature() const { return _mini; }
    // The shadows for the current state: the accent one, then the deep one.
    std::vector<BoxShadow> shadows() const;

    QSize sizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Badge;
    void _sync();
    QRectF _miniRect() const;
    TextStyle _nameStyle(const LumvanePalette& current) const;
    TextStyle _subtitleStyle(const LumvanePalette& current) const;

    ThemeCardStyle _st;
    LumvanePalette _palette;
    bool _selected = false;
    MiniLumvane* _mini;
    Badge* _badge;
    OuterShadow* _shadow;
    Tween _lifted;      // 0 .. 1: moved up by the style's lift
    Tween _grown;       // 0 .. 1: scaled to the style's selected scale
    Tween _badgeShown;  // 0 .. 1: the check badge's scale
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
    static constexpr int cardGap = 22;  // between cards and between runs
    // Size of the title for the width the layout offers the screen: 42 from 1000 up, 34 below.
    static double titleSizeFor(double width);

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
    AnimatedGradientText* _title = nullptr;
    std::vector<ThemeCard*> _cards;
    PrimaryButton* _continue = nullptr;
};

}  // namespace vell
