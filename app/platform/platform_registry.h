#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

namespace vell {

// The platform facilities the app needs, set up in one fixed order before the entry point runs.
// Each registration runs inside a guard of its own: a failing one logs one line that names it
// and the start goes on with the next; that facility is then missing, the others are not.
class PlatformRegistry {
public:
    using Install = std::function<void()>;
    using Log = std::function<void(const QString& line)>;

    // Thrown by a registration whose facility this machine simply does not have (no audio
    // device): logged as it is, and not a failure of the registration.
    class Absent : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    void add(QString name, Install install);
    QStringList names() const;

    // Runs every registration in order; returns the names of those that failed (not those
    // that found their facility absent).
    QStringList installAll(const Log& log = {}) const;

private:
    struct Registration {
        QString name;
        Install install;
    };
    std::vector<Registration> _registrations;
};

// The program's registry: audio playback, network state, file dialog, the media engine
// (`installMediaEngine`, the program's own choice), audio recording, displays, tray, URL
// opening, window manager, device information, folders and preferences, in this order.
PlatformRegistry platformRegistry(PlatformRegistry::Install installMediaEngine);

}  // namespace vell
