#pragma once

#include "core/voice_controller.h"

#include "platform/media/null_media.h"

#include <QWidget>

#include <memory>

namespace vell {

class VellApp;
class VoiceStage;

// A voice controller with a fixed call: four participants, a leader and one speaker. It acts
// like the real one where it can (leave resets it); with no media room, mute and deafen change
// nothing and nothing reaches the service.
class DemoVoice : public VoiceController {
    Q_OBJECT
public:
    DemoVoice(ApiClient& api, Session& session, VellSocket& socket, media::MediaEngine& engine);

    std::vector<VellUser> stageParticipants() const override;
    std::optional<QString> selfId() const override;
    std::optional<QString> leaderId() const override;
    QSet<QString> speakingIds() const override;

    // The members the demo gives the stage (their games).
    static std::vector<VellUser> members();
};

// The voice stage over the demo controller, without a server call or a media room (`--stage-demo`).
class StageDemo : public QWidget {
    Q_OBJECT
public:
    explicit StageDemo(VellApp& app, QWidget* parent = nullptr);
    ~StageDemo() override;

    DemoVoice& voice() { return *_voice; }
    VoiceStage* stage() const { return _stage; }

private:
    media::NullMediaEngine _engine;
    std::unique_ptr<DemoVoice> _voice;
    VoiceStage* _stage;
};

}  // namespace vell
