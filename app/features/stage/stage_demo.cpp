/*
 * Sets up a fixed voice call and shows the voice stage over it. DemoVoice sets the status and room
 * title once, in its constructor, and overrides the getters stageView reads for participants,
 * self, leader and speakers. StageDemo owns that controller and puts the stage in a glass panel;
 * on destruction the stage goes first, then the controller is disposed.
 */
#include "features/stage/stage_demo.h"

#include "features/stage/stage_styles.h"
#include "features/stage/voice_stage.h"
#include "ui/column.h"
#include "ui/glass.h"
#include "core/vell_app.h"

namespace vell {
namespace {

VellUser demoUser(const QString& id, const QString& name, std::optional<QString> activity = std::nullopt) {
    VellUser user;
    user.id = id;
    user.displayName = name;
    user.activity = std::move(activity);
    return user;
}

}  // namespace

DemoVoice::DemoVoice(ApiClient& api, Session& session, VellSocket& socket, media::MediaEngine& engine)
    : VoiceController(api, session, socket, engine) {
    _status = VoiceStatus::connected;
    _roomTitle = QStringLiteral("رنکد 🔥");
}

// The ids tie the overrides together: u3 leads, u2 speaks, and members() has games for u2 and u3,
// so the tiles of me and u4 show none.
std::vector<VellUser> DemoVoice::stageParticipants() const {
    return {demoUser(QStringLiteral("me"), QStringLiteral("من")), demoUser(QStringLiteral("u2"), QStringLiteral("نیلوفر")),
            demoUser(QStringLiteral("u3"), QStringLiteral("کاوه")), demoUser(QStringLiteral("u4"), QStringLiteral("سارا"))};
}

std::optional<QString> DemoVoice::selfId() const { return QStringLiteral("me"); }
std::optional<QString> DemoVoice::leaderId() const { return QStringLiteral("u3"); }
QSet<QString> DemoVoice::speakingIds() const { return {QStringLiteral("u2")}; }

std::vector<VellUser> DemoVoice::members() {
    return {demoUser(QStringLiteral("u2"), QStringLiteral("نیلوفر"), QStringLiteral("Dota 2")),
            demoUser(QStringLiteral("u3"), QStringLiteral("کاوه"), QStringLiteral("Counter-Strike 2"))};
}

// _engine is declared before _voice, so it exists when the controller takes it and is destroyed
// after it.
StageDemo::StageDemo(VellApp& app, QWidget* parent)
    : QWidget(parent), _voice(std::make_unique<DemoVoice>(app.api(), app.session(), app.socket(), _engine)) {
    StageOptions options;
    options.members = DemoVoice::members();
    // Empty but set: stageView tests only whether a function is there, so the chat chip shows and
    // a tap does nothing.
    options.onOpenChat = [] {};
    _stage = new VoiceStage(*_voice, app.api(), std::move(options));
    const StageDemoStyle& s = st::stageDemo;
    auto* panel = new GlassPanel(_stage, {.padding = {}, .radius = s.radius, .strong = true, .noBlur = true});
    const int inset = int(s.inset);
    column(this, {.margins = {inset, 0, inset, inset}}, {Item{panel, 1}});
}

StageDemo::~StageDemo() {
    // The stage reads the controller until it goes.
    delete _stage;
    _voice->dispose();
}

}  // namespace vell
