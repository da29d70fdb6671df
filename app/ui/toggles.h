#pragma once

#include "ui/abstract_button.h"
#include "ui/toggle_styles.h"
#include "ui/tween.h"

#include <QString>

#include <functional>

namespace vell {

// A control that shows a value its owner holds (a preference, a form's flag). A click, Space or
// Enter asks the owner for a value through the request callback; what is shown changes only when
// the owner answers with setChecked(), which never calls the callback back. Without a callback
// the control is shown disabled and ignores clicks.
class Toggle : public AbstractButton {
    Q_OBJECT
public:
    using Request = std::function<void(bool wanted)>;
    // `wanted` is the value the user asked for; an empty function for none.
    void setRequestCallback(Request request);

protected:
    Toggle(Millis checkDuration, Millis hoverDuration, QWidget* parent);
    // The value a click asks for: the other one; a radio or choice only ever asks to be chosen.
    virtual bool requestedValue() const { return !isChecked(); }
    void onStateChanged(State was, Source source) override;
    // 0 off .. 1 on, and 0 .. 1 under the pointer, both gliding.
    double checkedShown() const { return _checkedShown.value(); }
    double overShown() const { return _overShown.value(); }

private:
    Tween _checkedShown;
    Tween _overShown;
};

// An on/off switch; on, the thumb sits at the end edge (the left one in right to left).
class Switch : public Toggle {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    explicit Switch(const SwitchStyle& style, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where the thumb is drawn (for tests of the direction).
    QRectF thumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF _trackRect() const;

    SwitchStyle _st;
};

// A square box with a check mark, and an optional label after it; the whole row is clickable.
class Checkbox : public Toggle {
    Q_OBJECT
public:
    explicit Checkbox(const QString& label = {}, QWidget* parent = nullptr);
    Checkbox(const QString& label, const CheckStyle& style, QWidget* parent = nullptr);

    QString label() const { return _label; }
    void setLabel(const QString& label);
    QSize sizeHint() const override;
    // Where the box is drawn (for tests of the direction).
    QRectF boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    CheckStyle _st;

private:
    QString _label;
};

// One option of a group: a round box with a dot. A click only asks to be chosen; the owner
// unchecks the others (the group's value lives with the owner).
class Radio : public Checkbox {
    Q_OBJECT
public:
    explicit Radio(const QString& label = {}, QWidget* parent = nullptr);
    Radio(const QString& label, const CheckStyle& style, QWidget* parent = nullptr);

protected:
    bool requestedValue() const override { return true; }
};

}  // namespace vell
