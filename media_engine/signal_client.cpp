#include "signal_client.h"

#include <QDateTime>
#include <QNetworkRequest>

namespace vell::media {

namespace {
// No answer of the protocol comes near this; anything larger is refused as its header arrives,
// before a byte of it is buffered.
constexpr quint64 kMaxMessageBytes = 4 << 20;
}  // namespace

SignalClient::SignalClient(QObject* parent) : QObject(parent) {
    connect(&_pingTimer, &QTimer::timeout, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (_timeoutMs > 0 && now - _lastPong > _timeoutMs) return _lost(QStringLiteral("ping timeout"));
        livekit::SignalRequest request;
        request.mutable_ping_req()->set_timestamp(now);
        send(request);
    });
}

SignalClient::~SignalClient() { close(); }

void SignalClient::open(const QString& serverUrl, const QString& token, const QString& resumeSid, int reconnectReason) {
    close();
    _done = false;
    _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    _socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    connect(_socket, &QWebSocket::connected, this, [this] {
        _lastPong = QDateTime::currentMSecsSinceEpoch();
        Q_EMIT opened();
    });
    connect(_socket, &QWebSocket::binaryMessageReceived, this, &SignalClient::_onBinary);
    connect(_socket, &QWebSocket::disconnected, this, [this] { _lost(QStringLiteral("closed")); });
    connect(_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        _lost(_socket ? _socket->errorString() : QString());
    });
    QNetworkRequest request(signal::signalUrl(serverUrl, resumeSid, reconnectReason));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    _socket->open(request);
}

void SignalClient::send(const livekit::SignalRequest& request) {
    if (isOpen()) _socket->sendBinaryMessage(signal::encode(request));
}

void SignalClient::startPings(int intervalSeconds, int timeoutSeconds) {
    _timeoutMs = std::max(0, timeoutSeconds) * 1000;
    if (intervalSeconds > 0) _pingTimer.start(intervalSeconds * 1000);
}

void SignalClient::close() {
    _pingTimer.stop();
    _done = true;
    if (!_socket) return;
    QWebSocket* socket = std::exchange(_socket, nullptr);
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // An abort would drop what was just sent (a leave), and the service would keep the
    // participant until its resume window ran out. Close the websocket way instead, on a
    // socket that outlives this client, and give up on a service that does not answer.
    socket->setParent(nullptr);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close();
}

bool SignalClient::isOpen() const { return _socket && !_done && _socket->state() == QAbstractSocket::ConnectedState; }

void SignalClient::_onBinary(const QByteArray& frame) {
    auto decoded = signal::decodeResponse(frame);
    if (!decoded) return;  // dropped: not a frame of this protocol
    if (decoded->message_case() == livekit::SignalResponse::kPongResp || decoded->message_case() == livekit::SignalResponse::kPong) {
        _lastPong = QDateTime::currentMSecsSinceEpoch();
        return;
    }
    Q_EMIT response(*decoded);
}

void SignalClient::_lost(const QString& reason) {
    if (_done) return;
    _done = true;
    _pingTimer.stop();
    Q_EMIT closed(reason);
}

}  // namespace vell::media
