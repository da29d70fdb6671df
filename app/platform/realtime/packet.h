#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Wire format of Engine.IO v4 (the transport frames) and Socket.IO v5 (the packets inside
// Engine.IO messages). Pure functions: no state, no I/O, and never a crash on bad input; a
// frame that cannot be read gives none.
namespace vell::realtime {

enum class EngineType { open = 0, close = 1, ping = 2, pong = 3, message = 4, upgrade = 5, noop = 6 };

struct EnginePacket {
    EngineType type = EngineType::noop;
    QString data;
};

// What the server announces in the Engine.IO open packet.
struct EngineOpen {
    QString sid;
    int pingInterval = 25000;
    int pingTimeout = 20000;
    qint64 maxPayload = 1000000;
};

std::optional<EnginePacket> decodeEngine(const QString& frame);
QString encodeEngine(EngineType type, const QString& data = {});
// The open packet's data; none when it is not a JSON object with a text sid and positive
// ping interval and time-out.
std::optional<EngineOpen> decodeOpen(const QString& data);

enum class PacketType {
    connect = 0,
    disconnect = 1,
    event = 2,
    ack = 3,
    connectError = 4,
    binaryEvent = 5,
    binaryAck = 6,
};

struct Packet {
    PacketType type = PacketType::event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;  // acknowledgement id
    int attachments = 0;       // binary packets only
    QJsonValue data = QJsonValue(QJsonValue::Undefined);  // undefined: no payload
};

// A Socket.IO packet from the text of an Engine.IO message. Checks the payload's shape per
// type as the reference parser does (an event is an array led by a non-reserved name, a
// connect carries an object, a disconnect nothing...).
std::optional<Packet> decodePacket(const QString& text);
QString encodePacket(const Packet& packet);

// The event name of an event packet (a numeric name as its text), or none.
std::optional<QString> eventName(const Packet& packet);

}  // namespace vell::realtime
