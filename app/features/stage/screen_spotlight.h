#pragma once

#include "core/voice_controller.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vell {

class ChoiceChip;
class DialogButton;
class RoundIconButton;
class TextBlock;
class VideoView;

// The large view of one shared screen on the stage: another's share as live video, the own share
// as a notice with its quality and a stop button; chips switch the share in the spotlight when
// there are several, and a button shows another's share full screen. It follows the controller.
class ScreenSpotlight : public QWidget {
    Q_OBJECT
public:
    explicit ScreenSpotlight(VoiceController& voice, QWidget* parent = nullptr);

    // The share shown now; none without shares.
    const std::optional<ScreenShare>& shown() const { return _shown; }
    VideoView* video() const { return _video; }
    QWidget* ownNotice() const { return _own; }
    TextBlock* ownQuality() const { return _ownQuality; }
    QString pillText() const;
    QStringList chipLabels() const;
    // The chip of a share, for a tap.
    ChoiceChip* chip(const QString& participantId) const;
    RoundIconButton* fullScreenButton() const { return _fullScreen; }
    void sync();

    // Opens another's share full screen; the view closes itself when that share or the call ends.
    static QWidget* openFullScreen(QWidget* context, VoiceController& voice, const ScreenShare& share);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _place();

    VoiceController& _voice;
    std::optional<ScreenShare> _shown;
    QWidget* _frame;
    VideoView* _video;
    QWidget* _own;
    TextBlock* _ownQuality;
    QWidget* _bar;
    QWidget* _pillBox;
    QWidget* _chips;
    std::vector<std::pair<QString, ChoiceChip*>> _chipList;
    RoundIconButton* _fullScreen;
};

}  // namespace vell
