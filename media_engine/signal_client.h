#pragma once

// The signalling connection of one room: protobuf frames over a QWebSocket, pings at the
// interval the service asks for, and a closed() once the connection is gone for any reason.

#include "signal_codec.h"

#include <QObject>
#include <QTimer>
#include <QWebSocket>

namespace vell::media {

class SignalClient : public QObject {
    Q_OBJECT
public:
    explicit SignalClient(QObject* parent = nullptr);
    ~SignalClient() override;

    // Opens the connection (with a participant sid, to resume it); opened() or closed() follows.
    void open(const QString& serverUrl, const QString& token, const QString& resumeSid = {}, int reconnectReason = 0);
    void send(const livekit::SignalRequest& request);
    // Pings every interval; the connection counts as lost after timeout without a pong.
    void startPings(int intervalSeconds, int timeoutSeconds);
    // Closes without a closed() signal.
    void close();
    bool isOpen() const;

Q_SIGNALS:
    void opened();
    void response(const livekit::SignalResponse& response);
    void closed(const QString& reason);

private:
    void _onBinary(const QByteArray& frame);
    void _lost(const QString& reason);

    QWebSocket* _socket = nullptr;
    QTimer _pingTimer;
    qint64 _lastPong = 0;
    int _timeoutMs = 0;
    bool _done = false;
};

}  // namespace vell::media
