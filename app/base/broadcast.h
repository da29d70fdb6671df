#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace vell {

// Keeps one listener of a Broadcast alive; cancels it when destroyed or reset.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(_cancel, {})) cancel();
    }
    bool active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

namespace detail {
// The QObject that queued deliveries are posted to; one per Broadcast.
class BroadcastPoster : public QObject {
    Q_OBJECT
};
}  // namespace detail

// A typed event stream. Items reach subscribers after the emitting code has returned
// (queued on the event loop, in emit order); listeners added before an item was sent get it.
// After close() nothing more is delivered, including items still queued.
template <typename T>
class Broadcast {
public:
    using Listener = std::function<void(const T&)>;

    Broadcast() : _state(std::make_shared<State>()) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;
    ~Broadcast() { close(); }

    // The listener is dropped with the subscription, or when `context` is destroyed.
    [[nodiscard]] Subscription listen(QObject* context, Listener listener) {
        if (_state->closed) return {};
        const quint64 id = ++_state->nextId;
        _state->listeners.emplace(id, Entry{QPointer<QObject>(context), context != nullptr, std::move(listener)});
        std::weak_ptr<State> weak = _state;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) state->listeners.erase(id);
        });
    }
    [[nodiscard]] Subscription listen(Listener listener) { return listen(nullptr, std::move(listener)); }

    void send(T item) {
        if (_state->closed) return;
        std::weak_ptr<State> weak = _state;
        QMetaObject::invokeMethod(
            &_state->poster,
            [weak, item = std::move(item)] {
                auto state = weak.lock();
                if (!state || state->closed) return;
                // Copy the ids first: a listener may cancel itself or others while running.
                std::vector<quint64> ids;
                ids.reserve(state->listeners.size());
                for (const auto& [id, entry] : state->listeners) ids.push_back(id);
                for (quint64 id : ids) {
                    auto it = state->listeners.find(id);
                    if (it == state->listeners.end() || state->closed) continue;
                    if (it->second.hasContext && !it->second.context) continue;
                    Listener listener = it->second.listener;  // survives self-cancel
                    listener(item);
                }
            },
            Qt::QueuedConnection);
    }

    void close() {
        _state->closed = true;
        _state->listeners.clear();
    }
    bool isClosed() const { return _state->closed; }
    std::size_t listenerCount() const { return _state->listeners.size(); }

private:
    struct Entry {
        QPointer<QObject> context;
        bool hasContext;
        Listener listener;
    };
    struct State {
        detail::BroadcastPoster poster;
        std::map<quint64, Entry> listeners;
        quint64 nextId = 0;
        bool closed = false;
    };
    std::shared_ptr<State> _state;
};

}  // namespace vell
