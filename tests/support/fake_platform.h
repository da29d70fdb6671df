/*
 * Builds a complete platform bundle from fakes so that core code can run in a test without real
 * devices or system settings. FakePlatform owns the fakes and platform() wires them into the
 * bundle, which lets a test script and inspect the same objects the code uses. A separate helper
 * brings a voice controller into a call with a ready-made token.
 */
#pragma once

#include "core/platform_bundle.h"
#include "core/voice_controller.h"

#include "support/fake_autostart.h"
#include "support/fake_browser.h"
#include "support/fake_ducking_store.h"
#include "support/fake_elevation.h"
#include "support/fake_installer_launcher.h"
#include "support/fake_key_state.h"
#include "support/fake_media.h"
#include "support/fake_overlay.h"
#include "support/fake_process_lister.h"
#include "support/fake_sound_output.h"
#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/memory_preferences.h"
#include "support/scripted_http_server.h"

#include <QJsonObject>

namespace vell::test {

// Every platform layer of the hub as a fake, over a scripted service and a manual clock. The
// real-time address is a closed port, so the sockets never connect.
struct FakePlatform {
    ManualClock clock;
    ScriptedHttpServer http;
    MemoryPreferenceStore preferences;
    FakeBrowser browser;
    FakeMediaEngine engine;
    FakeSoundOutput sounds;
    FakeAutostart autostart;
    FakeOverlaySurface surface;
    FakeInstallerLauncher installer;
    FakeProcessLister processes;
    FakeDuckingStore ducking;
    FakeKeyState keys;
    FakeElevation elevation;

    FakePlatform() {
        // Scripted up front, so a test that does not care about pings or activity need not answer
        // them itself.
        http.on("POST", "/vell/ping", ScriptedReply::json(200, QJsonObject{}));
        http.on("PUT", "/vell/activity", ScriptedReply::json(200, QJsonObject{}));
    }

    // The bundle holds addresses of members, so this object must outlive it and stay where it is.
    // Bundles from repeated calls share that state. Token protection is the exception: its factory
    // makes a new fake each time, which is not kept here.
    Platform platform() {
        return Platform{
            .preferences = preferences,
            .clock = clock,
            .browser = browser,
            .tokenProtection = [] { return std::make_unique<FakeTokenProtection>(); },
            .apiBase = http.baseUrl(),
            .realtimeAddress = QUrl(QStringLiteral("http://127.0.0.1:9")),
            .mediaEngine = &engine,
            .sounds = sounds,
            .autostart = autostart,
            .overlaySurface = &surface,
            .installer = &installer,
            .processes = &processes,
            .ducking = &ducking,
            .keys = keys,
            .elevation = elevation,
            .osVersion = [] { return QStringLiteral("test-os 1"); },
        };
    }
};

// Joins room "r1" of channel "c1" with a media token that needs no service.
inline QCoro::Task<void> joinTestCall(VoiceController& voice) {
    // Ignores its argument and captures nothing, so the coroutine does not depend on the lambda
    // object staying alive.
    auto fetch = [](QString) -> QCoro::Task<CallToken> {
        CallToken token;
        token.url = QStringLiteral("ws://127.0.0.1:7880");
        token.token = QStringLiteral("media-token");
        co_return token;
    };
    co_await voice.connectCall(QStringLiteral("c1"), false, fetch, QStringLiteral("r1"), QStringLiteral("Room"));
}

}  // namespace vell::test
