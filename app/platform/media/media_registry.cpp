/*
 * Keeps the process's one media engine factory and builds engines from it, falling back to the
 * null engine so callers get a usable object.
 */
#include "platform/media/media_registry.h"

#include "platform/media/null_media.h"

namespace vell::media {

namespace {

MediaEngineFactory& registeredFactory() {
    // Local to the function, so it is constructed on first use, however early a registration
    // comes.
    static MediaEngineFactory factory;
    return factory;
}

}  // namespace

void registerMediaEngine(MediaEngineFactory factory) { registeredFactory() = std::move(factory); }

void registerNullMediaEngine() {
    registerMediaEngine([] { return std::make_unique<NullMediaEngine>(); });
}

std::unique_ptr<MediaEngine> createMediaEngine() {
    if (const MediaEngineFactory& factory = registeredFactory()) {
        // A factory that returns null also ends in the fallback.
        if (std::unique_ptr<MediaEngine> engine = factory()) return engine;
    }
    return std::make_unique<NullMediaEngine>();
}

}  // namespace vell::media
