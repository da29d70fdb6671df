#include "platform/single_instance.h"

#include "platform/win32/single_instance.h"

namespace vell {

// Windows brings the running window forward itself; activationRequested() is never emitted.
struct SingleInstance::Impl {};

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), _key(std::move(key)), _impl(std::make_unique<Impl>()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey() { return QString::fromWCharArray(win32::singleInstanceMutexName); }

bool SingleInstance::ensureSingleInstance() {
    const std::wstring mutexName = _key.toStdWString();
    win32::InstanceNames names;
    names.mutexName = mutexName.c_str();
    return win32::ensureSingleInstance(names);
}

}  // namespace vell
