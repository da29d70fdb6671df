/*
 * Runs the sockets of one or more namespaces over a web socket shared per server address, path and
 * partition. A `Manager` owns the connection: it opens it, watches the heartbeat, queues frames
 * and reconnects with back-off. A `Socket` registers with its manager on `connect()`, shakes hands
 * once the engine is open and buffers events until the server confirms. Incoming frames pass from
 * `_onFrame` through `_onPacket` to the handlers in `_dispatch`; outgoing events pass through
 * `_sendText`, `_send` and `_pump`. Signals, handlers and resumed waiters may re-enter or destroy
 * these objects, which is why state is settled before they run.
 */
#include "platform/realtime/socket_io.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace vell::realtime {

// Warnings and above are shown by default; the debug line in `_onLost` needs a logging rule that
// enables it.
Q_LOGGING_CATEGORY(realtimeLog, "vell.realtime", QtWarningMsg)

namespace {

// Bytes the web socket may hold unsent before further frames wait in the manager's queue.
constexpr qint64 writeHighWater = 256 * 1024;

// Any scheme other than https and wss, an empty one included, ends up as plain ws.
QString normalisedScheme(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return (scheme == u"https" || scheme == u"wss") ? QStringLiteral("wss") : QStringLiteral("ws");
}

// Scheme, host case and default port are levelled out, so https without a port and wss with port
// 443 share one key.
QString managerKey(const QUrl& address, const QString& path) {
    const QString scheme = normalisedScheme(address);
    const int port = address.port(scheme == u"wss" ? 443 : 80);
    return scheme + QStringLiteral("://") + address.host().toLower() + u':' + QString::number(port) + path;
}

// Holds weak references, so the registry does not keep a manager alive. Nothing locks the map, so
// calls to `forAddress` must come from one thread.
std::map<QString, std::weak_ptr<Manager>>& registry() {
    static std::map<QString, std::weak_ptr<Manager>> managers;
    return managers;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Manager

std::shared_ptr<Manager> Manager::forAddress(const QUrl& address, const ManagerOptions& options) {
    // Only the path and the partition of the options are part of the key. A caller that gets an
    // existing manager also gets the time-outs and delays it was created with.
    const QString key = managerKey(address, options.path) + u'#' + options.partition;
    auto& managers = registry();
    if (auto it = managers.find(key); it != managers.end()) {
        // A key whose manager is already gone falls through, and its entry is overwritten below.
        if (auto existing = it->second.lock()) return existing;
    }
    // The last owner may let go from inside one of the manager's own signal handlers, so the
    // object itself is deleted from the event loop.
    std::shared_ptr<Manager> manager(new Manager(address, options), [](Manager* m) {
        m->_shutdown();
        m->deleteLater();
    });
    managers[key] = manager;
    return manager;
}

Manager::Manager(const QUrl& address, const ManagerOptions& options)
    : _address(address),
      _options(options),
      _clock(options.clock ? options.clock : &Clock::system()),
      _backoff(options.reconnectionDelay, options.reconnectionDelayMax, options.randomizationFactor,
               options.random) {}

// The deleter in `forAddress` has normally shut the manager down already; `_shutDown` makes this
// second call do nothing.
Manager::~Manager() { _shutdown(); }

std::unique_ptr<Socket> Manager::socket(const QString& nsp, SocketOptions options) {
    // Each socket holds a strong reference, so the manager lives at least as long as its sockets.
    // This needs a manager that is owned by a shared_ptr, as `forAddress` arranges.
    std::shared_ptr<Manager> self = shared_from_this();
    const QString name = nsp.isEmpty() ? QStringLiteral("/") : (nsp.startsWith(u'/') ? nsp : u'/' + nsp);
    return std::unique_ptr<Socket>(new Socket(std::move(self), name, std::move(options)));
}

QUrl Manager::_webSocketUrl() const {
    QUrl url;
    url.setScheme(normalisedScheme(_address));
    // Host and port are all that is taken from the address besides the scheme; its own path and
    // query are not used.
    url.setHost(_address.host());
    if (_address.port() != -1) url.setPort(_address.port());
    url.setPath(_options.path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    return url;
}

void Manager::_open() {
    // Opening twice would replace `_webSocket` while the first one is still running, so anything
    // but a closed, living manager is left alone.
    if (_shutDown || _state != State::closed) return;
    _reconnectTimer.cancel();
    _state = State::opening;
    _engineId.clear();

    auto* webSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _webSocket = webSocket;
    // Qt refuses a larger frame from its header, before reading the payload, and closes with
    // "too much data"; the connection is dropped at once so the rest is never buffered.
    webSocket->setMaxAllowedIncomingFrameSize(_options.maxMessageBytes);
    webSocket->setMaxAllowedIncomingMessageSize(_options.maxMessageBytes);
    // The handlers that change the manager's state first compare with `_webSocket`, so a late
    // signal from a connection already given up cannot disturb its successor.
    QObject::connect(webSocket, &QWebSocket::aboutToClose, this, [this, webSocket] {
        if (webSocket == _webSocket && webSocket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) _onOversized();
    });
    QObject::connect(webSocket, &QWebSocket::textMessageReceived, this, [this, webSocket](const QString& frame) {
        if (webSocket == _webSocket) _onFrame(frame);
    });
    QObject::connect(webSocket, &QWebSocket::connected, this, [webSocket] {
        // Small frames go out at once, as the reference client's transport does.
        for (QAbstractSocket* transport : webSocket->findChildren<QAbstractSocket*>()) {
            // The option belongs to the TCP socket, which QWebSocket does not expose, hence the
            // search through its children.
            transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
    });
    QObject::connect(webSocket, &QWebSocket::bytesWritten, this, [this, webSocket] {
        if (webSocket == _webSocket) _pump();
    });
    QObject::connect(webSocket, &QWebSocket::disconnected, this, [this, webSocket] {
        if (webSocket == _webSocket) _onLost(QStringLiteral("transport close"));
    });
    // A failure can raise both this signal and `disconnected`. The first one to arrive clears
    // `_webSocket` through `_onLost`, and the second then has no effect.
    QObject::connect(webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, webSocket](QAbstractSocket::SocketError error) {
        if (webSocket != _webSocket) return;
        _onLost(error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("transport close")
                                                                 : QStringLiteral("transport error"));
    });
    // Covers more than the TCP and web socket handshakes: the state stays `opening` until the
    // server's open packet has been read.
    _openTimer = _clock->singleShot(_options.timeout, this, [this, webSocket] {
        if (webSocket == _webSocket && _state == State::opening) _onLost(QStringLiteral("timeout"));
    });
    webSocket->open(_webSocketUrl());
}

void Manager::_onOversized() {
    _warnDropped("a frame above the size limit");
    _onLost(QStringLiteral("transport error"));
}

// Logs the first drop of a run at once, then at most one line a minute. Drops at 0, 10 and 61
// seconds log at 0 and at 61, the second time with a count of 3.
void Manager::_warnDropped(const char* what) {
    const qint64 now = _clock->monotonicMs();
    ++_droppedInRun;
    if (_droppedInRun == 1) {
        qCWarning(realtimeLog) << "dropped" << what;
    } else if (now - _lastDropWarningMs >= 60'000) {
        qCWarning(realtimeLog) << "dropped" << _droppedInRun << "frames in a row, the last" << what;
    } else {
        return;
    }
    _lastDropWarningMs = now;
}

void Manager::_onFrame(const QString& frame) {
    // Stamped before decoding, so even an unreadable frame counts as a sign of life for the
    // heartbeat.
    _lastFrameMs = _clock->monotonicMs();
    const std::optional<EnginePacket> packet = decodeEngine(frame);
    if (!packet) {
        _warnDropped("an unreadable frame");
        return;
    }
    switch (packet->type) {
    case EngineType::open: {
        // A second open packet on a running connection is ignored, so it cannot change the
        // heartbeat or repeat the handshakes.
        if (_state != State::opening) return;
        const std::optional<EngineOpen> open = decodeOpen(packet->data);
        if (!open) {
            _onLost(QStringLiteral("parse error"));
            return;
        }
        _openTimer.cancel();
        _state = State::open;
        _engineId = open->sid;
        // The longest silence allowed: with an interval of 25000 and a time-out of 20000, the
        // connection is given up after 45000 ms without a frame.
        _heartbeatMs = qint64(open->pingInterval) + open->pingTimeout;
        // The server has answered, so the next loss starts again from the base delay.
        _backoff.reset();
        _armHeartbeat(_heartbeatMs);
        QPointer<Manager> self(this);
        Q_EMIT opened();
        if (!self) return;
        // Copy first: a socket may connect or go away while being told.
        const auto sockets = _sockets.values();
        for (const QPointer<Socket>& socket : sockets) {
            // A socket told earlier in this loop may have closed the connection; the remaining
            // ones must not shake hands on it.
            if (!self || _state != State::open) return;
            if (socket) socket->_onEngineOpen();
        }
        return;
    }
    case EngineType::ping:
        // Past the queue: the server waits only so long for it.
        if (_webSocket) _webSocket->sendTextMessage(encodeEngine(EngineType::pong));
        return;
    case EngineType::close:
        _onLost(QStringLiteral("transport close"));
        return;
    case EngineType::message: {
        if (_state != State::open) return;
        const std::optional<Packet> decoded = decodePacket(packet->data);
        if (!decoded) {
            _warnDropped("an unreadable packet");
            return;
        }
        // An event ends a run of drops; a namespace's (re)connect does not, so a server
        // that keeps sending too much still warns once a minute at most.
        if (decoded->type == PacketType::event || decoded->type == PacketType::ack) _droppedInRun = 0;
        // An unknown namespace gives a null pointer, and its packet is dropped without a warning.
        const QPointer<Socket> socket = _sockets.value(decoded->nsp);
        if (socket) socket->_onPacket(*decoded);
        return;
    }
    case EngineType::pong:
    case EngineType::upgrade:
    case EngineType::noop:
        return;
    }
}

void Manager::_armHeartbeat(qint64 delayMs) {
    _heartbeatTimer = _clock->singleShot(Millis(std::max<qint64>(1, delayMs)), this, [this] { _checkHeartbeat(); });
}

void Manager::_checkHeartbeat() {
    if (_state != State::open) return;
    // Frames only stamp the time; the timer re-arms for what is left instead of being
    // restarted for every frame.
    const qint64 silent = _clock->monotonicMs() - _lastFrameMs;
    // With a limit of 45000 and the last frame 20000 ms ago, the timer is armed again for the
    // remaining 25000.
    if (silent >= _heartbeatMs) {
        _onLost(QStringLiteral("ping timeout"));
        return;
    }
    _armHeartbeat(_heartbeatMs - silent);
}

void Manager::_onLost(const QString& reason) {
    if (_state == State::closed) return;
    // Read before `_takeClosed` sets the state to closed; sockets report a failed opening
    // differently from a lost connection.
    const bool whileOpening = _state == State::opening;
    // The state is closed before any socket hears of the loss. A socket that connects from its
    // handler can thus open a new connection at once.
    if (QWebSocket* webSocket = _takeClosed()) {
        webSocket->abort();
        webSocket->deleteLater();
    }
    qCDebug(realtimeLog) << "connection lost:" << reason;

    QPointer<Manager> self(this);
    const auto sockets = _sockets.values();
    for (const QPointer<Socket>& socket : sockets) {
        if (!self) return;
        if (socket) socket->_onEngineLost(reason, whileOpening);
    }
    if (!self) return;
    Q_EMIT closed(reason);
    if (!self) return;
    // Does nothing when a handler above has already begun a new connection, since the state is
    // then no longer closed.
    _scheduleReconnect();
}

// Clears everything tied to the current connection and hands its web socket to the caller, who
// must close and delete it. Returns null when there is none.
QWebSocket* Manager::_takeClosed() {
    _state = State::closed;
    // Never sent, so never seen by the server: dropped with the connection, as emits handed to
    // a connection that is lost are.
    _outgoing.clear();
    _engineId.clear();
    _openTimer.cancel();
    _heartbeatTimer.cancel();
    QWebSocket* webSocket = std::exchange(_webSocket, nullptr);
    // Cuts the signals first, so that the caller's abort or close does not come back as another
    // loss.
    if (webSocket) webSocket->disconnect(this);
    return webSocket;
}

void Manager::_scheduleReconnect() {
    if (_shutDown || !_options.reconnection || _state != State::closed || _reconnectTimer.isActive()) return;
    // Without an active socket nobody needs the connection, so no attempt is scheduled.
    const bool wanted = std::any_of(_sockets.cbegin(), _sockets.cend(),
                                    [](const QPointer<Socket>& socket) { return socket && socket->isActive(); });
    if (!wanted) return;
    // Drawn only after the checks above, because `next()` also lengthens the delay that follows.
    const Millis delay = _backoff.next();
    _reconnectTimer = _clock->singleShot(delay, this, [this] { _open(); });
    Q_EMIT reconnectScheduled(delay.count());
}

// A deliberate close, unlike `_onLost`: it emits no `closed` signal and schedules no reconnection.
void Manager::_close() {
    _reconnectTimer.cancel();
    _backoff.reset();
    if (_state == State::closed) return;
    // What is queued (a namespace's last DISCONNECT) goes out before the close.
    if (_webSocket) {
        // Must come before `_takeClosed`, which empties the queue. The high-water mark is not
        // applied, as no later `_pump` would send the rest.
        for (const QString& frame : _outgoing) _webSocket->sendTextMessage(frame);
    }
    if (QWebSocket* webSocket = _takeClosed()) {
        // Hand what is queued to the system before closing.
        webSocket->flush();
        webSocket->close();
        webSocket->deleteLater();
    }
}

void Manager::_shutdown() {
    if (_shutDown) return;
    // Set before closing and not cleared again, so neither `_open` nor `_scheduleReconnect` can
    // revive the manager.
    _shutDown = true;
    _close();
}

// Text given while the engine is not open is discarded; holding events back until then is the job
// of `Socket::_sendText`. The Engine.IO type goes in front, so `2["hi"]` leaves as `42["hi"]`.
void Manager::_send(const QString& packetText) {
    if (_state != State::open || !_webSocket) return;
    _outgoing.push_back(encodeEngine(EngineType::message, packetText));
    _pump();
}

void Manager::_pump() {
    // Stops once 256 KiB are waiting in the web socket; `bytesWritten` calls this again when some
    // of it has gone out.
    while (_webSocket && !_outgoing.empty() && _webSocket->bytesToWrite() < writeHighWater) {
        const QString frame = std::move(_outgoing.front());
        // Removed before sending, so a nested call during the send cannot pick up the same frame.
        _outgoing.pop_front();
        _webSocket->sendTextMessage(frame);
    }
}

void Manager::_attach(Socket* socket) {
    // One socket per namespace: a newer one takes the namespace's traffic over.
    const QPointer<Socket> previous = _sockets.value(socket->nsp());
    if (previous && previous != socket && previous->isActive()) {
        qCWarning(realtimeLog) << "a second socket took namespace" << socket->nsp() << "over";
    }
    _sockets.insert(socket->nsp(), socket);
}

void Manager::_detach(Socket* socket) {
    auto it = _sockets.find(socket->nsp());
    // The entry may already belong to a newer socket of the same namespace, which must stay
    // registered when the older one goes.
    if (it != _sockets.end() && it.value() == socket) _sockets.erase(it);
    _socketDeactivated();
}

void Manager::_socketActivated(Socket* socket) {
    _attach(socket);
    switch (_state) {
    case State::open:
        socket->_handshake();
        break;
    case State::opening:
        // Nothing to do yet: `_onFrame` starts the handshake of each registered socket when the
        // open packet arrives.
        break;
    case State::closed:
        // A pending reconnection keeps its schedule.
        if (!_reconnectTimer.isActive()) _open();
        break;
    }
}

void Manager::_socketDeactivated() {
    const bool anyActive = std::any_of(_sockets.cbegin(), _sockets.cend(),
                                       [](const QPointer<Socket>& socket) { return socket && socket->isActive(); });
    // The connection is shared, so it is closed only when the last active socket has let go.
    if (!anyActive) _close();
}

// ---------------------------------------------------------------------------------------------
// Socket

Socket::Socket(std::shared_ptr<Manager> manager, const QString& nsp, SocketOptions options)
    : _manager(std::move(manager)),
      _nsp(nsp),
      _options(std::move(options)),
      _retryBackoff(_manager->options().reconnectionDelay, _manager->options().reconnectionDelayMax,
                    _manager->options().randomizationFactor, _manager->options().random) {}

// Emits no signal, but still fails the pending acknowledgements so that their waiters end.
Socket::~Socket() {
    const bool wasActive = _active;
    // Clears `_active` before `_detach` looks for active sockets; otherwise this one would keep
    // the connection open.
    _reset();
    _failAcks();
    if (wasActive && _manager->state() == Manager::State::open) {
        _manager->_send(encodePacket(Packet{PacketType::disconnect, _nsp, {}, 0, QJsonValue::Undefined}));
    }
    _manager->_detach(this);
}

void Socket::connect() {
    if (_active) return;
    // Set before the manager is told, because `_handshake` refuses an inactive socket.
    _active = true;
    _manager->_socketActivated(this);
}

void Socket::disconnect() {
    if (!_active) return;
    const bool wasConnected = _connected;
    // The server knows nothing of a namespace whose handshake has not begun. This is decided
    // before `_reset` clears the flags it reads.
    if (_manager->state() == Manager::State::open && (_connected || _handshaking)) {
        _manager->_send(encodePacket(Packet{PacketType::disconnect, _nsp, {}, 0, QJsonValue::Undefined}));
    }
    _reset();
    _failAcks();
    QPointer<Socket> self(this);
    if (wasConnected) Q_EMIT disconnected(QStringLiteral("io client disconnect"));
    // If a slot destroyed the socket, its destructor has already told the manager. If a slot
    // connected it again, it counts as active and the connection stays.
    if (self) _manager->_socketDeactivated();
}

void Socket::_reset() {
    _active = false;
    _connected = false;
    _handshaking = false;
    _id.clear();
    // Makes a handshake still waiting for its payload give up when it resumes.
    _attempts.invalidate();
    _retryTimer.cancel();
    _retryBackoff.reset();
    // Both buffers go, so events emitted before a deliberate disconnect are not delivered after a
    // later `connect()`. Handlers stay registered.
    _sendBuffer.clear();
    _receiveBuffer.clear();
}

void Socket::_failAcks() {
    // Taken out first: a resumed waiter may touch this socket.
    auto acks = std::exchange(_acks, {});
    _ackDeadlines.clear();
    _ackTimer.cancel();
    _ackTimerDue = -1;
    for (auto& [id, reply] : acks) {
        reply.setException(std::make_exception_ptr(AckFailed("socket closed")));
    }
}

void Socket::on(const QString& event, Handler handler) { _handlers[event].push_back(std::move(handler)); }

void Socket::offAll() { _handlers.clear(); }

void Socket::_sendPacket(const Packet& packet) { _sendText(encodePacket(packet)); }

void Socket::_sendText(QString text) {
    // Buffered events survive a lost connection and are sent by `_onConnectAck`. Those already
    // handed to the manager are not kept here and go with its queue.
    if (_connected) {
        _manager->_send(text);
    } else {
        _sendBuffer.push_back(std::move(text));
    }
}

void Socket::emit(const QString& event, const QJsonArray& args) {
    QJsonArray data = args;
    data.prepend(event);
    _sendPacket(Packet{PacketType::event, _nsp, std::nullopt, 0, data});
}

void Socket::emitRaw(const QString& event, const QString& argumentsJson) {
    // The event name goes through the encoder, so only the caller's own JSON is taken as is.
    QString text = encodePacket(Packet{PacketType::event, _nsp, std::nullopt, 0, QJsonArray{event}});
    // Inserts before the closing bracket: `2["move"]` with `3,{"a":4}` becomes
    // `2["move",3,{"a":4}]`. The caller must pass comma-separated JSON values without an outer
    // bracket, as nothing checks them.
    if (!argumentsJson.isEmpty()) text.insert(text.size() - 1, u',' + argumentsJson);
    _sendText(std::move(text));
}

QCoro::Task<QJsonArray> Socket::emitWithAck(const QString& event, const QJsonArray& args, Millis timeout) {
    const qint64 id = _nextAckId++;
    Completion<QJsonArray> reply;
    // Registered under its id before the packet is sent, so an answer cannot arrive before there
    // is an entry for it.
    _acks.emplace(id, reply);
    QJsonArray data = args;
    data.prepend(event);
    _sendPacket(Packet{PacketType::event, _nsp, id, 0, data});

    const LifeToken::Watch alive = _life.watch();
    // The time runs from the call, so waiting in `_sendBuffer` for a connection counts towards it.
    // An answer leaves the deadline in place, and `_expireAcks` skips it when it comes due.
    _ackDeadlines.emplace(_manager->clock().monotonicMs() + timeout.count(), id);
    _armAckTimer();
    try {
        QJsonArray result = co_await reply;
        co_return result;
    } catch (...) {
        // The socket may be gone by the time this resumes, so its members are touched only while
        // the watch says it lives.
        if (alive) _acks.erase(id);
        throw;
    }
}

// One timer for every pending acknowledgement, armed for the earliest deadline: a timer per
// emit would cost more than the round trip it guards.
void Socket::_armAckTimer() {
    if (_ackDeadlines.empty()) {
        _ackTimer.cancel();
        _ackTimerDue = -1;
        return;
    }
    const qint64 due = _ackDeadlines.begin()->first;
    // A timer that fires too early does no harm, as it arms itself again. If it is set for 5000, a
    // deadline of 8000 leaves it alone and one of 3000 replaces it.
    if (_ackTimer.isActive() && _ackTimerDue <= due) return;
    _ackTimerDue = due;
    const qint64 wait = std::max<qint64>(0, due - _manager->clock().monotonicMs());
    _ackTimer = _manager->clock().singleShot(Millis(wait), this, [this] { _expireAcks(); });
}

void Socket::_expireAcks() {
    _ackTimerDue = -1;
    const qint64 now = _manager->clock().monotonicMs();
    // Collected first and failed after the timer is armed, so the last loop works on this local
    // list alone.
    std::vector<Completion<QJsonArray>> expired;
    while (!_ackDeadlines.empty() && _ackDeadlines.begin()->first <= now) {
        const qint64 id = _ackDeadlines.begin()->second;
        _ackDeadlines.erase(_ackDeadlines.begin());
        auto it = _acks.find(id);
        if (it == _acks.end()) continue;  // answered meanwhile
        expired.push_back(it->second);
        _acks.erase(it);
    }
    _armAckTimer();
    // Failed last: a resumed waiter may touch this socket.
    for (auto& reply : expired) reply.setException(std::make_exception_ptr(AckFailed("no acknowledgement in time")));
}

void Socket::_handshake() {
    // Called from activation, from the engine opening and from the retry timer, so it must
    // tolerate a handshake that is running or already done.
    if (!_active || _connected || _handshaking || _manager->state() != Manager::State::open) return;
    _handshaking = true;
    _retryTimer.cancel();
    const quint64 attempt = _attempts.next();
    if (!_options.auth) {
        _sendConnect({});
        return;
    }
    // The payload may take time to obtain. `attempt` lets the coroutine see afterwards whether its
    // handshake is still the current one.
    spawn(_runHandshake(attempt), "socket handshake");
}

QCoro::Task<void> Socket::_runHandshake(quint64 attempt) {
    const LifeToken::Watch alive = _life.watch();
    QJsonObject auth;
    try {
        auth = co_await _options.auth();
    } catch (const std::exception& error) {
        // Still answer: the server decides on an empty handshake and the retry asks again.
        qCWarning(realtimeLog) << "handshake payload failed:" << error.what();
    } catch (...) {
        qCWarning(realtimeLog) << "handshake payload failed";
    }
    // The connection may have been lost and reopened during the wait, with a newer attempt under
    // way; this one must then not send a second CONNECT. `alive` comes first because the other
    // tests read members.
    if (!alive || !_attempts.isCurrent(attempt) || !_active || _manager->state() != Manager::State::open) co_return;
    _sendConnect(auth);
}

void Socket::_sendConnect(const QJsonObject& auth) {
    Packet packet{PacketType::connect, _nsp, std::nullopt, 0, auth};
    // Goes straight to the manager: `_sendText` would buffer it until the connection it is meant
    // to establish.
    _manager->_send(encodePacket(packet));
}

void Socket::_onEngineOpen() {
    if (_active) _handshake();
}

// Leaves `_sendBuffer` and the pending acknowledgements alone: buffered events wait for the next
// connection, and acknowledgements still have their deadlines.
void Socket::_onEngineLost(const QString& reason, bool whileOpening) {
    const bool wasConnected = _connected;
    _connected = false;
    _handshaking = false;
    _id.clear();
    _attempts.invalidate();
    _retryTimer.cancel();
    if (!_active) return;
    if (wasConnected) {
        Q_EMIT disconnected(reason);
    } else if (whileOpening) {
        Q_EMIT connectError(QJsonObject{{QStringLiteral("message"), reason}});
    }
}

void Socket::_scheduleRetry() {
    if (!_active) return;
    const Millis delay = _retryBackoff.next();
    // Repeats the namespace's handshake alone, on the shared connection. If that is lost
    // meanwhile, `_onEngineLost` cancels this timer.
    _retryTimer = _manager->clock().singleShot(delay, this, [this] { _handshake(); });
}

void Socket::_onPacket(const Packet& packet) {
    // A disconnected socket stays registered with the manager until it is destroyed, so late
    // packets can still reach it.
    if (!_active) return;
    switch (packet.type) {
    case PacketType::connect:
        _onConnectAck(packet);
        return;
    case PacketType::connectError: {
        if (!_handshaking) return;  // only an answer to our own connect
        _handshaking = false;
        _connected = false;
        // Unlike the reference client, a refused namespace keeps trying: the refusal is
        // often a token that the next attempt replaces.
        _scheduleRetry();
        Q_EMIT connectError(packet.data);
        return;
    }
    case PacketType::disconnect: {
        const bool wasConnected = _connected;
        _connected = false;
        _handshaking = false;
        _id.clear();
        // Scheduled before the signal, so a slot that calls `disconnect()` also cancels this
        // retry.
        _scheduleRetry();
        if (wasConnected) Q_EMIT disconnected(QStringLiteral("io server disconnect"));
        return;
    }
    case PacketType::event:
        // `decodePacket` accepts an event without a payload, which has nothing to dispatch.
        if (!packet.data.isArray()) return;
        if (_connected) {
            _dispatch(packet.data.toArray());
        } else {
            // Events that arrive ahead of the server's confirmation are kept in order and
            // dispatched by `_onConnectAck`.
            _receiveBuffer.push_back(packet.data.toArray());
        }
        return;
    case PacketType::ack: {
        if (!packet.id) return;
        auto it = _acks.find(*packet.id);
        if (it == _acks.end()) return;
        Completion<QJsonArray> reply = it->second;
        // Taken out before the waiter is resumed, since it may destroy this socket; nothing here
        // touches a member after that. A repeated answer finds no entry.
        _acks.erase(it);
        reply.setValue(packet.data.isArray() ? packet.data.toArray() : QJsonArray());
        return;
    }
    case PacketType::binaryEvent:
    case PacketType::binaryAck:
        qCWarning(realtimeLog) << "ignored a binary packet on" << _nsp;
        return;
    }
}

void Socket::_onConnectAck(const Packet& packet) {
    // A confirmation nobody asked for, or a repeated one, must not flush the buffers or emit
    // `connected` again.
    if (!_handshaking) return;
    _handshaking = false;
    _connected = true;
    _id = packet.data.toObject().value(QStringLiteral("sid")).toString();
    _retryBackoff.reset();

    QPointer<Socket> self(this);
    // Received events come first, then the queued ones go out, then `connected` is emitted. An
    // emit made by a handler in this loop is sent directly, ahead of the queue.
    auto received = std::exchange(_receiveBuffer, {});
    for (const QJsonArray& data : received) {
        _dispatch(data);
        // A handler ended the connection or the socket, so neither the queue nor the signal may
        // follow.
        if (!self || !_connected) return;
    }
    auto queued = std::exchange(_sendBuffer, {});
    for (const QString& text : queued) _manager->_send(text);
    Q_EMIT connected();
}

void Socket::_dispatch(const QJsonArray& data) {
    if (data.isEmpty()) return;
    const QJsonValue first = data.first();
    QString name;
    if (first.isString()) {
        name = first.toString();
    } else if (first.isDouble()) {
        name = QString::number(first.toDouble(), 'g', 17);
    } else {
        return;
    }
    auto it = _handlers.find(name);
    if (it == _handlers.end()) return;
    QJsonArray args;
    // The name is not passed on: for ["move",3,4] the handlers of "move" get [3,4].
    for (qsizetype i = 1; i < data.size(); ++i) args.append(data.at(i));
    // Copied: a handler may add or remove handlers, or destroy this socket.
    const std::vector<Handler> handlers = it->second;
    const LifeToken::Watch alive = _life.watch();
    for (const Handler& handler : handlers) {
        handler(args);
        // Only the local copies are read between calls, so a handler that destroys the socket ends
        // the loop here.
        if (!alive) return;
    }
}

}  // namespace vell::realtime
