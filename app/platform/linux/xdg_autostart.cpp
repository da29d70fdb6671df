#include "platform/linux/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace vell {

namespace {

const QString writeFailed = QStringLiteral("اجرای خودکار هنگام ورود به سیستم ثبت نشد");
const QString removeFailed = QStringLiteral("اجرای خودکار هنگام ورود به سیستم برداشته نشد");

// One argument inside double quotes; within them `"`, backquote, `$` and `\` are escaped, and
// `%` is doubled so it is never read as a field code.
QString quoteArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

}  // namespace

XdgAutostart::XdgAutostart(QString folder) : _folder(std::move(folder)) {
    if (_folder.isEmpty()) {
        _folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    }
}

QString XdgAutostart::entryPath(const QString& name) const {
    QString file = name.toLower();
    file.replace(QLatin1Char(' '), QLatin1Char('-'));
    file.remove(QLatin1Char('/'));
    return _folder + QLatin1Char('/') + file + QStringLiteral(".desktop");
}

QString XdgAutostart::execLine(const QString& program, const QStringList& arguments) {
    QStringList parts{quoteArgument(program)};
    for (const QString& argument : arguments) {
        // Plain switches such as --minimized need no quotes.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_=.,:/+-]+$"));
        parts << (plain.match(argument).hasMatch() ? argument : quoteArgument(argument));
    }
    // The value is also a desktop-entry string, where a backslash is itself escaped.
    QString line = parts.join(QLatin1Char(' '));
    line.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return line;
}

void XdgAutostart::setEnabled(const QString& name, const QString& program, const QStringList& arguments,
                              bool enabled) {
    const QString path = entryPath(name);
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path)) throw AutostartError(removeFailed);
        return;
    }
    // A line break would end the entry's value early and add lines of its own.
    const QStringList parts = QStringList(arguments) << program << name;
    for (const QString& part : parts) {
        if (part.contains(QLatin1Char('\n')) || part.contains(QLatin1Char('\r'))) throw AutostartError(writeFailed);
    }
    if (!QDir().mkpath(_folder)) throw AutostartError(writeFailed);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw AutostartError(writeFailed);
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(name, execLine(program, arguments));
    file.write(entry.toUtf8());
    if (!file.commit()) throw AutostartError(writeFailed);
}

AutostartRegistrar& AutostartRegistrar::system() {
    static XdgAutostart registrar;
    return registrar;
}

}  // namespace vell
