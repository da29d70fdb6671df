#pragma once

#include "ui/slider_styles.h"
#include "ui/tween.h"

#include <QMetaObject>
#include <QWidget>

#include <functional>

namespace vell {

// A bar filled from the start edge by a live level, 0 to 1. It listens to the level's own signal
// and repaints itself; the screen around it is never rebuilt for a new level:
//   meter->follow(&voice.micLevel(), &MicLevel::changed, [&voice] { return voice.micLevel().value(); });
// A new level glides over the style's duration while shown and is taken at once while hidden.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);
    explicit LevelMeter(const LevelMeterStyle& style, QWidget* parent = nullptr);
    ~LevelMeter() override;

    // Reads `read` now and each time `sender` emits `signal`; replaces what it followed before.
    template <class Sender, class Signal>
    void follow(const Sender* sender, Signal signal, std::function<double()> read) {
        QObject::disconnect(_connection);
        _read = std::move(read);
        _connection = QObject::connect(sender, signal, this, [this] { _take(); });
        _take();
    }
    // Sets the level by hand (for owners without a signal); clamped to 0 .. 1.
    void setLevel(double level);
    // The level it is heading to, and what is drawn now.
    double level() const { return _levelShown.target(); }
    double shownLevel() const { return _levelShown.value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _take();

    LevelMeterStyle _st;
    std::function<double()> _read;
    QMetaObject::Connection _connection;
    Tween _levelShown;
};

}  // namespace vell
