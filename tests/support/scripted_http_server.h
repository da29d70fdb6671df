#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace vell::test {

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path with query, exactly as sent (still percent-encoded)
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray path() const;   // target without the query
    QByteArray query() const;  // after "?", or empty
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The body parsed as JSON (undefined when it is not JSON).
    QJsonValue json() const;
};

// What the server does for one route.
struct ScriptedReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};  // real time before the reply is written
    bool never = false;                   // keep the connection open and never answer
    bool dropMidBody = false;             // announce the whole body, send half, close

    static ScriptedReply json(int status, const QJsonValue& value);
    static ScriptedReply text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
    static ScriptedReply empty(int status = 200);
    ScriptedReply& after(std::chrono::milliseconds wait) {
        delay = wait;
        return *this;
    }
};

// A small HTTP/1.1 server on 127.0.0.1 and a free port, on the test's event loop. Routes are
// matched by method and exact path (query ignored); an unmatched request gets 404.
class ScriptedHttpServer : public QObject {

public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseUrl() const;
    quint16 port() const;

    void on(const QByteArray& method, const QByteArray& path, ScriptedReply reply);
    void on(const QByteArray& method, const QByteArray& path, Handler handler);

    // Answers every request that matches no route (404 otherwise).
    void onAnyOther(Handler handler) { _fallback = std::move(handler); }

    const std::vector<RecordedRequest>& requests() const { return _requests; }
    // Requests whose method and path match.
    std::vector<RecordedRequest> requestsTo(const QByteArray& method, const QByteArray& path) const;
    int countOf(const QByteArray& method, const QByteArray& path) const {
        return static_cast<int>(requestsTo(method, path).size());
    }
    void clearRequests() { _requests.clear(); }

private:
    struct Connection;
    void _onConnection();
    void _onReadable(const std::shared_ptr<Connection>& connection);
    bool _parseOne(const std::shared_ptr<Connection>& connection);
    void _answer(const std::shared_ptr<Connection>& connection, const RecordedRequest& request);
    void _write(const std::shared_ptr<Connection>& connection, const ScriptedReply& reply);

    QTcpServer* _server;
    QHash<QByteArray, Handler> _routes;  // key: method + ' ' + path
    Handler _fallback;
    std::vector<RecordedRequest> _requests;
};

}  // namespace vell::test
