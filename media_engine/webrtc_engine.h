#pragma once

// The media engine over libwebrtc, speaking the media service's client signalling.

#include "pcm.h"
#include "platform/media/media_room.h"

#include <memory>

namespace vell::media {

struct WebRtcEngineConfig {
    // Audio in and out; both set for tests, both empty for the system's devices.
    std::shared_ptr<PcmSource> capture;
    std::shared_ptr<PcmSink> playout;
};

std::unique_ptr<MediaEngine> createWebRtcMediaEngine(WebRtcEngineConfig config = {});

// Registers this engine as the process's media engine (platform/media/media_registry.h).
void registerWebRtcMediaEngine();

}  // namespace vell::media
