/*
 * Serves canned replies over TLS on the loopback address, so HTTPS clients can be tested without a
 * network. The constructor makes a key and certificate, then listens; a failure at an earlier step
 * returns with _ready still false. A connection collects bytes until a header block is complete,
 * then its path is counted in _counts, looked up in _routes and answered. Routes are read at
 * request time, so on() also works while the server runs.
 */
#include "support/tls_test_server.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>

namespace vell::test {

TlsTestServer::TlsTestServer() {
    if (!_dir.isValid()) return;
    const QString keyPath = _dir.filePath("key.pem");
    const QString certPath = _dir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
    // waitForFinished() also returns false when the program could not be started, so a machine
    // without openssl ends here.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return;
    QFile keyFile(keyPath);
    QFile certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) return;
    _key = QSslKey(keyFile.readAll(), QSsl::Ec);
    _certificate = QSslCertificate(certFile.readAll());
    if (_key.isNull() || _certificate.isNull()) return;

    _server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(_certificate);
    config.setPrivateKey(_key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server->setSslConfiguration(config);
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &TlsTestServer::_onConnection);
    // Port 0 lets the system pick a free port; baseUrl() reads back the one it got.
    _ready = _server->listen(QHostAddress::LocalHost, 0);
}

TlsTestServer::~TlsTestServer() = default;

QString TlsTestServer::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:") + QString::number(_server ? _server->serverPort() : 0);
}

QSslConfiguration TlsTestServer::clientConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // A self-signed certificate is its own issuer, so it serves as the one CA; replacing the list
    // drops the system's CAs.
    config.setCaCertificates({_certificate});
    return config;
}

void TlsTestServer::_onConnection() {
    while (QTcpSocket* pending = _server->nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(pending);
        if (!socket) continue;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            // "GET /a?x=1 HTTP/1.1" gives "/a?x=1" as its second word, then "/a": the query takes
            // no part in routing or counting.
            const QByteArray path = first.size() > 1 ? first[1].split('?').first() : QByteArray();
            _counts[path] += 1;
            const TlsReply reply = _routes.value(path, TlsReply{404, "not found"});
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
            head += "Content-Type: application/octet-stream\r\n";
            if (reply.sendLength) {
                head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            } else {
                head += "Connection: close\r\n";
            }
            head += "\r\n";
            socket->write(head);
            // 0 sends the head alone. A Content-Length still names the full body, so with a
            // smaller stallAfter the client goes on waiting.
            if (reply.stallAfter >= 0) {
                socket->write(reply.body.left(reply.stallAfter));
                return;
            }
            socket->write(reply.body);
            // disconnectFromHost() sends what is still queued before it closes, so the body
            // arrives whole.
            if (!reply.sendLength) socket->disconnectFromHost();
        });
    }
}

}  // namespace vell::test
