#pragma once

#include "features/theme_picker_styles.h"
#include "ui/abstract_button.h"
#include "ui/shadows.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "base/clock.h"
#include "core/palette.h"

#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vell {

class AnimatedGradientText;
class OuterShadow;
class PrimaryButton;
class ThemeController;

// The live miniature of the application drawn in one palette; its glows sway once every 5 s,
// by 3 pixels at rest and by 9 while active. It does not tick by itself: the picker's
// MiniatureTicker sets its progress. A frame is rendered at the miniature's own size in device
// pixels, over panels rendered once per size, and only when the progress or the state moved;
// the few frames of the sway at rest are kept.
class MiniLumvane : public QWidget {
    Q_OBJECT
public:
    explicit MiniLumvane(const LumvanePalette& palette, const ThemeCardStyle& style = st::themeCard,
                         QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return _active; }
    void setProgress(double progress);
    double progress() const { return _progress; }
    // The last rendered frame (null before the first paint): its size is the widget's size in
    // device pixels at the ratio frameRatio(); the image's own ratio is 1, so it is copied as is.
    const QImage& frame() const { return _frame; }
    double frameRatio() const { return _frameDpr; }
    // While another widget shows the frames (a held card's picture), the miniature paints
    // nothing and a frame that moved calls `moved` instead of repainting; none ends it.
    void setShownElsewhere(std::function<void()> moved);
    bool isShownElsewhere() const { return bool(_movedElsewhere); }
    // Renders the frame when it is not that of the current size, ratio and glow spots.
    void ensureFrame(double dpr);
    // The glows' sway for the current progress in whole logical pixels: frames of the same
    // step are the same picture.
    int swayStep() const;
    // The device pixels (from the frame's corner) that a frame at `dpr` covers fully: all but
    // the corners' squares when the palette's background is opaque.
    QRegion opaqueRegion(double dpr) const;

    // Paints the miniature of `palette` into `size` at loop position `progress` (0 to 1).
    static void paint(QPainter& painter, const QSizeF& size, const LumvanePalette& palette, double progress, bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What moves (the background and its two glows), and the panels over it, which stand still.
    static void paintGround(QPainter& painter, const QSizeF& size, const LumvanePalette& palette, double progress, bool active);
    static void paintPanels(QPainter& painter, const QSizeF& size, const LumvanePalette& palette);
    // The layers that stand still, in device pixels: the background, each glow, the panels,
    // and the rounded shape that cuts the corners.
    void _prepareLayers(const QSize& device, double dpr);
    void _render(double dpr);
    // Where the glows' centres fall at the current progress, in whole device pixels.
    std::array<QPoint, 2> _glowSpots(double dpr) const;
    int cornerSide(const QSize& device, double dpr) const;
    void _updateIfMoved();

    LumvanePalette _palette;
    double _radius;
    bool _active = false;
    double _progress = 0.0;
    QImage _ground;
    QImage _glows[2];
    QPoint _glowParts[2];  // each glow image's corner from the glow's centre
    QImage _panels;
    QImage _shape;
    double _layersDpr = 0.0;
    QImage _frame;
    double _frameDpr = 0.0;
    std::array<QPoint, 2> _frameSpots;  // what _frame shows
    std::optional<int> _askedStep;      // the sway step last shown or asked to be
    // Frames of the sway at rest by step, at `_keptSize` and `_keptDpr`; at most this much.
    static constexpr qsizetype keptFrameBytes = 2 << 20;
    std::map<int, QImage> _kept;
    QSize _keptSize;
    double _keptDpr = 0;
    std::function<void()> _movedElsewhere;
};

// The one clock of the picker's miniatures: a thumbnail's 15 frames a second, ticking only while
// the screen is on screen (not hidden, its window not minimised) and some miniature lies in
// the visible part of the scroll area; each tick moves only those. The loop's position counts
// running time only, so it resumes where it stood.
class MiniatureTicker : public QObject {
    Q_OBJECT
public:
    static constexpr Millis frame{66};

    // `screen` shows the miniatures through `viewport`; the ticker is owned by `screen`.
    MiniatureTicker(QWidget* screen, QWidget* viewport, Millis loop, Clock& clock);

    void add(MiniLumvane* mini);
    bool isRunning() const { return _running; }
    bool isTicking() const { return _timer.isActive(); }
    // Loop position, 0 to 1.
    double progress() const;
    // Whether `mini` lies in the visible part of the viewport, so a tick moves it.
    bool isInView(const MiniLumvane* mini) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _setRunning(bool running);
    // Looks again at the miniatures on the next tick (after a scroll or a new layout).
    void _wake();
    void _tick();

    QWidget* _viewport;
    Millis _loop;
    Clock& _clock;
    std::vector<MiniLumvane*> _minis;  // children of the screen, as the ticker is
    bool _running = false;
    qint64 _runMs = 0;   // running time, loop position included
    qint64 _lastMs = 0;  // clock time of the last tick or resume
    TimerHandle _timer;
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
    // Held: selected, lifted and grown with nothing moving. The card is then shown by a
    // sibling from a picture at its held scale with the miniature's frames laid in, instead of
    // through its effect, which renders the card again for every frame of the miniature.
    bool isHeld() const { return _held != nullptr && _heldShown; }
    QWidget* heldPicture() const;
    // On by default; off shows a held card through its effect (to compare the two).
    void setHeldFromPicture(bool on);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Badge;
    class Held;
    friend class Held;
    void _sync();
    bool _shouldHold() const;
    void _setHeld(bool held);
    // The move and scale of the card about its centre for the current lift and growth.
    QTransform _heldTransform() const;
    // Renews the body picture for `current` at `dpr`; true when it changed.
    bool _ensureBody(const LumvanePalette& current, double dpr);
    QRectF _miniRect() const;
    TextStyle _nameStyle(const LumvanePalette& current) const;
    TextStyle _subtitleStyle(const LumvanePalette& current) const;
    void _paintBody(QPainter& painter, const LumvanePalette& current);

    // The body (fill, border, texts, dots, focus ring) stands still while the miniature moves:
    // kept as an image for what it shows.
    struct BodyKey {
        quint64 palette = 0;
        bool selected = false;
        bool focus = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QSize device;
        double dpr = 0;
        bool operator==(const BodyKey&) const = default;
    };

    ThemeCardStyle _st;
    LumvanePalette _palette;
    bool _selected = false;
    MiniLumvane* _mini;
    Badge* _badge;
    OuterShadow* _shadow;
    Tween _lifted;      // 0 .. 1: moved up by the style's lift
    Tween _grown;       // 0 .. 1: scaled to the style's selected scale
    Tween _badgeShown;  // 0 .. 1: the check badge's scale
    QImage _body;
    BodyKey _bodyKey;
    bool _heldFromPicture = true;
    bool _heldShown = false;
    Held* _held = nullptr;
    bool _holdCheckQueued = false;
};

// The first-run theme picker: brand, title, explanation, one card per static palette, the
// continue button and a hint. A tap on a card applies its palette at once (the window
// cross-fades); continue records the choice once and calls `onDone`.
class ThemePickerScreen : public QWidget {
    Q_OBJECT
public:
    ThemePickerScreen(ThemeController& theme, std::function<void()> onDone, QWidget* parent = nullptr,
                      Clock& clock = Clock::system());
    ~ThemePickerScreen() override;

    const std::vector<ThemeCard*>& cards() const { return _cards; }
    PrimaryButton* continueButton() const { return _continue; }
    MiniatureTicker& miniatureTicker() const { return *_ticker; }
    QScrollArea* scrollArea() const { return _scroll; }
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
    MiniatureTicker* _ticker;
    AnimatedGradientText* _title = nullptr;
    std::vector<ThemeCard*> _cards;
    PrimaryButton* _continue = nullptr;
};

}  // namespace vell
