/*
 * Holds what the home screen shows: the channel list, the selected channel with its detail, the
 * open room chat, and the direct-message mode with its conversation. Free functions at the top
 * decide from plain values, and the model feeds them its state and that of the controllers.
 * Loading runs in a chain: the list is fetched, a channel is chosen and selected, then its detail
 * is loaded, and a refused detail leads back to the list. Views get signals without data and read
 * the state again. open() starts listening and refreshing, close() ends both, and since coroutines
 * can outlast either, they check after their waits whether the model is still there.
 */
#include "features/home/home_model.h"

#include "core/api.h"
#include "core/direct_controller.h"
#include "core/session.h"
#include "core/vell_app.h"
#include "core/vell_socket.h"

#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vell {

// ---- Tables ---------------------------------------------------------------------------------

bool isChannelOwner(const std::optional<ChannelDetail>& detail, const std::optional<QString>& myId) {
    // A missing detail or an unknown user makes nobody the owner, so callers need no check of
    // their own.
    return detail && myId && detail->channel.ownerId == *myId;
}

bool isChannelManager(const std::optional<ChannelDetail>& detail, const std::optional<QString>& myId) {
    if (!detail || !myId) return false;
    // The owner passes without a look at the member list, whatever role is noted there.
    if (isChannelOwner(detail, myId)) return true;
    return std::any_of(detail->members.begin(), detail->members.end(), [&](const VellUser& member) {
        return member.id == *myId && member.role == QLatin1String("ADMIN");
    });
}

std::vector<HomeMenuItem> addMenuItems() {
    return {
        {QStringLiteral("create"), QStringLiteral("add"), QStringLiteral("ساخت کانال جدید")},
        {QStringLiteral("discover"), QStringLiteral("explore"), QStringLiteral("کانال‌های عمومی")},
        {QStringLiteral("join"), QStringLiteral("link"), QStringLiteral("پیوستن با کد دعوت")},
    };
}

// Rights only add or remove entries, the order stays. An owner of a channel with a code sees
// settings and copy but not leave; a plain member of a channel without a code sees leave alone.
std::vector<HomeMenuItem> channelMenuItems(bool isManager, bool hasInviteCode, bool isOwner) {
    std::vector<HomeMenuItem> items;
    if (isManager) items.push_back({QStringLiteral("settings"), QStringLiteral("settings"), QStringLiteral("تنظیمات کانال")});
    if (hasInviteCode) items.push_back({QStringLiteral("copy"), QStringLiteral("link"), QStringLiteral("کپی کد دعوت")});
    if (!isOwner) items.push_back({QStringLiteral("leave"), QStringLiteral("logout"), QStringLiteral("ترک کانال"), true});
    return items;
}

// An open chat goes before the call: with a text chat open during a call the chat is shown, and
// closing it brings the voice stage back.
MainPanel roomViewPanel(bool hasOpenRoom, VoiceStatus status) {
    if (hasOpenRoom) return MainPanel::roomChat;
    return status == VoiceStatus::idle ? MainPanel::idle : MainPanel::voiceStage;
}

// The id may name a room that no longer exists. The result is then empty and the chat closes by
// itself, without anyone clearing the id.
std::optional<ChannelRoom> openRoomIn(const std::vector<ChannelRoom>& rooms, const std::optional<QString>& openId) {
    if (!openId) return std::nullopt;
    for (const ChannelRoom& room : rooms) {
        // Only the first room of that id counts: a voice room opens no chat.
        if (room.id == *openId) return room.kind == RoomKind::voice ? std::nullopt : std::optional(room);
    }
    return std::nullopt;
}

// Unlike openRoomIn, a voice room is found too, because this asks where the call is and not which
// chat can be opened.
std::optional<ChannelRoom> callRoomIn(const std::vector<ChannelRoom>& rooms, const std::optional<QString>& callRoomId) {
    if (!callRoomId) return std::nullopt;
    for (const ChannelRoom& room : rooms) {
        if (room.id == *callRoomId) return room;
    }
    return std::nullopt;
}

bool conversationAbsent(const std::optional<Conversation>& selected, bool directLoading,
                        const std::optional<QString>& activeId, const std::vector<Conversation>& conversations) {
    if (!selected) return true;
    // While the list is loading, or while the conversation is the active one, its absence from the
    // list proves nothing, so it still counts as present. Only after that does the list decide.
    if (directLoading || activeId == selected->id) return false;
    return std::none_of(conversations.begin(), conversations.end(),
                        [&](const Conversation& c) { return c.id == selected->id; });
}

ChatChip roomChatChip(RoomKind kind, VoiceStatus status, bool directCall) {
    // Any running room call wins, whatever the kind of the room being read. When idle or in a
    // direct call, a text room has no chip and other rooms offer to join.
    if (status != VoiceStatus::idle && !directCall) return ChatChip::callView;
    return kind == RoomKind::text ? ChatChip::none : ChatChip::joinCall;
}

IdleTexts idleTexts(bool hasDetail) {
    if (!hasDetail) {
        return {QStringLiteral("کانالی انتخاب نشده"),
                {QStringLiteral("با «+» کنار لیست، با کد دعوت به یک کانال بپیوند یا از سایت یک کانال بساز.")}};
    }
    return {QStringLiteral("به یک روم وصل شو"),
            {QStringLiteral("روی یکی از روم‌ها کلیک کن تا صدایت وصل شود."),
             QStringLiteral("افرادی که الان در تماس‌اند کنار هر روم دیده می‌شوند.")}};
}

QString channelInitial(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("؟");
    // Cuts by grapheme, not by code unit: "e" followed by a combining accent is two units but one
    // visible letter, and both are kept. left(1) is the fallback if no boundary is found.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return end > 0 ? name.left(end) : name.left(1);
}

// ---- The state ------------------------------------------------------------------------------

const QString HomeModel::leaveConfirmMessage = QStringLiteral(
    "دیگر این کانال را نمی‌بینی؛ برای برگشتن لینک دعوت یا جست‌وجوی کانال‌های عمومی لازم است.");

HomeModel::HomeModel(VellApp& app, HomeModelOptions options, QObject* parent)
    : QObject(parent), _app(app), _clock(options.clock ? *options.clock : Clock::system()),
      _foreground(std::move(options.foreground)) {
    // refreshTick calls this without a check, so an empty option must be replaced here. The
    // default asks Qt whether the application is active.
    if (!_foreground) _foreground = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

HomeModel::~HomeModel() { close(); }

// Connects the model to the controllers once; a second call does nothing. Until then the model
// reacts to none of them and has no refresh timer.
void HomeModel::open() {
    if (_opened) return;
    _opened = true;
    _listening.push_back(connect(&_app.voice(), &Observable::changed, this, [this] { _onVoice(); }));
    // Both the socket and the direct controller can change live marks as well as the panel in
    // view, so they share one handler that announces both.
    const auto onSocketEvent = [this] {
        Q_EMIT liveChanged();
        Q_EMIT panelChanged();
    };
    _listening.push_back(connect(&_app.socket(), &Observable::changed, this, onSocketEvent));
    _listening.push_back(connect(&_app.direct(), &Observable::changed, this, onSocketEvent));
    _subscriptions.push_back(_app.direct().notices.listen(this, [this](const QString& text) {
        _toast({text, ToastKind::info});
    }));
    _subscriptions.push_back(_app.notices().listen(this, [this](const QString& text) {
        _toast({text, ToastKind::error});
    }));
    _subscriptions.push_back(_app.socket().channelChanged.listen(this, [this](const QString&) { _onChannelChanged(); }));
    // Removal has its own handler, as it must act at once, while an ordinary change waits for the
    // debounce.
    _subscriptions.push_back(
        _app.socket().channelRemoved.listen(this, [this](const QString& id) { _onChannelRemoved(id); }));
    _subscriptions.push_back(_app.socket().invited.listen(this, [this](const RoomInvite& invite) {
        _toast({QStringLiteral("مدیر تو را داخل روم خصوصی «%1» برد").arg(invite.roomName), ToastKind::info,
                QStringLiteral("lock")});
    }));
    spawn(loadChannels(), "home: load channels");
    _refreshTimer = _clock.periodic(refreshInterval, this, [this] { refreshTick(); });
}

void HomeModel::close() {
    if (_closed) return;
    // Set before anything is torn down, so whatever runs during the teardown or resumes later sees
    // a closed model. The destructor calls close() as well, and the check above makes the second
    // call harmless.
    _closed = true;
    _refreshTimer.cancel();
    for (const auto& connection : _listening) disconnect(connection);
    _listening.clear();
    _subscriptions.clear();
    _debounce.cancel();
    // A model that was not opened leaves the shared direct controller as it is.
    if (_opened) _app.direct().setActiveConversation(std::nullopt);
}

std::optional<QString> HomeModel::myId() const {
    const auto& profile = _app.session().profile();
    if (!profile) return std::nullopt;
    return profile->id;
}

std::optional<ChannelRoom> HomeModel::openRoom() const {
    return _detail ? openRoomIn(_detail->rooms, _openChatRoomId) : std::nullopt;
}

MainPanel HomeModel::mainPanel() const {
    // The direct mode hides the channel side as a whole; the open room and the call come back into
    // play when it ends.
    if (_showDirect) return shownConversation() ? MainPanel::directChat : MainPanel::directEmpty;
    return roomViewPanel(openRoom().has_value(), _app.voice().status());
}

// The selected conversation is kept even while it counts as absent, so it shows again once the
// list contains it.
std::optional<Conversation> HomeModel::shownConversation() const {
    const DirectController& direct = _app.direct();
    if (conversationAbsent(_selectedConversation, direct.conversationsLoading(), direct.activeConversationId(),
                           direct.conversations())) {
        return std::nullopt;
    }
    return _selectedConversation;
}

StageInputs HomeModel::stageInputs() const {
    const VoiceController& voice = _app.voice();
    StageInputs inputs;
    // Without a room call there is no stage, and the inputs stay empty with no rights and no chat.
    if (voice.status() == VoiceStatus::idle || voice.isDirect() || !voice.channelId()) return inputs;
    // A pointer to the optional avoids copying a whole detail just to choose between the two. The
    // selected channel's own detail goes first, and the kept copy serves while the user looks at
    // another channel during a call.
    const std::optional<ChannelDetail>* source = nullptr;
    if (_detail && _detail->channel.id == *voice.channelId()) {
        source = &_detail;
    } else if (_callDetail && _callDetail->channel.id == *voice.channelId()) {
        source = &_callDetail;
    }
    if (!source) return inputs;
    inputs.rooms = (*source)->rooms;
    inputs.members = (*source)->members;
    inputs.manage = isChannelManager(*source, myId());
    // The chat of the call room opens in the main panel only while its channel is the selected one.
    if (source == &_detail) {
        // A voice room has no chat to open, in line with openRoomIn, so no chat id is given for
        // it.
        if (const auto room = callRoomIn(_detail->rooms, voice.roomId()); room && room->kind != RoomKind::voice) {
            inputs.chatRoomId = room->id;
        }
    }
    return inputs;
}

StageInputsKey HomeModel::stageInputsKey() const {
    const VoiceController& voice = _app.voice();
    // Equal keys must mean equal inputs. The revision stands for both the detail and the kept call
    // detail, so code that changes either one has to raise it. The status is reduced to idle or
    // not, as stageInputs looks at nothing finer.
    return {_detailRevision, voice.status() == VoiceStatus::idle, voice.isDirect(), voice.channelId(), voice.roomId(),
            myId()};
}

std::vector<HomeMenuItem> HomeModel::channelMenu() const {
    return channelMenuItems(isManager(), _detail && !_detail->channel.inviteCode.isEmpty(), isOwner());
}

std::optional<QString> HomeModel::inviteCodeToCopy() const {
    if (!_detail || _detail->channel.inviteCode.isEmpty()) return std::nullopt;
    return _detail->channel.inviteCode;
}

void HomeModel::_toast(HomeToast toast) {
    // The parameter hides the signal of the same name, hence this->. After close() a late message
    // is dropped.
    if (!_closed) Q_EMIT this->toast(toast);
}

// ---- Loading --------------------------------------------------------------------------------

QCoro::Task<void> HomeModel::loadChannels() { co_await _loadChannels(std::nullopt, false); }

// Fetches the list, then chooses a channel and selects it. `preferred` is the one to go to if it
// is listed; `userAction` says whether that choice may leave the direct-message mode.
QCoro::Task<void> HomeModel::_loadChannels(std::optional<QString> preferred, bool userAction) {
    // Tells after a wait whether the model still exists. It must be tested before _closed, which
    // is itself a member of the model.
    const auto alive = _life.watch();
    std::vector<VoiceChannel> channels;
    try {
        const std::optional<QString> token = co_await _app.session().validAccessToken();
        if (!alive || _closed || !token) co_return;
        channels = co_await _app.api().fetchChannels(*token);
    } catch (...) {
        const QString message = failureMessage(std::current_exception());
        if (!alive || _closed) co_return;
        if (_loadedOnce) {
            // The panels stay as they are (an open chat, a draft, a recording); the failure is a toast.
            _toast({message, ToastKind::error});
        } else {
            // Nothing has been shown yet at the first load, so the error takes the place of the
            // list and goes out with channelsChanged.
            _loading = false;
            _error = message;
            Q_EMIT channelsChanged();
        }
        co_return;
    }
    if (!alive || _closed) co_return;
    _channels = std::move(channels);
    _loading = false;
    _error.reset();
    _loadedOnce = true;
    // A refused channel is skipped by this reload only.
    const std::optional<QString> refused = std::exchange(_refusedId, std::nullopt);
    const auto listed = [&](const std::optional<QString>& id) {
        return id && std::any_of(_channels.begin(), _channels.end(), [&](const VoiceChannel& c) { return c.id == *id; });
    };
    // Cleared before channelsChanged is sent, so views that read the new list don't find a
    // selection that is missing from it.
    if (_selectedId && !listed(_selectedId)) {
        // The selected channel is gone for this user: its detail and chat go with it.
        _clearSelection();
    }
    Q_EMIT channelsChanged();

    std::optional<QString> target;
    // The order is the preferred channel, then the current one, then the first that wasn't
    // refused. With A and B listed and A refused, B is taken; with A alone nothing is selected.
    if (listed(preferred)) {
        target = preferred;
    } else if (listed(_selectedId)) {
        target = _selectedId;
        // Staying on the current channel, or falling back to another, is not the user's choice, so
        // a background reload must not pull anyone out of their direct messages.
        userAction = false;
    } else {
        userAction = false;
        for (const VoiceChannel& channel : _channels) {
            if (channel.id != refused) {
                target = channel.id;
                break;
            }
        }
    }
    // Runs for an unchanged selection too, which is how a reload of the list also refreshes the
    // detail.
    if (target) co_await selectChannel(*target, userAction);
}

void HomeModel::_clearSelection() {
    // Noted before the reset, to announce only what really changed. All fields are cleared before
    // the first signal, so a listener doesn't see a detail without its selection.
    const bool hadDetail = _detail.has_value();
    const bool hadSelection = _selectedId.has_value();
    _selectedId.reset();
    _detail.reset();
    if (hadDetail) ++_detailRevision;
    _openChatRoomId.reset();
    if (hadSelection) Q_EMIT selectionChanged();
    if (hadDetail) Q_EMIT detailChanged();
    Q_EMIT panelChanged();
}

// The id is taken by value because the coroutine goes on after the caller's string may be gone.
// The selection and its signals come before the first wait, so the views move at once and the
// detail follows.
QCoro::Task<void> HomeModel::selectChannel(QString channelId, bool userAction) {
    if (_closed) co_return;
    const bool other = channelId != _selectedId;
    // Selecting the same channel again, as a reload does, keeps the open chat. With no selection
    // before, the channel counts as another one.
    if (other) _openChatRoomId.reset();
    _selectedId = channelId;
    if (userAction) _showDirect = false;
    Q_EMIT selectionChanged();
    Q_EMIT panelChanged();
    if (userAction) _app.direct().setActiveConversation(std::nullopt);
    _app.socket().subscribeChannelPresence(channelId);
    co_await loadDetail();
}

QCoro::Task<void> HomeModel::loadDetail() {
    if (_closed || !_selectedId) co_return;
    // A copy, as the selection can change during the waits; the reply is compared with it
    // afterwards.
    const QString target = *_selectedId;
    const quint64 request = ++_detailRequests;
    const auto alive = _life.watch();
    // Loads overlap (a refresh, an action, the socket's connect): a reply that comes after a
    // newer one would bring back an older state.
    const auto outdated = [&] { return !alive || _closed || _selectedId != target || request < _detailApplied; };
    try {
        const std::optional<QString> token = co_await _app.session().validAccessToken();
        if (!alive || _closed || !token) co_return;
        ChannelDetail detail = co_await _app.api().fetchChannel(*token, target);
        if (outdated()) co_return;
        // If requests 4 and 5 overlap and 5 is answered first, this becomes 5 and the reply to 4
        // is dropped as 4 < 5. If 4 comes first it is applied, and 5 then replaces it.
        _detailApplied = request;
        _detail = std::move(detail);
        ++_detailRevision;
        // Marks the kept call detail as old, so the next line copies the new one if the call is in
        // this channel. Both are done before the signals, and views then read matching states.
        _callDetailBehind = true;
        _keepCallDetail();
        Q_EMIT detailChanged();
        Q_EMIT panelChanged();
    } catch (const ApiException& error) {
        if (outdated()) co_return;
        // Only 403 and 404 mean that the channel is closed to this user. Other statuses, such as
        // 500, leave the previous detail in view until the next refresh.
        if (error.statusCode != 403 && error.statusCode != 404) co_return;
        _refusedId = target;
        _clearSelection();
    } catch (...) {
        // A reply of the wrong shape keeps the previous detail, as any other failure does.
        failureMessage(std::current_exception());
        co_return;
    }
    // C++ allows no co_await inside a catch block, so the reload waits until here, with _refusedId
    // as the note from the handler. The signals sent there may have closed the model, hence the
    // new check.
    if (alive && !_closed && _refusedId == target) co_await loadChannels();
}

void HomeModel::refreshTick() {
    if (_closed) return;
    // In the background the refresh rests, except during a call, whose stage still needs current
    // rooms and members.
    if (!_foreground() && _app.voice().status() == VoiceStatus::idle) return;
    spawn(loadDetail(), "home: refresh detail");
    spawn(_app.session().loadProfile(), "home: refresh profile");
}

// ---- Live updates ---------------------------------------------------------------------------

void HomeModel::_keepCallDetail() {
    // Keeps a copy of the call channel's detail, so the stage still has its rooms and members
    // after the user selects another channel. Without a room call the copy is dropped.
    const VoiceController& voice = _app.voice();
    if (voice.status() == VoiceStatus::idle || voice.isDirect() || !voice.channelId()) {
        // The revision rises only if there was a copy to drop; otherwise each voice notification
        // would change the stage's key for nothing.
        if (_callDetail) {
            _callDetail.reset();
            ++_detailRevision;
        }
        return;
    }
    // Another channel is selected, so there is nothing newer to copy and the copy made earlier
    // stays.
    if (!_detail || _detail->channel.id != *voice.channelId()) return;
    // Copied once per detail, not on every notification of the call.
    if (_callDetail && _callDetail->channel.id == _detail->channel.id && !_callDetailBehind) return;
    _callDetail = _detail;
    _callDetailBehind = false;
    ++_detailRevision;
}

void HomeModel::_onVoice() {
    if (_closed) return;
    // Notifications about speakers take a short way out with a signal of their own, which spares
    // the views the wider updates below.
    if (_app.voice().notifyingSpeakers()) {
        Q_EMIT speakersChanged();
        return;
    }
    const std::optional<QString>& error = _app.voice().error();
    // The error can still be set at later notifications; comparing it with the last one shown
    // keeps it from being toasted again each time.
    if (error && error != _lastVoiceError) {
        _lastVoiceError = error;
        _toast({*error, ToastKind::error});
    }
    // Before the signals, so that views reading the stage inputs get the detail that fits the
    // call.
    _keepCallDetail();
    Q_EMIT liveChanged();
    Q_EMIT panelChanged();
}

void HomeModel::_onChannelChanged() {
    if (_closed) return;
    // The reload waits for changeDebounce instead of starting at once. The handle is kept so that
    // close() can cancel a reload still pending.
    _debounce = _clock.singleShot(changeDebounce, this, [this] { spawn(loadChannels(), "home: channel changed"); });
}

void HomeModel::_onChannelRemoved(const QString& channelId) {
    if (_closed) return;
    if (_app.voice().channelId() == channelId && _app.voice().status() != VoiceStatus::idle) {
        spawn(_app.voice().leave(true), "home: leave a removed channel's call");
    }
    // Cleared without waiting for the server. With no selection left, the reload chooses from the
    // new list instead of holding on to the removed channel.
    if (_selectedId == channelId) _clearSelection();
    spawn(loadChannels(), "home: channel removed");
}

// ---- Modes and chats ------------------------------------------------------------------------

void HomeModel::enterDirect() {
    // The selected channel is left untouched, so its view is still there when the mode ends. Only
    // the highlight and the panel change.
    _showDirect = true;
    Q_EMIT selectionChanged();
    Q_EMIT panelChanged();
    // Coming back to the mode makes the conversation chosen earlier active again; without one,
    // none is active.
    _app.direct().setActiveConversation(_selectedConversation ? std::optional(_selectedConversation->id) : std::nullopt);
}

void HomeModel::selectConversation(Conversation conversation) {
    // Read before the move on the next line, which may leave the parameter without its id.
    const QString id = conversation.id;
    _selectedConversation = std::move(conversation);
    Q_EMIT selectionChanged();
    Q_EMIT panelChanged();
    _app.direct().setActiveConversation(id);
}

void HomeModel::onConversationRemoved(const QString& conversationId) {
    // The removal of a conversation that isn't the selected one changes nothing here.
    if (!_selectedConversation || _selectedConversation->id != conversationId) return;
    _selectedConversation.reset();
    Q_EMIT selectionChanged();
    Q_EMIT panelChanged();
    _app.direct().setActiveConversation(std::nullopt);
}

void HomeModel::openRoomChat(const QString& roomId) {
    // The id is stored unchecked. openRoom() decides at each reading, so an unknown room or a
    // voice room simply shows no chat.
    _openChatRoomId = roomId;
    Q_EMIT panelChanged();
}

void HomeModel::closeRoomChat() {
    _openChatRoomId.reset();
    Q_EMIT panelChanged();
}

// ---- Channel actions ------------------------------------------------------------------------

QCoro::Task<void> HomeModel::createChannel(QString name) {
    if (_closed || name.trimmed().isEmpty()) co_return;
    const auto alive = _life.watch();
    try {
        const std::optional<QString> token = co_await _app.session().validAccessToken();
        if (!alive || _closed || !token) co_return;
        const VoiceChannel channel = co_await _app.api().createChannel(*token, name.trimmed());
        if (!alive || _closed) co_return;
        _toast({QStringLiteral("کانال «%1» ساخته شد").arg(channel.name), ToastKind::success});
        // Asks for the new channel as the user's own choice, which also leaves the direct-message
        // mode. If the fetched list doesn't contain it, the usual order of choice applies.
        co_await _loadChannels(channel.id, true);
    } catch (...) {
        const QString message = failureMessage(std::current_exception());
        if (alive && !_closed) _toast({message, ToastKind::error});
    }
}

// Joins without touching the model's state and lets failures reach the caller as exceptions. The
// result is taken over with adoptJoinedChannel.
QCoro::Task<VoiceChannel> HomeModel::joinByCode(QString code) {
    const std::optional<QString> token = co_await _app.session().validAccessToken();
    if (!token) throw ApiException(sessionEndedText());
    co_return co_await _app.api().joinByInvite(*token, code);
}

QCoro::Task<void> HomeModel::adoptJoinedChannel(VoiceChannel channel, bool announce) {
    if (_closed) co_return;
    if (announce) _toast({QStringLiteral("به «%1» پیوستی").arg(channel.name), ToastKind::success});
    co_await _loadChannels(channel.id, true);
}

QCoro::Task<void> HomeModel::leaveSelectedChannel() {
    if (_closed || !_detail) co_return;
    // A copy, since _detail can be replaced or cleared during the waits below, and each step must
    // concern the same channel.
    const QString channelId = _detail->channel.id;
    const auto alive = _life.watch();
    try {
        const std::optional<QString> token = co_await _app.session().validAccessToken();
        if (!alive || _closed || !token) co_return;
        VoiceController& voice = _app.voice();
        // The call is left while the user still belongs to the channel; a call in another channel
        // goes on.
        if (voice.status() != VoiceStatus::idle && voice.channelId() == channelId) co_await voice.leave(true);
        if (!alive || _closed) co_return;
        co_await _app.api().leaveChannel(*token, channelId);
        if (!alive || _closed) co_return;
        // The user may have moved to another channel during the waits, and that newer selection
        // must stay.
        if (_selectedId == channelId) _clearSelection();
        co_await loadChannels();
    } catch (...) {
        const QString message = failureMessage(std::current_exception());
        if (alive && !_closed) _toast({message, ToastKind::error});
    }
}

QCoro::Task<void> HomeModel::channelSettingsChanged() { co_await loadChannels(); }

QCoro::Task<void> HomeModel::channelDeleted() {
    if (_closed) co_return;
    // Cleared first, so the reload doesn't return to the deleted channel as the current one but
    // chooses from the list.
    _clearSelection();
    co_await loadChannels();
}

}  // namespace vell
