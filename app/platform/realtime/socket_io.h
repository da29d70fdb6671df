#pragma once

#include "platform/realtime/backoff.h"
#include "platform/realtime/packet.h"
#include "base/clock.h"
#include "base/tasks.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

class QWebSocket;

// A Socket.IO client (protocol v5 over Engine.IO v4, WebSocket transport only) on the event
// loop. One Manager per server address holds the WebSocket, the heartbeat and the
// reconnection schedule; every namespace Socket of that address travels over it.
namespace vell::realtime {

struct ManagerOptions {
    bool reconnection = true;
    Millis reconnectionDelay{1000};
    Millis reconnectionDelayMax{8000};
    double randomizationFactor = 0.5;
    // The Engine.IO open packet must arrive this soon after an attempt starts.
    Millis timeout{20000};
    QString path = QStringLiteral("/socket.io/");
    Clock* clock = nullptr;  // the system clock when none
    // Managers are shared per address and partition: another partition gets a connection of
    // its own (a second user in one process, as in end-to-end tests).
    QString partition;
    std::function<double()> random;  // [0, 1) for the back-off; a real random source when none
    // A frame or message above this size is dropped unread and the connection is opened
    // again. Far beyond any real event (a full chat page is some tens of KB), it only keeps a
    // broken or hostile server from filling the memory.
    quint64 maxMessageBytes = 16 * 1024 * 1024;
};

// Answers the connection handshake: the auth payload sent with every CONNECT. Asked again
// before every attempt, so it can hand out a fresh token.
using AuthProvider = std::function<QCoro::Task<QJsonObject>()>;

struct SocketOptions {
    AuthProvider auth;
};

// Thrown to an acknowledged emit whose reply never came or whose socket went away.
class AckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Socket;

class Manager : public QObject, public std::enable_shared_from_this<Manager> {
    Q_OBJECT
public:
    enum class State { closed, opening, open };

    // The shared manager of the server at `address` (its scheme, host and port; http and ws
    // give plain WebSocket, https and wss the secure one). The first caller's options hold
    // for as long as some socket keeps the manager alive.
    static std::shared_ptr<Manager> forAddress(const QUrl& address, const ManagerOptions& options = {});
    ~Manager() override;

    // A new socket of namespace `nsp` ("/chat") over this manager; not connected yet.
    std::unique_ptr<Socket> socket(const QString& nsp, SocketOptions options = {});

    State state() const { return _state; }
    // The Engine.IO session id while open.
    QString engineId() const { return _engineId; }
    const QUrl& address() const { return _address; }
    Clock& clock() const { return *_clock; }
    const ManagerOptions& options() const { return _options; }

Q_SIGNALS:
    void opened();
    void closed(const QString& reason);
    // A reconnection attempt is scheduled after `delay` ms.
    void reconnectScheduled(qint64 delay);

private:
    friend class Socket;
    Manager(const QUrl& address, const ManagerOptions& options);

    void _open();
    void _close();  // on purpose: no reconnection
    void _shutdown();
    void _onFrame(const QString& frame);
    void _onOversized();
    void _warnDropped(const char* what);
    void _onLost(const QString& reason);
    // Marks the connection closed, stops its timers and hands back the web socket (detached
    // from this manager, still to be closed), if there was one.
    QWebSocket* _takeClosed();
    void _scheduleReconnect();
    void _armHeartbeat(qint64 delayMs);
    void _checkHeartbeat();
    void _send(const QString& packetText);
    void _pump();
    void _attach(Socket* socket);
    void _detach(Socket* socket);
    void _socketActivated(Socket* socket);
    void _socketDeactivated();
    QUrl _webSocketUrl() const;

    QUrl _address;
    ManagerOptions _options;
    Clock* _clock;
    State _state = State::closed;
    QWebSocket* _webSocket = nullptr;
    QString _engineId;
    qint64 _heartbeatMs = 0;     // ping interval + ping time-out
    qint64 _lastFrameMs = 0;     // monotonic time of the last frame received
    // Frames not yet handed to the web socket. It gets at most a bounded amount at a time, so
    // that a pong never waits behind a burst of large events: the server drops a client whose
    // pong comes later than its ping time-out.
    std::deque<QString> _outgoing;
    Backoff _backoff;
    TimerHandle _reconnectTimer;
    TimerHandle _openTimer;
    TimerHandle _heartbeatTimer;
    QHash<QString, QPointer<Socket>> _sockets;  // by namespace
    // A run of dropped frames (unreadable or too large) warns once, then at most once a minute.
    int _droppedInRun = 0;
    qint64 _lastDropWarningMs = 0;
    bool _shutDown = false;
};

class Socket : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonArray& args)>;

    ~Socket() override;

    const QString& nsp() const { return _nsp; }
    bool isConnected() const { return _connected; }
    // Between connect() and disconnect(): the socket wants to be connected and retries.
    bool isActive() const { return _active; }
    // The server's id of this socket while connected.
    QString id() const { return _id; }
    Manager& manager() const { return *_manager; }

    // Starts connecting (opening the manager's connection when needed). From here on the
    // socket reconnects after every loss, refusal or server-side disconnect, with back-off.
    void connect();
    // Leaves the namespace and stops retrying; queued emits are dropped.
    void disconnect();

    void on(const QString& event, Handler handler);
    void offAll();

    // Sends an event; while not connected it is queued and goes out, in order, as soon as the
    // namespace connects, before the connected() signal.
    void emit(const QString& event, const QJsonArray& args = {});
    // The same with the arguments already written as JSON (`argumentsJson`: values separated
    // by commas, without the brackets), for callers that fix the order of an object's keys.
    void emitRaw(const QString& event, const QString& argumentsJson);
    // The same with an acknowledgement: the server's reply arguments, or AckFailed after
    // `timeout` or when the socket goes away first.
    QCoro::Task<QJsonArray> emitWithAck(const QString& event, const QJsonArray& args, Millis timeout);

Q_SIGNALS:
    void connected();
    // reason: "io client disconnect", "io server disconnect", "transport close",
    // "transport error", "ping timeout".
    void disconnected(const QString& reason);
    // The connection attempt failed: the server refused the namespace (its error payload) or
    // the connection could not be opened.
    void connectError(const QJsonValue& error);

private:
    friend class Manager;
    Socket(std::shared_ptr<Manager> manager, const QString& nsp, SocketOptions options);

    void _handshake();
    QCoro::Task<void> _runHandshake(quint64 attempt);
    void _sendConnect(const QJsonObject& auth);
    void _onPacket(const Packet& packet);
    void _onConnectAck(const Packet& packet);
    void _onEngineOpen();
    void _onEngineLost(const QString& reason, bool whileOpening);
    void _scheduleRetry();
    void _dispatch(const QJsonArray& data);
    void _sendPacket(const Packet& packet);
    void _sendText(QString text);
    void _reset();
    void _failAcks();
    void _armAckTimer();
    void _expireAcks();

    std::shared_ptr<Manager> _manager;
    QString _nsp;
    SocketOptions _options;
    bool _active = false;
    bool _connected = false;
    bool _handshaking = false;
    QString _id;
    Attempts _attempts;
    Backoff _retryBackoff;
    TimerHandle _retryTimer;
    std::vector<QString> _sendBuffer;       // encoded packets held until connected
    std::vector<QJsonArray> _receiveBuffer;  // events that came before the connect ack
    std::map<QString, std::vector<Handler>> _handlers;
    std::map<qint64, Completion<QJsonArray>> _acks;
    std::multimap<qint64, qint64> _ackDeadlines;  // monotonic due time -> ack id
    TimerHandle _ackTimer;
    qint64 _ackTimerDue = -1;
    qint64 _nextAckId = 0;
    LifeToken _life;
};

}  // namespace vell::realtime
