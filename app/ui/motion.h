#pragma once

#include "ui/text_style.h"
#include "ui/animation.h"
#include "ui/pixel_blend.h"
#include "base/clock.h"

#include <QEasingCurve>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <vector>

namespace vell {

struct LumvanePalette;
class OutsetEffect;
class RunWhileShown;

struct RevealOptions {
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds duration{650};
    // Where the content starts, relative to its place.
    QPointF offset{0, 24};
    QEasingCurve curve = curves::easeOutCubic();
};

// A one-time entrance: after the delay the content fades in while it glides from the offset to
// its place. Laid over the content's own graphics effect rather than around it, so nothing the
// content paints outside itself (a button's glow, a panel's shadow) is cut off; the content
// keeps its place in the layout and is never rebuilt. Delay and duration are read once. Owned by
// the content.
class Reveal : public QObject {
    Q_OBJECT
public:
    explicit Reveal(QWidget* content, RevealOptions options = {}, Clock& clock = Clock::system());

    QWidget* child() const { return _child; }
    void setOffset(const QPointF& offset);
    void setCurve(const QEasingCurve& curve);
    // The content's opacity now (the curve applied to the controller's value).
    double amount() const;
    QPointF currentOffset() const;
    bool started() const { return _started; }
    Animation& animation() { return _c; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _apply();
    void _onFirstShow();

    QWidget* _child;
    RevealOptions _options;
    Clock& _clock;
    Animation _c;
    QPointer<OutsetEffect> _effect;
    TimerHandle _delay;
    bool _shown = false;
    bool _started = false;
};

// `content` with a Reveal of `options` laid over it, for building layouts in one expression.
QWidget* revealed(QWidget* content, RevealOptions options, Clock& clock = Clock::system());

// A short horizontal shake each time the trigger changes (the forms count failed attempts).
// Laid over the content's own effect, like Reveal; owned by the content.
class Shake : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{420};

    explicit Shake(QWidget* content, int trigger = 0);

    QWidget* child() const { return _child; }
    int trigger() const { return _trigger; }
    // A value different from the last one shakes the content once, from the beginning.
    void setTrigger(int trigger);
    // Horizontal displacement now, positive to the right in absolute terms.
    double displacement() const;
    Animation& animation() { return _c; }

    // The displacement at the linear time v (0 to 1) of a shake.
    static double displacementAt(double v);

private:
    void _apply();

    QWidget* _child;
    int _trigger;
    Animation _c;
    QPointer<OutsetEffect> _effect;
};

// An endless slow breathing of the content's opacity between `minOpacity` and 1 (2.8 s a cycle),
// for waiting states, while the content is shown. Laid over the content's own effect; owned by
// the content.
class Pulse : public QObject {
    Q_OBJECT
public:
    explicit Pulse(QWidget* content, double minOpacity = 0.4);

    QWidget* child() const { return _child; }
    void setMinOpacity(double minOpacity);
    double opacity() const;
    Animation& animation() { return _c; }

private:
    void _apply();

    QWidget* _child;
    double _minOpacity;
    Animation _c;
    QPointer<OutsetEffect> _effect;
};

// A title whose letters are filled with the palette's accent colours, with a shine that glides
// to and fro (there and back in 12 s). The shine moves in steps of at most `maxStep` logical
// pixels, a power-of-two count of them each way, and the clock wakes once per step rather than
// on every display frame; the steps fall on the display's frame grid, so titles of similar
// widths shown together (the two lines of a headline) step in the same frames. Over a moving
// backdrop a step shows with the backdrop's next frame (Backdrop::repaintsWithNextFrame).
class AnimatedGradientText : public QWidget {
    Q_OBJECT
public:
    static constexpr double maxStep = 6.0;
    static constexpr Millis eachWay{6000};
    static constexpr Millis frame{16};

    AnimatedGradientText(const QString& text, const TextStyle& style, QWidget* parent = nullptr,
                         Clock& clock = Clock::system());

    void setText(const QString& text);
    QString text() const { return _text; }
    void setStyle(const TextStyle& style);
    // Where the gradient starts now, in the text box's coordinates.
    double gradientStart() const;
    // Steps each way at the current width, and the one shown (0 .. stepsEachWay, 0 at the start
    // of a cycle); tests move it with showStep().
    int stepsEachWay() const { return _steps; }
    int shownStep() const { return _step; }
    void showStep(int step);
    bool isTicking() const { return _timer.isActive(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF _textBox() const;
    void _colourLayer(const LumvanePalette& palette);
    double _halfWidth() const;
    void _updateSteps();
    void _setRunning(bool running);
    void _onTimer();
    void _arm();

    QString _text;
    TextStyle _style;
    Clock& _clock;
    RunWhileShown* _shown = nullptr;
    TimerHandle _timer;
    qint64 _startMs = 0;
    int _steps = 1;
    // Time of each step of a cycle since its start, 2 x steps of them; the step shown after
    // entry j is j on the way there and 2 x steps - j on the way back.
    std::vector<qint64> _stepTimes;
    int _entry = 0;
    int _step = 0;
    QImage _mask;  // the text in white at the widget's size; null when it has to be drawn again
    QRectF _maskBox;
    QRect _ink;  // where the mask has pixels, in device pixels
    QImage _layer;  // the mask in the gradient at `_layerStep`; null when it has to be made again
    PixelRuns _layerRuns;  // the layer's pixels that are not clear, in its colours
    int _layerStep = -1;
    QRgb _layerAccent = 0;
    QRgb _layerAccent2 = 0;
};

}  // namespace vell
