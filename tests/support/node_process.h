#pragma once

#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vell::test {

// A node script run as a child process that reports JSON lines on stdout and takes JSON-line
// commands on stdin: the real servers (socket.io peer, development service) of the tests.
class NodeProcess {
public:
    explicit NodeProcess(QString script, QStringList arguments = {});
    ~NodeProcess();
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    // Starts the script with these extra environment variables and waits for its first report
    // of type `readyType`; returns that report, or none (with the reason in lastError()).
    std::optional<QJsonObject> start(const QHash<QString, QString>& environment = {},
                                     QString readyType = QStringLiteral("listening"),
                                     std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Ends the process at once (SIGKILL), as a crash would.
    void kill();
    bool isRunning() const;

    void command(const QJsonObject& command);
    // Sends a command and waits until the script confirms it ran.
    bool commandAndWait(QJsonObject command, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Every report since start (or the last clearReports).
    const std::vector<QJsonObject>& reports();
    void clearReports();
    // Processes events until a report matches; returns it.
    std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject&)>& match,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reports of one type (and, when given, of one namespace).
    std::vector<QJsonObject> reportsOf(const QString& type, const QString& nsp = {});

    QString lastError() const { return _lastError; }
    static QString nodeProgram();

private:
    void _readLines();

    QString _script;
    QStringList _arguments;
    QProcess* _process = nullptr;
    QByteArray _pending;
    std::vector<QJsonObject> _reports;
    QString _lastError;
    int _seq = 0;
};

}  // namespace vell::test
