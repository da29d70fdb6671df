/*
 * Draws a level as a partly filled rounded bar. A followed signal leads through _take to setLevel,
 * which cleans the value and hands it to the tween; the tween's steps request repaints, and
 * paintEvent draws whatever value the tween holds then.
 */
#include "ui/level_meter.h"

#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include "core/palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

LevelMeter::LevelMeter(QWidget* parent) : LevelMeter(st::levelMeter, parent) {}

LevelMeter::LevelMeter(const LevelMeterStyle& style, QWidget* parent)
    : QWidget(parent), _st(style), _levelShown(style.duration, curves::easeOut(), 0.0, this, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followPalette(this);
}

// Cut first, because _read is destroyed before the QObject base would drop the connection itself.
LevelMeter::~LevelMeter() { QObject::disconnect(_connection); }

void LevelMeter::_take() {
    if (_read) setLevel(_read());
}

void LevelMeter::setLevel(double level) {
    // A NaN would pass through std::clamp and never equal the target, so non-finite levels count
    // as 0.
    const double v = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    if (v == _levelShown.target()) return;
    if (isVisible()) {
        _levelShown.setTarget(v);
    } else {
        _levelShown.jumpTo(v);
        update();
    }
}

QSize LevelMeter::sizeHint() const { return {120, int(std::ceil(_st.height))}; }

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LumvanePalette& palette = paletteOf(this);
    const QRectF bar(0, (height() - _st.height) / 2, width(), _st.height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.*_st.track);
    painter.drawRoundedRect(bar, _st.radius, _st.radius);
    const double fraction = std::clamp(_levelShown.value(), 0.0, 1.0);
    if (fraction <= 0) return;
    // At width 200 and level 0.25 the fill is 50 wide: x 0 to 50 left to right, 150 to 200
    // mirrored.
    const QRectF fill = mirrored(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()), width(),
                                 layoutDirection());
    if (_st.gradientFill) {
        painter.setBrush(accentGradient(palette, fill));
    } else {
        painter.setBrush(palette.*_st.fill);
    }
    painter.drawRoundedRect(fill, _st.radius, _st.radius);
}

}  // namespace vell
