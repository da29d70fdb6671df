#pragma once

#include <QString>

namespace vell {

// A folder for this user's temporary files that no other user can write or replace
// (on Linux: a 0700 folder of our own under the temporary folder). Created on first use and
// checked again on every use; empty when none can be made.
QString privateTempFolder();

}  // namespace vell
