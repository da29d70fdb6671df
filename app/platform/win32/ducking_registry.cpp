/*
 * Reads, writes and deletes one value in the current user's registry hive. The three operations
 * each open the key anew through an AudioKey, return its outcome when there is no handle, and
 * otherwise work on the value; the destructor closes the key on every return path. The key is
 * opened but never created, so a write under a missing key reports keyMissing.
 */
#include "platform/win32/ducking_registry.h"

#include <windows.h>

namespace vell::win32 {

namespace {

constexpr wchar_t keyPath[] = L"Software\\Microsoft\\Multimedia\\Audio";
constexpr wchar_t valueName[] = L"UserDuckingPreference";

// Opens the key with full access; the key is closed when this goes out of scope.
class AudioKey {
public:
    AudioKey() {
        const LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &_key);
        if (result == ERROR_SUCCESS) {
            _outcome = RegistryOutcome::done;
        } else {
            // The handle is null whenever the outcome is not done; callers test the handle, and
            // the destructor relies on it to skip the close.
            _key = nullptr;
            _outcome = result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND ? RegistryOutcome::keyMissing
                                                                                        : RegistryOutcome::failed;
        }
    }
    ~AudioKey() {
        if (_key) RegCloseKey(_key);
    }
    AudioKey(const AudioKey&) = delete;
    AudioKey& operator=(const AudioKey&) = delete;

    HKEY handle() const { return _key; }
    RegistryOutcome outcome() const { return _outcome; }

private:
    HKEY _key = nullptr;
    RegistryOutcome _outcome = RegistryOutcome::failed;
};

}  // namespace

DuckingReading readDuckingPreference() {
    AudioKey key;
    DuckingReading reading;
    reading.outcome = key.outcome();
    if (!key.handle()) return reading;
    DWORD type = 0;
    // Eight bytes fit the larger accepted type. Longer data makes the query fail, which leaves the
    // reading without a value while its outcome stays done.
    unsigned char data[8] = {};
    DWORD size = sizeof(data);
    if (RegQueryValueExW(key.handle(), valueName, nullptr, &type, data, &size) != ERROR_SUCCESS) return reading;
    // Type and size are checked together, since the registry stores a REG_DWORD with whatever
    // length its writer gave.
    if (type == REG_DWORD && size == 4) {
        DWORD value = 0;
        memcpy(&value, data, 4);
        reading.value = value;
    } else if (type == REG_QWORD && size == 8) {
        uint64_t value = 0;
        memcpy(&value, data, 8);
        reading.value = value;
    }
    return reading;
}

RegistryOutcome writeDuckingPreference(uint32_t value) {
    AudioKey key;
    if (!key.handle()) return key.outcome();
    const DWORD data = value;
    const LONG result = RegSetValueExW(key.handle(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                       sizeof(data));
    return result == ERROR_SUCCESS ? RegistryOutcome::done : RegistryOutcome::failed;
}

RegistryOutcome deleteDuckingPreference() {
    AudioKey key;
    if (!key.handle()) return key.outcome();
    const LONG result = RegDeleteValueW(key.handle(), valueName);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? RegistryOutcome::done : RegistryOutcome::failed;
}

}  // namespace vell::win32
