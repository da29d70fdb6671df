#pragma once

// The media engine every entry point of the program registers, on every platform: the real
// one wherever the build linked it (VELL_MEDIA_ENGINE), the null one only in a build without.
#include "platform/media/media_registry.h"
#ifdef VELL_MEDIA_ENGINE
#include "webrtc_engine.h"
#endif

namespace vell {

inline void registerProgramMediaEngine() {
#ifdef VELL_MEDIA_ENGINE
    media::registerWebRtcMediaEngine();
#else
    // Built without the media engine: calls connect with the local user only.
    media::registerNullMediaEngine();
#endif
}

}  // namespace vell
