#pragma once

#include "ui/animation.h"

#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace vell {

class OutsetEffect;

struct SwitcherOptions {
    Animation::Millis duration{320};
    // Places a child for the animation value `v` (0 gone .. 1 in place): the incoming child runs
    // from 0 to 1, the outgoing one from 1 to 0. `size` is the child's size.
    std::function<void(OutsetEffect& effect, double v, bool incoming, QSizeF size)> transition;
    // The height follows the shown child over this time, anchored at the top.
    Animation::Millis sizeDuration{320};
    QEasingCurve sizeCurve = curves::easeOutCubic();
};

// A plain cross-fade.
void fadeTransition(OutsetEffect& effect, double v, bool incoming, QSizeF size);

// Shows one child at a time, each under a key. Switching to a new key builds the next child and
// runs the transition with the old and the new child laid over each other at the top; the same
// key keeps the child as it is, so switching, not rebuilding, starts a transition. The height
// glides to the shown child's height, also when that child grows or shrinks on its own.
class Switcher : public QWidget {
    Q_OBJECT
public:
    explicit Switcher(SwitcherOptions options = {}, QWidget* parent = nullptr);
    ~Switcher() override;

    // Shows the child of `key`; `make` builds it (parented to the switcher) when the key changes.
    void switchTo(const QString& key, const std::function<QWidget*()>& make);
    QString key() const { return _key; }
    QWidget* current() const { return _current.widget; }
    bool isSwitching() const { return _switch.isRunning(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Slot {
        QPointer<QWidget> widget;
        OutsetEffect* effect = nullptr;
    };
    static int _childHeight(const QWidget* child, int width);
    void _startResize();
    void _followChild();
    void _onSwitchFrame();
    void _onSwitchDone();
    void _place();

    SwitcherOptions _options;
    QString _key;
    Slot _current;
    std::vector<Slot> _leaving;
    Animation _switch;
    Animation _resize;
    double _fromHeight = 0;
};

}  // namespace vell
