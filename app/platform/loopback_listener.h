#pragma once

#include "base/clock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace vell {

struct LoopbackRequest {
    QByteArray method;
    QUrl target;  // path and query, on http://127.0.0.1
};

struct LoopbackResponse {
    int status = 404;
    QByteArray reason = "Not Found";
    QByteArray contentType;  // none for an empty body
    QByteArray body;
};

// A one-request-per-connection HTTP server on 127.0.0.1 for a browser sent back to this
// program (a sign-in redirect). Only a request naming this port on the loopback host, in one
// Host header, reaches the handler: a page elsewhere that reaches the port through a rebound
// host name carries its own name. Every connection belongs to the listener until it is closed.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;
    // How long an answered connection may take to hand its page over after close().
    static constexpr Millis closeGrace{5000};
    static constexpr qsizetype maxRequestHead = 16 * 1024;

    explicit LoopbackListener(QObject* parent = nullptr);
    // Drops every connection that is still open.
    ~LoopbackListener() override;

    // Answers every request that passed the Host check; without one, 404.
    void setHandler(Handler handler) { _handler = std::move(handler); }
    // On a port the system picks; false with errorString() when it cannot.
    bool listen();
    QString errorString() const { return _error; }
    // While listening.
    std::optional<quint16> port() const;

    // Stops listening and drops unanswered connections. Answered ones get closeGrace to
    // deliver their page; the listener deletes itself once none is left.
    void close();

    // Whether the Host header values of a request name this listener.
    static bool acceptsHost(const QList<QByteArray>& hostHeaders, quint16 port);

private:
    struct Connection {
        QByteArray head;
        bool answered = false;
    };

    void _onNewConnection();
    void _onReadable(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const LoopbackResponse& response);
    void _forget(QTcpSocket* socket);
    void _finishIfIdle();

    Handler _handler;
    QTcpServer* _server = nullptr;
    QHash<QTcpSocket*, Connection> _connections;
    quint16 _port = 0;
    QString _error;
    bool _closing = false;
};

}  // namespace vell
