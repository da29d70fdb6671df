#include "ui/focus_return.h"

#include "ui/overlay_host.h"

#include <QApplication>

namespace vell {

namespace {

bool takesFocus(const QWidget* widget, const QWidget* leaving) {
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !(leaving && (widget == leaving || leaving->isAncestorOf(widget)));
}

// The first control inside `container` in Tab order.
QWidget* firstControlIn(QWidget* container, const QWidget* leaving) {
    for (QWidget* w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain()) {
        if (container->isAncestorOf(w) && takesFocus(w, leaving)) return w;
    }
    return nullptr;
}

}  // namespace

FocusReturn::FocusReturn(QWidget* to, const QWidget* screen) {
    if (!to) return;
    // The overlay's root holds every screen and the title bar: never a stand-in.
    const QWidget* top = OverlayHost::entryParent(to);
    const bool inScreen = screen && (screen == to || screen->isAncestorOf(to));
    for (QWidget* w = to; w && w != top && !w->isWindow(); w = w->parentWidget()) {
        _chain.emplace_back(w);
        if (inScreen && w == screen) break;
    }
    if (_chain.empty()) _chain.emplace_back(to);
}

FocusReturn FocusReturn::toOpener(QWidget* opener) {
    const QWidget* top = opener ? OverlayHost::entryParent(opener) : nullptr;
    for (QWidget* w = opener; w && w != top && !w->isWindow(); w = w->parentWidget()) {
        if (takesFocus(w, nullptr)) return FocusReturn(w, w->parentWidget());
    }
    QWidget* owner = QApplication::focusWidget();
    if (owner && opener && owner->window() == opener->window()) return FocusReturn(owner, owner->parentWidget());
    return {};
}

QWidget* FocusReturn::target(const QWidget* leaving) const {
    for (std::size_t i = 0; i < _chain.size(); ++i) {
        QWidget* w = _chain[i];
        if (!w || !w->isVisible()) continue;
        if (takesFocus(w, leaving)) return w;
        // A container gives its first control; so does the first entry when it never takes the
        // focus itself (a screen with nothing focused).
        if (i > 0 || !(w->focusPolicy() & Qt::TabFocus)) {
            if (QWidget* first = firstControlIn(w, leaving)) return first;
        }
    }
    return nullptr;
}

void FocusReturn::restore(QWidget* leaving, Qt::FocusReason reason) const {
    if (QWidget* to = target(leaving)) {
        to->setFocus(reason);
        return;
    }
    QWidget* owner = QApplication::focusWidget();
    if (owner && leaving && (owner == leaving || leaving->isAncestorOf(owner))) owner->clearFocus();
}

}  // namespace vell
