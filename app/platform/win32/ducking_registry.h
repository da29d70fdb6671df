#pragma once

// The Windows communications-ducking value, HKCU\Software\Microsoft\Multimedia\Audio
// "UserDuckingPreference" (a DWORD; 3 means "do nothing"). Qt-free.
#include <cstdint>
#include <optional>

namespace vell::win32 {

enum class RegistryOutcome {
    done,        // read, written or deleted (deleting a value that is not there counts as done)
    keyMissing,  // the Audio key does not exist
    failed,      // the key exists but could not be opened, or the write failed
};

struct DuckingReading {
    RegistryOutcome outcome = RegistryOutcome::failed;
    // The value when it is a 32-bit or 64-bit integer; none when absent or of another type.
    std::optional<uint64_t> value;
};

DuckingReading readDuckingPreference();
RegistryOutcome writeDuckingPreference(uint32_t value);
RegistryOutcome deleteDuckingPreference();

}  // namespace vell::win32
