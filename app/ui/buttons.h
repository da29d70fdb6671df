#pragma once

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/icon_label.h"
#include "ui/kit_styles.h"
#include "ui/tween.h"

#include <QColor>
#include <QMarginsF>
#include <QString>

#include <functional>

class QPainter;

namespace vell {

class OutsetEffect;

// What the kit's labelled buttons share: the label, the action a click runs (the base's
// setClickedCallback), and hover.
class LabelButton : public AbstractButton {
    Q_OBJECT
public:
    void setLabel(const QString& label);
    QString label() const { return _label; }
    bool isHovered() const { return isOver(); }

protected:
    LabelButton(const QString& label, QWidget* parent);
    // No action (an empty clicked callback) makes the button disabled, each in its own way.
    bool hasAction() const { return hasClickedCallback(); }

private:
    QString _label;
};

// A labelled button drawn from a ButtonStyle, with an optional icon before the label.
class StyledButton : public LabelButton {
    Q_OBJECT
public:
    // Icon name shown before the label; empty for none.
    void setIcon(const QString& icon);
    const QString& icon() const { return _icon; }
    void setButtonHeight(double height);
    const ButtonStyle& style() const { return _st; }

protected:
    StyledButton(const QString& label, const ButtonStyle& style, QWidget* parent);
    // The icon and the label in `color`, as paintIconLabel lays them out.
    IconLabel contentRow(const QColor& color) const;

    ButtonStyle _st;

private:
    QString _icon;
};

// The main action of a form, dialog or banner: accent gradient, colored glow, grows under the
// mouse, shrinks while pressed, bouncing dots while busy, half transparent without an action.
class PrimaryButton : public StyledButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& label, QWidget* parent = nullptr);
    PrimaryButton(const QString& label, const ButtonStyle& style, QWidget* parent = nullptr);
    ~PrimaryButton() override;

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

    // Has an action and is not busy.
    bool isActive() const { return hasAction() && !_busy; }
    bool isPressed() const { return isDown(); }
    // Targets of the animated look (where it is heading).
    double targetScale() const;
    double targetOpacity() const;
    bool glowing() const { return isOver() && isActive(); }
    // How far the glow and the hover growth reach beyond the button: its parents must leave this
    // much room around it, or the glow ends in a straight edge.
    static constexpr QMarginsF glowReach{40, 28, 40, 50};

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    void onClickedCallbackChanged() override { _sync(); }
    void paintEvent(QPaintEvent* event) override;

private:
    void _sync();
    void _onFrame();
    void _paintGlow(QPainter& painter, const QRectF& rect);
    void _paintBody(QPainter& painter, const LumvanePalette& palette);

    OutsetEffect* _effect = nullptr;
    bool _busy = false;
    Tween _scale;
    Tween _opacity;
    Tween _glowShown;
    Tween _busyShown;  // 0 label .. 1 dots
    Animation _dotsCycle;
};

// The secondary action: panel fill and a hairline border that lights up under the mouse.
class GhostButton : public StyledButton {
    Q_OBJECT
public:
    explicit GhostButton(const QString& label, QWidget* parent = nullptr);
    GhostButton(const QString& label, const ButtonStyle& style, QWidget* parent = nullptr);
    ~GhostButton() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    // Without an action it still lights up under the mouse, at full opacity.
    void onClickedCallbackChanged() override { setDisabled(!hasAction()); }
    void paintEvent(QPaintEvent* event) override;

private:
    Tween _overShown;
};

// Sign-in and sign-up with Steam, in Steam's own colors with the drawn Steam mark.
class SteamButton : public LabelButton {
    Q_OBJECT
public:
    explicit SteamButton(const QString& label, QWidget* parent = nullptr);
    ~SteamButton() override;

    // A busy Steam button looks the same but ignores taps, so the browser opens only once.
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    void onClickedCallbackChanged() override { _sync(); }
    Qt::CursorShape cursorFor(State state) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _paint(QPainter& painter, double over);
    void _sync();
    void _syncGlow();

    SteamButtonStyle _st;
    OutsetEffect* _effect = nullptr;
    bool _busy = false;
    Tween _overShown;
};

// How high (0 to 1) busy dot `index` (0 at the start edge) bounces at the dots' cycle value `t`.
double dotBounce(double t, int index);

// Paints the Steam mark filling the square `rect`.
void paintSteamMark(QPainter& painter, const QRectF& rect, const QColor& color);

// The Steam mark on its own, `size` square.
class SteamMark : public QWidget {
    Q_OBJECT
public:
    explicit SteamMark(double size, const QColor& color = QColor(0xFFC7D5E0), QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _size;
    QColor _color;
};

}  // namespace vell
