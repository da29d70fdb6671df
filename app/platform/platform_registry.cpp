/*
 * Builds the ordered list of start-up steps and runs it. A step reports its outcome by how it
 * ends: a normal return is success, Absent means the machine lacks the facility, and any other
 * exception is a failure. Only failures reach the returned list, but both kinds are logged.
 */
#include "platform/platform_registry.h"

#include "platform/browser.h"
#include "platform/file_dialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QNetworkInformation>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace vell {

void PlatformRegistry::add(QString name, Install install) {
    _registrations.push_back({std::move(name), std::move(install)});
}

QStringList PlatformRegistry::names() const {
    QStringList names;
    for (const Registration& registration : _registrations) names << registration.name;
    return names;
}

// With no microphone and no tray, for example, two lines are logged but only "tray" is returned.
// The logger is called outside the guarded block, so an exception it throws ends the run and skips
// the remaining steps.
QStringList PlatformRegistry::installAll(const Log& log) const {
    QStringList failed;
    for (const Registration& registration : _registrations) {
        QString error;
        try {
            registration.install();
            continue;
        } catch (const Absent& absent) {
            const QString line = QStringLiteral("platform: %1: %2").arg(registration.name, QString::fromUtf8(absent.what()));
            // Calling an empty std::function throws, so without a logger the line goes to Qt's own
            // log.
            if (log) {
                log(line);
            } else {
                qInfo().noquote() << line;
            }
            continue;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        failed << registration.name;
        const QString line = QStringLiteral("platform: %1 failed to register (%2); the application may not "
                                            "work as expected until it is fixed")
                                 .arg(registration.name, error);
        if (log) {
            log(line);
        } else {
            qWarning().noquote() << line;
        }
    }
    return failed;
}

namespace {
[[noreturn]] void fail(const char* why) { throw std::runtime_error(why); }
}  // namespace

PlatformRegistry platformRegistry(PlatformRegistry::Install installMediaEngine) {
    PlatformRegistry registry;
    // Loads the multimedia back end now, so the first call sound does not wait for it.
    registry.add(QStringLiteral("audio playback"), [] {
        if (QMediaDevices::audioOutputs().isEmpty()) throw PlatformRegistry::Absent("no audio output device was found");
    });
    registry.add(QStringLiteral("network state"), [] {
        if (!QNetworkInformation::loadDefaultBackend()) fail("no network information back end");
    });
    // Called for its effect alone; the result is not kept.
    registry.add(QStringLiteral("file dialog"), [] { FileDialog::system(); });
    registry.add(QStringLiteral("media engine"), std::move(installMediaEngine));
    registry.add(QStringLiteral("audio recording"), [] {
        // A missing microphone is an ordinary state of a machine, hence Absent, whereas the checks
        // that use fail() put their name in the failed list.
        if (QMediaDevices::audioInputs().isEmpty()) throw PlatformRegistry::Absent("no audio input device was found");
    });
    registry.add(QStringLiteral("displays"), [] {
        if (QGuiApplication::screens().isEmpty()) fail("no display");
    });
    registry.add(QStringLiteral("tray"), [] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) fail("no notification area");
    });
    registry.add(QStringLiteral("URL opening"), [] { Browser::system(); });
    // Hiding the window to the tray must not end the program; only a full quit does.
    registry.add(QStringLiteral("window manager"), [] { QGuiApplication::setQuitOnLastWindowClosed(false); });
    registry.add(QStringLiteral("device information"), [] {
        if (QSysInfo::productVersion().isEmpty()) fail("the system's version is unknown");
    });
    registry.add(QStringLiteral("folders"), [] {
        const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        if (temp.isEmpty() || !QDir(temp).exists()) fail("no temporary folder");
    });
    // The preference file lives under the product's own name in the user's configuration folder.
    registry.add(QStringLiteral("preferences"), [] {
        // Qt builds AppConfigLocation from these two names, and SettingsPreferenceStore derives
        // its default path from that location. A store opened without an explicit path before this
        // step would therefore resolve to a different folder.
        QCoreApplication::setOrganizationName(QStringLiteral("Corvantine"));
        QCoreApplication::setApplicationName(QStringLiteral("Vell"));
    });
    return registry;
}

}  // namespace vell
