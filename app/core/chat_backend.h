#pragma once

#include "core/api.h"
#include "core/vell_models.h"

#include "base/broadcast.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace vell {

class Session;
class VellSocket;
class DirectSocket;

// What both kinds of chat deliver on their typing stream. In a direct conversation the user
// is always "peer": the direct socket's typing events name nobody.
struct TypingSignal {
    bool typing = false;
    QString userId;
    bool operator==(const TypingSignal&) const = default;
};

// The transport under one open chat: which real-time events belong to its thread, and how
// the controller's requests reach the service. Owns nothing; the clients belong to the hub.
class ChatBackend {
public:
    template <typename T>
    using Listener = std::function<void(const T&)>;

    virtual ~ChatBackend() = default;

    // Streams, each a filtered view of the socket's stream; the listener runs until the
    // subscription ends or `context` is destroyed.
    [[nodiscard]] virtual Subscription listenMessages(QObject* context, Listener<ChatMessage> listener) = 0;
    [[nodiscard]] virtual Subscription listenDeletedIds(QObject* context, Listener<QString> listener) = 0;
    [[nodiscard]] virtual Subscription listenEdited(QObject* context, Listener<ChatMessage> listener) = 0;
    [[nodiscard]] virtual Subscription listenDeletedForBoth(QObject* context, Listener<QString> listener) = 0;
    [[nodiscard]] virtual Subscription listenTyping(QObject* context, Listener<TypingSignal> listener) = 0;

    virtual void open() = 0;
    // One page of 50, oldest first; `skip` counts back from the newest message.
    virtual QCoro::Task<std::vector<ChatMessage>> loadPage(QString token, int skip) = 0;
    // The stored message, or none when it comes back through the socket instead.
    virtual QCoro::Task<std::optional<ChatMessage>> send(QString token, DirectMessageDraft draft) = 0;
    virtual QCoro::Task<std::optional<ChatMessage>> edit(QString token, ChatMessage message, QString text) = 0;
    // True when the caller is to take the message off its list now.
    virtual QCoro::Task<bool> remove(QString token, ChatMessage message, bool forBoth) = 0;
    virtual void markRead() = 0;
    virtual void setTyping(bool typing) = 0;
    virtual void close() = 0;
    // Whether edit() reaches the service (room chats offer no editing).
    virtual bool supportsEditing() const = 0;
    // Names the chat, the same for every backend of it ("room/<id>", "direct/<id>").
    virtual QString chatKey() const = 0;
};

// A room's chat: sent and deleted over the room socket and delivered back by it; only the
// history is read over REST.
class RoomChatBackend final : public ChatBackend {
public:
    RoomChatBackend(ApiClient& api, VellSocket& socket, QString roomId);

    Subscription listenMessages(QObject* context, Listener<ChatMessage> listener) override;
    Subscription listenDeletedIds(QObject* context, Listener<QString> listener) override;
    Subscription listenEdited(QObject* context, Listener<ChatMessage> listener) override;
    Subscription listenDeletedForBoth(QObject* context, Listener<QString> listener) override;
    Subscription listenTyping(QObject* context, Listener<TypingSignal> listener) override;

    void open() override;
    QCoro::Task<std::vector<ChatMessage>> loadPage(QString token, int skip) override;
    QCoro::Task<std::optional<ChatMessage>> send(QString token, DirectMessageDraft draft) override;
    QCoro::Task<std::optional<ChatMessage>> edit(QString token, ChatMessage message, QString text) override;
    QCoro::Task<bool> remove(QString token, ChatMessage message, bool forBoth) override;
    void markRead() override;
    void setTyping(bool typing) override;
    void close() override;
    bool supportsEditing() const override { return false; }
    QString chatKey() const override { return QStringLiteral("room/") + _roomId; }

private:
    ApiClient& _api;
    VellSocket& _socket;
    QString _roomId;
};

// A direct conversation: requests over REST, whose replies update the list at once; the
// other side's messages, edits, deletions and typing come through the direct socket.
class DirectChatBackend final : public ChatBackend {
public:
    DirectChatBackend(ApiClient& api, Session& session, DirectSocket& directSocket, QString conversationId);

    Subscription listenMessages(QObject* context, Listener<ChatMessage> listener) override;
    Subscription listenDeletedIds(QObject* context, Listener<QString> listener) override;
    Subscription listenEdited(QObject* context, Listener<ChatMessage> listener) override;
    Subscription listenDeletedForBoth(QObject* context, Listener<QString> listener) override;
    Subscription listenTyping(QObject* context, Listener<TypingSignal> listener) override;

    void open() override;
    QCoro::Task<std::vector<ChatMessage>> loadPage(QString token, int skip) override;
    QCoro::Task<std::optional<ChatMessage>> send(QString token, DirectMessageDraft draft) override;
    QCoro::Task<std::optional<ChatMessage>> edit(QString token, ChatMessage message, QString text) override;
    QCoro::Task<bool> remove(QString token, ChatMessage message, bool forBoth) override;
    void markRead() override;
    void setTyping(bool typing) override;
    void close() override;
    bool supportsEditing() const override { return true; }
    QString chatKey() const override { return QStringLiteral("direct/") + _conversationId; }

private:
    ApiClient& _api;
    Session& _session;
    DirectSocket& _directSocket;
    QString _conversationId;
};

}  // namespace vell
