#include "platform/elevation.h"

#include <QCoreApplication>

#include <unistd.h>

namespace vell {

namespace {

class LinuxElevation final : public ElevationPlatform {
public:
    bool isRunningAsAdmin() override { return geteuid() == 0; }
    // X11 lets every client read the keyboard; nothing in front can hide it.
    bool isForegroundElevated() override { return false; }
    std::optional<QString> startElevatedRelaunch() override {
        return QStringLiteral("اجرای دوباره با دسترسی مدیر فقط در ویندوز ممکن است");
    }
    void exitProcess(int code) override { QCoreApplication::exit(code); }
};

}  // namespace

ElevationPlatform& ElevationPlatform::system() {
    static LinuxElevation elevation;
    return elevation;
}

}  // namespace vell
