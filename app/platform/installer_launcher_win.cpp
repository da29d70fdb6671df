/*
 * Passes a launch request to the win32 helper that verifies and starts the installer, then
 * translates its outcome. The hash comparison belongs to that helper; here path, hash and
 * arguments are only converted to its string types.
 */
#include "platform/installer_launcher.h"

#include "platform/win32/installer_start.h"

namespace vell {

namespace {

class WindowsInstallerLauncher final : public InstallerLauncher {
public:
    bool supported() const override { return true; }
    Result launch(const QString& path, const QString& sha256, const QStringList& arguments) override {
        std::vector<std::wstring> args;
        for (const QString& a : arguments) args.push_back(a.toStdWString());
        switch (win32::startVerifiedInstaller(path.toStdWString(), sha256.toStdString(), args)) {
        case win32::InstallerStart::started: return Result::started;
        case win32::InstallerStart::badHash: return Result::badHash;
        // Shares the return below with any value outside the enumeration.
        case win32::InstallerStart::failed: break;
        }
        return Result::failed;
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> createInstallerLauncher() { return std::make_unique<WindowsInstallerLauncher>(); }

}  // namespace vell
