/*
 * Runs a node script as a child process and exchanges JSON lines with it. start() launches the
 * script and waits for its ready report, command() writes one line to its stdin, and _readLines()
 * cuts its output into _reports, which the query methods read. Waiting goes through waitFor(),
 * which runs the event loop meanwhile.
 */
#include "support/node_process.h"

#include "support/run_task.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace vell::test {

NodeProcess::NodeProcess(QString script, QStringList arguments)
    : _script(std::move(script)), _arguments(std::move(arguments)) {}

NodeProcess::~NodeProcess() { kill(); }

QString NodeProcess::nodeProgram() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("node"));
    return found.isEmpty() ? QStringLiteral("node") : found;
}

std::optional<QJsonObject> NodeProcess::start(const QHash<QString, QString>& environment, QString readyType,
                                              std::chrono::milliseconds limit) {
    // A restart drops the old child's reports and half-read output, so an earlier ready report
    // cannot satisfy the wait below.
    kill();
    _reports.clear();
    _pending.clear();
    if (!QFileInfo::exists(_script)) {
        _lastError = QStringLiteral("no script at ") + _script;
        return std::nullopt;
    }
    _process = new QProcess();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Laid over the inherited environment: a given name replaces the inherited value, and the
    // rest, such as PATH, stays.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
    _process->setProcessEnvironment(env);
    _process->setWorkingDirectory(QFileInfo(_script).absolutePath());
    // The script's stderr goes to the test's own stderr, which keeps its messages out of the
    // report stream.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(nodeProgram(), QStringList{_script} + _arguments);
    if (!_process->waitForStarted(10000)) {
        _lastError = QStringLiteral("node did not start: ") + _process->errorString();
        kill();
        return std::nullopt;
    }
    auto ready = waitFor([&](const QJsonObject& report) { return report.value(QStringLiteral("type")) == readyType; },
                         limit);
    if (!ready) {
        _lastError = QStringLiteral("no '%1' report from %2 (are its node modules installed? scripts/deps.sh)")
                         .arg(readyType, _script);
        kill();
    }
    return ready;
}

void NodeProcess::kill() {
    if (!_process) return;
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(5000);
    }
    delete _process;
    // Null marks that there is no child; isRunning() and _readLines() rely on it, and a second
    // kill() does nothing.
    _process = nullptr;
}

bool NodeProcess::isRunning() const { return _process && _process->state() == QProcess::Running; }

void NodeProcess::command(const QJsonObject& command) {
    if (!isRunning()) return;
    _process->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

bool NodeProcess::commandAndWait(QJsonObject command, std::chrono::milliseconds limit) {
    // The script has to send this number back in its "done" report. A new number for each call
    // means that a late answer to call 3 is not taken for the answer to call 4. Without a running
    // child nothing is written and the result is false, unless a matching report is already there.
    const int seq = ++_seq;
    command.insert(QStringLiteral("seq"), seq);
    this->command(command);
    return waitFor(
               [seq](const QJsonObject& report) {
                   return report.value(QStringLiteral("type")).toString() == u"done" && report.value(QStringLiteral("seq")).toInt() == seq;
               },
               limit)
        .has_value();
}

void NodeProcess::_readLines() {
    if (!_process) return;
    _pending += _process->readAllStandardOutput();
    for (;;) {
        const qsizetype end = _pending.indexOf('\n');
        // An unfinished last line stays in _pending until the rest arrives: {"a":1} with its
        // newline, followed by {"b", gives one report and keeps {"b".
        if (end < 0) break;
        const QByteArray line = _pending.left(end);
        _pending.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // Output that is not a JSON object, such as a plain log line, is dropped here.
        if (document.isObject()) _reports.push_back(document.object());
    }
}

// The reference is to the live list, which later reads extend and clearReports() empties;
// reportsOf() returns copies instead.
const std::vector<QJsonObject>& NodeProcess::reports() {
    _readLines();
    return _reports;
}

void NodeProcess::clearReports() {
    _readLines();
    _reports.clear();
}

std::optional<QJsonObject> NodeProcess::waitFor(const std::function<bool(const QJsonObject&)>& match,
                                                std::chrono::milliseconds limit) {
    // Starts at the oldest kept report, so one that arrived before the call matches too; call
    // clearReports() first to wait for a new one. The index lives across polls, so each report is
    // tested once.
    std::size_t checked = 0;
    std::optional<QJsonObject> found;
    waitUntil(
        [&] {
            _readLines();
            for (; checked < _reports.size(); ++checked) {
                if (match(_reports[checked])) {
                    found = _reports[checked];
                    return true;
                }
            }
            // Stops early, with nothing found, once the child has ended and its output is used up,
            // instead of sitting out the limit.
            return !isRunning() && _pending.isEmpty() && (!_process || _process->bytesAvailable() == 0);
        },
        limit);
    return found;
}

std::vector<QJsonObject> NodeProcess::reportsOf(const QString& type, const QString& nsp) {
    std::vector<QJsonObject> matching;
    for (const QJsonObject& report : reports()) {
        if (report.value(QStringLiteral("type")) != type) continue;
        if (!nsp.isEmpty() && report.value(QStringLiteral("nsp")) != nsp) continue;
        matching.push_back(report);
    }
    return matching;
}

}  // namespace vell::test
