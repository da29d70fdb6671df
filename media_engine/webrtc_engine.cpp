/*
 * Builds a media engine that opens rooms, lists and selects audio devices and creates screen share
 * tracks. Where the config leaves capture or playout empty, the system's audio fills the gap, and
 * the same object then backs device listing and selection. Rooms and screen tracks are handed the
 * engine's runtime, which a room shares and can hold after the engine is gone.
 */
#include "webrtc_engine.h"

#include "device_catalog.h"
#include "engine_runtime.h"
#include "screen_capture.h"
#include "system_audio.h"
#include "webrtc_room.h"

#include "platform/media/media_registry.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vell::media {

namespace engine {

// ---- the engine ----------------------------------------------------------------------------

class WebRtcEngine : public MediaEngine {
public:
    // One SystemAudio serves both directions. A config with only one side set keeps that side and
    // gets the system's audio for the other, and the gaps must be filled before the runtime is
    // made from the config.
    explicit WebRtcEngine(WebRtcEngineConfig config) {
        if (!config.capture || !config.playout) {
            _system = std::make_shared<SystemAudio>();
            // With _context as receiver the connection ends with the engine, even when a listing
            // in progress keeps the SystemAudio alive longer.
            QObject::connect(_system.get(), &SystemAudio::devicesChanged, &_context, [this] { deliverDeviceChange(); });
            if (!config.capture) config.capture = _system;
            if (!config.playout) config.playout = _system;
        }
        _runtime = std::make_shared<Runtime>(config);
        if (_system) _lister = std::make_shared<EngineDeviceLister>(_runtime->taskQueues.get());
    }
    ~WebRtcEngine() override {
        // The lister was built on the runtime's task queue, so it is let go first.
        _lister.reset();
        _runtime.reset();  // the audio thread stops before the devices go
    }

    std::shared_ptr<MediaRoom> createRoom(RoomOptions options) override { return std::make_shared<WebRtcRoom>(_runtime, options); }

    QCoro::Task<std::vector<MediaDevice>> enumerateDevices() override {
        if (_system) {
            // The engine's audio module lists its devices on the engine's worker thread, which can
            // take long; that wait happens on a pool thread, never on the UI thread. The lister
            // and the runtime stay alive until it ends, also when the engine goes meanwhile.
            std::shared_ptr<SystemAudio> system = _system;
            std::shared_ptr<EngineDeviceLister> lister = _lister;
            std::shared_ptr<Runtime> runtime = _runtime;
            std::pair<EngineDevices, EngineDevices> listed;
            if (lister) {
                QFuture<std::pair<EngineDevices, EngineDevices>> work = QtConcurrent::run([lister, runtime] {
                    return std::make_pair(lister->inputs(), lister->outputs());
                });
                listed = co_await work;
            }
            std::vector<MediaDevice> devices;
            // The engine may be gone once the wait ends, so from here on only the local copies are
            // used; _catalogOf is static for that reason.
            for (const auto& entry : _catalogOf(*system, listed.first, listed.second)) devices.push_back(entry.device);
            co_return devices;
        }
        // With both audio ends supplied by the config there are no system devices to list. The two
        // entries share the id "default" and differ by kind.
        co_return std::vector<MediaDevice>{
            {QStringLiteral("default"), QStringLiteral("Test microphone"), QStringLiteral("audioinput")},
            {QStringLiteral("default"), QStringLiteral("Test output"), QStringLiteral("audiooutput")},
        };
    }
    QCoro::Task<void> selectAudioInput(MediaDevice device) override {
        // An error thrown by _select is kept in the task and reaches the caller when it awaits it.
        _select(device, QStringLiteral("audioinput"));
        co_return;
    }
    QCoro::Task<void> selectAudioOutput(MediaDevice device) override {
        _select(device, QStringLiteral("audiooutput"));
        co_return;
    }
    QCoro::Task<std::shared_ptr<LocalVideoTrack>> createScreenShareTrack(ScreenCaptureOptions options) override {
        std::shared_ptr<LocalVideoTrack> track = ScreenShareTrack::create(*_runtime->factory, options, _runtime);
        co_return track;
    }

private:
    std::vector<CatalogEntry> _catalog() {
        const EngineDevices noDevices;
        return _catalogOf(*_system, _lister ? _lister->inputs() : noDevices, _lister ? _lister->outputs() : noDevices);
    }
    static std::vector<CatalogEntry> _catalogOf(SystemAudio& system, const EngineDevices& inputs, const EngineDevices& outputs) {
        auto catalog = buildCatalog(QStringLiteral("audioinput"), system.inputs(), inputs);
        auto more = buildCatalog(QStringLiteral("audiooutput"), system.outputs(), outputs);
        catalog.insert(catalog.end(), more.begin(), more.end());
        return catalog;
    }
    // By the id the app listed; a device that is gone leaves the current one in use.
    void _select(const MediaDevice& device, const QString& kind) {
        // Audio supplied by the config has nothing to switch, so any device is accepted without
        // effect.
        if (!_system) return;
        const auto catalog = _catalog();
        const CatalogEntry* entry = findInCatalog(catalog, kind, device.deviceId);
        const bool input = kind == u"audioinput";
        // An id missing from the catalogue, say "x", gives a null entry, so neither select call
        // runs and the error ends in "x". A listed device that has since gone fails through the
        // select call's false instead.
        if (!entry || !(input ? _system->selectInput(entry->systemId) : _system->selectOutput(entry->systemId))) {
            throw MediaError(QStringLiteral("audio device not connected: ") + device.deviceId);
        }
    }

    QObject _context;
    // Null exactly when the config supplied both capture and playout.
    std::shared_ptr<SystemAudio> _system;
    std::shared_ptr<Runtime> _runtime;
    std::shared_ptr<EngineDeviceLister> _lister;
};

}  // namespace engine

std::unique_ptr<MediaEngine> createWebRtcMediaEngine(WebRtcEngineConfig config) {
    return std::make_unique<engine::WebRtcEngine>(std::move(config));
}

void registerWebRtcMediaEngine() {
    // The registry receives a factory, not an engine; each call builds one from the default
    // config, which means the system's devices.
    registerMediaEngine([] { return createWebRtcMediaEngine(); });
}

}  // namespace vell::media
