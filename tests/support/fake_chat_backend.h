/*
 * Plays the service side of a chat for tests. The listen methods subscribe to public broadcasts,
 * so whatever the test emits there goes to the code under test. Page loads wait on completions
 * queued beforehand, while send, edit and remove record their arguments and answer at once,
 * through a hook when one is set.
 */
#pragma once

#include "core/chat_backend.h"

#include "base/tasks.h"

#include <deque>
#include <functional>
#include <vector>

namespace vell::test {

// A chat backend driven by the test: it pushes stream items and answers pages when it likes.
class FakeChatBackend final : public ChatBackend {
public:
    Broadcast<ChatMessage> messages;
    Broadcast<QString> deletedIds;
    Broadcast<ChatMessage> edited;
    Broadcast<QString> deletedForBoth;
    Broadcast<TypingSignal> typing;

    Subscription listenMessages(QObject* context, Listener<ChatMessage> listener) override {
        return messages.listen(context, std::move(listener));
    }
    Subscription listenDeletedIds(QObject* context, Listener<QString> listener) override {
        return deletedIds.listen(context, std::move(listener));
    }
    Subscription listenEdited(QObject* context, Listener<ChatMessage> listener) override {
        return edited.listen(context, std::move(listener));
    }
    Subscription listenDeletedForBoth(QObject* context, Listener<QString> listener) override {
        return deletedForBoth.listen(context, std::move(listener));
    }
    Subscription listenTyping(QObject* context, Listener<TypingSignal> listener) override {
        return typing.listen(context, std::move(listener));
    }

    void open() override { ++opens; }

    // Each page request takes the next pending page; without one it is answered empty.
    QCoro::Task<std::vector<ChatMessage>> loadPage(QString token, int skip) override {
        // Recorded before the queue is looked at, so requests answered empty are listed too.
        // pageSkips and tokens grow together: the same index means the same request.
        pageSkips.push_back(skip);
        tokens.push_back(token);
        if (pages.empty()) co_return std::vector<ChatMessage>{};
        // Taken out of the queue before the wait, so a second load that starts meanwhile gets the
        // next page. With two pages queued, each load keeps its own, whichever the test completes
        // first.
        Completion<std::vector<ChatMessage>> page = pages.front();
        pages.pop_front();
        co_return co_await page;
    }
    // Queues a page the test completes later.
    Completion<std::vector<ChatMessage>> nextPage() {
        // Has to run before the load it is meant for, because a load that finds the queue empty
        // does not wait. The returned copy still completes the load after the queue has dropped
        // its own.
        pages.emplace_back();
        return pages.back();
    }

    QCoro::Task<std::optional<ChatMessage>> send(QString, DirectMessageDraft draft) override {
        sent.push_back(draft);
        // The draft is already recorded here, so when the hook throws, the attempt still shows in
        // sent.
        if (onSend) co_return onSend(draft);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<ChatMessage>> edit(QString, ChatMessage message, QString text) override {
        edits.emplace_back(message.id, text);
        if (onEdit) co_return onEdit(message, text);
        co_return std::nullopt;
    }
    QCoro::Task<bool> remove(QString, ChatMessage message, bool forBoth) override {
        removals.emplace_back(message.id, forBoth);
        // Without a hook the answer is false, so a test of a successful removal has to set
        // onRemove.
        if (onRemove) co_return onRemove(message, forBoth);
        co_return false;
    }
    void markRead() override { ++markReads; }
    void setTyping(bool value) override { typingSent.push_back(value); }
    void close() override { ++closes; }
    bool supportsEditing() const override { return editable; }
    QString chatKey() const override { return key; }

    std::deque<Completion<std::vector<ChatMessage>>> pages;
    std::vector<int> pageSkips;
    std::vector<QString> tokens;
    std::vector<DirectMessageDraft> sent;
    std::vector<std::pair<QString, QString>> edits;
    std::vector<std::pair<QString, bool>> removals;
    std::vector<bool> typingSent;
    int opens = 0;
    int closes = 0;
    int markReads = 0;
    bool editable = true;
    QString key = QStringLiteral("direct/c1");
    // May throw ApiException to play a refusing service.
    std::function<std::optional<ChatMessage>(const DirectMessageDraft&)> onSend;
    std::function<std::optional<ChatMessage>(const ChatMessage&, const QString&)> onEdit;
    std::function<bool(const ChatMessage&, bool)> onRemove;
};

}  // namespace vell::test
