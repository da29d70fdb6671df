#include "platform/installer_launcher.h"

namespace vell {

namespace {

// Linux packages are installed and updated by the system's package manager.
class PackageManagerInstalls final : public InstallerLauncher {
public:
    bool supported() const override { return false; }
    Result launch(const QString&, const QString&, const QStringList&) override { return Result::failed; }
};

}  // namespace

std::unique_ptr<InstallerLauncher> createInstallerLauncher() { return std::make_unique<PackageManagerInstalls>(); }

}  // namespace vell
