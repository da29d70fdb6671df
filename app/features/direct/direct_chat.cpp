/*
 * Assembles the view of one direct conversation: a host widget keeps a single chat, the chat holds
 * the message panel, and the panel asks for the header through a factory in its options. Switching
 * conversation travels down the same chain through the setConversation methods, reusing the
 * widgets instead of building them again. The header reads the block list and call state afresh
 * whenever the direct or voice controller notifies. Callbacks that can outlive a widget hold a
 * QPointer to it or just the application and the conversation's id.
 */
#include "features/direct/direct_chat.h"

#include "features/chat/chat_panel.h"
#include "ui/avatar.h"
#include "ui/column.h"
#include "ui/dialog_frame.h"
#include "ui/kit.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "core/api.h"
#include "core/chat_backend.h"
#include "core/direct_controller.h"
#include "core/vell_app.h"
#include "core/voice_controller.h"
#include "base/tasks.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vell {
namespace {

// The strip under the header row while the other user is blocked, tinted with the danger color.
class BlockedBanner : public QWidget {
public:
    // The banner gives the button its place but not its action: the header creates it, sets its
    // callback and keeps the pointer.
    explicit BlockedBanner(DialogButton* unblock) {
        const DirectChatStyle& st = st::directChat;
        const int pad = int(st.bannerPadding), padY = int(st.bannerPaddingY);
        auto* text = new TextBlock(
            QStringLiteral("این کاربر را بلاک کرده‌ای؛ تا رفع بلاک نمی‌توانید به هم پیام بدهید."), st.bannerText,
            {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true});
        row(this, {.gap = space::s, .margins = {pad, padY, padY, padY}},
            {new DirectIcon(QStringLiteral("block"), st.bannerIconSize, st.danger), Item{text, 1}, unblock});
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const DirectChatStyle& st = st::directChat;
        // Looked up at each paint and not stored, so a repaint is enough to show a changed
        // palette.
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(scaleAlpha(palette.*st.danger, st.bannerEdgeAlpha), st.bannerEdge));
        p.setBrush(scaleAlpha(palette.*st.danger, st.bannerFillAlpha));
        // A stroke is centred on its path, so the rectangle moves in by half the pen: an edge of 2
        // insets it by 1 and the whole line stays inside the widget.
        const double half = st.bannerEdge / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), st.bannerRadius, st.bannerRadius);
    }
};

}  // namespace

// ---- Header -----------------------------------------------------------------------------------

DirectChatHeader::DirectChatHeader(VellApp& app, Conversation conversation, std::function<void()> onRemoved,
                                   DirectConfirm confirm, QWidget* parent)
    : QWidget(parent), _app(app), _conversation(std::move(conversation)), _onRemoved(std::move(onRemoved)),
      _confirm(confirm ? std::move(confirm) : standardDirectConfirm()) {
    const DirectChatStyle& st = st::directChat;
    // The avatar is replaced with each conversation; this slot keeps its position in the row
    // meanwhile.
    _avatarSlot = new QWidget;
    auto* slot = new QHBoxLayout(_avatarSlot);
    slot->setContentsMargins(QMargins());
    _name = new TextBlock({}, st.name, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    // Forced left to right, so the "@" stays in front of the handle in a right-to-left window.
    _username = new TextBlock({}, st.username,
                              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .direction = Qt::LeftToRight});
    // Created without tooltip or action: both depend on the call and block state and are filled in
    // by _sync.
    _call = new RoundIconButton({.icon = QStringLiteral("call"), .filled = true, .size = st.buttonSize});
    _more = new RoundIconButton({.icon = QStringLiteral("more_vert"),
                                 .onTap = [this] { spawn(openMenu(), "direct chat: menu"); },
                                 .tooltip = QStringLiteral("بیشتر"),
                                 .size = st.buttonSize});
    _unblock = new DialogButton(QStringLiteral("رفع بلاک"), st::dialogTextButton);
    _unblock->setClickedCallback([this] { spawn(unblock(), "direct chat: unblock"); });
    _banner = new BlockedBanner(_unblock);

    const int pad = int(st.padding);
    auto* names = new QWidget;
    column(names, {}, {Item{_name}, Item{_username, 0, Qt::AlignLeading}});
    column(this, {.gap = int(st.gap), .margins = {pad, pad, pad, pad}},
           {row({_avatarSlot, Item{names, 1}, _call, _more}, {.gap = int(st.gap)}), _banner});

    // The call button depends on both controllers, the direct call's phase and the voice status,
    // so a change of either must refresh it.
    _listening.push_back(connect(&_app.direct(), &Observable::changed, this, [this] { _sync(); }));
    _listening.push_back(connect(&_app.voice(), &Observable::changed, this, [this] { _sync(); }));
    // The first conversation takes the same path as later ones. It has to come last, since it
    // fills widgets made above; the parameters are taken by value, so passing the members copies
    // them before they are assigned again.
    setConversation(_conversation, _onRemoved);
}

DirectChatHeader::~DirectChatHeader() {
    // Done before the members are destroyed, because _sync uses the button, the banner and the
    // conversation.
    for (const auto& c : _listening) disconnect(c);
}

void DirectChatHeader::setConversation(Conversation conversation, std::function<void()> onRemoved) {
    const DirectChatStyle& st = st::directChat;
    _conversation = std::move(conversation);
    _onRemoved = std::move(onRemoved);
    // Refers to the stored conversation, not the parameter, which has been moved from by now.
    const VellUser& user = _conversation.otherUser;
    delete _avatar;
    _avatar = new VellAvatar({.name = user.name(), .url = user.avatarUrl, .size = st.avatar}, _app.api(), _avatarSlot);
    _avatarSlot->layout()->addWidget(_avatar);
    _name->setText(user.name());
    // A missing and an empty username are treated alike: the line is hidden and takes no room
    // under the name.
    const bool handle = user.username && !user.username->isEmpty();
    _username->setText(handle ? QStringLiteral("@") + *user.username : QString());
    _username->setVisible(handle);
    // Changing the conversation triggers no controller notification, yet the new user may be
    // blocked when the previous one wasn't.
    _sync();
}

bool DirectChatHeader::isBlocked() const { return _app.direct().blockedIds().contains(_conversation.otherUser.id); }

void DirectChatHeader::_sync() {
    const bool blocked = isBlocked();
    const bool busy = callsBusy(_app.direct().phase(), _app.voice().status());
    const CallButtonLook look = callButtonLook(blocked, busy, _conversation.otherUser.name());
    _call->setTooltip(look.tooltip);
    if (look.enabled) {
        // The conversation is read when the button is tapped, so the call goes to the one shown
        // then.
        _call->setOnTap([this] { _app.direct().call(_conversation); });
    } else {
        // An empty callback takes away the action left from an earlier enabled state.
        _call->setOnTap({});
    }
    _banner->setVisible(blocked);
}

QCoro::Task<void> DirectChatHeader::openMenu() {
    QPointer<DirectChatHeader> self(this);
    // The more button's lower-left corner, on the screen.
    const QPoint corner = _more->mapToGlobal(QPoint(0, _more->height()));
    // The removal may be reported after the header is gone, so the callback goes through the
    // guarded pointer and then does nothing.
    std::function<void()> removed = [self] {
        if (self && self->_onRemoved) self->_onRemoved();
    };
    QCoro::Task<void> menu = showConversationMenu(this, _app, _conversation, corner, removed, _confirm);
    co_await std::move(menu);
}

QCoro::Task<void> DirectChatHeader::unblock() {
    QPointer<DirectChatHeader> self(this);
    // Copied before waiting: during the request the header may be given another conversation or be
    // destroyed, and a reference into it would not survive that.
    const VellUser user = _conversation.otherUser;
    std::optional<QString> error;
    try {
        error = co_await _app.direct().setBlocked(user, false);
    } catch (...) {
        // An exception becomes a message like a returned error, so both kinds of failure end in
        // the same toast.
        error = failureMessage(std::current_exception());
    }
    // On success the controller's notification takes the banner away.
    if (error && self && self->isVisible()) Toast::show(self, *error, {.kind = ToastKind::error});
}

// ---- The chat ---------------------------------------------------------------------------------

DirectChat::DirectChat(VellApp& app, Conversation conversation, std::function<void()> onRemoved,
                       DirectChatOptions options, QWidget* parent)
    : QWidget(parent), _app(app), _conversation(std::move(conversation)), _onRemoved(std::move(onRemoved)),
      _options(std::move(options)) {
    _panel = new ChatPanel(_app, _panelOptions());
    column(this, {}, {Item{_panel, 1}});
}

// Describes the current conversation to the panel. The backend and sent callbacks capture its id
// by value, so they stay tied to this conversation even after the chat has moved to another; the
// header factory instead reads the members when it runs.
ChatPanelOptions DirectChat::_panelOptions() const {
    VellApp* app = &_app;
    const QString id = _conversation.id;
    QPointer<const DirectChat> self(this);
    ChatPanelOptions options;
    options.chatKey = id;
    options.makeBackend = [app, id] {
        return std::make_unique<DirectChatBackend>(app->api(), app->session(), app->directSocket(), id);
    };
    // The panel asks once; later conversations reach the same header through setConversation.
    options.header = [self](QWidget* parent) -> QWidget* {
        // The panel holds this factory and may outlast the chat's own part during destruction; a
        // null header is the answer then.
        if (!self) return nullptr;
        // This method is const, but the factory has to store the header it makes, so that
        // setConversation can reach it later.
        auto* me = const_cast<DirectChat*>(self.data());
        me->_header = new DirectChatHeader(me->_app, me->_conversation, me->_onRemoved, me->_options.confirm, parent);
        return me->_header;
    };
    options.canModerate = false;
    options.peerName = _conversation.otherUser.name();
    // The message is noted under the captured id: one sent in chat A and confirmed after a switch
    // to B still counts for A.
    options.onSent = [app, id](const ChatMessage& message) { app->direct().noteSentMessage(id, message); };
    return options;
}

void DirectChat::setConversation(Conversation conversation, std::function<void()> onRemoved) {
    _conversation = std::move(conversation);
    _onRemoved = std::move(onRemoved);
    // Before the panel has asked for a header there is none to update; the factory will then pick
    // up the members just set.
    if (_header) _header->setConversation(_conversation, _onRemoved);
    // Comes after the members are replaced, because the options are built from them.
    _panel->setOptions(_panelOptions());
}

// ---- Its place in the main panel -------------------------------------------------------------

DirectChatHost::DirectChatHost(VellApp& app, DirectChatOptions options, QWidget* parent)
    : QWidget(parent), _app(app), _options(std::move(options)) {
    // An empty column gives the host its layout now; adding the first chat later relies on it.
    column(this, {}, {});
}

void DirectChatHost::setConversation(const Conversation& conversation,
                                     std::function<void(const QString&)> onRemoved) {
    const QString id = conversation.id;
    // Binds the id to the callback, so the caller learns which conversation was removed even if
    // another is shown by then.
    std::function<void()> removed = [onRemoved = std::move(onRemoved), id] {
        if (onRemoved) onRemoved(id);
    };
    if (_chat) {
        // Compares just the id and the other user. A repeated call with both equal leaves the
        // chat, its panel and its earlier removal callback as they are; new user details under the
        // same id do pass through.
        if (_chat->conversation().id != id || _chat->conversation().otherUser != conversation.otherUser) {
            _chat->setConversation(conversation, std::move(removed));
        }
        return;
    }
    // The chat is built on the first conversation and reused from then on.
    _chat = new DirectChat(_app, conversation, std::move(removed), _options);
    layout()->addWidget(_chat);
}

}  // namespace vell
