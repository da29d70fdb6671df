#include "ui/live_marks.h"

#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/run_while_shown.h"
#include "ui/text_style.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace vell {

// ---- PulseDot -------------------------------------------------------------------------------

PulseDot::PulseDot(QColor color, bool active, QWidget* parent, const PulseDotStyle& style)
    : QWidget(parent), _st(style), _color(std::move(color)), _active(active), _pulse(style.period, this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    followPalette(this);
    connect(&_pulse, &Animation::valueChanged, this, [this] {
        if (_sincePaint.isValid() && _sincePaint.elapsed() < _st.frame.count()) return;
        _sincePaint.start();
        update();
    });
    _runner = new RunWhileShown(this, [this](bool running) {
        if (running && !_pulse.isRepeating()) _pulse.repeat();
        if (!running) {
            _pulse.stop();
            update();
        }
    }, {.wanted = active});
}

QColor PulseDot::color() const { return _role ? paletteOf(this).*_role : _color; }

void PulseDot::setColor(const QColor& color) {
    if (!_role && color == _color) return;
    _role = nullptr;
    _color = color;
    update();
}

void PulseDot::setColor(PaletteRole role) {
    if (role == _role) return;
    _role = role;
    update();
}

void PulseDot::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    _runner->setWanted(active);
    update();
}

bool PulseDot::isPulsing() const { return _active && _pulse.isRepeating(); }

QSize PulseDot::sizeHint() const { return {int(std::ceil(_st.box)), int(std::ceil(_st.box))}; }

void PulseDot::paintEvent(QPaintEvent*) {
    const QColor colour = color();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    if (isPulsing()) {
        const double t = _pulse.value();
        const double diameter = _st.ringFrom + (_st.ringTo - _st.ringFrom) * t;
        p.setBrush(withAlpha(colour, colour.alphaF() * _st.ringAlpha * (1.0 - t)));
        p.drawEllipse(centre, diameter / 2, diameter / 2);
    }
    p.setBrush(colour);
    p.drawEllipse(centre, _st.dot / 2, _st.dot / 2);
}

// ---- Equalizer ------------------------------------------------------------------------------

double equalizerBarHeight(int index, double t, const EqualizerStyle& style) {
    return style.lowest +
           style.range * std::abs(0.5 * std::sin(2 * std::numbers::pi * t + style.phase * index) + 0.5);
}

Equalizer::Equalizer(PaletteRole color, QWidget* parent, const EqualizerStyle& style)
    : QWidget(parent), _st(style), _color(color), _wave(style.period, this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    followPalette(this);
    connect(&_wave, &Animation::valueChanged, this, [this] {
        // Small bars need no more than about 30 steps a second; each step repaints the card beneath.
        if (_sincePaint.isValid() && _sincePaint.elapsed() < _st.frame.count()) return;
        _sincePaint.start();
        update();
    });
    _runner = repeatWhileShown(this, _wave, false);
}

void Equalizer::setOnScreen(bool onScreen) { _runner->setWanted(onScreen); }

bool Equalizer::isAnimating() const { return _wave.isRepeating(); }

QSize Equalizer::sizeHint() const {
    return {int(std::ceil(_st.bars * (_st.barWidth + 2 * _st.barGap))), int(std::ceil(_st.height))};
}

void Equalizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).*_color);
    const double t = _wave.value();
    const double bottom = height();
    for (int i = 0; i < _st.bars; ++i) {
        const double h = equalizerBarHeight(i, t, _st);
        const double x = _st.barGap + i * (_st.barWidth + 2 * _st.barGap);
        p.drawRoundedRect(QRectF(x, bottom - h, _st.barWidth, h), _st.radius, _st.radius);
    }
}

// ---- LabelChip ------------------------------------------------------------------------------

LabelChip::LabelChip(QString label, QColor color, QString icon, QWidget* parent, const LabelChipStyle& style)
    : AbstractButton(parent), _st(style), _label(std::move(label)), _fixed(std::move(color)), _icon(std::move(icon)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);  // a mark until it is given a tap
    setFixedSize(sizeHint());
}

LabelChip::LabelChip(QString label, PaletteRole role, QString icon, QWidget* parent, const LabelChipStyle& style)
    : AbstractButton(parent), _st(style), _label(std::move(label)), _role(role), _icon(std::move(icon)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
    followPalette(this);
}

void LabelChip::setLabel(const QString& label) {
    if (label == _label) return;
    _label = label;
    setFixedSize(sizeHint());
    update();
}

Qt::CursorShape LabelChip::cursorFor(State state) const {
    return hasClickedCallback() ? AbstractButton::cursorFor(state) : Qt::ArrowCursor;
}

QColor LabelChip::color() const { return _role ? paletteOf(this).*_role : _fixed; }

QSize LabelChip::sizeHint() const {
    const TextStyle text = appTextStyle(_st.labelSize, {.height = _st.labelHeight, .weight = _st.labelWeight});
    const QSizeF label = measureText(_label, text);
    const double icon = _icon.isEmpty() ? 0 : _st.iconSize + _st.iconGap;
    return {int(std::ceil(2 * _st.padX + icon + label.width())), int(std::ceil(2 * _st.padY + text.lineHeight()))};
}

void LabelChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color();
    const QRectF box = QRectF(rect());
    const double radius = std::min(_st.radius, box.height() / 2);
    p.setPen(Qt::NoPen);
    const double lift = hasClickedCallback() && isOver() ? _st.overLift : 0.0;
    p.setBrush(withAlpha(c, c.alphaF() * (_st.fillAlpha + lift)));
    p.drawRoundedRect(box, radius, radius);
    const TextStyle text =
        appTextStyle(_st.labelSize, {.color = c, .height = _st.labelHeight, .weight = _st.labelWeight});
    // Laid out left to right, then mirrored once.
    const QRectF content = box.adjusted(_st.padX, _st.padY, -_st.padX, -_st.padY);
    QRectF label = content;
    if (!_icon.isEmpty()) {
        const QRectF iconBox(content.left(), content.center().y() - _st.iconSize / 2, _st.iconSize, _st.iconSize);
        paintIcon(p, mirroredIn(iconBox, box, layoutDirection()), _icon, c, _st.iconSize);
        label.setLeft(iconBox.right() + _st.iconGap);
    }
    paintText(p, mirroredIn(label, box, layoutDirection()), _label, text, {.alignment = Qt::AlignCenter});
}

}  // namespace vell
