#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace vell {

// Where the keyboard focus goes back to when a menu or a dialog over the window closes: the
// control it was taken from or, when that control is gone or hidden by then, the first control
// of its nearest container still shown, up to the screen it belongs to. With nowhere sensible
// to go the focus is taken out of the closing overlay, so that Qt does not hand it to the
// window's first control (the title bar) with a keyboard ring.
class FocusReturn {
public:
    FocusReturn() = default;
    // Back to `to`; its containers up to `screen` (included, when it holds `to`), else up to
    // the window's overlay, stand in for it when it is gone.
    FocusReturn(QWidget* to, const QWidget* screen);

    // For a menu opened from `opener`: `opener`, or its nearest container that takes the focus
    // (a text area's viewport gives its text area); else the focus owner now.
    static FocusReturn toOpener(QWidget* opener);

    // Where the focus would go now, never inside `leaving`; none when nowhere.
    QWidget* target(const QWidget* leaving = nullptr) const;
    // Moves the focus there, or out of `leaving` when there is nowhere to go. Call it while
    // `leaving` is still shown.
    void restore(QWidget* leaving, Qt::FocusReason reason) const;

private:
    std::vector<QPointer<QWidget>> _chain;  // the control first, then its containers outwards
};

}  // namespace vell
