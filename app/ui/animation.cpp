/*
 * Provides shared easing curves and a value that runs between 0 and 1. Each run gets a fresh
 * QVariantAnimation, which feeds _setValue(); a new run, stop() or setValue() first drops the old
 * one so that only one can feed the value. Runs to an end go through _run() and finish in
 * _onFinished(), while repeat() sets up its own endless loop. Listeners are called synchronously
 * and may start another run from finished().
 */
#include "ui/animation.h"

#include <QPointF>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vell {

namespace curves {

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

namespace {
// One curve per set of control points, built on first use.
template <double X1, double Y1, double X2, double Y2>
const QEasingCurve& fixedCubic() {
    // Each set of template arguments has its own static, so the returned reference stays valid
    // until the program ends.
    static const QEasingCurve c = cubic(X1, Y1, X2, Y2);
    return c;
}
}  // namespace

const QEasingCurve& easeIn() { return fixedCubic<0.42, 0.0, 1.0, 1.0>(); }
const QEasingCurve& easeOut() { return fixedCubic<0.0, 0.0, 0.58, 1.0>(); }
const QEasingCurve& easeInOut() { return fixedCubic<0.42, 0.0, 0.58, 1.0>(); }
const QEasingCurve& easeOutCubic() { return fixedCubic<0.215, 0.61, 0.355, 1.0>(); }
const QEasingCurve& easeInOutCubic() { return fixedCubic<0.645, 0.045, 0.355, 1.0>(); }
const QEasingCurve& easeOutBack() { return fixedCubic<0.175, 0.885, 0.32, 1.275>(); }

}  // namespace curves

namespace {
bool instantAnimations = false;
}

void Animation::setInstantForTests(bool instant) { instantAnimations = instant; }
bool Animation::instantForTests() { return instantAnimations; }

Animation::Animation(Millis duration, QObject* parent) : Animation(duration, duration, parent) {}

Animation::Animation(Millis duration, Millis reverseDuration, QObject* parent)
    : QObject(parent), _duration(duration), _reverseDuration(reverseDuration) {}

Animation::~Animation() {
    if (_anim) {
        // Cuts the signals first, so that deleting the runner cannot call back into an object
        // being destroyed.
        _anim->disconnect(this);
        delete _anim;
    }
}

// Read when a run starts; one already running keeps its length.
void Animation::setDuration(Millis duration) { _duration = duration; }
void Animation::setReverseDuration(Millis duration) { _reverseDuration = duration; }

bool Animation::isRunning() const { return _anim && _anim->state() == QAbstractAnimation::Running; }

void Animation::_dropRunner() {
    if (_anim) {
        _anim->disconnect(this);
        _anim->stop();
        // Deletion is deferred because this can be called from a listener of the runner's own
        // signal, with the runner still on the call stack.
        _anim->deleteLater();
        _anim = nullptr;
    }
    _repeating = false;
    _pingPong = false;
}

QVariantAnimation* Animation::_startRunner(double from, double to, qint64 ms) {
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(int(ms));
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _setValue(v.toDouble()); });
    _anim = anim;
    return anim;
}

void Animation::stop() {
    _dropRunner();
    if (_status == Status::forward || _status == Status::reverse) {
        // Stopped midway, say at 0.4, the status keeps its direction; isRunning() tells that
        // nothing moves. finished() is not emitted.
        _setStatus(_value >= 1.0 ? Status::completed : _value <= 0.0 ? Status::dismissed : _status);
    }
}

void Animation::setValue(double value) {
    stop();
    _setValue(std::clamp(value, 0.0, 1.0));
    // Only 1 counts as completed; a value in between, such as 0.5, is reported as dismissed.
    _setStatus(_value >= 1.0 ? Status::completed : Status::dismissed);
}

void Animation::forward() { _run(1.0, _duration); }

void Animation::restart() {
    stop();
    // From 0 the distance is 1, so _run() takes the whole duration.
    _setValue(0.0);
    _run(1.0, _duration);
}

void Animation::reverse() { _run(0.0, _reverseDuration); }

void Animation::repeat(bool pingPong) {
    stop();
    // An endless loop has no end to jump to, so it rests at 1 with status forward, without
    // finished() and with isRepeating() false.
    if (instantAnimations || _duration.count() <= 0) {
        _setStatus(Status::forward);
        _setValue(1.0);
        return;
    }
    _repeating = true;
    _pingPong = pingPong;
    const qint64 there = _duration.count();
    // At least 1 ms back keeps the turning point before the loop's end; at 0 ms its key would
    // replace the end value 0.
    const qint64 back = pingPong ? std::max<qint64>(1, _reverseDuration.count()) : 0;
    QVariantAnimation* anim = _startRunner(0.0, pingPong ? 0.0 : 1.0, there + back);
    // With 300 ms there and 100 ms back the loop lasts 400 ms and reaches 1 at 300 / 400 = 0.75 of
    // it.
    if (pingPong) anim->setKeyValueAt(double(there) / double(there + back), 1.0);
    anim->setLoopCount(-1);
    _setValue(0.0);
    _setStatus(Status::forward);
    anim->start();
}

void Animation::_run(double target, Millis fullDuration) {
    _dropRunner();
    const double distance = std::abs(target - _value);
    // The speed stays the same from any starting value: from 0.25 to 1 with a duration of 400 ms
    // it takes 0.75 * 400 = 300 ms.
    const qint64 ms = qint64(std::llround(distance * double(fullDuration.count())));
    _setStatus(target >= 1.0 ? Status::forward : Status::reverse);
    // A run that is already at its target also ends here, still emitting finished() before the
    // call returns.
    if (instantAnimations || ms <= 0) {
        _setValue(target);
        _onFinished();
        return;
    }
    QVariantAnimation* anim = _startRunner(_value, target, ms);
    connect(anim, &QVariantAnimation::finished, this, [this, anim, target] {
        anim->disconnect(this);
        // Deferred, since this code runs inside the runner's own finished signal.
        anim->deleteLater();
        _setValue(target);
        _onFinished();
    });
    anim->start();
}

void Animation::_setValue(double value) {
    if (value == _value) return;
    _value = value;
    Q_EMIT valueChanged(_value);
}

void Animation::_setStatus(Status status) {
    if (status == _status) return;
    _status = status;
    Q_EMIT statusChanged(_status);
}

void Animation::_onFinished() {
    // Cleared before the signals, so that isRunning() is false for listeners and a run started by
    // one of them is not let go here.
    _anim = nullptr;
    _setStatus(_value >= 1.0 ? Status::completed : Status::dismissed);
    Q_EMIT finished();
}

}  // namespace vell
