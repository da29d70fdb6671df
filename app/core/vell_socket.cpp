/*
 * Holds one real-time connection to the "/channels" namespace and turns its events into presence
 * state and typed outlets such as chat and moved. The watched channel, call room and chat room are
 * remembered when asked for, and _onConnect announces them on every connect, so a dropped line
 * resumes without the caller's help. connect() has to come before any command, because _emit drops
 * what it gets while there is no socket. Incoming ids pass through payloadText, and events lacking
 * a needed id are ignored. _close undoes everything, including the remembered rooms.
 */
#include "core/vell_socket.h"

#include "build_config.h"

#include "base/json.h"
#include "base/tasks.h"

#include <QDebug>

#include <cmath>

namespace vell {

namespace {

const QString roomFallbackName = QStringLiteral("روم");

// Asks the session for a token; any failure answers with a null token so the attempt goes on
// (the server refuses it and the next attempt asks again) instead of stalling.
QCoro::Task<QJsonObject> handshakeAuth(QPointer<Session> session) {
    QJsonValue token = QJsonValue::Null;
    // The QPointer becomes null when the Session is destroyed, so a later handshake sends a null
    // token instead of touching a dead object.
    if (session) {
        try {
            const std::optional<QString> valid = co_await session->validAccessToken();
            if (valid) token = *valid;
        } catch (const std::exception& error) {
            qWarning().noquote() << "real-time handshake without a token:" << error.what();
        } catch (...) {
            qWarning().noquote() << "real-time handshake without a token";
        }
    }
    co_return QJsonObject{{QStringLiteral("token"), token}};
}

// A missing key reads as Undefined and so gives none, just like an explicit null.
std::optional<QString> text(const QJsonObject& payload, const char* key) {
    return payloadText(payload.value(QLatin1String(key)));
}

}  // namespace

// Keeps only the host of the API address. Its port and path are dropped, the port is fixed, and
// wss counts as https while any other scheme, ws included, becomes http.
QUrl realtimeAddress(const QString& apiBase) {
    const QUrl api(apiBase);
    QUrl address;
    const QString scheme = api.scheme().toLower();
    address.setScheme(scheme == u"https" || scheme == u"wss" ? QStringLiteral("https") : QStringLiteral("http"));
    address.setHost(api.host());
    address.setPort(8444);
    return address;
}

// The caller owns the returned socket. The three reconnection fields are set on a copy and
// override the given ones; the other options pass through unchanged.
std::unique_ptr<realtime::Socket> openRealtimeNamespace(Session& session, const QUrl& address, const QString& path,
                                                        const realtime::ManagerOptions& options) {
    realtime::ManagerOptions settings = options;
    settings.reconnection = true;
    settings.reconnectionDelay = Millis(1000);
    settings.reconnectionDelayMax = Millis(8000);
    realtime::SocketOptions socketOptions;
    // A callback instead of a fixed token, so that a handshake after a reconnect can obtain a
    // current one. It captures a QPointer because the socket may outlive the session.
    socketOptions.auth = [session = QPointer<Session>(&session)] { return handshakeAuth(session); };
    return realtime::Manager::forAddress(address, settings)->socket(path, std::move(socketOptions));
}

// Lets ids arrive as numbers or texts and still compare as text: 42 and "42" both give "42".
std::optional<QString> payloadText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Below 2^53 a double holds each whole number exactly, and the limit also keeps the cast
        // within qint64. Without this branch large ids could come out in exponent form.
        if (std::trunc(number) == number && std::abs(number) < 9007199254740992.0) {
            return QString::number(static_cast<qint64>(number));
        }
        // 17 significant digits are enough to restore the same double; 1.5 stays "1.5", but 0.1
        // becomes "0.10000000000000001".
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
    case QJsonValue::Array:
        return QString::fromUtf8(toJsonText(value));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    }
    return std::nullopt;
}

VellSocket::VellSocket(Session& session, QObject* parent)
    : VellSocket(session, realtimeAddress(QString::fromUtf8(build::apiBase)), {}, parent) {}

// Opens nothing yet. The session is kept by reference and must still exist when connect() uses it.
VellSocket::VellSocket(Session& session, QUrl address, realtime::ManagerOptions options, QObject* parent)
    : Observable(parent), _session(session), _address(std::move(address)), _options(std::move(options)) {}

// No notification, as listeners would be reading an object that is being destroyed.
VellSocket::~VellSocket() { _close(false); }

// Does nothing while a socket exists, even one that has lost its line, since reconnecting is left
// to the manager. After disconnect() it may be called again, after dispose() not.
void VellSocket::connect() {
    if (_socket || isDisposed()) return;
    _socket = openRealtimeNamespace(_session, _address, QStringLiteral("/channels"), _options);
    if (!_socket) return;
    // Handlers go in before the connection starts, so no early event is missed.
    _registerHandlers();
    _socket->connect();
}

void VellSocket::_registerHandlers() {
    realtime::Socket* socket = _socket.get();
    // Qualified because the member connect() hides QObject's. With `this` as receiver, _close can
    // cut these three connections together.
    QObject::connect(socket, &realtime::Socket::connected, this, [this] { _onConnect(); });
    QObject::connect(socket, &realtime::Socket::disconnected, this, [this] { _onConnectionLost(); });
    QObject::connect(socket, &realtime::Socket::connectError, this, [this] { _onConnectionLost(); });

    socket->on(QStringLiteral("channel:rooms-presence"), [this](const QJsonArray& args) {
        // at(0) on an empty array gives Undefined, so an event without arguments also ends here.
        if (!args.at(0).isObject()) return;
        const QJsonObject rooms = args.at(0).toObject();
        std::map<QString, RoomPresence> presence;
        for (auto it = rooms.begin(); it != rooms.end(); ++it) presence[it.key()] = RoomPresence::fromJson(it.value());
        // A full snapshot: rooms absent from it disappear from the map.
        _presence = std::move(presence);
        notifyListeners();
    });
    socket->on(QStringLiteral("channel:room-presence"), [this](const QJsonArray& args) {
        if (!args.at(0).isObject()) return;
        const QJsonObject payload = args.at(0).toObject();
        const std::optional<QString> roomId = text(payload, "roomId");
        if (!roomId) return;
        std::map<QString, RoomPresence> presence = _presence;
        // Replaces one room and keeps the others; leader and participants are read from the same
        // object that carries roomId.
        presence[*roomId] = RoomPresence::fromJson(payload);
        _presence = std::move(presence);
        notifyListeners();
    });
    socket->on(QStringLiteral("room:call-state"), [this](const QJsonArray& args) {
        // Anything but an object clears the call presence, whereas the two handlers above ignore
        // such a payload.
        _callPresence = RoomPresence::fromJson(args.at(0));
        notifyListeners();
    });
    socket->on(QStringLiteral("room:kicked"), [this](const QJsonArray&) { kicked.send({}); });
    socket->on(QStringLiteral("channel:changed"), [this](const QJsonArray& args) {
        // toObject() on another kind gives an empty object, so a malformed event has no id and is
        // dropped.
        if (auto id = text(args.at(0).toObject(), "channelId")) channelChanged.send(*id);
    });
    socket->on(QStringLiteral("channel:removed"), [this](const QJsonArray& args) {
        if (auto id = text(args.at(0).toObject(), "channelId")) channelRemoved.send(*id);
    });
    socket->on(QStringLiteral("room:chat-new"), [this](const QJsonArray& args) {
        if (args.at(0).isObject()) chat.send(ChatMessage::fromJson(args.at(0).toObject()));
    });
    socket->on(QStringLiteral("room:chat-deleted"), [this](const QJsonArray& args) {
        if (auto id = text(args.at(0).toObject(), "messageId")) chatDeleted.send(*id);
    });
    // `on` is captured by value, so each of the two handlers keeps its own direction.
    for (const bool on : {true, false}) {
        socket->on(on ? QStringLiteral("room:typing-start") : QStringLiteral("room:typing-stop"),
                   [this, on](const QJsonArray& args) {
                       const QJsonObject payload = args.at(0).toObject();
                       const auto roomId = text(payload, "roomId");
                       const auto userId = text(payload, "userId");
                       if (roomId && userId) typing.send(RoomTyping{*roomId, on, *userId});
                   });
    }
    socket->on(QStringLiteral("room:invited"), [this](const QJsonArray& args) {
        const QJsonObject payload = args.at(0).toObject();
        const auto channelId = text(payload, "channelId");
        const auto roomId = text(payload, "roomId");
        if (!channelId || !roomId) return;
        // The fallback covers a missing or null name only; an empty text is passed on as it is.
        invited.send(RoomInvite{*channelId, *roomId, text(payload, "roomName").value_or(roomFallbackName)});
    });
    socket->on(QStringLiteral("room:moved"), [this](const QJsonArray& args) {
        const QJsonObject payload = args.at(0).toObject();
        const auto roomId = text(payload, "roomId");
        if (!roomId) return;
        // Only reported: _callRoomId stays unchanged until joinCall or leaveCall is called.
        moved.send(RoomMoved{*roomId, text(payload, "roomName").value_or(roomFallbackName)});
    });
}

// Runs on reconnects too, which is what restores the subscriptions.
void VellSocket::_onConnect() {
    _connected = true;
    // Fixed order: the channel, then the call, then the chat.
    if (_watchedChannelId) _emit(QStringLiteral("channel:subscribe-presence"), {{"channelId", *_watchedChannelId}});
    if (_callRoomId) _emit(QStringLiteral("room:join-call"), {{"roomId", *_callRoomId}});
    if (_chatRoomId) _emit(QStringLiteral("room:chat-subscribe"), {{"roomId", *_chatRoomId}});
    notifyListeners();
}

// Presence and remembered rooms are kept, so the last known state stays readable and _onConnect
// can resume. Each failed attempt notifies again.
void VellSocket::_onConnectionLost() {
    _connected = false;
    notifyListeners();
}

// Checks for a socket, not for _connected; callers that must not send while offline test that
// themselves.
void VellSocket::_emit(const QString& event, const QJsonObject& payload) {
    if (_socket) _socket->emit(event, QJsonArray{payload});
}

void VellSocket::_close(bool notify) {
    // Moved out first, so _socket is already null while the old one is being shut down; it is
    // destroyed at the end of this block.
    if (std::unique_ptr<realtime::Socket> socket = std::move(_socket)) {
        // Detached before disconnect(), otherwise its disconnected signal would reach
        // _onConnectionLost and notify even on a silent close. offAll() then drops the event
        // handlers, which also capture `this`.
        QObject::disconnect(socket.get(), nullptr, this, nullptr);
        socket->offAll();
        socket->disconnect();
    }
    _connected = false;
    // Forgotten on purpose of a fresh start: a later connect() announces nothing until rooms are
    // asked for again.
    _watchedChannelId.reset();
    _callRoomId.reset();
    _chatRoomId.reset();
    _presence = {};
    _callPresence = RoomPresence::empty();
    if (notify) notifyListeners();
}

void VellSocket::disconnect() { _close(true); }

// The socket goes first so that no handler can send into an outlet already closed.
void VellSocket::dispose() {
    _close(false);
    kicked.close();
    moved.close();
    invited.close();
    channelChanged.close();
    channelRemoved.close();
    chat.close();
    chatDeleted.close();
    typing.close();
    Observable::dispose();
}

void VellSocket::subscribeChannelPresence(const QString& channelId) {
    // A repeat of the watched channel must not clear the presence already received for it.
    if (_watchedChannelId == channelId) return;
    if (_watchedChannelId) _emit(QStringLiteral("channel:unsubscribe-presence"), {{"channelId", *_watchedChannelId}});
    _watchedChannelId = channelId;
    // The map belongs to the previous channel, so listeners are shown an empty one until the next
    // snapshot arrives.
    _presence = {};
    notifyListeners();
    // While offline the remembered id is enough, as _onConnect sends the subscription.
    if (!_connected) return;
    _emit(QStringLiteral("channel:subscribe-presence"), {{"channelId", channelId}});
}

void VellSocket::joinCall(const QString& roomId) {
    _callRoomId = roomId;
    // While not connected the connect handler announces the remembered room; sending it now
    // as well would queue a second join behind it.
    if (!_connected) return;
    _emit(QStringLiteral("room:join-call"), {{"roomId", roomId}});
}

void VellSocket::leaveCall() {
    // Cleared before anything is sent, so a reconnect cannot rejoin the call just left. A second
    // call finds no room and only notifies.
    const std::optional<QString> roomId = std::exchange(_callRoomId, std::nullopt);
    _callPresence = RoomPresence::empty();
    if (roomId) _emit(QStringLiteral("room:leave-call"), {{"roomId", *roomId}});
    notifyListeners();
}

// Changes nothing locally; presence follows when the server's events arrive.
void VellSocket::moveParticipant(const QString& fromRoomId, const QString& toRoomId, const QString& targetUserId) {
    _emit(QStringLiteral("room:move-participant"),
          {{"fromRoomId", fromRoomId}, {"toRoomId", toRoomId}, {"targetUserId", targetUserId}});
}

void VellSocket::transferLeader(const QString& roomId, const QString& targetUserId) {
    _emit(QStringLiteral("room:transfer-leader"), {{"roomId", roomId}, {"targetUserId", targetUserId}});
}

void VellSocket::kick(const QString& roomId, const QString& targetUserId) {
    _emit(QStringLiteral("room:kick"), {{"roomId", roomId}, {"targetUserId", targetUserId}});
}

void VellSocket::subscribeRoomChat(const QString& roomId) {
    // Going from room A to room B sends the unsubscribe for A, then the subscribe for B. Asking
    // for A again while connected just repeats its subscribe.
    if (_chatRoomId && *_chatRoomId != roomId) _emit(QStringLiteral("room:chat-unsubscribe"), {{"roomId", *_chatRoomId}});
    _chatRoomId = roomId;
    if (!_connected) return;
    _emit(QStringLiteral("room:chat-subscribe"), {{"roomId", roomId}});
}

void VellSocket::leaveRoomChat() {
    const std::optional<QString> roomId = std::exchange(_chatRoomId, std::nullopt);
    if (roomId) _emit(QStringLiteral("room:chat-unsubscribe"), {{"roomId", *roomId}});
}

// Not remembered, so it is not repeated after a reconnect.
void VellSocket::markRoomRead(const QString& roomId) { _emit(QStringLiteral("room:mark-read"), {{"roomId", roomId}}); }

// Uses the same event names as the incoming typing events, but sends no userId.
void VellSocket::sendRoomTyping(const QString& roomId, bool typing) {
    _emit(typing ? QStringLiteral("room:typing-start") : QStringLiteral("room:typing-stop"), {{"roomId", roomId}});
}

// False means there is no socket. True means the message was handed to the socket, not that it was
// delivered.
bool VellSocket::sendRoomChat(const QString& roomId, const std::optional<QString>& body,
                              const std::optional<QString>& mediaType, const std::optional<QString>& mediaUrl,
                              std::optional<int> mediaDurationSec, const std::optional<QString>& replyToId) {
    if (!_socket) return false;
    // Written by hand: QJsonObject would sort the keys, and they go out in this order.
    QString payload = QStringLiteral("{\"roomId\":") + QString::fromUtf8(toJsonText(roomId));
    const auto add = [&payload](const char* key, const QJsonValue& value) {
        // The value is appended after arg() has run, so a "%1" typed in a message stays intact.
        // Keys are inserted unescaped and must be plain names.
        payload += QStringLiteral(",\"%1\":").arg(QLatin1String(key)) + QString::fromUtf8(toJsonText(value));
    };
    if (body) {
        // A body of blanks only is left out, while " hi " goes out as "hi".
        const QString trimmed = body->trimmed();
        if (!trimmed.isEmpty()) add("body", trimmed);
    }
    if (mediaType) add("mediaType", *mediaType);
    if (mediaUrl) add("mediaUrl", *mediaUrl);
    // Tests presence, so a duration of 0 is still sent.
    if (mediaDurationSec) add("mediaDurationSec", *mediaDurationSec);
    if (replyToId) add("replyToId", *replyToId);
    payload += u'}';
    _socket->emitRaw(QStringLiteral("room:chat-send"), payload);
    return true;
}

// chatDeleted is not sent from here but when the server's room:chat-deleted event comes in.
void VellSocket::deleteRoomChat(const QString& messageId) {
    _emit(QStringLiteral("room:chat-delete"), {{"messageId", messageId}});
}

}  // namespace vell
