#pragma once

// The process-wide part of the engine: libwebrtc's threads, the audio device module over our PCM
// and the peer connection factory with the Opus codecs.

#include "capture_level.h"
#include "network_thread.h"
#include "webrtc_engine.h"

#include <api/peer_connection_interface.h>
#include <api/task_queue/task_queue_factory.h>
#include <modules/audio_device/include/audio_device.h>
#include <rtc_base/thread.h>

#include <memory>

namespace vell::media::engine {

struct Runtime {
    std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
    // Its low-precision timers share wakes on a grid (network_thread.h).
    std::unique_ptr<rtc::Thread> network = std::make_unique<NetworkThread>();
    // libwebrtc's worker jobs run on the network thread: with two threads every packet in and
    // out is handed across and wakes the other one (about 750 wakeups a second in a call of eight).
    rtc::Thread* const worker = network.get();
    std::unique_ptr<rtc::Thread> signaling = rtc::Thread::Create();
    rtc::scoped_refptr<webrtc::AudioDeviceModule> adm;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
    std::shared_ptr<CaptureLevel> micLevel = std::make_shared<CaptureLevel>();
    bool loopbackOnly = false;
    ReconnectLimits limits;

    explicit Runtime(const WebRtcEngineConfig& config);
    ~Runtime();
    // Loopback servers get loopback candidates only, so no media is addressed elsewhere.
    void gatherFor(bool loopback);
};

}  // namespace vell::media::engine
