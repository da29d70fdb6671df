#include "webrtc_engine.h"

#include "device_catalog.h"
#include "engine_runtime.h"
#include "screen_capture.h"
#include "system_audio.h"
#include "webrtc_room.h"

#include "platform/media/media_registry.h"

namespace vell::media {

namespace engine {

// ---- the engine ----------------------------------------------------------------------------

class WebRtcEngine : public MediaEngine {
public:
    explicit WebRtcEngine(WebRtcEngineConfig config) {
        if (!config.capture || !config.playout) {
            _system = std::make_shared<SystemAudio>();
            QObject::connect(_system.get(), &SystemAudio::devicesChanged, &_context, [this] { deliverDeviceChange(); });
            if (!config.capture) config.capture = _system;
            if (!config.playout) config.playout = _system;
        }
        _runtime = std::make_shared<Runtime>(config);
        if (_system) _lister = std::make_unique<EngineDeviceLister>(_runtime->worker.get(), _runtime->taskQueues.get());
    }
    ~WebRtcEngine() override {
        _lister.reset();
        _runtime.reset();  // the audio thread stops before the devices go
    }

    std::shared_ptr<MediaRoom> createRoom(RoomOptions options) override { return std::make_shared<WebRtcRoom>(_runtime, options); }

    QCoro::Task<std::vector<MediaDevice>> enumerateDevices() override {
        if (_system) {
            std::vector<MediaDevice> devices;
            for (const auto& entry : _catalog()) devices.push_back(entry.device);
            co_return devices;
        }
        co_return std::vector<MediaDevice>{
            {QStringLiteral("default"), QStringLiteral("Test microphone"), QStringLiteral("audioinput")},
            {QStringLiteral("default"), QStringLiteral("Test output"), QStringLiteral("audiooutput")},
        };
    }
    QCoro::Task<void> selectAudioInput(MediaDevice device) override {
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
        auto catalog = buildCatalog(QStringLiteral("audioinput"), _system->inputs(), _lister ? _lister->inputs() : noDevices);
        auto outputs = buildCatalog(QStringLiteral("audiooutput"), _system->outputs(), _lister ? _lister->outputs() : noDevices);
        catalog.insert(catalog.end(), outputs.begin(), outputs.end());
        return catalog;
    }
    // By the id the app listed; a device that is gone leaves the current one in use.
    void _select(const MediaDevice& device, const QString& kind) {
        if (!_system) return;
        const auto catalog = _catalog();
        const CatalogEntry* entry = findInCatalog(catalog, kind, device.deviceId);
        const bool input = kind == u"audioinput";
        if (!entry || !(input ? _system->selectInput(entry->systemId) : _system->selectOutput(entry->systemId))) {
            throw MediaError(QStringLiteral("audio device not connected: ") + device.deviceId);
        }
    }

    QObject _context;
    std::shared_ptr<SystemAudio> _system;
    std::shared_ptr<Runtime> _runtime;
    std::unique_ptr<EngineDeviceLister> _lister;
};

}  // namespace engine

std::unique_ptr<MediaEngine> createWebRtcMediaEngine(WebRtcEngineConfig config) {
    return std::make_unique<engine::WebRtcEngine>(std::move(config));
}

void registerWebRtcMediaEngine() {
    registerMediaEngine([] { return createWebRtcMediaEngine(); });
}

}  // namespace vell::media