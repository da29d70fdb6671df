#pragma once

#include "platform/autostart.h"
#include "platform/browser.h"
#include "platform/elevation.h"
#include "platform/key_state.h"
#include "platform/preference_store.h"
#include "platform/sound_player.h"
#include "platform/token_protection.h"

#include "core/updater.h"

#include "base/clock.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vell {

class DuckingValueStore;
class InstallerLauncher;
class OverlaySurface;
class ProcessLister;

namespace media {
class MediaEngine;
}

// The platform layers the hub builds its services over: the real ones in the program, fakes in
// tests. The references must outlive the hub. A layer given as a null pointer is the platform's
// own, made and owned by the hub.
struct Platform {
    PreferenceStore& preferences;
    Clock& clock = Clock::system();
    Browser& browser = Browser::system();
    // Makes the sessions' token protection; empty for the platform's own.
    std::function<std::unique_ptr<TokenProtection>()> tokenProtection = {};
    // The REST base address; empty for the build setting.
    QString apiBase = {};
    // The real-time address; none derives it from the API base.
    std::optional<QUrl> realtimeAddress = std::nullopt;

    // Null: the engine the program registered (media::createMediaEngine).
    media::MediaEngine* mediaEngine = nullptr;
    SoundOutput& sounds = SoundOutput::system();
    AutostartRegistrar& autostart = AutostartRegistrar::system();
    OverlaySurface* overlaySurface = nullptr;
    InstallerLauncher* installer = nullptr;
    UpdaterOptions updater = {};
    ProcessLister* processes = nullptr;
    DuckingValueStore* ducking = nullptr;
    KeyState& keys = KeyState::system();
    ElevationPlatform& elevation = ElevationPlatform::system();
    // The operating system's version text for the ping; empty for the system's own.
    std::function<QString()> osVersion = {};
};

}  // namespace vell
