#pragma once

#include "core/api.h"
#include "core/call_sounds.h"
#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_models.h"

#include "base/broadcast.h"
#include "base/clock.h"
#include "base/observable.h"
#include "base/tasks.h"

#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vell {

class VoiceController;

enum class CallPhase { idle, outgoing, incoming, active };

// What the direct calls need of the voice layer: joining a call's media room, leaving it and
// its state. VoiceController serves it through DirectController's own adapter.
class CallVoice {
public:
    virtual ~CallVoice() = default;
    virtual bool isIdle() const = 0;
    virtual bool isDirect() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual QCoro::Task<void> joinDirectCall(QString conversationId, QString title) = 0;
    // Leaves the call with the server told.
    virtual QCoro::Task<void> leave() = 0;
    // Emits Observable::changed after every change of the state above.
    virtual Observable& changes() = 0;
};

// The direct side of the client beside the one open chat: the conversations with their last
// message and unread count, the blocked users, the call history, and one direct call at a
// time with its phase, time-outs, sounds and notices.
class DirectController : public Observable {
    Q_OBJECT
public:
    static constexpr Millis outgoingTimeout{45'000};
    static constexpr Millis incomingTimeout{60'000};
    static constexpr Millis historyReloadDelay{900};

    // Takes ownership of `sounds`.
    DirectController(ApiClient& api, Session& session, DirectSocket& socket, std::unique_ptr<CallSounds> sounds,
                     VoiceController& voice, Clock& clock = Clock::system(), QObject* parent = nullptr);
    DirectController(ApiClient& api, Session& session, DirectSocket& socket, std::unique_ptr<CallSounds> sounds,
                     CallVoice& voice, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~DirectController() override;

    // Shows, restores and focuses the main window when a call rings; set by the hub.
    std::function<void()> raiseWindow;

    // ---- State --------------------------------------------------------------------------
    const std::vector<Conversation>& conversations() const { return _conversations; }
    bool conversationsLoading() const { return _conversationsLoading; }
    const std::optional<QString>& conversationsError() const { return _conversationsError; }
    const QSet<QString>& blockedIds() const { return _blockedIds; }
    const std::vector<CallHistoryEntry>& callHistory() const { return _callHistory; }
    bool historyLoading() const { return _historyLoading; }
    const std::optional<QString>& historyError() const { return _historyError; }
    const std::optional<QString>& activeConversationId() const { return _activeConversationId; }
    CallPhase phase() const { return _phase; }
    const std::optional<QString>& callConversationId() const { return _callConversationId; }
    const std::optional<VellUser>& peer() const { return _peer; }
    bool isStarted() const { return _started; }
    // Call outcomes for the user, shown as info toasts.
    Broadcast<QString> notices;

    // ---- Lifecycle ----------------------------------------------------------------------
    void start();
    void stop();
    void dispose() override;

    // ---- Conversations ------------------------------------------------------------------
    QCoro::Task<void> loadConversations();
    QCoro::Task<void> loadBlocks();
    QCoro::Task<void> loadCallHistory();
    void setActiveConversation(std::optional<QString> conversationId);
    // The conversation with `user`, created on the service when missing; none without a
    // session or when the service gave no id. Server failures throw ApiException.
    QCoro::Task<std::optional<QString>> openConversationWith(VellUser user);
    QCoro::Task<std::optional<QString>> setBlocked(VellUser user, bool blocked);
    QCoro::Task<std::optional<QString>> deleteConversation(Conversation conversation);
    void removeLocal(const QString& conversationId);
    void noteSentMessage(const QString& conversationId, const ChatMessage& message);
    int unreadTotal() const;

    // ---- Calls --------------------------------------------------------------------------
    bool isBusy() const;
    void call(const Conversation& conversation);
    QCoro::Task<void> accept();
    void decline();
    QCoro::Task<void> hangUp();

    void onMessageDeleted(const QString& conversationId, const QString& messageId);

private:
    void _onMessage(const ChatMessage& message);
    void _onEdited(const ChatMessage& message);
    void _onIncoming(const IncomingCall& incoming);
    void _onAccepted(const QString& conversationId);
    void _onDeclined(const QString& conversationId);
    void _onEnded(const QString& conversationId);
    void _onUnreachable(const QString& conversationId);
    void _onVoice();
    void _onOutgoingTimeout();

    template <typename Record, typename Fetch>
    QCoro::Task<void> _loadList(std::vector<Record>& list, bool& loading, std::optional<QString>& error, Fetch fetch);
    template <typename Request, typename Apply>
    QCoro::Task<std::optional<QString>> _change(Request request, Apply apply);

    void setPhase(CallPhase phase);
    void _reset();
    QCoro::Task<void> joinAcceptedCall();
    bool _isCurrentCall(const QString& conversationId) const;
    QString _peerName() const;
    void _notify();
    void _notice(const QString& text);
    // Whether a reply of work started in `generation` may still be kept.
    bool _isCurrent(quint64 generation) const { return generation == _generation && !isDisposed(); }

    ApiClient& _api;
    Session& _session;
    DirectSocket& _socket;
    std::unique_ptr<CallSounds> _sounds;
    std::unique_ptr<CallVoice> _ownedVoice;
    CallVoice& _voice;
    Clock& _clock;

    std::vector<Conversation> _conversations;
    bool _conversationsLoading = false;
    std::optional<QString> _conversationsError;
    QSet<QString> _blockedIds;
    std::vector<CallHistoryEntry> _callHistory;
    bool _historyLoading = false;
    std::optional<QString> _historyError;
    std::optional<QString> _activeConversationId;
    CallPhase _phase = CallPhase::idle;
    std::optional<QString> _callConversationId;
    std::optional<VellUser> _peer;

    std::vector<Subscription> _subscriptions;
    QMetaObject::Connection _voiceConnection;
    TimerHandle _callTimer;
    TimerHandle _historyTimer;
    bool _started = false;
    bool _mediaSeen = false;
    // A join of the accepted call is under way.
    bool _joining = false;
    // Bumped by stop: loads that began before a sign-out drop their replies.
    quint64 _generation = 0;
    LifeToken _life;
};

}  // namespace vell
