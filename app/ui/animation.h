#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <chrono>

class QVariantAnimation;

namespace vell {

// The easing curves of the interface, as cubic Bezier curves from (0, 0) to (1, 1).
// Qt's own OutBack and InOutCubic are different curves; use these.
namespace curves {
const QEasingCurve& easeIn();          // (0.42, 0), (1, 1)
const QEasingCurve& easeOut();         // (0, 0), (0.58, 1)
const QEasingCurve& easeInOut();       // (0.42, 0), (0.58, 1)
const QEasingCurve& easeOutCubic();    // (0.215, 0.61), (0.355, 1)
const QEasingCurve& easeInOutCubic();  // (0.645, 0.045), (0.355, 1)
const QEasingCurve& easeOutBack();     // (0.175, 0.885), (0.32, 1.275): overshoots 1, then settles
// A cubic Bezier from (0, 0) to (1, 1) with the two inner control points.
QEasingCurve cubic(double x1, double y1, double x2, double y2);
}  // namespace curves

// An animation value running linearly in time from 0 to 1 (forward) or back to 0 (reverse),
// like an animation controller: forward() from the current value takes the remaining share of
// `duration`, reverse() the remaining share of `reverseDuration`. Curves are applied by the
// reader (value(curve)). Runs on Qt's animation timer through a QVariantAnimation.
class Animation : public QObject {
    Q_OBJECT
public:
    using Millis = std::chrono::milliseconds;
    enum class Status { dismissed, forward, reverse, completed };

    explicit Animation(Millis duration, QObject* parent = nullptr);
    Animation(Millis duration, Millis reverseDuration, QObject* parent = nullptr);
    ~Animation() override;

    Millis duration() const { return _duration; }
    Millis reverseDuration() const { return _reverseDuration; }
    void setDuration(Millis duration);
    void setReverseDuration(Millis duration);

    // Runs from the current value to 1.
    void forward();
    // Jumps to 0, then runs forward.
    void restart();
    // Runs from the current value to 0.
    void reverse();
    // Runs 0 to 1 endlessly; with `pingPong`, 0 to 1 then back to 0 (reverse duration) and again.
    void repeat(bool pingPong = false);
    // Stops where it is.
    void stop();
    // Stops and sets the value (for tests and for jumping to a state without animating).
    void setValue(double value);

    double value() const { return _value; }
    double value(const QEasingCurve& curve) const { return curve.valueForProgress(_value); }
    Status status() const { return _status; }
    bool isRunning() const;
    bool isRepeating() const { return _repeating; }

    // Test switch: while on, every started animation jumps straight to its end (a repeating one
    // rests at 1) and reports completion before the starting call returns.
    static void setInstantForTests(bool instant);
    static bool instantForTests();

Q_SIGNALS:
    // Every frame, with the linear value.
    void valueChanged(double value);
    // Reached 1 by forward() (status completed) or 0 by reverse() (status dismissed).
    void finished();
    void statusChanged(vell::Animation::Status status);

private:
    void _run(double target, Millis fullDuration);
    // Stops and lets go of the running QVariantAnimation, if any.
    void _dropRunner();
    // A new QVariantAnimation from `from` to `to` over `ms`, feeding the value; not started.
    QVariantAnimation* _startRunner(double from, double to, qint64 ms);
    void _setValue(double value);
    void _setStatus(Status status);
    void _onFinished();

    Millis _duration;
    Millis _reverseDuration;
    double _value = 0.0;
    Status _status = Status::dismissed;
    bool _repeating = false;
    bool _pingPong = false;
    QPointer<QVariantAnimation> _anim;
};

}  // namespace vell
