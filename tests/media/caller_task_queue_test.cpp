/*
 * Checks a task queue that runs tasks on the posting thread, and the factory that hands it out for
 * one kind of queue. Immediate posts run inline when the queue is idle, tasks posted meanwhile
 * wait their turn, and delayed ones are timed by an ordinary queue from the default factory. The
 * tests cover order, mutual exclusion across threads, deletion during a running task and the
 * factory's choice. Events and atomics coordinate the threads, while some counters stay plain on
 * purpose to expose overlaps.
 */
#include "caller_task_queue.h"

#include <api/task_queue/default_task_queue_factory.h>
#include <rtc_base/event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vell::media::engine;
using webrtc::TaskQueueBase;
using webrtc::TimeDelta;

namespace {

TaskQueuePtr makeQueue() {
    // Static, so the factory is created once and outlives the queues the tests make.
    static const std::unique_ptr<webrtc::TaskQueueFactory> threads = webrtc::CreateDefaultTaskQueueFactory();
    return CallerTaskQueue::create([] { return threads->CreateTaskQueue("timers", webrtc::TaskQueueFactory::Priority::NORMAL); });
}

TEST(CallerTaskQueue, RunsATaskAtOnceOnThePostingThreadAsTheCurrentQueue) {
    TaskQueuePtr queue = makeQueue();
    bool ran = false;
    std::thread::id ranOn;
    TaskQueueBase* currentInside = nullptr;
    queue->PostTask([&] {
        ran = true;
        ranOn = std::this_thread::get_id();
        currentInside = TaskQueueBase::Current();
    });
    // Nothing is waited for: the task must have finished by the time PostTask returns.
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(currentInside, queue.get());
    EXPECT_EQ(TaskQueueBase::Current(), nullptr);
}

TEST(CallerTaskQueue, ATaskPostedByATaskRunsAfterItNotInsideIt) {
    TaskQueuePtr queue = makeQueue();
    std::vector<std::string> order;
    queue->PostTask([&] {
        order.push_back("first begins");
        TaskQueueBase::Current()->PostTask([&] {
            order.push_back("second");
            TaskQueueBase::Current()->PostTask([&] { order.push_back("fourth"); });
        });
        TaskQueueBase::Current()->PostTask([&] { order.push_back("third"); });
        order.push_back("first ends");
    });
    // The second and third tasks are posted while the first still runs, so they wait for "first
    // ends". The second then posts the fourth, which lands behind the third already in line.
    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second", "third", "fourth"}));
}

TEST(CallerTaskQueue, TasksFromSeveralThreadsAndTimersNeverOverlap) {
    TaskQueuePtr queue = makeQueue();
    constexpr int kPerThread = 200;
    constexpr int kDelayed = 50;
    int inside = 0;  // deliberately not atomic: the queue's exclusion is what keeps it right
    int ran = 0;
    std::atomic<int> overlaps = 0;
    std::atomic<int> delayedRan = 0;
    rtc::Event allDelayed;
    const auto work = [&] {
        ++inside;
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // long enough for another poster to come in
        // A task running alone sees exactly 1. If another came in during the sleep, the count
        // would differ and the overlap would be recorded.
        if (inside != 1) ++overlaps;
        ++ran;
        --inside;
    };
    for (int i = 0; i < kDelayed; ++i)
        queue->PostDelayedTask(
            [&] {
                work();
                // A delayed task must also see the caller queue as current, not the queue that did
                // the timing.
                if (TaskQueueBase::Current() != queue.get()) ++overlaps;
                if (++delayedRan == kDelayed) allDelayed.Set();
            },
            TimeDelta::Millis(i % 5));
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) queue->PostTask(work);
        });
    for (std::thread& poster : posters) poster.join();
    ASSERT_TRUE(allDelayed.Wait(TimeDelta::Seconds(10)));
    EXPECT_EQ(overlaps, 0);
    // 3 × 200 posted and 50 delayed tasks make 650; an increment lost to a race on the plain
    // counter would show here.
    EXPECT_EQ(ran, 3 * kPerThread + kDelayed);
}

TEST(CallerTaskQueue, DeleteWaitsForTheRunningTaskAndDropsWaitingOnes) {
    TaskQueuePtr queue = makeQueue();
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool delayedRan = false;
    // The closure takes the only strong reference, so watch expires only when the closure itself
    // is destroyed. Thirty seconds is far longer than the test runs, so the task is still waiting
    // at deletion.
    queue->PostDelayedTask([&delayedRan, held = std::move(held)] { delayedRan = true; }, TimeDelta::Seconds(30));

    rtc::Event started, release;
    std::atomic<bool> finished = false;
    // The post needs its own thread because the task runs inside PostTask and blocks there until
    // release is set.
    std::thread runner([&] {
        queue->PostTask([&] {
            started.Set();
            release.Wait(TimeDelta::Seconds(10));
            finished = true;
        });
    });
    ASSERT_TRUE(started.Wait(TimeDelta::Seconds(10)));
    std::atomic<bool> deleted = false;
    // Deletion blocks as well, so it gets a thread of its own and leaves this one free to release
    // the task.
    std::thread deleter([&] {
        queue.reset();
        deleted = true;
    });
    // Gives the deleter time to get through if deletion did not wait; the check below would then
    // see deleted set.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(deleted);  // still waiting for the running task
    release.Set();
    deleter.join();
    EXPECT_TRUE(finished);
    runner.join();
    EXPECT_FALSE(delayedRan);
    EXPECT_TRUE(watch.expired());  // the waiting task and what it held are gone
}

TEST(EngineTaskQueues, OnlyTheAudioEncodersQueueRunsOnTheCaller) {
    EngineTaskQueues queues;
    const auto ranOn = [](TaskQueueBase& queue) {
        std::thread::id id;
        rtc::Event done;
        queue.PostTask([&] {
            id = std::this_thread::get_id();
            done.Set();
        });
        // A queue with its own thread may run the task after PostTask returns. Waiting for the
        // event makes id complete before it is read and keeps the captured locals alive.
        EXPECT_TRUE(done.Wait(TimeDelta::Seconds(10)));
        return id;
    };
    TaskQueuePtr encoder = queues.CreateTaskQueue("AudioEncoder", webrtc::TaskQueueFactory::Priority::HIGH);
    TaskQueuePtr other = queues.CreateTaskQueue("rtc_event_log", webrtc::TaskQueueFactory::Priority::NORMAL);
    // The encoder's task ran on this test's thread, while the other queue keeps a separate one.
    EXPECT_EQ(ranOn(*encoder), std::this_thread::get_id());
    EXPECT_NE(ranOn(*other), std::this_thread::get_id());
}

}  // namespace
