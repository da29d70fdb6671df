#include "platform/temp_folder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace {

// A folder we own, not a link, that nobody else may write into.
bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString makePrivateFolder() {
    const QByteArray base = QFile::encodeName(QDir::tempPath());
    const QByteArray fixed = base + "/corvantine-vell-" + QByteArray::number(::getuid());
    if (::mkdir(fixed.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(fixed)) return QFile::decodeName(fixed);
    }
    // Someone else holds the usual name: take a fresh folder of our own instead.
    QByteArray pattern = base + "/corvantine-vell-XXXXXX";
    if (::mkdtemp(pattern.data()) && isPrivateFolder(pattern)) return QFile::decodeName(pattern);
    return {};
}

}  // namespace

QString privateTempFolder() {
    static QString folder;
    static QString base;
    // Checked on every use: a folder changed or replaced since is not trusted.
    const QString currentBase = QDir::tempPath();
    if (folder.isEmpty() || base != currentBase || !isPrivateFolder(QFile::encodeName(folder))) {
        base = currentBase;
        folder = makePrivateFolder();
    }
    return folder;
}

}  // namespace vell
