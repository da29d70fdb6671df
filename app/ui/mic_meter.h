#pragma once

#include "ui/style_basics.h"
#include "ui/tween.h"

#include <QWidget>

namespace vell {

class VoiceController;

// MicMeter.
struct MicMeterStyle {
    double height = 4;
    double radius = 2;
    double gain = 3.2;     // the level at which the bar is full is 1 / gain
    PaletteRole track = &LumvanePalette::border;
    Millis glide{110};
};

namespace st {
inline const MicMeterStyle micMeter{};
}  // namespace st

// The share of the meter filled for a microphone level (0 to 1): level × gain, at most full;
// empty while the microphone is closed (muted, deafened, or push-to-talk released).
double micMeterFill(double level, bool microphoneOpen, const MicMeterStyle& style = st::micMeter);

// A thin bar filled from the start side with accentGradient by the own microphone's level. It
// listens to the voice controller's level notifier alone and reads the microphone rule when the
// level changes.
class MicMeter : public QWidget {
    Q_OBJECT
public:
    explicit MicMeter(VoiceController& voice, QWidget* parent = nullptr, const MicMeterStyle& style = st::micMeter);

    // The share of the width filled: what it glides to, and what it shows now.
    double fill() const { return _fill.target(); }
    double shownFill() const { return _fill.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _rebuild();

    const MicMeterStyle& _st;
    VoiceController& _voice;
    Tween _fill;
};

}  // namespace vell
