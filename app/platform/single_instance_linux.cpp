#include "platform/single_instance.h"

#include "platform/temp_folder.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {
namespace {

// The one message a later instance sends.
constexpr char showMessage[] = "show\n";
constexpr int connectTimeoutMs = 1000;

// A real folder of this user that nobody else can read or write into.
bool isOwnPrivateFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The user's runtime folder when it is really this user's only, else a private folder of our
// own under the temporary folder; never the shared temporary folder itself, where another
// user's file of the same name would stop this user's program.
QString lockFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isOwnPrivateFolder(runtime)) return runtime;
    return privateTempFolder();
}

// Takes the lock at `path` with flock, which ends with the process holding it, so a lock left by
// a process that no longer runs is free. Whatever else is at the path (an unreadable file, a
// link, something that is not a file) holds no lock and is replaced: the folder is ours alone.
// Returns the open descriptor, -1 while another instance holds it, or -2 when it cannot be had.
int takeLock(const QByteArray& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) {
            if (::unlink(path.constData()) != 0 && errno != ENOENT) return -2;
            continue;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
            ::close(fd);
            if (::unlink(path.constData()) != 0 && errno != ENOENT) return -2;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? -1 : -2;
        }
        // Another start may have replaced the file between our open and our lock: the lock only
        // counts on the file that is at the path now.
        struct stat current {};
        if (::lstat(path.constData(), &current) != 0 || current.st_ino != opened.st_ino || current.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        ::fchmod(fd, 0600);
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
        }
        return fd;
    }
    return -2;
}

}  // namespace

struct SingleInstance::Impl {
    explicit Impl(const QString& folder, const QString& key)
        : folder(folder), lockPath(folder + QLatin1Char('/') + key + QStringLiteral(".lock")),
          socketPath(folder + QLatin1Char('/') + key + QStringLiteral(".socket")) {}
    ~Impl() {
        if (lockFd >= 0) ::close(lockFd);
    }
    QString folder;
    QString lockPath;
    QString socketPath;
    int lockFd = -1;
    QLocalServer server;
};

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), _key(std::move(key)), _impl(std::make_unique<Impl>(lockFolder(), _key)) {}

SingleInstance::~SingleInstance() {
    _impl->server.close();
    if (_impl->lockFd >= 0) {
        // Unlinked while still held, so a later start never opens a file this one still locks.
        ::unlink(QFile::encodeName(_impl->lockPath).constData());
        ::close(_impl->lockFd);
        _impl->lockFd = -1;
    }
}

QString SingleInstance::defaultKey() { return QStringLiteral("corvantine-vell"); }

bool SingleInstance::ensureSingleInstance() {
    if (_impl->lockFd >= 0) return true;
    const int fd = _impl->folder.isEmpty() ? -2 : takeLock(QFile::encodeName(_impl->lockPath));
    if (fd == -2) {
        // No private folder or no lock at all: run as the only instance rather than not at all.
        qWarning().noquote() << "single instance: the lock cannot be taken; starting anyway";
        return true;
    }
    if (fd == -1) {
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
    _impl->lockFd = fd;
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
