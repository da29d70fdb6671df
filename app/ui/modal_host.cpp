/*
 * Shows a widget centred over a barrier and reports one answer for it. open() creates the modal,
 * enters it in the overlay, places the content and moves the focus. Escape, a tap on the barrier,
 * dismiss() and finish() all end in _close(), which gives back the focus and removes the entry
 * before it reports. The event filter keeps the geometry in step with the content's layout and,
 * without an overlay, with the parent's size.
 */
#include "ui/modal_host.h"

#include "ui/overlay_host.h"

#include "base/tasks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vell {

ModalHost* ModalHost::open(QWidget* context, QWidget* content, Done done, ModalOptions options) {
    QWidget* parent = OverlayHost::entryParent(context);
    // The content is taken over even when nothing can be opened, so it is deleted here, and the
    // callback runs before open() returns.
    if (!parent || !content) {
        if (done) done(std::nullopt);
        delete content;
        return nullptr;
    }
    QWidget* owner = QApplication::focusWidget();
    // Focus in another window is not remembered; the context stands in for it.
    if (owner && owner->window() != parent->window()) owner = nullptr;
    FocusReturn focusReturn = owner ? FocusReturn(owner, context) : FocusReturn(context, context);
    auto* modal = new ModalHost(parent, content, std::move(done), std::move(options), std::move(focusReturn));
    OverlayHost::showEntry(modal, OverlayLayer::dialogs);
    modal->_placeContent();
    // Into the content: its first focusable child, else the barrier itself (Escape still works).
    QWidget* first = content->focusPolicy() != Qt::NoFocus ? content : nullptr;
    // The focus chain is a ring through the whole window: the walk ends on coming back to the
    // content, and widgets outside it are passed over.
    for (QWidget* w = content->nextInFocusChain(); !first && w && w != content; w = w->nextInFocusChain()) {
        if (content->isAncestorOf(w) && w->isVisibleTo(content) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) first = w;
    }
    (first ? first : modal)->setFocus(Qt::OtherFocusReason);
    return modal;
}

QCoro::Task<std::optional<QVariant>> ModalHost::ask(QWidget* context, QWidget* content, ModalOptions options) {
    return awaitAnswer([context, content, options](Done done) { open(context, content, std::move(done), options); });
}

ModalHost* ModalHost::containing(const QWidget* widget) {
    // A closed modal does not end the walk, so an open one around it is still found.
    for (const QObject* o = widget; o; o = o->parent()) {
        if (auto* modal = qobject_cast<ModalHost*>(const_cast<QObject*>(o)); modal && !modal->isClosed()) return modal;
    }
    return nullptr;
}

ModalHost::ModalHost(QWidget* parent, QWidget* content, Done done, ModalOptions options, FocusReturn focusReturn)
    : QWidget(parent), _options(std::move(options)), _content(content), _focusReturn(std::move(focusReturn)), _answer(std::move(done)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    content->setParent(this);
    content->show();
    content->installEventFilter(this);
    // A bare window has no overlay to resize its entries.
    parent->installEventFilter(this);
}

// Destroyed with its window: the answer still reports none, once.
ModalHost::~ModalHost() = default;

void ModalHost::finish(QVariant result) { _close(std::move(result)); }

void ModalHost::dismiss() { _close(std::nullopt); }

void ModalHost::_close(std::optional<QVariant> result) {
    // A dismiss() after finish() ends here and changes nothing.
    if (_answer.isGiven()) return;
    Done done = _answer.take();
    if (QWidget* parent = parentWidget()) parent->removeEventFilter(this);
    // Before hiding: a hidden focus owner would pass the focus on to the window's next control.
    _focusReturn.restore(this, Qt::OtherFocusReason);
    OverlayHost::closeEntry(this);
    if (done) done(std::move(result));  // last: it may close the window
}

void ModalHost::_placeContent() {
    if (!_content) return;
    QSize wanted = _content->sizeHint().isValid() ? _content->sizeHint() : _content->size();
    const QRect room = rect().marginsRemoved(_options.inset);
    // The room is applied last: a hint of 500 by 300 in a room of 400 by 600 gives 400 by 300.
    wanted = wanted.expandedTo(_content->minimumSize()).boundedTo(_content->maximumSize()).boundedTo(room.size());
    // Insets wider than the window leave a negative room; the box then shrinks to zero.
    QRect box(QPoint(0, 0), wanted.expandedTo(QSize(0, 0)));
    box.moveCenter(room.center());
    _content->setGeometry(box);
}

void ModalHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _options.barrier);
}

void ModalHost::mousePressEvent(QMouseEvent* event) {
    // Presses inside the content that its children leave reach here too: those are not outside.
    _pressedOutside = event->button() == Qt::LeftButton && !(_content && _content->geometry().contains(event->position().toPoint()));
    event->accept();
}

void ModalHost::mouseReleaseEvent(QMouseEvent* event) {
    const bool outside = !(_content && _content->geometry().contains(event->position().toPoint()));
    // Both halves must be outside, so a drag that starts in the content and ends on the barrier
    // does not close the modal.
    const bool tap = _pressedOutside && outside && event->button() == Qt::LeftButton;
    _pressedOutside = false;
    event->accept();
    // Comes last because the callback it leads to may close the window.
    if (tap) dismiss();
}

void ModalHost::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalHost::resizeEvent(QResizeEvent*) { _placeContent(); }

bool ModalHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && !OverlayHost::of(this)) {
        setGeometry(parentWidget()->rect());
    }
    // The content's size hint may have changed, and without this it would keep its old box until
    // the next resize.
    if (_content && watched == _content && event->type() == QEvent::LayoutRequest) _placeContent();
    return QWidget::eventFilter(watched, event);
}

}  // namespace vell
