#pragma once

#include "ui/focus_return.h"
#include "ui/overlay_host.h"

#include <QColor>
#include <QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace vell {

inline constexpr double defaultBarrierOpacity = 0.54;

// How a modal lies over its window.
struct ModalOptions {
    QColor barrier = QColor::fromRgbF(0, 0, 0, defaultBarrierOpacity);  // covers the window under the content
    QMargins inset{};                                  // the content keeps this far from the window's edges
};

// An in-window modal: `content` centred over a barrier (black at 54 % unless its options say
// otherwise) that covers the window,
// in the dialogs layer of its overlay (or, in a window without one, as its top child). A press
// and release on the barrier outside the content, or Escape, close it without a result; the
// content closes it with one through finish(). Whichever comes first wins: the result is
// reported exactly once, also when the window dies first. The focus moves into the content
// and goes back to where it was when the modal closes (with nothing focused then, to the
// first control of `context`); when that control is gone by then, to the first control of its
// nearest container in `context`.
class ModalHost : public QWidget {
    Q_OBJECT
public:
    using Done = OverlayAnswer::Done;
    static constexpr double barrierOpacity = defaultBarrierOpacity;

    // Opens `content` (taken over) over `context`'s window; `done` runs once when it closes.
    static ModalHost* open(QWidget* context, QWidget* content, Done done = {}, ModalOptions options = {});
    // The same, awaited: the result, or none when it was closed without one.
    static QCoro::Task<std::optional<QVariant>> ask(QWidget* context, QWidget* content, ModalOptions options = {});
    // The open modal that holds `widget`, or none.
    static ModalHost* containing(const QWidget* widget);

    ~ModalHost() override;

    QWidget* content() const { return _content; }
    const ModalOptions& options() const { return _options; }
    bool isClosed() const { return _answer.isGiven(); }
    void finish(QVariant result);
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ModalHost(QWidget* parent, QWidget* content, Done done, ModalOptions options, FocusReturn focusReturn);
    void _close(std::optional<QVariant> result);
    void _placeContent();

    ModalOptions _options;
    QPointer<QWidget> _content;
    FocusReturn _focusReturn;
    OverlayAnswer _answer;
    bool _pressedOutside = false;
};

}  // namespace vell
