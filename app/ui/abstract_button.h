#pragma once

#include <QFlags>
#include <QWidget>

#include <functional>

class QPainter;

namespace vell {

// The one clickable base of the kit. It keeps the pointer state as three flags and turns mouse
// and key events into them; a subclass only decides, in onStateChanged(), what to animate.
//
// Rules, the same for every clickable:
// - the pointer entering sets `over` (also while disabled); leaving clears `over` and `down`;
// - a left press sets `down` unless disabled; dragging out of the widget clears `down`, and
//   coming back does not set it again;
// - a release inside while `down` clicks;
// - a focused clickable clicks on Enter or Return, and on Space (down on press, click on release);
//   it takes the focus from the keyboard (Tab) only, so clicking it leaves the focus where it
//   was, and shows a focus ring (isFocusVisible()) while it has it;
// - a disabled clickable shows the arrow cursor and never clicks; an enabled one the hand.
// The click runs the handler and then emits clicked(), each only while the widget is still
// alive: a handler may delete its own button.
//
// `disabled` is the kit's own flag, not QWidget::setEnabled(): a disabled button still follows
// the pointer (it shows hover) but does nothing.
//
// `checked` is set by the owner only (setChecked, Source::other); a click never changes it. A
// checkable control asks its owner for a new value on a click and shows what the owner sets, so
// a value that lives in a service is never shown flipped before the service took it.
class AbstractButton : public QWidget {
    Q_OBJECT
public:
    enum class StateFlag { over = 0x1, down = 0x2, disabled = 0x4, checked = 0x8 };
    Q_DECLARE_FLAGS(State, StateFlag)
    // What caused a change of state.
    enum class Source { mouse, keyboard, other };

    explicit AbstractButton(QWidget* parent = nullptr);
    ~AbstractButton() override;

    State state() const { return _state; }
    bool isOver() const { return _state.testFlag(StateFlag::over); }
    bool isDown() const { return _state.testFlag(StateFlag::down); }
    bool isDisabled() const { return _state.testFlag(StateFlag::disabled); }
    bool isChecked() const { return _state.testFlag(StateFlag::checked); }
    // The owner's value; reported to onStateChanged with Source::other, never as a click.
    void setChecked(bool checked);
    // Hides QWidget::setDisabled on purpose: see the class comment.
    void setDisabled(bool disabled);
    // Focus came from the keyboard and is still here: paint a focus ring.
    bool isFocusVisible() const { return _focusVisible; }

    // The click handler, the kit's one click API; an empty function for none.
    void setClickedCallback(std::function<void()> callback);
    bool hasClickedCallback() const { return bool(_callback); }
    // Clicks as a user would (tests, accessibility): nothing happens while disabled.
    void click();

Q_SIGNALS:
    void clicked();

protected:
    // Called after every change of state with the state before it.
    virtual void onStateChanged(State was, Source source);
    // After setClickedCallback (a labelled button without an action disables itself).
    virtual void onClickedCallbackChanged() {}
    // The cursor over the widget; the hand while enabled by default.
    virtual Qt::CursorShape cursorFor(State state) const;

    void setOver(bool over, Source source);
    void setDown(bool down, Source source);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _setState(State state, Source source);
    void _deliverClick();

    State _state;
    bool _spaceDown = false;
    bool _focusVisible = false;
    std::function<void()> _callback;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AbstractButton::State)

// A focus ring for keyboard focus: 2 wide, inside `rect`, rounded by `radius`.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

}  // namespace vell
