#pragma once

// The media engine over libwebrtc, speaking the media service's client signalling.

#include "pcm.h"
#include "platform/media/media_room.h"

#include <chrono>
#include <memory>

namespace vell::media {

// How long a lost call may take to come back. It resumes first (same participant, same
// tracks), for at most `resume`; then it joins again; past `total` the call has ended.
struct ReconnectLimits {
    std::chrono::milliseconds resume{8000};   // inside the service's grace period for a lost participant
    std::chrono::milliseconds total{30000};
    std::chrono::milliseconds attempt{10000};  // one attempt's signalling answer and media connection
    std::chrono::milliseconds mediaGrace{2000};  // a media path disconnected this long is lost
};

struct WebRtcEngineConfig {
    // Audio in and out; both set for tests, both empty for the system's devices.
    std::shared_ptr<PcmSource> capture;
    std::shared_ptr<PcmSink> playout;
    ReconnectLimits reconnect;
};

std::unique_ptr<MediaEngine> createWebRtcMediaEngine(WebRtcEngineConfig config = {});

// Registers this engine as the process's media engine (platform/media/media_registry.h).
void registerWebRtcMediaEngine();

}  // namespace vell::media
