/*
 * Repeats the checks around starting an installer, but only records the launch.
 */
#pragma once

#include "platform/installer_launcher.h"

#include <QCryptographicHash>
#include <QFile>

#include <functional>
#include <vector>

namespace vell::test {

// Hashes the file again like the real launcher and records what it would start.
class FakeInstallerLauncher final : public InstallerLauncher {
public:
    struct Launch {
        QString path;
        QStringList arguments;
    };

    bool supported() const override { return isSupported; }
    Result launch(const QString& path, const QString& sha256, const QStringList& arguments) override {
        // Runs before the file is opened, so a hook can change or delete it and the hash sees the
        // result.
        if (beforeLaunch) beforeLaunch(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return Result::failed;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        // toHex gives lowercase digits and the comparison is case-sensitive, so an uppercase
        // sha256 ends in badHash.
        if (QString::fromLatin1(hash.result().toHex()) != sha256) return Result::badHash;
        // Tested last, so a wrong hash is reported as badHash even with failStart set.
        if (failStart) return Result::failed;
        launches.push_back({path, arguments});
        return Result::started;
    }

    bool isSupported = true;
    bool failStart = false;
    std::vector<Launch> launches;
    std::function<void(const QString&)> beforeLaunch;
};

}  // namespace vell::test
