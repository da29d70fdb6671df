#include "platform/temp_folder.h"

#include <QDir>

namespace vell {

// The temporary folder on Windows lies in the user's own profile, closed to other users.
QString privateTempFolder() { return QDir::tempPath(); }

}  // namespace vell
