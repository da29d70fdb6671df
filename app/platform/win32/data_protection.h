#pragma once

// Per-user data protection (DPAPI) for the stored sign-in tokens. Qt-free.
#include <optional>
#include <string>
#include <string_view>

namespace vell::win32 {

// An opaque blob that only the current Windows user can turn back into `plain`; none when
// the system refuses.
std::optional<std::string> protectForUser(std::string_view plain);
// The bytes protected in `blob`; none when the blob was changed, belongs to another user or
// is not a protected blob at all.
std::optional<std::string> unprotectForUser(std::string_view blob);

}  // namespace vell::win32
