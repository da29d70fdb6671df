/*
 * Shows a ringing call as a card over the parent widget and passes the user's answer back to the
 * direct controller. Each change notification leads to _sync, which compares the ringing phase and
 * peer with what is shown and rebuilds or removes the card when they differ. Geometry is worked
 * out apart from that, after a sync that changed something and on each resize of the parent. The
 * overlay holds no call state of its own beyond the phase and peer last shown, which must be
 * updated together with the card.
 */
#include "features/direct/call_overlay.h"

#include "features/direct/direct_styles.h"
#include "ui/avatar.h"
#include "ui/column.h"
#include "ui/glass.h"
#include "ui/palette_scope.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vell {

CallOverlay::CallOverlay(VellApp& app, QWidget* parent) : CallOverlay(app.direct(), app.api(), parent) {}

CallOverlay::CallOverlay(DirectController& direct, const ApiClient& api, QWidget* parent)
    : QWidget(parent), _direct(direct), _api(api) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(QMargins());
    _listening = connect(&_direct, &Observable::changed, this, [this] { _sync(); });
    // The overlay isn't in a layout of the parent, so it has to watch the parent's resizes to stay
    // centred.
    if (parent) parent->installEventFilter(this);
    // A call that already rings when the overlay is created shows at once, without waiting for the
    // next notification.
    _sync();
}

// Cut before the members go away, so a late notification can't run _sync on a half-destroyed
// overlay.
CallOverlay::~CallOverlay() { disconnect(_listening); }

QString CallOverlay::peerName() const { return _name ? _name->text() : QString(); }
QString CallOverlay::statusText() const { return _status ? _status->text() : QString(); }

bool CallOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The event is observed and then passed on, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
    return QWidget::eventFilter(watched, event);
}

void CallOverlay::_sync() {
    const CallPhase phase = _direct.phase();
    // Both are needed: a ringing phase without a peer counts as idle, because the card would have
    // nobody to name.
    const bool ringing = _direct.peer() && (phase == CallPhase::incoming || phase == CallPhase::outgoing);
    const CallPhase shown = ringing ? phase : CallPhase::idle;
    // The controller may notify for changes that don't concern the card. Keeping it while phase
    // and peer are equal avoids replacing buttons under the pointer; a changed name of the same
    // peer does rebuild it, as far as the user comparison sees it.
    if (shown == _shownPhase && (!ringing || _shownPeer == _direct.peer())) return;
    _shownPhase = shown;
    _shownPeer = ringing ? _direct.peer() : std::nullopt;
    if (ringing) {
        _build(phase, *_direct.peer());
    } else {
        // The avatar, texts and buttons live inside the card, so their pointers are cleared with
        // it and the accessors give null while nothing rings.
        delete _card;
        _card = nullptr;
        _avatar = nullptr;
        _name = _status = nullptr;
        _decline = _accept = _cancel = nullptr;
    }
    setVisible(ringing);
    // Placed after the build, since the height comes from the new card's size hint.
    _place();
    if (ringing) raise();
}

void CallOverlay::_build(CallPhase phase, const VellUser& peer) {
    const CallOverlayStyle& st = st::callOverlay;
    delete _card;
    // A build sets either the decline and accept pair or the cancel button, so all three are
    // cleared first; going from incoming to outgoing would otherwise leave two pointers to deleted
    // buttons. The avatar and texts are set again in both cases.
    _decline = _accept = _cancel = nullptr;
    const bool incoming = phase == CallPhase::incoming;
    const QString name = peer.name();

    auto* content = new QWidget;
    _avatar = new VellAvatar({.name = name, .url = peer.avatarUrl, .size = st.avatar, .ring = incoming}, _api);
    _name = new TextBlock(name, st.name, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    _status = new TextBlock(incoming ? QStringLiteral("تماس صوتی ورودی…") : QStringLiteral("در حال زنگ زدن…"),
                            st.status, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    auto* texts = new QWidget;
    // Equal stretches above and below keep the two lines vertically centred beside the avatar.
    column(texts, {}, {Stretch{}, _name, _status, Stretch{}});
    // The taps capture the controller, not the overlay, so they don't reach into a card that the
    // answer itself may take away.
    DirectController* direct = &_direct;
    auto* buttons = new QWidget;
    auto* line = row(buttons, {.gap = int(st.buttonGap)}, {});
    if (incoming) {
        _decline = new RoundIconButton({.icon = QStringLiteral("call_end"),
                                        .onTap = [direct] { direct->decline(); },
                                        .tooltip = QStringLiteral("رد کردن"),
                                        .danger = true,
                                        .filled = true,
                                        .size = st.buttonSize});
        _accept = new RoundIconButton({.icon = QStringLiteral("call"),
                                       .onTap = [direct] { spawn(direct->accept(), "call overlay: accept"); },
                                       .tooltip = QStringLiteral("پذیرفتن"),
                                       .danger = true,
                                       .filled = true,
                                       .size = st.buttonSize},
                                      nullptr, st.accept);
        _accept->setCursor(Qt::PointingHandCursor);
        line->addWidget(_decline);
        line->addWidget(_accept);
    } else {
        _cancel = new RoundIconButton({.icon = QStringLiteral("call_end"),
                                       .onTap = [direct] { spawn(direct->hangUp(), "call overlay: cancel"); },
                                       .tooltip = QStringLiteral("لغو تماس"),
                                       .danger = true,
                                       .filled = true,
                                       .size = st.buttonSize});
        line->addWidget(_cancel);
    }
    row(content, {.gap = int(st.gap)}, {_avatar, Item{texts, 1}, buttons});

    std::optional<QColor> glow;
    // The colour is read from the palette once per build and handed over as a value; an outgoing
    // call gets no glow.
    if (incoming) glow = paletteOf(this).*st.glow;
    _card = new GlassPanel(content, {.padding = QMarginsF(st.paddingX, st.paddingY, st.paddingX, st.paddingY),
                                     .radius = st.radius,
                                     .strong = true,
                                     .glow = glow});
    layout()->addWidget(_card);
}

void CallOverlay::_place() {
    QWidget* host = parentWidget();
    if (!host || !_card) return;
    const CallOverlayStyle& st = st::callOverlay;
    // Leaves the top distance free on both sides as well. With a top of 12 and a maximum of 360, a
    // host 300 wide gives 276 at x = 12, and one 1000 wide gives 360 at x = 320. A host narrower
    // than both margins gives 0, not a negative width.
    const int width = std::min(int(st.maxWidth), std::max(0, host->width() - 2 * int(st.top)));
    const int height = _card->sizeHint().height();
    setGeometry((host->width() - width) / 2, int(st.top), width, std::max(height, minimumSizeHint().height()));
}

}  // namespace vell
