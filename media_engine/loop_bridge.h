#pragma once

// Results that libwebrtc's threads and the room's own timers hand to the Qt loop.

#include "base/tasks.h"
#include "platform/media/media_room.h"

#include <QObject>

#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace vell::media::engine {

// Hands work from the engine's threads to the Qt loop, in order, until closed.
class Poster {
public:
    explicit Poster(QObject* target) : _target(target) {}
    void post(std::function<void()> work) {
        std::lock_guard lock(_mutex);
        if (_target) QMetaObject::invokeMethod(_target, std::move(work), Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(_mutex);
        _target = nullptr;
    }

private:
    std::mutex _mutex;
    QObject* _target;
};

// What a room waits for from libwebrtc's threads (through the poster) or from its own timers.
// Once the room closes none of it comes: the poster drops it, the timers die with the room. A
// coroutine left waiting would hold what it holds (a peer connection, the runtime and its
// threads) for good, so close() fails every result still open. Loop thread only.
class OpenResults {
public:
    template <typename T>
    Completion<T> make() {
        std::erase_if(_open, [](const Open& open) { return open.done(); });
        Completion<T> result;
        _open.push_back({[result] { return result.isDone(); },
                         [result](std::exception_ptr error) mutable { result.setException(std::move(error)); }});
        return result;
    }
    void close(const QString& why) {
        const auto error = std::make_exception_ptr(MediaError(why));
        for (auto& open : std::exchange(_open, {})) open.fail(error);
    }

private:
    struct Open {
        std::function<bool()> done;
        std::function<void(std::exception_ptr)> fail;
    };
    std::vector<Open> _open;
};

template <typename T>
QCoro::Task<T> awaitCompletion(Completion<T> completion) {
    co_return co_await completion;
}
inline QCoro::Task<void> awaitDone(Completion<void> completion) { co_await completion; }

}  // namespace vell::media::engine
