#pragma once

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/kit_styles.h"
#include "ui/tween.h"

#include "base/clock.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace vell {

class RunWhileShown;
struct LumvanePalette;

namespace detail {
class TabCell;
}

enum class ToastKind { success, error, info };

struct ToastOptions {
    QString icon{};  // icon name; empty for the kind's own icon
    ToastKind kind = ToastKind::info;
};

class ToastView;

// The client's one way of telling the outcome of an action that has no place of its own on the
// screen. One toast at a time: a new one replaces the current one at once.
class Toast {
public:
    Toast() = delete;

    // Shows `message` above everything in the window of `context`.
    static void show(QWidget* context, const QString& message, const ToastOptions& options = {});
    // The toast on screen now, or none.
    static ToastView* current();
    // The clock that times the toasts (the system clock unless a test sets its own; nullptr
    // restores the system clock).
    static void setClock(Clock* clock);
};

// A toast card: rises from the bottom of the window, stays about 2.9 s and sinks away.
class ToastView : public QWidget {
    Q_OBJECT
public:
    const ToastStyle& style() const { return _st; }

    ToastView(QWidget* host, const QString& message, const ToastOptions& options, Clock& clock,
              std::function<void(ToastView*)> onDone);
    ~ToastView() override;

    QString message() const { return _message; }
    ToastKind kind() const { return _options.kind; }
    // The icon drawn: the given one, else the kind's own.
    QString iconName() const;
    // The kind's color in `palette`.
    QColor kindColor(const LumvanePalette& palette) const;
    // The card at rest, in the host's coordinates.
    QRectF cardRect() const;
    // Where the icon and the message sit inside the card at rest, in the host's coordinates.
    QRectF iconRect() const;
    QRectF textRect() const;
    // 0 hidden .. 1 fully shown.
    double progress() const;
    // Stops the timer and the animation and takes the toast off the screen without its exit.
    void dispose();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _dismiss();
    void _finish();
    QSizeF _cardSize() const;

    const ToastStyle& _st = st::toast;
    QPointer<QWidget> _host;
    QString _message;
    ToastOptions _options;
    std::function<void(ToastView*)> _onDone;
    Animation _shown;  // 0 hidden .. 1 fully shown
    TimerHandle _timer;
    bool _disposed = false;
};

// A segmented control: an icon and a label per tab, with a gradient indicator that slides to the
// selected tab. Holds no choice of its own: the owner sets the index it reports.
class SlidingTabs : public QWidget {
    Q_OBJECT
public:
    SlidingTabs(QStringList labels, QStringList icons, int index, std::function<void(int)> onChanged,
                QWidget* parent = nullptr);
    ~SlidingTabs() override;

    int index() const { return _index; }
    void setIndex(int index);
    void setOnChanged(std::function<void(int)> onChanged);
    int count() const { return int(_labels.size()); }
    // Cell `index` (0 at the start edge), inside the track's inner spacing.
    QRectF cellRect(int index) const;
    // Where the indicator is drawn now.
    QRectF indicatorRect() const;
    // The clickable cell of tab `index` (a child widget over cellRect(index)).
    AbstractButton* cell(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class detail::TabCell;
    QRectF _slotRect(double position) const;
    void _paintTabs(QPainter& painter);
    void _tapped(int index);

    const TabsStyle& _st = st::tabs;
    QStringList _labels;
    QStringList _icons;
    int _index = 0;
    std::function<void(int)> _onChanged;
    Tween _indicatorPlace;  // in cells from the start edge
    std::vector<std::unique_ptr<Tween>> _labelSelected;  // per cell, 0 .. 1 for the label style
    std::vector<detail::TabCell*> _cells;
};

}  // namespace vell
