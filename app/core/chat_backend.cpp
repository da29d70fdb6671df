/*
 * Connects one open chat to its transport, either a room or a direct conversation, behind a common
 * interface. Incoming events are narrowed to the chat's own id before they reach the listener,
 * except room deletions, which carry no room. Room requests other than history go out through the
 * socket and their results return as events, so send and remove tell the caller to wait. Direct
 * requests go over REST and hand their result straight back. The backends keep no message list;
 * that stays with the controller.
 */
#include "core/chat_backend.h"

#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_socket.h"

#include "base/tasks.h"

namespace vell {

namespace {

// A message without a thread id belongs to no chat and is dropped by every filter that uses this.
bool inThread(const ChatMessage& message, const QString& threadId) {
    return message.threadId && *message.threadId == threadId;
}

// markRead of a direct conversation, in the background; every failure is swallowed.
QCoro::Task<void> markConversationRead(ApiClient& api, Session& session, QString conversationId) {
    // Runs on after the caller has returned, so the id is held by value and the backend itself is
    // not referenced: it may be gone before the request ends. The API client and session must
    // outlive it. Without a token nothing is sent.
    try {
        const std::optional<QString> token = co_await session.validAccessToken();
        if (!token) co_return;
        co_await api.markConversationRead(*token, conversationId);
    } catch (...) {
    }
}

}  // namespace

// ---- Room -----------------------------------------------------------------------------------

RoomChatBackend::RoomChatBackend(ApiClient& api, VellSocket& socket, QString roomId)
    : _api(api), _socket(socket), _roomId(std::move(roomId)) {}

// The lambda holds its own copy of the room id instead of reading it through the backend, so a
// listener does not depend on the backend's lifetime.
Subscription RoomChatBackend::listenMessages(QObject* context, Listener<ChatMessage> listener) {
    // The room socket delivers every room's new messages; keep this room's.
    return _socket.chat.listen(context, [roomId = _roomId, listener = std::move(listener)](const ChatMessage& m) {
        if (inThread(m, roomId)) listener(m);
    });
}

Subscription RoomChatBackend::listenDeletedIds(QObject* context, Listener<QString> listener) {
    // Deletions name no room; the controller ignores ids it does not hold.
    return _socket.chatDeleted.listen(context, std::move(listener));
}

// An empty subscription: room chats have no edits to report, and their deletions arrive through
// listenDeletedIds.
Subscription RoomChatBackend::listenEdited(QObject*, Listener<ChatMessage>) { return {}; }

Subscription RoomChatBackend::listenDeletedForBoth(QObject*, Listener<QString>) { return {}; }

Subscription RoomChatBackend::listenTyping(QObject* context, Listener<TypingSignal> listener) {
    return _socket.typing.listen(context, [roomId = _roomId, listener = std::move(listener)](const RoomTyping& t) {
        if (t.roomId == roomId) listener(TypingSignal{t.typing, t.userId});
    });
}

void RoomChatBackend::open() { _socket.subscribeRoomChat(_roomId); }

// Skip 0 gives the newest page, and skip 50 the 50 messages before it.
QCoro::Task<std::vector<ChatMessage>> RoomChatBackend::loadPage(QString token, int skip) {
    co_return co_await _api.fetchRoomMessages(token, _roomId, skip);
}

QCoro::Task<std::optional<ChatMessage>> RoomChatBackend::send(QString, DirectMessageDraft draft) {
    // The message comes back to every subscriber of the room, the sender included.
    const bool taken = _socket.sendRoomChat(_roomId, draft.body, draft.mediaType, draft.mediaUrl, draft.mediaDurationSec,
                                            draft.replyToId);
    // Without a socket the message would vanish; say so instead of pretending it left.
    if (!taken) throw ApiException(QStringLiteral("اتصال به سرور برقرار نشد؛ اینترنتت را بررسی کن"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<ChatMessage>> RoomChatBackend::edit(QString, ChatMessage, QString) {
    // Room chats offer no editing.
    co_return std::nullopt;
}

// The token and the for-both choice are ignored, as the socket request carries only the message
// id.
QCoro::Task<bool> RoomChatBackend::remove(QString, ChatMessage message, bool) {
    // The removal arrives as room:chat-deleted.
    _socket.deleteRoomChat(message.id);
    // False keeps the message on the caller's list until the deletion event names it.
    co_return false;
}

void RoomChatBackend::markRead() { _socket.markRoomRead(_roomId); }

void RoomChatBackend::setTyping(bool typing) { _socket.sendRoomTyping(_roomId, typing); }

void RoomChatBackend::close() {
    // A newer room's chat may have taken the subscription meanwhile: leave only our own.
    if (_socket.chatRoomId() == _roomId) _socket.leaveRoomChat();
}

// ---- Direct ---------------------------------------------------------------------------------

DirectChatBackend::DirectChatBackend(ApiClient& api, Session& session, DirectSocket& directSocket, QString conversationId)
    : _api(api), _session(session), _directSocket(directSocket), _conversationId(std::move(conversationId)) {}

Subscription DirectChatBackend::listenMessages(QObject* context, Listener<ChatMessage> listener) {
    return _directSocket.messageNew.listen(context, [id = _conversationId, listener = std::move(listener)](const ChatMessage& m) {
        if (inThread(m, id)) listener(m);
    });
}

// Nothing to stream here: a deletion for this user alone is settled by the result of remove, and
// one for both sides comes through listenDeletedForBoth.
Subscription DirectChatBackend::listenDeletedIds(QObject*, Listener<QString>) { return {}; }

Subscription DirectChatBackend::listenEdited(QObject* context, Listener<ChatMessage> listener) {
    return _directSocket.messageEdited.listen(context, [id = _conversationId, listener = std::move(listener)](const ChatMessage& m) {
        if (inThread(m, id)) listener(m);
    });
}

Subscription DirectChatBackend::listenDeletedForBoth(QObject* context, Listener<QString> listener) {
    return _directSocket.messageDeleted.listen(
        context, [id = _conversationId, listener = std::move(listener)](const DirectMessageDeleted& d) {
            if (d.conversationId == id) listener(d.messageId);
        });
}

Subscription DirectChatBackend::listenTyping(QObject* context, Listener<TypingSignal> listener) {
    return _directSocket.typing.listen(context, [id = _conversationId, listener = std::move(listener)](const DirectTyping& t) {
        if (t.conversationId == id) listener(TypingSignal{t.typing, QStringLiteral("peer")});
    });
}

// Needs no subscription request, unlike a room: the listeners filter the direct socket's shared
// streams, so opening only marks the conversation read.
void DirectChatBackend::open() { markRead(); }

QCoro::Task<std::vector<ChatMessage>> DirectChatBackend::loadPage(QString token, int skip) {
    co_return co_await _api.fetchConversationMessages(token, _conversationId, skip);
}

// Returns the stored message from the reply, so the caller can show it without waiting for a
// socket event.
QCoro::Task<std::optional<ChatMessage>> DirectChatBackend::send(QString token, DirectMessageDraft draft) {
    co_return co_await _api.sendDirectMessage(token, _conversationId, draft);
}

QCoro::Task<std::optional<ChatMessage>> DirectChatBackend::edit(QString token, ChatMessage message, QString text) {
    co_return co_await _api.editDirectMessage(token, _conversationId, message.id, text);
}

// When the request throws, the result is never reached, so the caller is not told to drop a
// message that may still exist.
QCoro::Task<bool> DirectChatBackend::remove(QString token, ChatMessage message, bool forBoth) {
    co_await _api.deleteDirectMessage(token, _conversationId, message.id, forBoth);
    // Deleted for me only: off my list now. For both: the marker comes from the controller.
    co_return !forBoth;
}

// Returns without waiting for the request; callers learn nothing of its outcome.
void DirectChatBackend::markRead() { spawn(markConversationRead(_api, _session, _conversationId), "mark read"); }

void DirectChatBackend::setTyping(bool typing) { _directSocket.sendTyping(_conversationId, typing); }

// Nothing to undo, since open took no subscription; listeners end with their own subscriptions or
// context.
void DirectChatBackend::close() {}

}  // namespace vell
