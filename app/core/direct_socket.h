/*
 * Declares the payloads and the socket class through which direct-message and call events reach
 * the rest of the client. Requests go out through methods that return nothing, so a caller learns
 * how an invite ended from the broadcast streams. The session is held by reference and must stay
 * valid while the socket uses it, whereas the two connections are owned here through unique
 * pointers.
 */
#pragma once

#include "core/session.h"
#include "core/vell_models.h"
#include "core/vell_socket.h"

#include "platform/realtime/socket_io.h"

#include "base/broadcast.h"
#include "base/observable.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace vell {

struct DirectMessageDeleted {
    QString conversationId;
    QString messageId;
    bool operator==(const DirectMessageDeleted&) const = default;
};

struct DirectTyping {
    QString conversationId;
    bool typing = false;
    bool operator==(const DirectTyping&) const = default;
};

// Has no operator==, unlike the two payloads above, so two calls cannot be compared as they stand.
struct IncomingCall {
    QString conversationId;
    VellUser from;
    bool video = false;
};

// The /chat (direct messages) and /calls (call signalling) connections. Keeps no state of its
// own: every incoming event goes out on one of the streams.
class DirectSocket : public Observable {
    Q_OBJECT
public:
    explicit DirectSocket(Session& session, QObject* parent = nullptr);
    DirectSocket(Session& session, QUrl address, realtime::ManagerOptions options = {}, QObject* parent = nullptr);
    ~DirectSocket() override;

    // Judged by the chat connection alone; the state of _calls plays no part in the answer.
    bool hasSockets() const { return _chat != nullptr; }

    // Virtual so that tests of the call signalling can watch what goes out.
    virtual void connect();
    virtual void disconnect();
    void dispose() override;

    virtual void inviteCall(const QString& conversationId);
    virtual void acceptCall(const QString& conversationId);
    virtual void declineCall(const QString& conversationId);
    virtual void endCall(const QString& conversationId);
    void sendTyping(const QString& conversationId, bool typing);

    Broadcast<ChatMessage> messageNew;
    Broadcast<ChatMessage> messageEdited;
    Broadcast<DirectMessageDeleted> messageDeleted;
    Broadcast<QString> conversationRemoved;
    Broadcast<QString> messageRead;
    Broadcast<DirectTyping> typing;
    Broadcast<IncomingCall> callIncoming;
    Broadcast<QString> callAccepted;
    Broadcast<QString> callDeclined;
    Broadcast<QString> callEnded;
    Broadcast<QString> callUnreachable;

private:
    // The caller owns the returned socket.
    std::unique_ptr<realtime::Socket> _openNamespace(const QString& path);
    void _registerChat();
    void _registerCalls();
    // Takes the owning pointer by reference, so it can act on the member itself; being static, it
    // needs the receiver passed in.
    static void _close(std::unique_ptr<realtime::Socket>& socket, QObject* receiver);

    Session& _session;
    QUrl _address;
    realtime::ManagerOptions _options;
    std::unique_ptr<realtime::Socket> _chat;
    std::unique_ptr<realtime::Socket> _calls;
};

}  // namespace vell
