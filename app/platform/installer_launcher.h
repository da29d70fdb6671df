#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace vell {

// Starts a downloaded installer. The file lies in a folder the user can write, so it is hashed
// again right before it is started (on Windows while it is held open with writing shut out).
class InstallerLauncher {
public:
    enum class Result { started, badHash, failed };

    virtual ~InstallerLauncher() = default;
    // False where updates come from the system's package manager instead (Linux).
    virtual bool supported() const = 0;
    // Starts `path` with `arguments` without waiting for it, unless its SHA-256 (lower-case
    // hex) differs from `sha256`.
    virtual Result launch(const QString& path, const QString& sha256, const QStringList& arguments) = 0;
};

std::unique_ptr<InstallerLauncher> createInstallerLauncher();

}  // namespace vell
