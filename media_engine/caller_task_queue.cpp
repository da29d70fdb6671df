#include "caller_task_queue.h"

#include <api/task_queue/default_task_queue_factory.h>

#include <string>

namespace vell::media::engine {

TaskQueuePtr CallerTaskQueue::create(std::function<TaskQueuePtr()> makeTimers) {
    return TaskQueuePtr(new CallerTaskQueue(std::move(makeTimers)));
}

void CallerTaskQueue::run(absl::AnyInvocable<void() &&> task) {
    std::lock_guard lock(_running);
    CurrentTaskQueueSetter current(this);
    std::move(task)();
    task = nullptr;  // what it holds goes while it is still the queue's
    while (!_posted.empty()) {
        absl::AnyInvocable<void() &&> next = std::move(_posted.front());
        _posted.pop_front();
        std::move(next)();
    }
}

void CallerTaskQueue::PostTask(absl::AnyInvocable<void() &&> task) {
    // Current only inside run(), which holds the lock and drains what its task posts, in order.
    if (IsCurrent()) {
        _posted.push_back(std::move(task));
        return;
    }
    run(std::move(task));
}

void CallerTaskQueue::postLater(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay, bool precise) {
    std::lock_guard lock(_timersMutex);
    if (_closed) return;
    if (!_timers) _timers = _makeTimers();
    absl::AnyInvocable<void() &&> later = [this, task = std::move(task)]() mutable { run(std::move(task)); };
    if (precise) _timers->PostDelayedHighPrecisionTask(std::move(later), delay);
    else _timers->PostDelayedTask(std::move(later), delay);
}

void CallerTaskQueue::PostDelayedTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) {
    postLater(std::move(task), delay, false);
}

void CallerTaskQueue::PostDelayedHighPrecisionTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) {
    postLater(std::move(task), delay, true);
}

void CallerTaskQueue::Delete() {
    TaskQueuePtr timers;
    {
        std::lock_guard lock(_timersMutex);
        _closed = true;
        timers = std::move(_timers);
    }
    // A delayed task already running finishes (the timers' thread is joined); the others are dropped.
    timers.reset();
    // A task running on another thread finishes before the queue goes.
    { std::lock_guard lock(_running); }
    delete this;
}

EngineTaskQueues::EngineTaskQueues() : _threads(webrtc::CreateDefaultTaskQueueFactory()) {}

TaskQueuePtr EngineTaskQueues::CreateTaskQueue(absl::string_view name, Priority priority) const {
    // libwebrtc's name for the queue each sending audio channel encodes on.
    if (name == "AudioEncoder")
        return CallerTaskQueue::create([threads = _threads.get(), priority] { return threads->CreateTaskQueue("AudioEncoderTimers", priority); });
    return _threads->CreateTaskQueue(name, priority);
}

}  // namespace vell::media::engine
