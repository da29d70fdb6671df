#pragma once

// The audio devices the app lists and chooses by id. Sound goes through Qt Multimedia, so the
// ids and labels are the ones QMediaDevices shows; the engine's own audio device module adds
// what only it knows (the system's communications device on Windows), matched to Qt's devices
// by endpoint id first and by name where the ids differ.

#include "platform/media/media_room.h"

#include <memory>
#include <optional>
#include <vector>

namespace rtc {
class Thread;
}
namespace webrtc {
class TaskQueueFactory;
}

namespace vell::media {

// One device as Qt Multimedia lists it.
struct SystemDevice {
    QString id;
    QString label;
    bool isDefault = false;
};

// One device as the engine's audio device module lists it.
struct EngineDevice {
    QString name;
    QString guid;
};
struct EngineDevices {
    std::vector<EngineDevice> devices;
    std::optional<EngineDevice> communications;
};

struct CatalogEntry {
    MediaDevice device;
    QString systemId;  // the Qt device that plays or records it; empty: follow the system default
    bool operator==(const CatalogEntry&) const = default;
};

// The system's default as "default" first, the communications device as "communications" when
// the engine names one Qt can open, then every Qt device under its own id.
std::vector<CatalogEntry> buildCatalog(const QString& kind, const std::vector<SystemDevice>& system,
                                       const EngineDevices& engine);

// The entry of that kind and id; null when the device is not connected.
const CatalogEntry* findInCatalog(const std::vector<CatalogEntry>& catalog, const QString& kind, const QString& deviceId);

// Lists the platform's audio device module on a thread of its own (its calls must stay on one
// thread, and a slow listing must not hold up the call's packets). Empty where the platform has
// none that libwebrtc drives.
class EngineDeviceLister {
public:
    explicit EngineDeviceLister(webrtc::TaskQueueFactory* taskQueues);
    ~EngineDeviceLister();
    EngineDeviceLister(const EngineDeviceLister&) = delete;
    EngineDeviceLister& operator=(const EngineDeviceLister&) = delete;

    EngineDevices inputs();
    EngineDevices outputs();

private:
    EngineDevices _list(bool recording);
    struct Module;
    std::unique_ptr<rtc::Thread> _thread;
    std::unique_ptr<Module> _module;
};

}  // namespace vell::media
