#include "network_thread.h"

#include <rtc_base/physical_socket_server.h>
#include <rtc_base/time_utils.h>

#include <algorithm>

namespace vell::media::engine {

NetworkThread::NetworkThread() : rtc::Thread(std::make_unique<rtc::PhysicalSocketServer>()) {}
// rtc::Thread asks subclasses to stop the thread before their own parts go.
NetworkThread::~NetworkThread() { Stop(); }

webrtc::TimeDelta NetworkThread::onGrid(int64_t nowMs, webrtc::TimeDelta delay) {
    // rtc::Thread rounds a delay up to whole milliseconds on the same clock.
    const int64_t due = nowMs + std::max<int64_t>(0, delay.RoundUpTo(webrtc::TimeDelta::Millis(1)).ms());
    const int64_t slot = (due + kTimerGrid - 1) / kTimerGrid * kTimerGrid;
    return webrtc::TimeDelta::Millis(slot - nowMs);
}

void NetworkThread::PostDelayedTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) {
    rtc::Thread::PostDelayedTask(std::move(task), onGrid(rtc::TimeMillis(), delay));
}

}  // namespace vell::media::engine
