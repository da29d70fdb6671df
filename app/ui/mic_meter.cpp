/*
 * A level change reaches the screen in two stages: _rebuild() turns it into a target share through
 * micMeterFill(), and the tween glides there, calling update() through the callback it was given.
 * paintEvent() reads the tween's current value and leaves the controller alone. The style is held
 * by reference, so it must outlive the widget.
 */
#include "ui/mic_meter.h"

#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include "core/voice_controller.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

double micMeterFill(double level, bool microphoneOpen, const MicMeterStyle& style) {
    // NaN needs this test, as std::clamp would let it through. With the default gain, a level of
    // 0.25 fills 0.8, and 0.5 gives 1.6, held at 1.
    if (!microphoneOpen || !std::isfinite(level)) return 0.0;
    return std::clamp(level * style.gain, 0.0, 1.0);
}

MicMeter::MicMeter(VoiceController& voice, QWidget* parent, const MicMeterStyle& style)
    : QWidget(parent),
      _st(style),
      _voice(voice),
      _fill(style.glide, curves::easeOut(), micMeterFill(voice.micLevel().value(), voice.microphoneWanted(), style),
            this, [this] { update(); }) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The level notifier, not the controller: the meter follows every level without rebuilding
    // on the controller's other changes.
    connect(&voice.micLevel(), &Observable::changed, this, &MicMeter::_rebuild);
    followPalette(this);
}

void MicMeter::_rebuild() {
    _fill.setTarget(micMeterFill(_voice.micLevel().value(), _voice.microphoneWanted(), _st));
}

QSize MicMeter::sizeHint() const { return QSize(120, int(std::ceil(_st.height))); }

QSize MicMeter::minimumSizeHint() const { return QSize(0, int(std::ceil(_st.height))); }

void MicMeter::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, (height() - _st.height) / 2, width(), _st.height);
    painter.setBrush(palette.*_st.track);
    painter.drawRoundedRect(track, _st.radius, _st.radius);
    const double shown = std::clamp(_fill.value(), 0.0, 1.0);
    if (shown <= 0.0) return;
    // Half full at width 120, the bar covers 0 to 60, or 60 to 120 right to left. The gradient is
    // built on the flipped bar.
    const QRectF bar = mirrored(QRectF(0, track.y(), track.width() * shown, _st.height), width(), layoutDirection());
    painter.setBrush(accentGradient(palette, bar));
    painter.drawRoundedRect(bar, _st.radius, _st.radius);
}

}  // namespace vell
