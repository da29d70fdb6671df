/*
 * Draws three small marks: a dot with a pulsing ring, a row of moving bars and a label pill. For
 * the two animated ones a runner starts and stops the animation, its value changes request
 * repaints at a limited rate, and paintEvent works out the shape from the animation's current
 * value. The bars and the pill are measured and painted by free functions that the widgets call
 * too, so a view painting them directly gets the same geometry.
 */
#include "ui/live_marks.h"

#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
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
        // A skipped step leaves the timer running, so the wait counts from the last accepted one:
        // with steps every 16 ms and a frame of 33, those at 16 and 32 are dropped and the one at
        // 48 repaints. The first step finds the timer invalid and passes.
        if (_sincePaint.isValid() && _sincePaint.elapsed() < _st.frame.count()) return;
        _sincePaint.start();
        update();
    });
    // An animation already repeating is left alone, so its ring doesn't jump back to the start.
    // After a stop no more value changes arrive, hence the explicit repaint that clears the last
    // ring.
    _runner = new RunWhileShown(this, [this](bool running) {
        if (running && !_pulse.isRepeating()) _pulse.repeat();
        if (!running) {
            _pulse.stop();
            update();
        }
    }, {.wanted = active});
}

// The role is looked up at each call, so after a palette change a repaint is enough to show the
// new color.
QColor PulseDot::color() const { return _role ? paletteOf(this).*_role : _color; }

void PulseDot::setColor(const QColor& color) {
    // While a role is set, even a color equal to _color must go through, or the role would keep
    // winning in color().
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

// Active alone isn't enough: a hidden dot stays active while its animation is stopped.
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
        // With the default style, t = 0.5 gives a diameter of 10 + 12 * 0.5 = 16 and an alpha of
        // 0.35 * 0.5 = 0.175 times the color's own. The ring is a filled disc, so the dot is
        // painted after it to stay solid.
        const double diameter = _st.ringFrom + (_st.ringTo - _st.ringFrom) * t;
        p.setBrush(withAlpha(colour, colour.alphaF() * _st.ringAlpha * (1.0 - t)));
        p.drawEllipse(centre, diameter / 2, diameter / 2);
    }
    p.setBrush(colour);
    p.drawEllipse(centre, _st.dot / 2, _st.dot / 2);
}

// ---- Equalizer ------------------------------------------------------------------------------

double equalizerBarHeight(int index, double t, const EqualizerStyle& style) {
    // The sine term runs from 0 to 1, so a bar stays between lowest and lowest + range. By default
    // bar 0 is 10 high at t = 0, 16 at 0.25 and 4 at 0.75; t = 1 equals t = 0, so the loop has no
    // jump. The phase, in radians, shifts each bar against its neighbor.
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

// One of two conditions: the bars also need the widget to be shown before they move.
void Equalizer::setOnScreen(bool onScreen) { _runner->setWanted(onScreen); }

bool Equalizer::isAnimating() const { return _wave.isRepeating(); }

QSize equalizerSize(const EqualizerStyle& st) {
    // Each bar carries a gap on both sides: by default 5 * (3.5 + 3) = 32.5, rounded up to 33 so
    // that the last bar isn't cut.
    return {int(std::ceil(st.bars * (st.barWidth + 2 * st.barGap))), int(std::ceil(st.height))};
}

void paintEqualizer(QPainter& p, const QRectF& box, double t, const QColor& color, const EqualizerStyle& st) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < st.bars; ++i) {
        const double h = equalizerBarHeight(i, t, st);
        // Neighbors stand two gaps apart, the outer bars one gap from the edge: by default x is
        // 1.5, 8, 14.5 and so on.
        const double x = box.left() + st.barGap + i * (st.barWidth + 2 * st.barGap);
        p.drawRoundedRect(QRectF(x, box.bottom() - h, st.barWidth, h), st.radius, st.radius);
    }
    p.restore();
}

QSize Equalizer::sizeHint() const { return equalizerSize(_st); }

void Equalizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintEqualizer(p, QRectF(rect()), _wave.value(), paletteOf(this).*_color, _st);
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
    // The size is fixed, so a new label has to set it again; the repaint covers a label that
    // happens to need the same size.
    setFixedSize(sizeHint());
    update();
}

Qt::CursorShape LabelChip::cursorFor(State state) const {
    return hasClickedCallback() ? AbstractButton::cursorFor(state) : Qt::ArrowCursor;
}

QColor LabelChip::color() const { return _role ? paletteOf(this).*_role : _fixed; }

QSize labelChipSize(const QString& label, bool hasIcon, const LabelChipStyle& st) {
    const TextStyle text = appTextStyle(st.labelSize, {.height = st.labelHeight, .weight = st.labelWeight});
    const QSizeF size = measureText(label, text);
    // The gap counts only with an icon, matching where paintLabelChip starts the label.
    const double icon = hasIcon ? st.iconSize + st.iconGap : 0;
    return {int(std::ceil(2 * st.padX + icon + size.width())), int(std::ceil(2 * st.padY + text.lineHeight()))};
}

void paintLabelChip(QPainter& p, const QRectF& box, const QString& label, const QColor& c, const QString& icon,
                    Qt::LayoutDirection direction, const LabelChipStyle& st, double lift) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Capped at half the height, which makes a low box a pill: 21 high gives 10.5 instead of the
    // default 20.
    const double radius = std::min(st.radius, box.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c, c.alphaF() * (st.fillAlpha + lift)));
    p.drawRoundedRect(box, radius, radius);
    const TextStyle text = appTextStyle(st.labelSize, {.color = c, .height = st.labelHeight, .weight = st.labelWeight});
    // Laid out left to right, then mirrored once.
    const QRectF content = box.adjusted(st.padX, st.padY, -st.padX, -st.padY);
    QRectF labelBox = content;
    if (!icon.isEmpty()) {
        const QRectF iconBox(content.left(), content.center().y() - st.iconSize / 2, st.iconSize, st.iconSize);
        paintIcon(p, mirroredIn(iconBox, box, direction), icon, c, st.iconSize);
        // By default the icon spans 9 to 21 from the box's left edge and the label starts at 24,
        // before mirroring.
        labelBox.setLeft(iconBox.right() + st.iconGap);
    }
    paintText(p, mirroredIn(labelBox, box, direction), label, text, {.alignment = Qt::AlignCenter});
    p.restore();
}

QSize LabelChip::sizeHint() const { return labelChipSize(_label, !_icon.isEmpty(), _st); }

void LabelChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Hover lifts the fill only on a chip that can be clicked, by default from 0.16 to 0.24.
    const double lift = hasClickedCallback() && isOver() ? _st.overLift : 0.0;
    const QColor c = color();
    // Kept as a picture: its rounded fill and label cost more to draw than to copy.
    QByteArray key("labelChip;");
    key += _label.toUtf8();
    key += ';';
    key += _icon.toUtf8();
    // Whatever changes the picture has to be in the key, or an outdated one could be drawn; a new
    // style field used in painting belongs here too. The resolved color goes in, not the role, so
    // a palette change leads to a new picture.
    key << c << lift << double(layoutDirection()) << _st.radius << _st.fillAlpha << _st.padX << _st.padY << _st.iconSize
        << _st.iconGap << _st.labelSize << _st.labelWeight << _st.labelHeight;
    const QRectF box(rect());
    drawCached(p, QPointF(0, 0), box.size(), key,
               [&](QPainter& q) { paintLabelChip(q, box, _label, c, _icon, layoutDirection(), _st, lift); });
}

}  // namespace vell
