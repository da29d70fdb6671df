#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

class QSslServer;

namespace vell::test {

// What the server answers on one path.
struct TlsReply {
    int status = 200;
    QByteArray body;
    bool sendLength = true;  // false: no Content-Length, the body ends when the connection closes
    qint64 stallAfter = -1;  // send only this many body bytes, then stay silent with the connection open
};

// An HTTPS/1.1 server on 127.0.0.1 with a self-signed certificate made when it starts (by the
// openssl program). Only a client using clientConfiguration() trusts it.
class TlsTestServer : public QObject {
public:
    TlsTestServer();
    ~TlsTestServer() override;

    bool isReady() const { return _ready; }
    QString baseUrl() const;
    // Trusts this server's certificate and nothing else.
    QSslConfiguration clientConfiguration() const;

    void on(const QByteArray& path, TlsReply reply) { _routes.insert(path, std::move(reply)); }
    int countOf(const QByteArray& path) const { return _counts.value(path); }

private:
    void _onConnection();

    QTemporaryDir _dir;
    QSslCertificate _certificate;
    QSslKey _key;
    QSslServer* _server = nullptr;
    bool _ready = false;
    QHash<QByteArray, TlsReply> _routes;
    QHash<QByteArray, int> _counts;
};

}  // namespace vell::test
