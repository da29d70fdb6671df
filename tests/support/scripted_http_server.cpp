/*
 * Serves scripted HTTP replies to the code under test and records the requests it gets. Bytes from
 * a socket collect in its Connection's buffer; _parseOne() takes one complete request off it,
 * records it and passes it to _answer(), which picks the reply and writes it now, later or not at
 * all. While a reply is outstanding the connection is busy and further requests wait in the
 * buffer, so replies keep the order of the requests. Everything runs in event loop callbacks, so a
 * test must keep that loop running.
 */
#include "scripted_http_server.h"

#include "base/json.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace vell::test {

QByteArray RecordedRequest::path() const {
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::query() const {
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QJsonValue RecordedRequest::json() const {
    const auto parsed = parseJson(body);
    return parsed.ok() ? *parsed.value : QJsonValue(QJsonValue::Undefined);
}

ScriptedReply ScriptedReply::json(int status, const QJsonValue& value) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    reply.body = toJsonText(value);
    return reply;
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& body, const QByteArray& contentType) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::empty(int status) {
    ScriptedReply reply;
    reply.status = status;
    return reply;
}

// Shared by the socket's slot and by delayed replies. The QPointer turns null when the socket is
// deleted, which is how a late reply learns that the client has gone.
struct ScriptedHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false;  // a reply is pending; later requests wait in the buffer
};

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent), _server(new QTcpServer(this)) {
    if (!_server->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("ScriptedHttpServer: cannot listen");
    connect(_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::_onConnection);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

QString ScriptedHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

quint16 ScriptedHttpServer::port() const { return _server->serverPort(); }

void ScriptedHttpServer::on(const QByteArray& method, const QByteArray& path, ScriptedReply reply) {
    on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void ScriptedHttpServer::on(const QByteArray& method, const QByteArray& path, Handler handler) {
    // Inserting replaces an earlier handler for the same method and path, so a test can change a
    // route's answer midway.
    _routes.insert(method + ' ' + path, std::move(handler));
}

std::vector<RecordedRequest> ScriptedHttpServer::requestsTo(const QByteArray& method, const QByteArray& path) const {
    std::vector<RecordedRequest> found;
    for (const auto& request : _requests) {
        if (request.method == method && request.path() == path) found.push_back(request);
    }
    return found;
}

void ScriptedHttpServer::_onConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { _onReadable(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedHttpServer::_onReadable(const std::shared_ptr<Connection>& connection) {
    if (!connection->socket) return;
    connection->buffer += connection->socket->readAll();
    // One read can bring several requests, or only part of one. The loop goes on until the buffer
    // holds no complete request or a reply is outstanding.
    while (!connection->busy && _parseOne(connection)) {
    }
}

// Takes one complete request off the buffer and answers it; false when more bytes are needed.
bool ScriptedHttpServer::_parseOne(const std::shared_ptr<Connection>& connection) {
    QByteArray& buffer = connection->buffer;
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return false;

    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // trimmed() removes the carriage return left by splitting at the newline, and value() gives an
    // empty array where a malformed line has too few parts.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        // Repeated headers are joined: "Accept: a" and "Accept: b" become "a, b".
        request.headers.insert(name, request.headers.contains(name) ? request.headers[name] + ", " + value : value);
    }

    const int bodyStart = headerEnd + 4;
    // A client that sends this header may hold its body back until it gets the interim answer, so
    // waiting for the body first could stall both sides.
    if (request.headers.value("expect").toLower() == "100-continue" && !request.headers.contains("x-continued")) {
        // Answer once; remember it in the parsed headers so a re-parse does not answer again.
        connection->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        // Placed before the blank line, so the next parse reads it as the last header. It is
        // removed again before the request is recorded, and tests do not see it.
        buffer.insert(headerEnd, "\r\nX-Continued: 1");
        return true;  // parse again: the body may already be here
    }

    if (request.headers.value("transfer-encoding").toLower().contains("chunked")) {
        // Nothing leaves the buffer until the last chunk is in; an incomplete body returns false
        // and the request is parsed again from its start when more bytes come.
        int pos = bodyStart;
        QByteArray body;
        while (true) {
            const int lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0) return false;
            bool ok = false;
            // The size is hexadecimal, and anything after a semicolon is a chunk extension to
            // ignore: "1a;x=1" means 26 bytes.
            const int size = buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toInt(&ok, 16);
            if (!ok) return false;
            // Needs the size line's end, the data and the data's own line end. For
            // "5\r\nhello\r\n0\r\n\r\n" at position 0, lineEnd is 1, so 10 bytes are needed and
            // the next chunk starts at 10. There the size is 0, lineEnd is 11, and the request
            // ends at 15.
            if (buffer.size() < lineEnd + 2 + size + 2) return false;
            if (size == 0) {
                pos = lineEnd + 4;
                break;
            }
            body += buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        request.body = body;
        buffer.remove(0, pos);
    } else {
        // Without a Content-Length the body counts as empty, so a plain GET is complete at its
        // blank line.
        const int length = request.headers.value("content-length", "0").toInt();
        if (buffer.size() < bodyStart + length) return false;
        request.body = buffer.mid(bodyStart, length);
        buffer.remove(0, bodyStart + length);
    }
    request.headers.remove("x-continued");

    // Recorded before it is answered, so a handler that looks at requests() finds the current one,
    // and requests with a delayed or withheld reply count too.
    _requests.push_back(request);
    _answer(connection, request);
    return true;
}

void ScriptedHttpServer::_answer(const std::shared_ptr<Connection>& connection, const RecordedRequest& request) {
    auto route = _routes.find(request.method + ' ' + request.path());
    // The handler runs when the request arrives, even if its reply is delayed.
    ScriptedReply reply = route != _routes.end() ? (*route)(request)
                          : _fallback              ? _fallback(request)
                                                   : ScriptedReply::json(404, QJsonObject{{"message", "no route"}});
    if (reply.never) {
        // Nothing clears this again: later requests on this connection stay unread in the buffer
        // and are not recorded, while other connections carry on.
        connection->busy = true;
        return;
    }
    if (reply.delay.count() > 0) {
        connection->busy = true;
        // With the server as context, the timer does not fire once the server is destroyed.
        QTimer::singleShot(reply.delay, this, [this, connection, reply] {
            if (!connection->socket) return;
            connection->busy = false;
            _write(connection, reply);
            // Requests that came in during the delay are already in the buffer and may bring no
            // further readyRead, so parsing is resumed by hand.
            if (connection->socket) _onReadable(connection);
        });
        return;
    }
    _write(connection, reply);
}

void ScriptedHttpServer::_write(const std::shared_ptr<Connection>& connection, const ScriptedReply& reply) {
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    // Content-Length and Connection are added below for each reply, so scripted headers should
    // leave them out.
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // For a dropped reply the length only has to exceed what is sent: a 10-byte body announces 36
    // and sends 5. The extra 16 keeps that true for an empty body, so the client still sees a
    // cut-off reply.
    const qsizetype announced = reply.dropMidBody ? reply.body.size() * 2 + 16 : reply.body.size();
    head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    head += reply.dropMidBody ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    socket->write(head);
    if (reply.dropMidBody) {
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(reply.body);
}

}  // namespace vell::test
