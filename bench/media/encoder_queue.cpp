// What handing one 10 ms capture block to the encoder's queue costs the process in CPU: libwebrtc's
// own queue (a thread woken for each block) against the queue that runs it on the posting thread.
// Blocks are posted a few milliseconds apart, as the audio thread posts them, so the queue's
// thread is asleep when each one comes; the CPU column is the whole process's time per block.
#include "caller_task_queue.h"

#include <api/task_queue/default_task_queue_factory.h>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

using namespace vell::media::engine;

namespace {

// Stands for the encoder's work on one block: small next to the hand-off, the same in both.
std::array<int16_t, 480> block{};
std::atomic<int64_t> sink = 0;
void encodeBlock() {
    int64_t sum = 0;
    for (int16_t sample : block) sum += sample * sample;
    sink += sum;
}

void postBlocks(benchmark::State& state, webrtc::TaskQueueBase& queue) {
    for (auto _ : state) {
        queue.PostTask(encodeBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void BM_EncoderQueueOnItsThread(benchmark::State& state) {
    const auto factory = webrtc::CreateDefaultTaskQueueFactory();
    TaskQueuePtr queue = factory->CreateTaskQueue("AudioEncoder", webrtc::TaskQueueFactory::Priority::HIGH);
    postBlocks(state, *queue);
}
BENCHMARK(BM_EncoderQueueOnItsThread)->MeasureProcessCPUTime()->Iterations(2000);

void BM_EncoderQueueOnTheCaller(benchmark::State& state) {
    EngineTaskQueues queues;
    TaskQueuePtr queue = queues.CreateTaskQueue("AudioEncoder", webrtc::TaskQueueFactory::Priority::HIGH);
    postBlocks(state, *queue);
}
BENCHMARK(BM_EncoderQueueOnTheCaller)->MeasureProcessCPUTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
