/*
 * Builds the dock's widgets once and afterwards only updates them from a freshly read state. Each
 * liveChanged of the model runs sync, which gathers the services' values, has dockState reduce
 * them to a DockState and touches the widgets only if that differs from the last one applied. Taps
 * start tasks on the controllers and leave the widgets alone, so a button's new look arrives with
 * a later sync.
 */
#include "features/sidebar/voice_dock.h"

#include "features/home/home_model.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/icons.h"
#include "ui/mic_meter.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/quality_bars.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "core/direct_controller.h"
#include "core/game_detector.h"
#include "core/session.h"
#include "core/vell_app.h"
#include "core/vell_socket.h"
#include "base/tasks.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vell {
namespace {

// The call row's icon: a graphic equaliser in the success color.
class CallIcon : public QWidget {
public:
    explicit CallIcon(const VoiceDockStyle& style) : _st(style) {
        setFixedSize(int(_st.callIconSize), int(_st.callIconSize));
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The color is looked up at each paint, so a repaint is enough to show a changed palette.
        paintIcon(p, rect(), QStringLiteral("graphic_eq"), paletteOf(this).*_st.callIcon, _st.callIconSize);
    }

private:
    // Held by reference, as in the dock itself, so a style passed in must outlive the widget.
    const VoiceDockStyle& _st;
};

TextLayoutOptions oneLine() { return {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true}; }

}  // namespace

VoiceDock::VoiceDock(HomeModel& model, std::function<void(QWidget*)> openSettings, QWidget* parent,
                     const VoiceDockStyle& style)
    : QWidget(parent), _model(model), _st(style) {
    VoiceController& voice = _model.app().voice();

    _callRow = new QWidget;
    _callText = new TextBlock({}, _st.callText, oneLine());
    // Ignored drops the text's own width from the layout: a long title takes the space left over
    // and is elided instead of widening the dock. The name and status below do the same.
    _callText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _quality = new QualityBars(ConnectionQuality::unknown, _st.qualitySize);
    row(_callRow, {.gap = space::xs}, {new CallIcon(_st), Item{_callText, 1}, _quality});

    _avatarSlot = new QWidget;
    // The fixed size, avatar plus frame, keeps the row from shifting when sync replaces the
    // avatar.
    _avatarSlot->setFixedSize(int(_st.avatarSize + st::avatar.frameExtra), int(_st.avatarSize + st::avatar.frameExtra));
    new QHBoxLayout(_avatarSlot);
    // The default margins would take room from the avatar, since the slot is cut to its exact
    // size.
    _avatarSlot->layout()->setContentsMargins({});

    _name = new TextBlock({}, _st.name, oneLine());
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _status = new TextBlock({}, _st.status, oneLine());
    _status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _meter = new MicMeter(voice);
    auto* texts = new QWidget;
    column(texts, {.gap = space::hair}, {_name, _status, Gap{space::xxs}, _meter});

    // These two get no tap here; sync sets their icon, tooltip and action. The settings button is
    // complete as built, and works outside a call too.
    _mute = new RoundIconButton({.icon = QStringLiteral("mic"), .size = _st.buttonSize});
    _deafen = new RoundIconButton({.icon = QStringLiteral("headset"), .size = _st.buttonSize});
    _settings = new RoundIconButton({.icon = QStringLiteral("settings"),
                                     .onTap = [this, openSettings = std::move(openSettings)] { openSettings(this); },
                                     .tooltip = QStringLiteral("تنظیمات"),
                                     .size = _st.buttonSize});
    auto* identity = new QWidget;
    row(identity, {.gap = int(_st.gap)},
        {_avatarSlot, Item{texts, 1, Qt::AlignVCenter}, row({_mute, _deafen, _settings}, {.gap = int(_st.buttonGap)})});

    _leave = new GhostButton(QStringLiteral("ترک تماس"), _st.leave);
    _leave->setIcon(QStringLiteral("call_end"));
    _leave->setClickedCallback([this] { _leaveCall(); });

    const int pad = int(_st.padding);
    column(this, {.gap = int(_st.gap), .margins = {pad, pad, pad, pad}}, {_callRow, identity, _leave});

    connect(&_model, &HomeModel::liveChanged, this, [this] { sync(); });
    followPalette(this);
    // Runs last because it uses the widgets made above, and fills them without waiting for a first
    // signal.
    sync();
}

void VoiceDock::sync() {
    VellApp& app = _model.app();
    VoiceController& voice = app.voice();
    const DockState state = dockState({.status = voice.status(),
                                       .title = voice.roomTitle(),
                                       .muted = voice.muted(),
                                       .deafened = voice.deafened(),
                                       .pttMode = voice.pttMode(),
                                       .socketConnected = app.socket().connected(),
                                       .profile = app.session().profile(),
                                       .game = app.detector().game()});
    // Set before the early return because the quality is not part of DockState; a change of
    // quality alone would otherwise be dropped.
    _quality->setQuality(voice.connectionQuality());
    if (_synced && state == _state) return;
    // Compared before _state is overwritten. The first pass always counts as changed, since the
    // other branch below needs an existing _avatar.
    const bool pictureChanged = !_synced || state.avatarName != _state.avatarName || state.avatarUrl != _state.avatarUrl;
    _state = state;
    _synced = true;

    _callRow->setVisible(state.inCall);
    _callText->setText(state.callText);
    _meter->setVisible(state.inCall);
    _leave->setVisible(state.inCall);
    _name->setText(state.name);
    _status->setText(state.status);
    if (pictureChanged) {
        // A new name or picture means a new avatar; deleting the old widget also takes it out of
        // the slot's layout, and on the first pass the pointer is null, which delete accepts. When
        // only the presence changes, say from offline to online, the avatar is kept and just its
        // dot is updated.
        delete _avatar;
        _avatar = new VellAvatar({.name = state.avatarName, .url = state.avatarUrl, .size = _st.avatarSize,
                                  .online = state.online},
                                 app.api());
        _avatarSlot->layout()->addWidget(_avatar);
    } else {
        _avatar->setOnline(state.online);
    }

    const auto apply = [](RoundIconButton* button, const DockButton& look, std::function<void()> tap) {
        button->setIcon(look.icon);
        button->setTooltip(look.tooltip);
        button->setActive(look.active);
        // An empty function takes the tap away, so outside a call neither button can start a task.
        button->setOnTap(look.enabled ? std::move(tap) : std::function<void()>());
    };
    // The capture refers to the controller itself, not to the local name, so it stays usable after
    // sync returns as long as the controller lives.
    apply(_mute, state.mute, [&voice] { spawn(voice.toggleMute(), "dock: mute"); });
    apply(_deafen, state.deafen, [&voice] { spawn(voice.toggleDeafen(), "dock: deafen"); });
}

void VoiceDock::_leaveCall() {
    VellApp& app = _model.app();
    // The call may have ended since the button was last shown or hidden, so the status is read
    // again at the tap. A direct call is ended through its own controller, any other through the
    // voice controller.
    if (app.voice().status() == VoiceStatus::idle) return;
    if (app.voice().isDirect()) {
        spawn(app.direct().hangUp(), "dock: hang up");
    } else {
        spawn(app.voice().leave(true), "dock: leave the call");
    }
}

void VoiceDock::paintEvent(QPaintEvent*) {
    // The thin line above the dock.
    QPainter p(this);
    // With the default style the line is 1 high and the padding 10, so the children do not cover
    // it.
    p.fillRect(QRectF(0, 0, width(), _st.lineWidth), paletteOf(this).*_st.line);
}

}  // namespace vell
