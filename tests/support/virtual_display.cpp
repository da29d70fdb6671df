/*
 * Starts an Xvfb process and learns its display number from the process's standard output. _name
 * is set only after that number has parsed, so ready() stays false when Xvfb is absent, does not
 * start or reports nothing in time.
 */
#include "virtual_display.h"

#include <QElapsedTimer>
#include <QStandardPaths>

namespace vell::test {

VirtualDisplay::VirtualDisplay(QSize size) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    // -noreset: the server keeps its state (a root picture) when its last client leaves.
    _process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
    if (!_process.waitForStarted(5000)) return;
    QByteArray out;
    QElapsedTimer elapsed;
    elapsed.start();
    // Reading goes on to the newline, since a partial read of "12" could look like display 1.
    while (!out.contains('\n') && elapsed.elapsed() < 10000 && _process.state() == QProcess::Running) {
        _process.waitForReadyRead(500);
        out += _process.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (ok && number >= 0) _name = ":" + QByteArray::number(number);
}

VirtualDisplay::~VirtualDisplay() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    // A server that has not ended after 3 s is killed; the last wait lets it end before _process
    // is destroyed.
    if (!_process.waitForFinished(3000)) _process.kill();
    _process.waitForFinished();
}

}  // namespace vell::test
