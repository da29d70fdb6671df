#pragma once

// Where the program hands the app its media engine. The app library never links an engine:
// the program registers a factory at start, before the app's entry point runs, and the hub
// creates the one engine of the process from it.

#include "platform/media/media_room.h"

#include <functional>
#include <memory>

namespace vell::media {

using MediaEngineFactory = std::function<std::unique_ptr<MediaEngine>()>;

// Replaces any factory registered before. Call on the loop's thread.
void registerMediaEngine(MediaEngineFactory factory);
// Registers the null engine: rooms connect at once with only the local participant.
void registerNullMediaEngine();
// An engine from the registered factory; the null engine when none was registered.
std::unique_ptr<MediaEngine> createMediaEngine();

}  // namespace vell::media
