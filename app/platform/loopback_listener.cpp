/*
 * Serves one HTTP request per connection on a loopback port and hands it to the handler. Bytes
 * gather in _connections until the blank line that ends the head; the request line and the Host
 * header are then checked, the handler runs, and the answer closes the socket. Each way a
 * connection ends leads to _forget(), apart from the destructor. After close(), the last _forget()
 * schedules the listener's own deletion, so it must live on the heap if close() is used.
 */
#include "platform/loopback_listener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vell {

LoopbackListener::LoopbackListener(QObject* parent) : QObject(parent), _server(new QTcpServer(this)) {
    connect(_server, &QTcpServer::newConnection, this, &LoopbackListener::_onNewConnection);
}

LoopbackListener::~LoopbackListener() {
    // The sockets are children and go with the listener; they must not call back meanwhile.
    for (QTcpSocket* socket : _connections.keys()) {
        socket->disconnect(this);
        socket->abort();
    }
}

bool LoopbackListener::listen() {
    // Port 0 lets the system choose a free port, which is read back below.
    if (!_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        _error = _server->errorString();
        return false;
    }
    _port = _server->serverPort();
    return true;
}

std::optional<quint16> LoopbackListener::port() const {
    if (!_server->isListening()) return std::nullopt;
    return _port;
}

bool LoopbackListener::acceptsHost(const QList<QByteArray>& hostHeaders, quint16 port) {
    if (hostHeaders.size() != 1) return false;
    const QByteArray host = hostHeaders.first().toLower();
    const QByteArray suffix = ':' + QByteArray::number(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

void LoopbackListener::close() {
    if (_closing) return;
    _closing = true;
    _server->close();
    // keys() is a copy, which matters because abort() can emit `disconnected` at once and so
    // remove the entry during the loop.
    for (QTcpSocket* socket : _connections.keys()) {
        // The socket is the timer's context, so the timer lapses if the socket is destroyed first.
        if (_connections.value(socket).answered) {
            // Let the page reach the browser, but not for ever.
            QTimer::singleShot(closeGrace.count(), socket, [this, socket] {
                socket->abort();
                _forget(socket);
            });
        } else {
            socket->abort();
        }
    }
    // With no connections left there is no later _forget() to trigger the deletion.
    _finishIfIdle();
}

void LoopbackListener::_finishIfIdle() {
    if (_closing && _connections.isEmpty()) deleteLater();
}

void LoopbackListener::_onNewConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        _connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _forget(socket); });
        // Already gone before we saw it.
        if (socket->state() != QAbstractSocket::ConnectedState) _forget(socket);
    }
}

void LoopbackListener::_forget(QTcpSocket* socket) {
    // A second call for the same socket ends here, as when abort() has already led to one through
    // `disconnected`.
    if (!_connections.remove(socket)) return;
    socket->disconnect(this);
    // Deferred, because this often runs inside a signal of that very socket.
    socket->deleteLater();
    _finishIfIdle();
}

void LoopbackListener::_answer(QTcpSocket* socket, const LoopbackResponse& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    if (!response.contentType.isEmpty()) head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head + response.body);
    // Closes once the answer is written; `disconnected` then forgets the socket.
    socket->disconnectFromHost();
}

void LoopbackListener::_onReadable(QTcpSocket* socket) {
    auto it = _connections.find(socket);
    if (it == _connections.end()) return;
    // Whatever follows the first head, such as a body or a second request, is read and dropped.
    if (it->answered) {
        socket->readAll();
        return;
    }
    it->head += socket->readAll();
    const qsizetype end = it->head.indexOf("\r\n\r\n");
    if (end < 0) {
        // Only an unfinished head is measured, after each read, so a client cannot make the buffer
        // grow without end.
        if (it->head.size() > maxRequestHead) {
            socket->abort();
            _forget(socket);
        }
        return;
    }
    const QByteArray head = it->head.left(end);
    it->head.clear();
    // Marked before the handler runs: it may close the listener, which must then let this
    // answer out instead of dropping the connection.
    it->answered = true;

    const QList<QByteArray> lines = head.split('\n');
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[1].startsWith('/')) {
        _answer(socket, {400, "Bad Request", {}, {}});
        return;
    }
    QList<QByteArray> hosts;
    // All Host headers are collected, so that acceptsHost() can refuse a repeated one.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "host") hosts.append(line.mid(colon + 1).trimmed());
    }
    if (!acceptsHost(hosts, _port)) {
        _answer(socket, {403, "Forbidden", {}, {}});
        return;
    }
    const LoopbackRequest request{requestLine[0], QUrl::fromEncoded("http://127.0.0.1" + requestLine[1])};
    _answer(socket, _handler ? _handler(request) : LoopbackResponse{});
}

}  // namespace vell
