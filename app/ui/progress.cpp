/*
 * Draws a ring that either shows a known amount or turns while the amount is unknown. setProgress
 * is the switch: it stores the amount, moves the tween _amount and tells _running whether turning
 * is wanted. _running starts and stops _turn through a callback, and value changes of both
 * animations request a repaint. paintEvent then reads _amount or _turn, depending on whether
 * _progress is set.
 */
#include "ui/progress.h"

#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/run_while_shown.h"

#include "core/palette.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vell {

ProgressRing::ProgressRing(QWidget* parent) : ProgressRing(st::progressRing, parent) {}

ProgressRing::ProgressRing(const ProgressStyle& style, QWidget* parent)
    : QWidget(parent),
      _st(style),
      _turn(style.turn, this),
      _amount(style.progressDuration, curves::easeOutCubic(), 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_turn, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    // Turns only while shown and while the amount is not known.
    QPointer<Animation> turn(&_turn);
    _running = new RunWhileShown(this, [turn](bool running) {
        // _turn is a member and is destroyed before the QWidget base, so a late call must find the
        // pointer cleared rather than use a dead object.
        if (!turn) return;
        if (running && !turn->isRepeating()) turn->repeat(false);
        if (!running) turn->stop();
    });
    followPalette(this);
}

ProgressRing::~ProgressRing() = default;

void ProgressRing::setProgress(std::optional<double> progress) {
    // Cleaning comes before the comparison, so 1.5 after 1.0 is no change, and a NaN, which never
    // equals itself, becomes 0.
    if (progress) progress = std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
    if (progress == _progress) return;
    const bool wasKnown = _progress.has_value();
    _progress = progress;
    if (_progress) {
        // From turning to an amount: start from nothing rather than glide from an old amount.
        if (!wasKnown || !isVisible()) {
            _amount.jumpTo(*_progress);
        } else {
            _amount.setTarget(*_progress);
        }
    }
    _running->setWanted(!_progress);
    update();
}

QSize ProgressRing::sizeHint() const {
    const int side = int(std::ceil(_st.size));
    return {side, side};
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LumvanePalette& palette = paletteOf(this);
    const double s = _st.stroke;
    // The pen straddles the path, so the box is inset by half the stroke: size 18 with stroke 2.2
    // gives a 15.8 box whose outer edge is 18 across.
    const QRectF box = QRectF((width() - _st.size) / 2, (height() - _st.size) / 2, _st.size, _st.size)
                           .adjusted(s / 2, s / 2, -s / 2, -s / 2);
    if (_st.trackAlpha > 0) {
        painter.setPen(QPen(scaleAlpha(palette.*_st.track, _st.trackAlpha), s));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
    }
    painter.setPen(QPen(palette.*_st.color, s, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in 1/16 degree, counter-clockwise from three o'clock.
    if (_progress) {
        const double amount = std::clamp(_amount.value(), 0.0, 1.0);
        if (amount <= 0) return;
        // Starts at the top, and the negative span runs clockwise: 0.25 gives -1440, a quarter of
        // the ring.
        painter.drawArc(box, 90 * 16, -int(std::lround(amount * 360 * 16)));
        return;
    }
    const double t = _turn.value();
    double sweep = _st.sweepMax;
    if (_st.sweepMax != _st.sweepMin) {
        // The arc grows and shrinks once per turn while it turns.
        const double breath = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t);
        sweep = _st.sweepMin + (_st.sweepMax - _st.sweepMin) * breath;
    }
    const double start = 90 - t * 360;
    painter.drawArc(box, int(std::lround(start * 16)), -int(std::lround(sweep * 16)));
}

Spinner::Spinner(QWidget* parent) : Spinner(st::spinner, parent) {}

Spinner::Spinner(double size, QWidget* parent)
    : Spinner(derive(st::spinner, [size](ProgressStyle& s) {
          // The stroke scales with the size but stays at least 2: size 36 gives 4, size 9 gives 2.
          s.size = size;
          s.stroke = std::max(2.0, size / 9);
      }),
      parent) {}

Spinner::Spinner(const ProgressStyle& style, QWidget* parent) : ProgressRing(style, parent) {}

}  // namespace vell
