#include "platform/single_instance.h"

#include "platform/win32/single_instance.h"

#include <string>

namespace vell {

// The first instance keeps the stand-in window a later one finds and shows; that request reaches
// the root view as activationRequested(), as on Linux, so Qt shows its own window and its idea of
// the window's state stays true.
struct SingleInstance::Impl {
    std::unique_ptr<win32::InstanceWindow> window;
};

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), _key(std::move(key)), _impl(std::make_unique<Impl>()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey() { return QString::fromWCharArray(win32::singleInstanceMutexName); }

bool SingleInstance::ensureSingleInstance() {
    const std::wstring mutexName = _key.toStdWString();
    win32::InstanceNames names;
    names.mutexName = mutexName.c_str();
    if (!win32::ensureSingleInstance(names)) return false;
    if (!_impl->window) {
        _impl->window = std::make_unique<win32::InstanceWindow>(
            // Called straight from the stand-in's window procedure, while this process may still
            // take the foreground.
            [this] { Q_EMIT activationRequested(); }, names);
    }
    return true;
}

}  // namespace vell
