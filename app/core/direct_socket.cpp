/*
 * Turns the realtime events of direct chats and calls into typed streams and sends the user's call
 * and typing actions the other way. Two namespaces, one for chat and one for calls, are opened and
 * closed together, and a non-null chat socket marks the pair as open. Handlers are registered
 * before connecting; incoming payloads are checked for the fields they need and dropped when one
 * is missing. Disconnecting leaves the streams open for a later connect, while disposing closes
 * them for good.
 */
#include "core/direct_socket.h"

#include "build_config.h"

#include "base/json.h"

namespace vell {

namespace {
// Reads one field of the first argument. Qt gives an undefined value for a missing argument or key
// and an empty object for a non-object, so malformed events need no separate checks before this.
std::optional<QString> text(const QJsonArray& args, const char* key) {
    return payloadText(args.at(0).toObject().value(QLatin1String(key)));
}
}  // namespace

DirectSocket::DirectSocket(Session& session, QObject* parent)
    : DirectSocket(session, realtimeAddress(QString::fromUtf8(build::apiBase)), {}, parent) {}

DirectSocket::DirectSocket(Session& session, QUrl address, realtime::ManagerOptions options, QObject* parent)
    : Observable(parent), _session(session), _address(std::move(address)), _options(std::move(options)) {}

// Closes the sockets before the members go, since their handlers hold a pointer to this object.
DirectSocket::~DirectSocket() {
    _close(_chat, this);
    _close(_calls, this);
}

std::unique_ptr<realtime::Socket> DirectSocket::_openNamespace(const QString& path) {
    return openRealtimeNamespace(_session, _address, path, _options);
}

void DirectSocket::connect() {
    if (_chat || isDisposed()) return;
    _chat = _openNamespace(QStringLiteral("/chat"));
    _calls = _openNamespace(QStringLiteral("/calls"));
    // Both or neither: a half-open pair is dropped, and the empty _chat lets a later connect try
    // again.
    if (!_chat || !_calls) {
        _chat.reset();
        _calls.reset();
        return;
    }
    _registerChat();
    _registerCalls();
    _chat->connect();
    _calls->connect();
}

void DirectSocket::_registerChat() {
    realtime::Socket* chat = _chat.get();
    // Only the chat connection notifies listeners; the calls namespace comes and goes without a
    // notification.
    QObject::connect(chat, &realtime::Socket::connected, this, [this] { notifyListeners(); });
    QObject::connect(chat, &realtime::Socket::disconnected, this, [this] { notifyListeners(); });

    chat->on(QStringLiteral("message:new"), [this](const QJsonArray& args) {
        if (args.at(0).isObject()) messageNew.send(ChatMessage::fromJson(args.at(0).toObject()));
    });
    chat->on(QStringLiteral("message:edited"), [this](const QJsonArray& args) {
        if (args.at(0).isObject()) messageEdited.send(ChatMessage::fromJson(args.at(0).toObject()));
    });
    chat->on(QStringLiteral("message:deleted"), [this](const QJsonArray& args) {
        const auto conversationId = text(args, "conversationId");
        const auto messageId = text(args, "messageId");
        if (conversationId && messageId) messageDeleted.send(DirectMessageDeleted{*conversationId, *messageId});
    });
    chat->on(QStringLiteral("conversation:removed"), [this](const QJsonArray& args) {
        if (auto id = text(args, "conversationId")) conversationRemoved.send(*id);
    });
    chat->on(QStringLiteral("message:read"), [this](const QJsonArray& args) {
        if (auto id = text(args, "conversationId")) messageRead.send(*id);
    });
    // Both events feed one stream, and the flag is captured by value so each handler keeps its
    // own: start sends true, stop sends false.
    for (const bool on : {true, false}) {
        chat->on(on ? QStringLiteral("typing:start") : QStringLiteral("typing:stop"), [this, on](const QJsonArray& args) {
            if (auto id = text(args, "conversationId")) typing.send(DirectTyping{*id, on});
        });
    }
}

void DirectSocket::_registerCalls() {
    realtime::Socket* calls = _calls.get();
    calls->on(QStringLiteral("call:incoming"), [this](const QJsonArray& args) {
        const QJsonObject payload = args.at(0).toObject();
        const auto conversationId = payloadText(payload.value(QLatin1String("conversationId")));
        const QJsonValue from = payload.value(QLatin1String("fromUser"));
        // A call without a conversation or a caller cannot be shown or answered, so it is dropped.
        // A missing video flag is no obstacle and reads as false, as does a non-boolean such as 1.
        if (!conversationId || !from.isObject()) return;
        const QJsonValue video = payload.value(QLatin1String("video"));
        callIncoming.send(IncomingCall{*conversationId, VellUser::fromJson(from.toObject()), video.isBool() && video.toBool()});
    });
    const std::pair<const char*, Broadcast<QString>*> notices[] = {
        {"call:accepted", &callAccepted},
        {"call:declined", &callDeclined},
        {"call:ended", &callEnded},
        {"call:unreachable", &callUnreachable},
    };
    for (const auto& [event, stream] : notices) {
        // Captures the stream pointer, not the table, which is gone when this method returns; the
        // streams themselves are members.
        calls->on(QString::fromLatin1(event), [stream = stream](const QJsonArray& args) {
            if (auto id = text(args, "conversationId")) stream->send(*id);
        });
    }
}

void DirectSocket::_close(std::unique_ptr<realtime::Socket>& socket, QObject* receiver) {
    // The member is emptied first, so code running during the close already sees no socket.
    // Signals and handlers are detached before the disconnect, which therefore raises no
    // notification here; an empty pointer makes this a no-op.
    if (std::unique_ptr<realtime::Socket> closing = std::move(socket)) {
        QObject::disconnect(closing.get(), nullptr, receiver, nullptr);
        closing->offAll();
        closing->disconnect();
    }
}

void DirectSocket::disconnect() {
    _close(_chat, this);
    _close(_calls, this);
}

void DirectSocket::dispose() {
    disconnect();
    // The streams are grouped by payload type because one loop can only run over pointers of the
    // same type.
    for (auto* stream : {&messageNew, &messageEdited}) stream->close();
    messageDeleted.close();
    for (auto* stream : {&conversationRemoved, &messageRead, &callAccepted, &callDeclined, &callEnded, &callUnreachable}) {
        stream->close();
    }
    typing.close();
    callIncoming.close();
    Observable::dispose();
}

// For the id c1 the payload is {"conversationId":"c1","video":false}; toJsonText supplies the
// quotes and escaping. With no calls socket the invitation is dropped silently, and the caller's
// ring then runs into its own time-out.
void DirectSocket::inviteCall(const QString& conversationId) {
    // Written by hand to keep the key order; `video` is always false.
    if (_calls) _calls->emitRaw(QStringLiteral("call:invite"),
                                QStringLiteral("{\"conversationId\":") + QString::fromUtf8(toJsonText(conversationId)) +
                                    QStringLiteral(",\"video\":false}"));
}

void DirectSocket::acceptCall(const QString& conversationId) {
    if (_calls) _calls->emit(QStringLiteral("call:accept"), {QJsonObject{{"conversationId", conversationId}}});
}

void DirectSocket::declineCall(const QString& conversationId) {
    if (_calls) _calls->emit(QStringLiteral("call:decline"), {QJsonObject{{"conversationId", conversationId}}});
}

// Like accept and decline, this does nothing when the calls namespace is closed, so callers need
// not check the connection first.
void DirectSocket::endCall(const QString& conversationId) {
    if (_calls) _calls->emit(QStringLiteral("call:end"), {QJsonObject{{"conversationId", conversationId}}});
}

// Goes out through the chat namespace, under the same two event names that are listened for there.
void DirectSocket::sendTyping(const QString& conversationId, bool typing) {
    if (_chat) {
        _chat->emit(typing ? QStringLiteral("typing:start") : QStringLiteral("typing:stop"),
                    {QJsonObject{{"conversationId", conversationId}}});
    }
}

}  // namespace vell
