/*
 * Merges the system's device list with what the engine's audio device module reports into one
 * catalog for a kind, and looks entries up in it. From the engine's side the merge takes only the
 * communications device. The module is created, queried and terminated on one dedicated thread
 * through blocking calls, so a caller waits until its listing is done.
 */
#include "device_catalog.h"

#include <modules/audio_device/include/audio_device.h>
#include <rtc_base/thread.h>

namespace vell::media {

namespace {

const QString kDefaultId = QStringLiteral("default");
const QString kCommunicationsId = QStringLiteral("communications");

// Two passes, so an id match anywhere in the list beats an earlier device that merely shares the
// name. An empty guid never matches by id. The result points into `system` and is good only while
// that vector stays unchanged.
const SystemDevice* matchSystem(const std::vector<SystemDevice>& system, const EngineDevice& engine) {
    for (const auto& device : system)
        if (!engine.guid.isEmpty() && device.id == engine.guid) return &device;
    for (const auto& device : system)
        if (device.label == engine.name) return &device;
    return nullptr;
}

}  // namespace

std::vector<CatalogEntry> buildCatalog(const QString& kind, const std::vector<SystemDevice>& system,
                                       const EngineDevices& engine) {
    std::vector<CatalogEntry> out;
    const auto isDefault = std::find_if(system.begin(), system.end(), [](const SystemDevice& d) { return d.isDefault; });
    // When no device is flagged as default, the catalog has no "default" entry.
    if (isDefault != system.end()) out.push_back({{kDefaultId, isDefault->label, kind}, QString()});
    if (engine.communications) {
        if (const SystemDevice* device = matchSystem(system, *engine.communications)) {
            out.push_back({{kCommunicationsId, device->label, kind}, device->id});
        }
    }
    for (const auto& device : system) {
        // A backend's own "default" is the system default, which the first entry already is;
        // under its id it would pass for the pseudo-device.
        if (device.id.isEmpty() || device.id == kDefaultId || device.id == kCommunicationsId) continue;
        out.push_back({{device.id, device.label, kind}, device.id});
    }
    return out;
}

// The result points into `catalog`, so it must not be kept past a change to that vector.
const CatalogEntry* findInCatalog(const std::vector<CatalogEntry>& catalog, const QString& kind, const QString& deviceId) {
    for (const auto& entry : catalog)
        if (entry.device.kind == kind && entry.device.deviceId == deviceId) return &entry;
    return nullptr;
}

struct EngineDeviceLister::Module {
    rtc::scoped_refptr<webrtc::AudioDeviceModule> adm;
};

EngineDeviceLister::EngineDeviceLister(webrtc::TaskQueueFactory* taskQueues)
    : _thread(rtc::Thread::Create()), _module(std::make_unique<Module>()) {
    _thread->SetName("vell-media-devices", nullptr);
    _thread->Start();
    _thread->BlockingCall([&] {
        auto adm = webrtc::AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, taskQueues);
        // When creation or Init fails, adm stays null and _list returns an empty listing.
        if (adm && adm->Init() == 0) _module->adm = adm;
    });
}

EngineDeviceLister::~EngineDeviceLister() {
    // The module is released on the thread that made it, and before Stop, while that thread can
    // still run the call.
    _thread->BlockingCall([&] {
        if (_module->adm) _module->adm->Terminate();
        _module->adm = nullptr;
    });
    _thread->Stop();
}

namespace {

template <typename Count, typename Name>
EngineDevices listWith(Count count, Name name) {
    EngineDevices out;
    char label[webrtc::kAdmMaxDeviceNameSize] = {};
    char guid[webrtc::kAdmMaxGuidSize] = {};
    const auto read = [&](uint16_t index) -> std::optional<EngineDevice> {
        // The buffers are shared by all reads; clearing them keeps the previous device's text out
        // of a field the module leaves unfilled.
        label[0] = guid[0] = '\0';
        if (name(index, label, guid) != 0) return std::nullopt;
        return EngineDevice{QString::fromUtf8(label), QString::fromUtf8(guid)};
    };
    // A negative count runs the loop zero times, and a device whose name cannot be read is
    // skipped.
    for (int16_t i = 0, n = count(); i < n; ++i)
        if (auto device = read(uint16_t(i))) out.devices.push_back(*device);
#ifdef _WIN32
    // Windows' module answers index -1 with the default communications device.
    out.communications = read(uint16_t(-1));
#endif
    return out;
}

}  // namespace

EngineDevices EngineDeviceLister::inputs() { return _list(true); }

EngineDevices EngineDeviceLister::outputs() { return _list(false); }

EngineDevices EngineDeviceLister::_list(bool recording) {
    return _thread->BlockingCall([&] {
        auto adm = _module->adm;
        if (!adm) return EngineDevices{};
        return listWith([&] { return recording ? adm->RecordingDevices() : adm->PlayoutDevices(); },
                        [&](uint16_t i, char* n, char* g) {
                            return recording ? adm->RecordingDeviceName(i, n, g) : adm->PlayoutDeviceName(i, n, g);
                        });
    });
}

}  // namespace vell::media
