#pragma once

#include "ui/animation.h"

#include <QEasingCurve>
#include <QObject>

#include <functional>

namespace vell {

// A number that glides to each new target over a fixed time along a curve, starting from
// wherever it is on screen (so a change halfway through a glide does not jump). Built on the
// one Animation helper; `onFrame` runs on every frame (usually widget->update()).
class Tween {
public:
    Tween(Animation::Millis duration, const QEasingCurve& curve, double initial, QObject* owner,
          std::function<void()> onFrame)
        : _anim(duration, owner), _curve(curve), _from(initial), _to(initial) {
        QObject::connect(&_anim, &Animation::valueChanged, owner, [onFrame] {
            if (onFrame) onFrame();
        });
    }

    // Starts a glide towards `target`; nothing happens when that is already the target.
    void setTarget(double target) {
        if (target == _to) return;
        _from = value();
        _to = target;
        _anim.restart();
    }
    // Jumps to `target` without a glide.
    void jumpTo(double target) {
        _anim.stop();
        _from = _to = target;
        _anim.setValue(1.0);
    }

    double value() const {
        if (_anim.value() >= 1.0) return _to;
        return _from + (_to - _from) * _curve.valueForProgress(_anim.value());
    }
    double target() const { return _to; }
    bool isRunning() const { return _anim.isRunning(); }

private:
    Animation _anim;
    QEasingCurve _curve;
    double _from;
    double _to;
};

}  // namespace vell
