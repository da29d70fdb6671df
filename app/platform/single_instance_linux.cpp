#include "platform/single_instance.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

namespace vell {
namespace {

// The one message a later instance sends.
constexpr char showMessage[] = "show\n";
constexpr int connectTimeoutMs = 1000;

// The per-user runtime folder (mode 0700), else the temporary folder.
QString lockFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder;
}

}  // namespace

struct SingleInstance::Impl {
    explicit Impl(const QString& base) : lock(base + QStringLiteral(".lock")), socketPath(base + QStringLiteral(".socket")) {}
    QLockFile lock;
    QString socketPath;
    QLocalServer server;
};

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), _key(std::move(key)), _impl(std::make_unique<Impl>(lockFolder() + QLatin1Char('/') + _key)) {}

SingleInstance::~SingleInstance() {
    _impl->server.close();
    _impl->lock.unlock();
}

QString SingleInstance::defaultKey() { return QStringLiteral("corvantine-vell"); }

bool SingleInstance::ensureSingleInstance() {
    // A lock left by a process that no longer runs is taken over by QLockFile itself.
    _impl->lock.setStaleLockTime(0);
    if (!_impl->lock.tryLock(0)) {
        if (_impl->lock.error() != QLockFile::LockFailedError) {
            // The folder cannot hold a lock: run as the only instance rather than not at all.
            qWarning().noquote() << "single instance: the lock cannot be taken; starting anyway";
            return true;
        }
        QLocalSocket socket;
        socket.connectToServer(_impl->socketPath);
        if (socket.waitForConnected(connectTimeoutMs)) {
            socket.write(showMessage);
            socket.waitForBytesWritten(connectTimeoutMs);
            socket.disconnectFromServer();
        }
        // Whether or not the first one answered (it may still be starting), this one ends.
        return false;
    }
    QLocalServer::removeServer(_impl->socketPath);  // a socket file left by a crashed run
    _impl->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_impl->server.listen(_impl->socketPath)) {
        qWarning().noquote() << "single instance: cannot listen for later instances:" << _impl->server.errorString();
        return true;
    }
    QObject::connect(&_impl->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = _impl->server.nextPendingConnection()) {
            QPointer<QLocalSocket> guard(client);
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, this, [this, guard] {
                if (!guard) return;
                // Only the one known line counts; anything else, or more of it, is dropped.
                if (guard->canReadLine()) {
                    const QByteArray line = guard->readLine(64);
                    if (line == showMessage) Q_EMIT activationRequested();
                    guard->disconnectFromServer();
                } else if (guard->bytesAvailable() > 64) {
                    guard->abort();
                }
            });
        }
    });
    return true;
}

}  // namespace vell
