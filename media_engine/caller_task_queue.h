#pragma once

// A task queue without a thread of its own: each task runs on the thread that posts it, one task
// at a time, as the queue's current task. libwebrtc hands every 10 ms capture block from the audio
// device thread to the Opus encoder's queue; on a thread of its own that was a hundred wakeups a
// second (and as many preemptions of the audio thread) for well under a millisecond of work each.

#include <api/task_queue/task_queue_base.h>
#include <api/task_queue/task_queue_factory.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vell::media::engine {

using TaskQueuePtr = std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>;

class CallerTaskQueue final : public webrtc::TaskQueueBase {
public:
    // `makeTimers` makes the queue delayed tasks wait on, when the first one is posted; they then
    // run under the same exclusion as every other task.
    static TaskQueuePtr create(std::function<TaskQueuePtr()> makeTimers);

    void Delete() override;
    void PostTask(absl::AnyInvocable<void() &&> task) override;
    void PostDelayedTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) override;
    void PostDelayedHighPrecisionTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) override;

private:
    explicit CallerTaskQueue(std::function<TaskQueuePtr()> makeTimers) : _makeTimers(std::move(makeTimers)) {}
    ~CallerTaskQueue() override = default;
    void run(absl::AnyInvocable<void() &&> task);
    void postLater(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay, bool precise);

    std::mutex _running;                                // held while a task runs, on whichever thread
    std::deque<absl::AnyInvocable<void() &&>> _posted;  // posted by the running task: run after it
    std::mutex _timersMutex;
    std::function<TaskQueuePtr()> _makeTimers;
    TaskQueuePtr _timers;
    bool _closed = false;
};

// libwebrtc's default task queues, except the audio encoder's, which runs on the caller's thread.
class EngineTaskQueues final : public webrtc::TaskQueueFactory {
public:
    EngineTaskQueues();
    TaskQueuePtr CreateTaskQueue(absl::string_view name, Priority priority) const override;

private:
    std::unique_ptr<webrtc::TaskQueueFactory> _threads;
};

}  // namespace vell::media::engine
