#pragma once

#include "features/sidebar/sidebar_rules.h"
#include "features/sidebar/sidebar_styles.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace vell {

class GhostButton;
class HomeModel;
class MicMeter;
class QualityBars;
class RoundIconButton;
class TextBlock;
class VellAvatar;

// The voice dock at the bottom of either sidebar: the call's state and quality while a call
// runs, the user's own picture, name and status with the microphone meter, the mute, deafen and
// settings buttons, and the leave button while a call runs.
class VoiceDock : public QWidget {
    Q_OBJECT
public:
    // `openSettings` opens the settings dialog over the dock.
    VoiceDock(HomeModel& model, std::function<void(QWidget* context)> openSettings, QWidget* parent = nullptr,
              const VoiceDockStyle& style = st::voiceDock);

    const DockState& state() const { return _state; }
    QWidget* callRow() const { return _callRow; }
    TextBlock* callText() const { return _callText; }
    QualityBars* quality() const { return _quality; }
    VellAvatar* avatar() const { return _avatar; }
    TextBlock* nameText() const { return _name; }
    TextBlock* statusText() const { return _status; }
    MicMeter* meter() const { return _meter; }
    RoundIconButton* muteButton() const { return _mute; }
    RoundIconButton* deafenButton() const { return _deafen; }
    RoundIconButton* settingsButton() const { return _settings; }
    GhostButton* leaveButton() const { return _leave; }

    // Reads the call, the socket, the profile and the game again.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _leaveCall();

    HomeModel& _model;
    const VoiceDockStyle& _st;
    DockState _state;
    bool _synced = false;
    QWidget* _callRow = nullptr;
    TextBlock* _callText = nullptr;
    QualityBars* _quality = nullptr;
    QWidget* _avatarSlot = nullptr;
    VellAvatar* _avatar = nullptr;
    TextBlock* _name = nullptr;
    TextBlock* _status = nullptr;
    MicMeter* _meter = nullptr;
    RoundIconButton* _mute = nullptr;
    RoundIconButton* _deafen = nullptr;
    RoundIconButton* _settings = nullptr;
    GhostButton* _leave = nullptr;
};

}  // namespace vell
