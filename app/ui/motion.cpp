#include "ui/motion.h"

#include "ui/backdrop.h"
#include "ui/pixel_cache.h"

#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/run_while_shown.h"

#include "core/palette.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace vell {

using std::chrono::milliseconds;

// ---------------------------------------------------------------------------------------------
// Reveal

Reveal::Reveal(QWidget* content, RevealOptions options, Clock& clock)
    : QObject(content), _child(content), _options(std::move(options)), _clock(clock), _c(_options.duration),
      _effect(OutsetEffect::of(content)) {
    Q_ASSERT(_effect);  // the content must not carry an effect of another kind
    connect(&_c, &Animation::valueChanged, this, [this] { _apply(); });
    content->installEventFilter(this);
    _apply();
    if (content->isVisible()) _onFirstShow();
}

QWidget* revealed(QWidget* content, RevealOptions options, Clock& clock) {
    new Reveal(content, std::move(options), clock);
    return content;
}

void Reveal::setOffset(const QPointF& offset) {
    _options.offset = offset;
    _apply();
}

void Reveal::setCurve(const QEasingCurve& curve) {
    _options.curve = curve;
    _apply();
}

double Reveal::amount() const { return std::clamp(_c.value(_options.curve), 0.0, 1.0); }

QPointF Reveal::currentOffset() const { return _options.offset * (1.0 - _c.value(_options.curve)); }

void Reveal::_apply() {
    if (_effect) _effect->setMotion(this, amount(), currentOffset());
}

bool Reveal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _child && event->type() == QEvent::Show) _onFirstShow();
    return false;
}

void Reveal::_onFirstShow() {
    if (_shown) return;
    _shown = true;
    if (_options.delay.count() <= 0) {
        _started = true;
        _c.forward();
        return;
    }
    // The timer dies with the content, so content removed before its delay never starts.
    _delay = _clock.singleShot(_options.delay, this, [this] {
        if (!_child->isVisible()) return;
        _started = true;
        _c.forward();
    });
}

// ---------------------------------------------------------------------------------------------
// Shake

Shake::Shake(QWidget* content, int trigger)
    : QObject(content), _child(content), _trigger(trigger), _c(duration), _effect(OutsetEffect::of(content)) {
    Q_ASSERT(_effect);
    connect(&_c, &Animation::valueChanged, this, [this] { _apply(); });
    // At rest until the first change of the trigger.
    _c.setValue(1.0);
    _apply();
}

void Shake::setTrigger(int trigger) {
    if (trigger == _trigger) return;
    _trigger = trigger;
    _c.restart();
    _apply();
}

double Shake::displacementAt(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return std::sin(6 * std::numbers::pi * v) * (1 - v) * 10;
}

double Shake::displacement() const { return displacementAt(_c.value()); }

void Shake::_apply() {
    if (_effect) _effect->setMotion(this, 1.0, QPointF(displacement(), 0));
}

// ---------------------------------------------------------------------------------------------
// Pulse

Pulse::Pulse(QWidget* content, double minOpacity)
    : QObject(content), _child(content), _minOpacity(std::clamp(minOpacity, 0.0, 1.0)), _c(milliseconds(1400)),
      _effect(OutsetEffect::of(content)) {
    Q_ASSERT(_effect);
    connect(&_c, &Animation::valueChanged, this, [this] { _apply(); });
    repeatWhileShown(content, _c, true);
    _apply();
}

void Pulse::setMinOpacity(double minOpacity) {
    _minOpacity = std::clamp(minOpacity, 0.0, 1.0);
    _apply();
}

double Pulse::opacity() const {
    return _minOpacity + (1 - _minOpacity) * std::clamp(_c.value(curves::easeInOut()), 0.0, 1.0);
}

void Pulse::_apply() {
    if (_effect) _effect->setMotion(this, opacity(), QPointF());
}

// ---------------------------------------------------------------------------------------------
// AnimatedGradientText

namespace {

// The smallest rectangle holding every pixel of `image` that is not clear; none for a clear one.
QRect inkOf(const QImage& image) {
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

AnimatedGradientText::AnimatedGradientText(const QString& text, const TextStyle& style, QWidget* parent, Clock& clock)
    : QWidget(parent), _text(text), _style(style), _clock(clock) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _updateSteps();
    _shown = new RunWhileShown(this, [this](bool running) { _setRunning(running); });
    followPalette(this);
}

void AnimatedGradientText::setText(const QString& text) {
    _text = text;
    _mask = QImage();
    _layer = QImage();
    _updateSteps();
    updateGeometry();
    update();
}

void AnimatedGradientText::setStyle(const TextStyle& style) {
    _style = style;
    _mask = QImage();
    _layer = QImage();
    _updateSteps();
    updateGeometry();
    update();
}

void AnimatedGradientText::resizeEvent(QResizeEvent*) { _updateSteps(); }

double AnimatedGradientText::_halfWidth() const {
    // The mask's box while it holds: measuring the text again costs more than a step.
    return (_mask.isNull() ? _textBox().width() : _maskBox.width()) / 2;
}

// The gradient glides slowly and its period is twice the text's width: a shift of a few pixels
// changes no colour visibly, so it moves in steps of a few logical pixels (how much a colour
// changes per step depends on the shift against the text's width, which does not grow with the
// scale). A power of two each way, so two titles of near widths take the same count.
void AnimatedGradientText::_updateSteps() {
    const double half = _textBox().width() / 2;
    int steps = 1;
    while (steps < 4096 && half / steps > maxStep) steps *= 2;
    if (steps == _steps && !_stepTimes.empty()) return;
    const double oldShare = _steps > 0 ? double(_step) / _steps : 0.0;
    _steps = steps;
    // Step k is reached where the eased value passes k / steps on the way there (the linear time
    // found by bisection on the curve), and left where it falls below it on the way back.
    const QEasingCurve& curve = curves::easeInOut();
    auto timeOf = [&](double eased) {
        double lo = 0, hi = 1;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (curve.valueForProgress(mid) < eased ? lo : hi) = mid;
        }
        return qint64(std::llround(hi * double(eachWay.count())));
    };
    _stepTimes.assign(std::size_t(2 * steps), 0);
    for (int k = 1; k <= steps; ++k) _stepTimes[std::size_t(k)] = timeOf(double(k) / steps);
    for (int k = 1; k < steps; ++k) _stepTimes[std::size_t(2 * steps - k)] = 2 * eachWay.count() - timeOf(double(k) / steps);
    _step = int(std::lround(oldShare * steps));
    _entry = _step;
    if (_timer.isActive()) _arm();
}

void AnimatedGradientText::showStep(int step) {
    _updateSteps();
    step = std::clamp(step, 0, _steps);
    _entry = step;
    if (_step == step) return;
    _step = step;
    update();
}

void AnimatedGradientText::_setRunning(bool running) {
    if (!running) {
        _timer.cancel();
        return;
    }
    if (Animation::instantForTests()) {
        showStep(_steps);
        return;
    }
    // Each show starts a cycle again, from the frame the title appears on.
    const qint64 now = _clock.monotonicMs();
    _startMs = now - now % frame.count();
    showStep(0);
    _arm();
}

void AnimatedGradientText::_arm() {
    const qint64 cycle = 2 * eachWay.count();
    const qint64 now = _clock.monotonicMs() - _startMs;
    const qint64 cycleStart = now - now % cycle;
    const std::size_t next = std::size_t(_entry + 1);
    qint64 due = cycleStart + (next < _stepTimes.size() ? _stepTimes[next] : cycle);
    // On the frame grid of the clock, so titles started together wake in the same frame.
    due += (frame.count() - due % frame.count()) % frame.count();
    _timer = _clock.singleShot(Millis(std::max<qint64>(0, due - now)), this, [this] { _onTimer(); });
}

void AnimatedGradientText::_onTimer() {
    const qint64 cycle = 2 * eachWay.count();
    const qint64 at = (_clock.monotonicMs() - _startMs) % cycle;
    // The last step whose time has come (a late timer skips what it missed).
    const auto passed = std::upper_bound(_stepTimes.begin(), _stepTimes.end(), at);
    const int entry = std::max(0, int(passed - _stepTimes.begin()) - 1);
    _entry = entry;
    const int step = entry <= _steps ? entry : 2 * _steps - entry;
    if (step != _step) {
        _step = step;
        // Over a moving backdrop the title shows its step with the next frame rather than in a
        // repaint of its own, which would also paint the backdrop under it again.
        const Backdrop* backdrop = Backdrop::under(this);
        if (!backdrop || !backdrop->repaintsWithNextFrame(this)) update();
    }
    _arm();
}

QSize AnimatedGradientText::sizeHint() const {
    const QSizeF size = measureText(_text, _style);
    return QSize(int(std::ceil(size.width())) + 2, int(std::ceil(size.height())));
}

int AnimatedGradientText::heightForWidth(int width) const {
    return int(std::ceil(measureText(_text, _style, std::max(1, width)).height()));
}

QRectF AnimatedGradientText::_textBox() const {
    const QSizeF size = measureText(_text, _style, std::max(1, width()));
    const double w = std::min<double>(size.width() + 2, width());
    return QRectF((width() - w) / 2, (height() - size.height()) / 2, w, size.height());
}

double AnimatedGradientText::gradientStart() const { return _halfWidth() * double(_step) / double(_steps); }

void AnimatedGradientText::paintEvent(QPaintEvent* event) {
    const LumvanePalette& palette = paletteOf(this);
    const double dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    // The text in white is the mask, laid out and drawn once for its size; each frame keeps the
    // gradient only where its pixels are.
    if (_mask.isNull() || _mask.size() != device || _mask.devicePixelRatio() != dpr) {
        _layer = QImage();
        _maskBox = _textBox();
        if (_maskBox.isEmpty()) return;
        _mask = QImage(device, QImage::Format_ARGB32_Premultiplied);
        _mask.setDevicePixelRatio(dpr);
        _mask.fill(Qt::transparent);
        QPainter p(&_mask);
        p.setRenderHint(QPainter::Antialiasing);
        paintText(p, _maskBox, _text, _style.withColor(Qt::white), {.alignment = Qt::AlignCenter, .wrap = true});
        p.end();
        _ink = inkOf(_mask);
        _layerRuns = PixelRuns(_mask);
    }
    if (_ink.isEmpty()) return;
    // The coloured text is kept until the gradient has moved visibly: anything that repaints
    // under the title (a moving backdrop) then costs a copy.
    if (_layer.isNull() || _layerStep != _step || _layerAccent != palette.accent.rgba() ||
        _layerAccent2 != palette.accent2.rgba()) {
        _layerStep = _step;
        _layerAccent = palette.accent.rgba();
        _layerAccent2 = palette.accent2.rgba();
        _colourLayer(palette);
    }
    // Only where the text has pixels: the rest of the picture is clear, and copying it costs as
    // much as copying the text.
    const QRectF ink(QPointF(_ink.topLeft()) / dpr, QSizeF(_ink.size()) / dpr);
    const QRegion reached = event->region() & ink.toAlignedRect();
    if (reached.isEmpty()) return;
    QPainter painter(this);
    drawImageCopy(painter, QPointF(0, 0), _layer, reached, &_layerRuns);
}

void AnimatedGradientText::_colourLayer(const LumvanePalette& palette) {
    const double dpr = _mask.devicePixelRatio();
    // The gradient runs along the text only, so one row of it holds every colour: drawn down the
    // text's rows, it costs a copy where filling each row with the gradient costs far more.
    QImage row(_mask.width(), 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    row.setDevicePixelRatio(dpr);
    {
        QPainter p(&row);
        const double start = _maskBox.left() + gradientStart();
        QLinearGradient gradient(start, 0, start + _maskBox.width(), 0);
        gradient.setColorAt(0.0, palette.accent);
        gradient.setColorAt(0.5, palette.accent2);
        gradient.setColorAt(1.0, palette.accent);
        gradient.setSpread(QGradient::ReflectSpread);
        p.fillRect(QRectF(0, 0, row.width() / dpr, 1 / dpr), gradient);
    }
    // In device pixels from here: the mask's pixels, then the row kept where they are.
    row.setDevicePixelRatio(1);
    if (_layer.size() != _mask.size()) _layer = QImage(_mask.size(), QImage::Format_ARGB32_Premultiplied);
    _layer.setDevicePixelRatio(1);
    std::memcpy(_layer.bits(), _mask.constBits(), std::size_t(_mask.sizeInBytes()));
    {
        QPainter p(&_layer);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QBrush along(row);
        // In bands of rows: a fill of more goes to the raster engine's thread pool.
        constexpr int band = 64;
        for (int top = _ink.top(); top <= _ink.bottom(); top += band) {
            p.fillRect(QRect(_ink.left(), top, _ink.width(), std::min(band, _ink.bottom() + 1 - top)), along);
        }
    }
    _layer.setDevicePixelRatio(dpr);
    _layerRuns.recolour(_layer);
}

}  // namespace vell
