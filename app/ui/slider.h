#pragma once

#include "ui/abstract_button.h"
#include "ui/slider_styles.h"
#include "ui/tween.h"

#include <functional>
#include <optional>

namespace vell {

// A horizontal slider over a range, its minimum at the start edge (the right one in right to
// left). The user drags the thumb, clicks on the track, or uses the arrow keys (towards the end
// edge increases, Up increases), Page Up/Down and Home/End. Only what the user does reports
// (valueChangedByUser and the changed callback, once per new value); setValue never does. While
// the user drags, setValue does not move the thumb: the owner's last value is shown when the
// drag ends, so a store that answers each move does not make the thumb jump back and forth.
class Slider : public AbstractButton {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);
    explicit Slider(const SliderStyle& style, QWidget* parent = nullptr);
    ~Slider() override;

    void setRange(double minimum, double maximum);
    double minimum() const { return _min; }
    double maximum() const { return _max; }
    // Snaps values to `steps` equal intervals of the range (11 for 0.7 to 1.8 by 0.1); 0 for none.
    void setSteps(int steps);
    // The owner's value, clamped to the range.
    void setValue(double value);
    double value() const { return _value; }
    bool isDragging() const { return _dragging; }
    // Called with each value the user chooses; an empty function for none.
    void setChangedCallback(std::function<void(double)> changed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The thumb's centre for `value` (for tests and for owners that place a label by it).
    QPointF thumbCentre(double value) const;

Q_SIGNALS:
    void valueChangedByUser(double value);

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double _clampSnap(double value) const;
    double _valueAt(double x) const;
    double _keyStep() const;
    // The user chose `value`: show it and report it when it is new.
    void _choose(double value);
    double _inset() const;

    SliderStyle _st;
    double _min = 0;
    double _max = 1;
    int _steps = 0;
    double _value = 0;
    // The owner's value that came in during a drag, shown when it ends.
    std::optional<double> _ownerValue;
    bool _dragging = false;
    double _grabOffset = 0;  // from the thumb's centre to where it was taken hold of
    std::function<void(double)> _changed;
    Tween _overShown;
};

}  // namespace vell
