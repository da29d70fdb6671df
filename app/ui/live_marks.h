#pragma once

// Small live marks of a call: the status dot whose ring pulses, the speaking equaliser and a
// label chip. Their animations run on the kit's one animation timer and only while shown (and,
// for the equaliser, while its owner says it is on screen).

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/style_basics.h"

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QPainter;

namespace vell {

class RunWhileShown;

// PulseDot.
struct PulseDotStyle {
    double box = 22;
    double dot = 10;
    double ringFrom = 10;        // the ring's diameter at the start of a pulse
    double ringTo = 22;
    double ringAlpha = 0.35;     // at the start, falling to 0
    Millis period{1600};
    Millis frame{33};            // the ring grows at most this often
};

// Equalizer.
struct EqualizerStyle {
    double height = 16;
    double barWidth = 3.5;
    double barGap = 1.5;         // on either side of a bar
    double radius = 2;
    double lowest = 4;           // a bar is lowest + range * |0.5 sin(2 pi t + phase i) + 0.5|
    double range = 12;
    double phase = 1.3;
    int bars = 5;
    Millis period{900};
    Millis frame{33};            // the bars move at most this often (about 30 a second)
};

// LabelChip.
struct LabelChipStyle {
    double radius = 20;
    double fillAlpha = 0.16;     // of the chip's color
    double padX = 9;
    double padY = 3;
    double iconSize = 12;
    double iconGap = 3;
    double labelSize = 11;
    double labelWeight = 800;
    double labelHeight = 1.3;
    double overLift = 0.08;      // more fill under the pointer, when it taps
};

namespace st {
inline const PulseDotStyle pulseDot{};
inline const EqualizerStyle equalizer{};
inline const LabelChipStyle labelChip{};
}  // namespace st

// A disc of its color in a square; while active a ring of the same color grows from the disc
// and fades, once a period, over and over.
class PulseDot : public QWidget {
    Q_OBJECT
public:
    PulseDot(QColor color, bool active, QWidget* parent = nullptr, const PulseDotStyle& style = st::pulseDot);

    // The colour it paints: the role's colour in the palette it is in, when it has a role.
    QColor color() const;
    bool isActive() const { return _active; }
    void setColor(const QColor& color);
    // Paints `role` of its palette, following it, until a colour is set.
    void setColor(PaletteRole role);
    void setActive(bool active);
    // Whether the ring is animating now (active and shown).
    bool isPulsing() const;
    const Animation& pulse() const { return _pulse; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PulseDotStyle _st;
    QColor _color;
    PaletteRole _role = nullptr;
    bool _active;
    Animation _pulse;
    RunWhileShown* _runner;
    QElapsedTimer _sincePaint;
};

// Bar `index` of the equaliser at animation time `t` (0 to 1), in logical px.
double equalizerBarHeight(int index, double t, const EqualizerStyle& style = st::equalizer);

// The equaliser's bars at animation time `t` in `box` (bottom-aligned), for views that paint
// it themselves.
void paintEqualizer(QPainter& painter, const QRectF& box, double t, const QColor& color,
                    const EqualizerStyle& style = st::equalizer);
QSize equalizerSize(const EqualizerStyle& style = st::equalizer);

// Five bars rising and falling while someone speaks. It animates only while shown and while
// setOnScreen (its owner's view of whether it is scrolled into sight) holds.
class Equalizer : public QWidget {
    Q_OBJECT
public:
    explicit Equalizer(PaletteRole color, QWidget* parent = nullptr, const EqualizerStyle& style = st::equalizer);

    void setOnScreen(bool onScreen);
    bool isAnimating() const;
    const Animation& wave() const { return _wave; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EqualizerStyle _st;
    PaletteRole _color;
    Animation _wave;
    RunWhileShown* _runner;
    QElapsedTimer _sincePaint;
};

// A label chip's natural size, and the chip painted into `box` (for views that paint their own
// chips); `lift` adds to the fill under the pointer.
QSize labelChipSize(const QString& label, bool hasIcon, const LabelChipStyle& style = st::labelChip);
void paintLabelChip(QPainter& painter, const QRectF& box, const QString& label, const QColor& color, const QString& icon,
                    Qt::LayoutDirection direction, const LabelChipStyle& style = st::labelChip, double lift = 0);

// A pill of a color at low opacity with an optional icon and a bold label in the color. With a
// click callback it taps (the hand cursor); without one it is only a mark.
class LabelChip : public AbstractButton {
    Q_OBJECT
public:
    LabelChip(QString label, QColor color, QString icon = {}, QWidget* parent = nullptr,
              const LabelChipStyle& style = st::labelChip);
    // A chip in a palette color (followed across palette changes).
    LabelChip(QString label, PaletteRole role, QString icon = {}, QWidget* parent = nullptr,
              const LabelChipStyle& style = st::labelChip);

    QString label() const { return _label; }
    void setLabel(const QString& label);
    QColor color() const;

    QSize sizeHint() const override;

protected:
    Qt::CursorShape cursorFor(State state) const override;
    void onStateChanged(State, Source) override { update(); }
    void onClickedCallbackChanged() override { setCursor(cursorFor(state())); }
    void paintEvent(QPaintEvent* event) override;

private:
    LabelChipStyle _st;
    QString _label;
    QColor _fixed;
    PaletteRole _role = nullptr;
    QString _icon;
};

}  // namespace vell
