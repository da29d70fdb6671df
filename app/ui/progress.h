#pragma once

#include "ui/animation.h"
#include "ui/progress_styles.h"
#include "ui/tween.h"

#include <QWidget>

#include <optional>

namespace vell {

class RunWhileShown;

// A ring showing an amount from 0 to 1 (clockwise from the top), or, with no amount, an arc
// that turns. It turns only while on screen (RunWhileShown); a known amount does not animate
// beyond its short glide to a new value.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);
    explicit ProgressRing(const ProgressStyle& style, QWidget* parent = nullptr);
    ~ProgressRing() override;

    // An amount (clamped to 0 .. 1), or none for "not known": the turning arc.
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return _progress; }
    bool isTurning() const { return _turn.isRunning(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProgressStyle _st;
    std::optional<double> _progress;
    Animation _turn;
    Tween _amount;
    RunWhileShown* _running = nullptr;
};

// The small turning arc: a ring that never knows its amount.
class Spinner : public ProgressRing {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    explicit Spinner(double size, QWidget* parent = nullptr);
    explicit Spinner(const ProgressStyle& style, QWidget* parent = nullptr);
};

}  // namespace vell
