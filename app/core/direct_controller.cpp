/*
 * Keeps the local picture of direct chats and runs at most one direct call at a time. Socket
 * events and service replies change the state, and the closing notification lets listeners read it
 * back. A call moves from idle through outgoing or incoming to active and back to idle, with
 * setPhase choosing the sounds and _reset as the usual way back. Work that resumes after a wait
 * first checks the life token and the generation counter, because the controller may be gone or
 * stopped by then. Events are heard between start and stop, and start may follow stop again.
 */
#include "core/direct_controller.h"

#include "core/voice_controller.h"

#include <QDebug>

#include <algorithm>

namespace vell {

namespace {

// Shown when a join fails and the voice layer gives no reason of its own.
const QString callFailedText = QStringLiteral("اتصال تماس برقرار نشد");
const QString unknownPeerText = QStringLiteral("طرف مقابل");

// Puts the name in guillemets and appends the rest unchanged, so the rest must bring its own
// leading space: "X" and " abc" give "«X» abc".
QString quoted(const QString& name, const QString& rest) { return QStringLiteral("«") + name + QStringLiteral("»") + rest; }

// VoiceController as the direct calls see it.
class VoiceCallAdapter final : public CallVoice {
public:
    explicit VoiceCallAdapter(VoiceController& voice) : _voice(voice) {}
    bool isIdle() const override { return _voice.status() == VoiceStatus::idle; }
    bool isDirect() const override { return _voice.isDirect(); }
    std::optional<QString> error() const override { return _voice.error(); }
    QCoro::Task<void> joinDirectCall(QString conversationId, QString title) override {
        return _voice.joinDirectCall(std::move(conversationId), std::move(title));
    }
    // The true argument is what meets the CallVoice promise that the server is told of the leave.
    QCoro::Task<void> leave() override { return _voice.leave(true); }
    Observable& changes() override { return _voice; }

private:
    VoiceController& _voice;
};

}  // namespace

// Wraps the voice controller in an adapter this object owns. _ownedVoice is declared before _voice
// in the class, so the adapter exists when the reference is bound to it; swapping those
// declarations would bind the reference to nothing.
DirectController::DirectController(ApiClient& api, Session& session, DirectSocket& socket,
                                   std::unique_ptr<CallSounds> sounds, VoiceController& voice, Clock& clock,
                                   QObject* parent)
    : Observable(parent),
      _api(api),
      _session(session),
      _socket(socket),
      _sounds(std::move(sounds)),
      _ownedVoice(std::make_unique<VoiceCallAdapter>(voice)),
      _voice(*_ownedVoice),
      _clock(clock) {}

// Uses the given CallVoice directly and leaves _ownedVoice empty, so the voice object stays the
// caller's and has to outlive this controller.
DirectController::DirectController(ApiClient& api, Session& session, DirectSocket& socket,
                                   std::unique_ptr<CallSounds> sounds, CallVoice& voice, Clock& clock,
                                   QObject* parent)
    : Observable(parent), _api(api), _session(session), _socket(socket), _sounds(std::move(sounds)), _voice(voice),
      _clock(clock) {}

DirectController::~DirectController() { dispose(); }

void DirectController::_notify() { notifyListeners(); }

void DirectController::_notice(const QString& text) { notices.send(text); }

// ---- Lifecycle --------------------------------------------------------------------------

void DirectController::start() {
    // A second start would subscribe twice and count each incoming message double, so it returns
    // early. A disposed controller cannot be started again.
    if (_started || isDisposed()) return;
    _started = true;
    _socket.connect();
    _subscriptions.push_back(_socket.messageNew.listen(this, [this](const ChatMessage& m) { _onMessage(m); }));
    _subscriptions.push_back(_socket.messageEdited.listen(this, [this](const ChatMessage& m) { _onEdited(m); }));
    _subscriptions.push_back(_socket.messageDeleted.listen(
        this, [this](const DirectMessageDeleted& d) { onMessageDeleted(d.conversationId, d.messageId); }));
    _subscriptions.push_back(_socket.conversationRemoved.listen(this, [this](const QString& id) { removeLocal(id); }));
    _subscriptions.push_back(_socket.callIncoming.listen(this, [this](const IncomingCall& c) { _onIncoming(c); }));
    _subscriptions.push_back(_socket.callAccepted.listen(this, [this](const QString& id) { _onAccepted(id); }));
    _subscriptions.push_back(_socket.callDeclined.listen(this, [this](const QString& id) { _onDeclined(id); }));
    _subscriptions.push_back(_socket.callEnded.listen(this, [this](const QString& id) { _onEnded(id); }));
    _subscriptions.push_back(_socket.callUnreachable.listen(this, [this](const QString& id) { _onUnreachable(id); }));
    // The voice layer reports through a Qt signal, not a Broadcast, so its connection is kept
    // apart from the subscriptions and stop disconnects it by hand.
    _voiceConnection = QObject::connect(&_voice.changes(), &Observable::changed, this, [this] { _onVoice(); });
    // The three loads run side by side and none waits for another; each one fetches its own access
    // token.
    spawn(loadConversations(), "conversation load");
    spawn(loadBlocks(), "block load");
    spawn(loadCallHistory(), "call history load");
}

void DirectController::stop() {
    if (!_started) return;
    _started = false;
    // Outdates each load in flight: one that began at generation 3 finds 4 when it resumes and
    // drops its reply, so the lists cleared below are not filled again with the previous user's
    // data.
    ++_generation;
    _subscriptions.clear();
    QObject::disconnect(_voiceConnection);
    _callTimer.cancel();
    _historyTimer.cancel();
    _socket.disconnect();
    _conversations.clear();
    _blockedIds.clear();
    _callHistory.clear();
    // Straight to idle: the ring stops, no ended sound, the server is not told.
    _phase = CallPhase::idle;
    // The phase was set without setPhase, which would also play the ended sound, so the ring loop
    // has to be stopped here.
    if (_sounds) spawn(_sounds->stopLoop(), "call sound");
    _callConversationId.reset();
    _peer.reset();
    _activeConversationId.reset();
    _mediaSeen = false;
    _joining = false;
    _notify();
}

void DirectController::dispose() {
    if (isDisposed()) return;
    // Marking the object disposed comes first: from here on _isCurrent is false for each pending
    // reply, even when stop returns early because the controller was never started.
    Observable::dispose();
    stop();
    notices.close();
    if (_sounds) _sounds->dispose();
}

// ---- Loads ------------------------------------------------------------------------------

// One list load: the flag is set only while the list is empty, a server failure keeps the list
// and stores its message, and a reply after a sign-out is dropped.
template <typename Record, typename Fetch>
QCoro::Task<void> DirectController::_loadList(std::vector<Record>& list, bool& loading,
                                              std::optional<QString>& error, Fetch fetch) {
    // Both guards are taken before the first wait. The list, flag and error are references into
    // this controller, so after each wait the life token has to be tested before any of them is
    // touched.
    const quint64 generation = _generation;
    const auto alive = _life.watch();
    loading = list.empty();
    _notify();
    const std::optional<QString> token = co_await _session.validAccessToken();
    if (!alive || !_isCurrent(generation)) co_return;
    // Without a token nothing is fetched: the list and the earlier error stay as they are and only
    // the loading flag is cleared.
    if (token) {
        try {
            std::vector<Record> fetched = co_await fetch(*token);
            if (!alive || !_isCurrent(generation)) co_return;
            // The reply replaces the whole list, so entries added locally in the meantime last
            // only if the service returns them too.
            list = std::move(fetched);
            error.reset();
        } catch (...) {
            if (!alive || !_isCurrent(generation)) co_return;
            error = failureMessage(std::current_exception());
        }
    }
    loading = false;
    _notify();
}

QCoro::Task<void> DirectController::loadConversations() {
    return _loadList(_conversations, _conversationsLoading, _conversationsError,
                     [this](QString token) { return _api.fetchConversations(std::move(token)); });
}

QCoro::Task<void> DirectController::loadCallHistory() {
    return _loadList(_callHistory, _historyLoading, _historyError,
                     [this](QString token) { return _api.fetchCallHistory(std::move(token)); });
}

// Unlike the two list loads this one has no loading flag and no error text; a failure is silent.
QCoro::Task<void> DirectController::loadBlocks() {
    const quint64 generation = _generation;
    const auto alive = _life.watch();
    const std::optional<QString> token = co_await _session.validAccessToken();
    if (!alive || !_isCurrent(generation) || !token) co_return;
    try {
        const std::vector<VellUser> users = co_await _api.fetchBlocks(*token);
        if (!alive || !_isCurrent(generation)) co_return;
        // The set is built aside and moved in whole, so a user unblocked elsewhere disappears from
        // it as well.
        QSet<QString> ids;
        for (const VellUser& user : users) ids.insert(user.id);
        _blockedIds = std::move(ids);
        _notify();
    } catch (...) {
        // The list stays as it was; the next start loads it again.
    }
}

// ---- Conversation list ------------------------------------------------------------------

void DirectController::_onMessage(const ChatMessage& message) {
    const auto found = std::find_if(_conversations.begin(), _conversations.end(),
                                    [&](const Conversation& c) { return message.threadId == c.id; });
    // There is no entry to update for an unknown conversation, so the whole list is loaded again
    // and brings the new one with its message and count.
    if (found == _conversations.end()) {
        spawn(loadConversations(), "conversation load");
        return;
    }
    // Works on a copy because the erase below invalidates the iterator. The entry then goes to the
    // front: [A, B, C] with a message for C becomes [C, A, B].
    Conversation entry = *found;
    entry.lastMessage = message;
    entry.lastActivityAt = message.createdAt;
    // The service also echoes the user's own messages; those are never unread.
    const auto& profile = _session.profile();
    // The test for an empty profile id keeps a message with an empty sender from passing as the
    // user's own.
    const bool own = profile && !profile->id.isEmpty() && message.senderId == profile->id;
    // With 2 unread, a message from the other side makes 3, an own message leaves 2, and any
    // message in the open conversation gives 0.
    if (_activeConversationId == entry.id) {
        entry.unreadCount = 0;
    } else if (!own) {
        entry.unreadCount += 1;
    }
    _conversations.erase(found);
    _conversations.insert(_conversations.begin(), std::move(entry));
    _notify();
}

// The counterpart of _onMessage for a message sent from this client: the entry moves to the front
// in the same way, but sending also clears the unread count, and an unknown conversation is
// ignored instead of loaded.
void DirectController::noteSentMessage(const QString& conversationId, const ChatMessage& message) {
    const auto found = std::find_if(_conversations.begin(), _conversations.end(),
                                    [&](const Conversation& c) { return c.id == conversationId; });
    if (found == _conversations.end()) return;
    Conversation entry = *found;
    entry.lastMessage = message;
    entry.unreadCount = 0;
    entry.lastActivityAt = message.createdAt;
    _conversations.erase(found);
    _conversations.insert(_conversations.begin(), std::move(entry));
    _notify();
}

void DirectController::_onEdited(const ChatMessage& message) {
    for (Conversation& conversation : _conversations) {
        if (message.threadId != conversation.id) continue;
        // Only the last message is held here, so an edit of an older one changes nothing in the
        // list.
        if (!conversation.lastMessage || conversation.lastMessage->id != message.id) return;
        ChatMessage last = *conversation.lastMessage;
        last.body = message.body;  // a cleared caption clears it here too
        // An edit that arrives without its time is stamped with the local clock, so the message
        // still counts as edited.
        last.editedAt = message.editedAt.value_or(_clock.now());
        conversation.lastMessage = std::move(last);
        _notify();
        return;
    }
}

void DirectController::onMessageDeleted(const QString& conversationId, const QString& messageId) {
    for (Conversation& conversation : _conversations) {
        if (conversation.id != conversationId) continue;
        if (!conversation.lastMessage || conversation.lastMessage->id != messageId) return;
        // The deleted message stays as the last one, marked with the local time and without its
        // media; the message before it is not known here. The entry keeps its place and its unread
        // count.
        conversation.lastMessage = conversation.lastMessage->copyWith({.clearMedia = true, .deletedAt = _clock.now()});
        _notify();
        return;
    }
}

// Reached both from the socket event and after the user's own delete. Whichever comes second finds
// no entry and returns without a notification.
void DirectController::removeLocal(const QString& conversationId) {
    const auto found = std::find_if(_conversations.begin(), _conversations.end(),
                                    [&](const Conversation& c) { return c.id == conversationId; });
    if (found == _conversations.end()) return;
    _conversations.erase(found);
    if (_activeConversationId == conversationId) _activeConversationId.reset();
    _notify();
}

// An empty value means no chat is open, after which new messages count as unread again. Opening a
// chat clears its count locally only; nothing is sent to the service from here.
void DirectController::setActiveConversation(std::optional<QString> conversationId) {
    _activeConversationId = std::move(conversationId);
    if (_activeConversationId) {
        for (Conversation& conversation : _conversations) {
            if (conversation.id == *_activeConversationId) conversation.unreadCount = 0;
        }
    }
    _notify();
}

int DirectController::unreadTotal() const {
    int total = 0;
    for (const Conversation& conversation : _conversations) total += conversation.unreadCount;
    return total;
}

QCoro::Task<std::optional<QString>> DirectController::openConversationWith(VellUser user) {
    for (const Conversation& conversation : _conversations) {
        // A conversation already in the list is answered without a request. The id is copied
        // because the coroutine's result must not depend on the list entry.
        if (conversation.otherUser.id == user.id) co_return QString(conversation.id);
    }
    const quint64 generation = _generation;
    const auto alive = _life.watch();
    const std::optional<QString> token = co_await _session.validAccessToken();
    if (!alive || !_isCurrent(generation) || !token) co_return std::nullopt;
    QString id;
    try {
        id = co_await _api.openConversation(*token, user.id);
    } catch (const ApiException&) {
        throw;
    } catch (...) {
        // A reply of the wrong shape reaches the screen like a server error.
        throw ApiException(failureMessage(std::current_exception()));
    }
    if (!alive || !_isCurrent(generation) || id.isEmpty()) co_return std::nullopt;
    // Checked again after the waits, since a load or an event may have added the conversation
    // meanwhile and a second insert would list it twice.
    const bool held = std::any_of(_conversations.begin(), _conversations.end(),
                                  [&](const Conversation& c) { return c.id == id; });
    if (!held) {
        Conversation created;
        created.id = id;
        created.otherUser = user;
        _conversations.insert(_conversations.begin(), std::move(created));
        _notify();
    }
    // The entry added above holds just the id and the other user; this load replaces it with the
    // service's full record.
    spawn(loadConversations(), "conversation load");
    co_return id;
}

// A change asked of the service: the error line when it failed, none when it went through.
// `apply` brings the local state in line afterwards, unless the controller is gone or the user
// signed out meanwhile.
template <typename Request, typename Apply>
QCoro::Task<std::optional<QString>> DirectController::_change(Request request, Apply apply) {
    const quint64 generation = _generation;
    const auto alive = _life.watch();
    const std::optional<QString> token = co_await _session.validAccessToken();
    // A stop during the token wait does not end the change, only destruction does; the generation
    // matters later, when local state would be touched.
    if (!alive) co_return std::nullopt;
    if (!token) co_return sessionEndedText();
    try {
        // The request object is a by-value parameter and so lives in the coroutine frame, which
        // keeps its captures valid while the service answers.
        co_await request(*token);
    } catch (...) {
        co_return failureMessage(std::current_exception());
    }
    if (alive && _isCurrent(generation)) apply();
    co_return std::nullopt;
}

// Not a coroutine itself: it hands back the task of _change. Only the id is captured, and the
// blocked set changes after the service has agreed, so a failed request leaves nothing to roll
// back.
QCoro::Task<std::optional<QString>> DirectController::setBlocked(VellUser user, bool blocked) {
    const QString userId = user.id;
    return _change(
        [this, userId, blocked](QString token) {
            return blocked ? _api.blockUser(std::move(token), userId) : _api.unblockUser(std::move(token), userId);
        },
        [this, userId, blocked] {
            if (blocked) {
                _blockedIds.insert(userId);
            } else {
                _blockedIds.remove(userId);
            }
            _notify();
        });
}

QCoro::Task<std::optional<QString>> DirectController::deleteConversation(Conversation conversation) {
    const QString id = conversation.id;
    return _change([this, id](QString token) { return _api.deleteConversation(std::move(token), id); },
                   [this, id] { removeLocal(id); });
}

// ---- Calls ------------------------------------------------------------------------------

bool DirectController::isBusy() const { return _phase != CallPhase::idle || !_voice.isIdle(); }

// False whenever no call is held, so late events for a finished call are ignored by the handlers
// that ask here.
bool DirectController::_isCurrentCall(const QString& conversationId) const {
    return _callConversationId && *_callConversationId == conversationId;
}

QString DirectController::_peerName() const { return _peer ? _peer->name() : unknownPeerText; }

// Changes the phase and starts the matching sounds, but does not notify. Callers first fill in or
// clear the conversation and peer and then notify, so listeners do not see a half-built call.
void DirectController::setPhase(CallPhase phase) {
    // Setting the same phase again is silent, which is why _reset on an idle controller plays no
    // ended sound.
    if (phase == _phase) return;
    _phase = phase;
    if (!_sounds) return;
    switch (phase) {
    case CallPhase::outgoing: spawn(_sounds->playRingback(), "call sound"); break;
    case CallPhase::incoming: spawn(_sounds->playRingtone(), "call sound"); break;
    case CallPhase::active:
        // The ringback or ringtone loop has to stop before the connected sound plays.
        spawn(_sounds->stopLoop(), "call sound");
        spawn(_sounds->playConnected(), "call sound");
        break;
    case CallPhase::idle:
        spawn(_sounds->stopLoop(), "call sound");
        spawn(_sounds->playEnded(), "call sound");
        break;
    }
}

// Clears the call locally and tells the server nothing. Callers that must tell it, or that name
// the peer in a notice, do so first, because the conversation and peer are gone afterwards.
void DirectController::_reset() {
    const CallPhase was = _phase;
    _callTimer.cancel();
    setPhase(CallPhase::idle);
    _callConversationId.reset();
    _peer.reset();
    _mediaSeen = false;
    _notify();
    // The history is loaded again only after a real call, 900 ms later; the timer checks _started
    // again in case the controller was stopped in between.
    if (was != CallPhase::idle && _started) {
        _historyTimer = _clock.singleShot(historyReloadDelay, this, [this] {
            if (_started) spawn(loadCallHistory(), "call history load");
        });
    }
}

void DirectController::call(const Conversation& conversation) {
    if (_phase != CallPhase::idle || isDisposed()) return;
    setPhase(CallPhase::outgoing);
    _callConversationId = conversation.id;
    _peer = conversation.otherUser;
    _socket.inviteCall(conversation.id);
    _callTimer = _clock.singleShot(outgoingTimeout, this, [this] { _onOutgoingTimeout(); });
    _notify();
}

void DirectController::_onOutgoingTimeout() {
    if (_phase != CallPhase::outgoing) return;
    // The notice comes before hangUp, whose _reset drops the peer the name is taken from.
    _notice(quoted(_peerName(), QStringLiteral(" پاسخ نداد")));
    spawn(hangUp(), "call hang-up");
}

void DirectController::_onAccepted(const QString& conversationId) {
    // Joining moves the phase to active, so a repeated accept event fails this test and does not
    // join twice.
    if (_phase != CallPhase::outgoing || !_isCurrentCall(conversationId)) return;
    spawn(joinAcceptedCall(), "direct call join");
}

void DirectController::_onDeclined(const QString& conversationId) {
    if (_phase != CallPhase::outgoing || !_isCurrentCall(conversationId)) return;
    _notice(quoted(_peerName(), QStringLiteral(" تماس را رد کرد")));
    _reset();
}

void DirectController::_onUnreachable(const QString& conversationId) {
    if (_phase != CallPhase::outgoing || !_isCurrentCall(conversationId)) return;
    _notice(quoted(_peerName(), QStringLiteral(" الان آنلاین نیست")));
    // Unlike a decline, this outcome also sends the end of the call to the server.
    _socket.endCall(conversationId);
    _reset();
}

void DirectController::_onEnded(const QString& conversationId) {
    if (_phase == CallPhase::idle || !_isCurrentCall(conversationId)) return;
    const CallPhase was = _phase;
    if (was == CallPhase::incoming) _notice(QStringLiteral("تماس بی‌پاسخ ماند"));
    if (was == CallPhase::active) _notice(QStringLiteral("تماس تمام شد"));
    // The reset comes before the leave: when the voice layer then turns idle, _onVoice finds no
    // active call and does not end it a second time.
    _reset();
    if (was == CallPhase::active && _voice.isDirect()) spawn(_voice.leave(), "direct call leave");
}

void DirectController::_onIncoming(const IncomingCall& incoming) {
    // The service may repeat the invitation of the call that already rings or runs. While we
    // call, the same conversation's invitation is the other side calling us at the same time:
    // declined as any other while busy, so each side's call ends at the other's decline instead
    // of both ringing until they time out.
    if ((_phase == CallPhase::incoming || _phase == CallPhase::active) && _isCurrentCall(incoming.conversationId)) return;
    // This has to follow the repeat check, since a ringing call makes the controller busy too.
    // Ringing for A, another invitation from A is ignored and one from B is declined; while
    // calling A, an invitation from A is declined.
    if (isBusy()) {
        _socket.declineCall(incoming.conversationId);
        return;
    }
    setPhase(CallPhase::incoming);
    _callConversationId = incoming.conversationId;
    _peer = incoming.from;
    if (raiseWindow) {
        // A failing window callback must not stop the call from ringing: the time-out and the
        // notification still follow.
        try {
            raiseWindow();
        } catch (...) {
            qWarning("could not bring the window up for a call");
        }
    }
    // After 60 seconds the ring ends on this side alone, with neither a decline sent nor a notice
    // shown.
    _callTimer = _clock.singleShot(incomingTimeout, this, [this] {
        if (_phase == CallPhase::incoming) _reset();
    });
    _notify();
}

QCoro::Task<void> DirectController::accept() {
    if (_phase != CallPhase::incoming || !_callConversationId) co_return;
    _socket.acceptCall(*_callConversationId);
    co_await joinAcceptedCall();
}

void DirectController::decline() {
    if (_phase != CallPhase::incoming || !_callConversationId) return;
    _socket.declineCall(*_callConversationId);
    _reset();
}

QCoro::Task<void> DirectController::hangUp() {
    if (_phase == CallPhase::idle || !_callConversationId) co_return;
    const CallPhase was = _phase;
    // Sent before the reset, which clears the conversation id. The phase was saved above for the
    // same reason, as the leave below depends on it.
    _socket.endCall(*_callConversationId);
    _reset();
    if (was == CallPhase::active && _voice.isDirect()) co_await _voice.leave();
}

// Shared by both sides: the callee comes from accept, the caller from the accepted event. The
// phase turns active before the first wait, so further accepts are refused while the join runs.
QCoro::Task<void> DirectController::joinAcceptedCall() {
    if (!_callConversationId || !_peer) co_return;
    _callTimer.cancel();
    setPhase(CallPhase::active);
    _mediaSeen = false;
    _notify();
    // The id and title are copied because a hang-up during the join clears both members while this
    // coroutine still waits.
    const QString conversationId = *_callConversationId;
    const QString title = _peer->name();
    const auto alive = _life.watch();
    // While the join runs the voice layer passes through connecting and, on failure, back to
    // idle; that failure is told below with its reason, not taken for the call's end.
    _joining = true;
    co_await _voice.joinDirectCall(conversationId, title);
    if (!alive) co_return;
    _joining = false;
    // The call may have ended, or another may have begun, while the join ran; its outcome then no
    // longer concerns the current state.
    if (_phase != CallPhase::active || !_isCurrentCall(conversationId)) co_return;
    if (_voice.isIdle()) {
        _notice(_voice.error().value_or(callFailedText));
        _socket.endCall(conversationId);
        _reset();
        co_return;
    }
    // _onVoice ignored the changes made during the join, so the media has to be marked as seen
    // here; otherwise a later drop to idle would not end the call.
    _mediaSeen = true;
}

void DirectController::_onVoice() {
    if (_phase != CallPhase::active || _joining) return;
    if (!_voice.isIdle()) {
        _mediaSeen = true;
        return;
    }
    // Idle means the end of the call only once media has been up; before that it is merely the
    // state the voice layer started from.
    if (!_mediaSeen) return;
    if (_callConversationId) _socket.endCall(*_callConversationId);
    _reset();
}

}  // namespace vell
