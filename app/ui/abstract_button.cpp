/*
 * Turns mouse, keyboard and owner input into one set of state flags and delivers clicks. Changes
 * to the flags go through _setState(), which drops those that change nothing, updates the cursor
 * and calls onStateChanged(). Clicks from the mouse, the keys and click() meet in _deliverClick(),
 * which callers run last because it may destroy the widget. Space has its own flag beside `down`,
 * so that a release counts only after a press seen here.
 */
#include "ui/abstract_button.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace vell {

AbstractButton::AbstractButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);
    // In a constructor the virtual call reaches this class's cursorFor(), not a subclass's
    // override.
    setCursor(cursorFor(_state));
}

AbstractButton::~AbstractButton() = default;

void AbstractButton::setDisabled(bool disabled) {
    State next = _state;
    next.setFlag(StateFlag::disabled, disabled);
    // Disabling cancels a press under way, so neither a mouse release nor a Space release clicks
    // afterwards, even if the button is enabled again in between.
    if (disabled) next.setFlag(StateFlag::down, false);
    if (disabled) _spaceDown = false;
    _setState(next, Source::other);
}

void AbstractButton::setChecked(bool checked) {
    State next = _state;
    next.setFlag(StateFlag::checked, checked);
    _setState(next, Source::other);
}

void AbstractButton::setClickedCallback(std::function<void()> callback) {
    _callback = std::move(callback);
    onClickedCallbackChanged();
}

void AbstractButton::click() {
    if (!isDisabled()) _deliverClick();
}

void AbstractButton::setOver(bool over, Source source) {
    State next = _state;
    next.setFlag(StateFlag::over, over);
    // Only the pointer leaving cancels the press; clearing `over` from another source leaves
    // `down` as it was.
    if (!over && source == Source::mouse) next.setFlag(StateFlag::down, false);
    _setState(next, source);
}

void AbstractButton::setDown(bool down, Source source) {
    State next = _state;
    next.setFlag(StateFlag::down, down && !isDisabled());
    _setState(next, source);
}

void AbstractButton::_setState(State state, Source source) {
    if (state == _state) return;
    const State was = _state;
    // Stored before the virtual calls, so that an override reading state() sees the new flags and
    // gets the old ones as an argument.
    _state = state;
    if (was.testFlag(StateFlag::disabled) != state.testFlag(StateFlag::disabled) || cursor().shape() != cursorFor(state)) {
        setCursor(cursorFor(state));
    }
    onStateChanged(was, source);
}

void AbstractButton::onStateChanged(State, Source) { update(); }

Qt::CursorShape AbstractButton::cursorFor(State state) const {
    return state.testFlag(StateFlag::disabled) ? Qt::ArrowCursor : Qt::PointingHandCursor;
}

void AbstractButton::_deliverClick() {
    // Both the handler and the signal may delete this widget.
    QPointer<AbstractButton> alive(this);
    if (_callback) {
        // The copy keeps the function alive while it runs, even if the handler replaces the
        // callback or deletes the button that owns it.
        auto callback = _callback;
        callback();
    }
    if (alive) Q_EMIT clicked();
}

void AbstractButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setOver(true, Source::mouse);
}

void AbstractButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setOver(false, Source::mouse);
}

void AbstractButton::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the other buttons' presses, which lets them travel on to the parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setDown(true, Source::mouse);
}

void AbstractButton::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    // While the button holds the pointer Qt sends no leave event: dragging out counts as leaving.
    if (inside != isOver()) setOver(inside, Source::mouse);
    QWidget::mouseMoveEvent(event);
}

void AbstractButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Worked out before setDown(false) clears the flag it depends on.
    const bool clicked = isDown() && rect().contains(event->position().toPoint()) && !isDisabled();
    setDown(false, Source::mouse);
    if (clicked) _deliverClick();
}

void AbstractButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        // Holding the key sends repeated presses; they are accepted below but do not press again.
        if (!event->isAutoRepeat() && !isDisabled()) {
            _spaceDown = true;
            setDown(true, Source::keyboard);
        }
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter clicks at once on the press and never sets `down`.
        if (!event->isAutoRepeat() && !isDisabled()) _deliverClick();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void AbstractButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) return QWidget::keyReleaseEvent(event);
    event->accept();
    // A release without a press seen here, as when the focus arrived with Space already held, must
    // not click.
    if (event->isAutoRepeat() || !_spaceDown) return;
    _spaceDown = false;
    // `down` may be gone although Space was held, for instance when the pointer left the widget
    // meanwhile; then there is no click.
    const bool clicked = isDown() && !isDisabled();
    setDown(false, Source::keyboard);
    if (clicked) _deliverClick();
}

void AbstractButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Other reasons, such as the window becoming active again, give focus without the ring.
    _focusVisible = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    update();
}

void AbstractButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    _focusVisible = false;
    // The release of Space would go to another widget, so the press is cancelled here without a
    // click.
    if (_spaceDown) {
        _spaceDown = false;
        setDown(false, Source::keyboard);
    }
    update();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.0));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so an inset of 1 puts the 2 wide ring exactly between the
    // edge and 2 inside it. The hairline, centred at 2.5, then covers 2 to 3. For a radius of 8
    // the two corner radii are 7 and 5.5; small radii stop at 0.
    const QRectF ring = rect.adjusted(1, 1, -1, -1);
    const double r = std::max(0.0, radius - 1);
    painter.drawRoundedRect(ring, r, r);
    // A dark hairline just inside keeps the ring clear where the control's own fill is as light
    // as the ring (a white ring on an accent gradient, an accent ring on an accent border).
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1.0));
    const double inner = std::max(0.0, radius - 2.5);
    painter.drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), inner, inner);
    painter.restore();
}

}  // namespace vell
