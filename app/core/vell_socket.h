#pragma once

#include "core/session.h"
#include "core/vell_models.h"

#include "platform/realtime/socket_io.h"

#include "base/broadcast.h"
#include "base/observable.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace vell {

// The real-time server of an API base: the same host on port 8444, secure for an https base.
QUrl realtimeAddress(const QString& apiBase);

// A namespace socket with the settings every real-time connection of the client shares:
// WebSocket only, not connected yet, reconnection from 1 s to 8 s over the address's shared
// manager, and a handshake that asks the session for a fresh token on every attempt.
std::unique_ptr<realtime::Socket> openRealtimeNamespace(Session& session, const QUrl& address, const QString& path,
                                                        const realtime::ManagerOptions& options = {});

// The text form of an id in a payload: texts as they are, numbers in decimal, none when the
// key is missing or null.
std::optional<QString> payloadText(const QJsonValue& value);

struct RoomMoved {
    QString roomId;
    QString roomName;
    bool operator==(const RoomMoved&) const = default;
};

struct RoomInvite {
    QString channelId;
    QString roomId;
    QString roomName;
    bool operator==(const RoomInvite&) const = default;
};

struct RoomTyping {
    QString roomId;
    bool typing = false;
    QString userId;
    bool operator==(const RoomTyping&) const = default;
};

// The /channels connection: room presence, calls, leader actions and room chat.
class VellSocket : public Observable {
    Q_OBJECT
public:
    // The real-time address follows the build's API base.
    explicit VellSocket(Session& session, QObject* parent = nullptr);
    VellSocket(Session& session, QUrl address, realtime::ManagerOptions options = {}, QObject* parent = nullptr);
    ~VellSocket() override;

    bool connected() const { return _connected; }
    // Replaced by a new map on every change, never changed in place.
    const std::map<QString, RoomPresence>& presence() const { return _presence; }
    const RoomPresence& callPresence() const { return _callPresence; }
    const std::optional<QString>& watchedChannelId() const { return _watchedChannelId; }
    const std::optional<QString>& callRoomId() const { return _callRoomId; }
    const std::optional<QString>& chatRoomId() const { return _chatRoomId; }
    bool hasSocket() const { return _socket != nullptr; }

    void connect();
    // Closes the socket and forgets what was remembered; listeners are told.
    void disconnect();
    void dispose() override;

    void subscribeChannelPresence(const QString& channelId);
    void joinCall(const QString& roomId);
    void leaveCall();
    void moveParticipant(const QString& fromRoomId, const QString& toRoomId, const QString& targetUserId);
    void transferLeader(const QString& roomId, const QString& targetUserId);
    void kick(const QString& roomId, const QString& targetUserId);
    void subscribeRoomChat(const QString& roomId);
    void leaveRoomChat();
    void markRoomRead(const QString& roomId);
    void sendRoomTyping(const QString& roomId, bool typing);
    // False when there is no socket to take the message, so the caller can keep the text.
    [[nodiscard]] bool sendRoomChat(const QString& roomId, const std::optional<QString>& body = std::nullopt,
                                    const std::optional<QString>& mediaType = std::nullopt,
                                    const std::optional<QString>& mediaUrl = std::nullopt,
                                    std::optional<int> mediaDurationSec = std::nullopt,
                                    const std::optional<QString>& replyToId = std::nullopt);
    void deleteRoomChat(const QString& messageId);

    Broadcast<std::monostate> kicked;
    Broadcast<RoomMoved> moved;
    Broadcast<RoomInvite> invited;
    Broadcast<QString> channelChanged;
    Broadcast<QString> channelRemoved;
    Broadcast<ChatMessage> chat;
    Broadcast<QString> chatDeleted;
    Broadcast<RoomTyping> typing;

private:
    void _emit(const QString& event, const QJsonObject& payload);
    void _onConnect();
    void _onConnectionLost();
    void _registerHandlers();
    void _close(bool notify);

    Session& _session;
    QUrl _address;
    realtime::ManagerOptions _options;
    std::unique_ptr<realtime::Socket> _socket;
    bool _connected = false;
    std::map<QString, RoomPresence> _presence;
    RoomPresence _callPresence;
    std::optional<QString> _watchedChannelId;
    std::optional<QString> _callRoomId;
    std::optional<QString> _chatRoomId;
};

}  // namespace vell
