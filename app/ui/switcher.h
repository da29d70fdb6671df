#pragma once

#include "ui/animation.h"

#include <QEasingCurve>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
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
    // Each child is rendered once into a picture when a switch starts, and the transition
    // moves and fades the pictures (the children stay hidden until it ends). For children that
    // stand still while they come and go: a frame composes two pictures instead of rendering
    // the children again.
    bool layered = false;
    // At most one frame per this much of the switch's and the glide's time (the last one always
    // shows); 0 for every display frame. A slow glide of pictures needs no more, and each frame
    // repaints what lies under the switcher.
    Animation::Millis frameInterval{0};
    // A child that leaves is hidden and kept under its key instead of deleted: switching back
    // shows it again without building it (for a fixed set of children that come round again).
    bool keepChildren = false;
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

    // Shows the child of `key`; `make` builds it (parented to the switcher) when the key changes
    // (and, with keepChildren, no child of that key is kept).
    void switchTo(const QString& key, const std::function<QWidget*()>& make);
    QString key() const { return _key; }
    QWidget* current() const { return _current.widget; }
    bool isSwitching() const { return _switch.isRunning(); }
    // Layered only: how many times a child was rendered into a picture.
    int layerRenders() const { return _layerRenders; }
    // The switch's 0-to-1 run (tests hold it at a value) and the height's glide.
    Animation& switchAnimation() { return _switch; }
    Animation& sizeAnimation() { return _resize; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // A frame of a switch is shown, with the switch's linear value (1 when it ends or when a
    // child is shown without one). Neighbours that move with the switch step here, so their
    // repaints share its paint passes.
    void frameShown(double value);

private:
    struct Slot {
        QPointer<QWidget> widget;
        QString key;
        OutsetEffect* effect = nullptr;
        // Layered: the child's picture at its size and the switcher's device pixel ratio, and
        // an effect of its own (on no widget) that the transition sets.
        QImage picture;
        std::shared_ptr<OutsetEffect> placement;
    };
    static int _childHeight(const QWidget* child, int width);
    // Tells the layout above when the hints differ from what it last read (`force`: always);
    // whether it did.
    bool _reportSize(bool force = false);
    // Lays out the widgets above now, as their posted layout requests would.
    void _layOutAbove();
    // Glides from the height now to the shown child's.
    void _glideToChild();
    void _followChild();
    // Whether the value moved a frame interval's share of `duration` since the last frame shown.
    bool _frameDue(double value, double& shown, Animation::Millis duration) const;
    void _onSwitchFrame();
    void _onSwitchDone();
    void _place();
    void _ensurePicture(Slot& slot, double dpr);
    void _paintPicture(QPainter& painter, Slot& slot);

    SwitcherOptions _options;
    QString _key;
    Slot _current;
    std::vector<Slot> _leaving;
    std::vector<Slot> _kept;  // keepChildren: hidden children that left, by key
    Animation _switch;
    Animation _resize;
    double _fromHeight = 0;
    int _glideTo = 0;  // the child's height the glide runs to
    double _switchShown = 0;  // the switch's and the glide's values at their last frames
    double _resizeShown = 0;
    int _layerRenders = 0;
    std::pair<QSize, QSize> _reported;
};

}  // namespace vell
