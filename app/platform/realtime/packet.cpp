/*
 * Translates between frame text and typed packets in two layers. `decodeEngine` takes off the
 * leading type digit and passes on the rest, which is the input of `decodeOpen` for an open frame
 * and of `decodePacket` for a message. `decodePacket` reads its fields strictly from left to
 * right, since a field is recognised by its first character, and then checks the payload's shape
 * against the type. The encoders write the same order but check no shapes, so the caller must pass
 * a well-formed packet.
 */
#include "platform/realtime/packet.h"

#include "base/json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vell::realtime {

namespace {

// Ids beyond this many digits would not survive the reference implementation's numbers.
constexpr int maxIdDigits = 15;

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

std::optional<QJsonValue> parsePayload(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    // Objects and arrays, the common case, go straight to the document parser.
    qsizetype first = 0;
    while (first < utf8.size() && QChar::isSpace(static_cast<uchar>(utf8[first]))) ++first;
    // `first` serves this test alone; the parser gets the whole text. Other values, such as the
    // bare string of a connect error, go to `parseJson`.
    if (first < utf8.size() && (utf8[first] == '[' || utf8[first] == '{')) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
        if (error.error != QJsonParseError::NoError) return std::nullopt;
        if (document.isArray()) return QJsonValue(document.array());
        return QJsonValue(document.object());
    }
    JsonParseResult result = parseJson(utf8);
    if (!result.ok()) return std::nullopt;
    return *result.value;
}

QString jsonText(const QJsonValue& value) {
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(toJsonText(value));
}

bool isReservedEvent(const QString& name) {
    static const QStringList reserved{QStringLiteral("connect"),       QStringLiteral("connect_error"),
                                      QStringLiteral("disconnect"),    QStringLiteral("disconnecting"),
                                      QStringLiteral("newListener"),   QStringLiteral("removeListener")};
    return reserved.contains(name);
}

// Judges a payload that is present; `decodePacket` does not call it for an absent one, whatever
// the type.
bool payloadFits(PacketType type, const QJsonValue& data) {
    switch (type) {
    case PacketType::connect:
        return data.isObject();
    case PacketType::disconnect:
        return false;  // carries no payload
    case PacketType::connectError:
        return data.isString() || data.isObject();
    case PacketType::event:
    case PacketType::binaryEvent: {
        if (!data.isArray()) return false;
        const QJsonArray array = data.toArray();
        if (array.isEmpty()) return false;
        const QJsonValue first = array.first();
        // A number cannot equal a reserved name, so only text is looked up.
        return first.isDouble() || (first.isString() && !isReservedEvent(first.toString()));
    }
    case PacketType::ack:
    case PacketType::binaryAck:
        return data.isArray();
    }
    return false;
}

}  // namespace

std::optional<EnginePacket> decodeEngine(const QString& frame) {
    if (frame.isEmpty()) return std::nullopt;
    const QChar c = frame.front();
    // The range check keeps the cast below within the seven values of the enum.
    if (c < u'0' || c > u'6') return std::nullopt;
    return EnginePacket{static_cast<EngineType>(c.unicode() - u'0'), frame.mid(1)};
}

QString encodeEngine(EngineType type, const QString& data) {
    QString frame;
    frame.reserve(data.size() + 1);
    frame.append(QChar(u'0' + static_cast<int>(type)));
    frame.append(data);
    return frame;
}

std::optional<EngineOpen> decodeOpen(const QString& data) {
    const std::optional<QJsonValue> value = parsePayload(data);
    if (!value || !value->isObject()) return std::nullopt;
    const QJsonObject object = value->toObject();
    const QJsonValue sid = object.value(QStringLiteral("sid"));
    const QJsonValue interval = object.value(QStringLiteral("pingInterval"));
    const QJsonValue timeout = object.value(QStringLiteral("pingTimeout"));
    if (!sid.isString() || !interval.isDouble() || !timeout.isDouble()) return std::nullopt;
    // A day is far beyond any real heartbeat; larger values would overflow the timers.
    constexpr double maxMs = 24.0 * 3600 * 1000;
    const double intervalMs = interval.toDouble();
    const double timeoutMs = timeout.toDouble();
    // Checked while still doubles, because converting a double that is out of range for int is
    // undefined behaviour.
    if (!(intervalMs > 0 && intervalMs <= maxMs && timeoutMs > 0 && timeoutMs <= maxMs)) return std::nullopt;
    EngineOpen open;
    open.sid = sid.toString();
    open.pingInterval = static_cast<int>(intervalMs);
    open.pingTimeout = static_cast<int>(timeoutMs);
    const QJsonValue maxPayload = object.value(QStringLiteral("maxPayload"));
    // Optional: a missing or unusable value keeps the default of `EngineOpen`. The upper bound
    // lies below 2^53, so a whole number converts exactly.
    if (maxPayload.isDouble() && maxPayload.toDouble() > 0 && maxPayload.toDouble() < 9e15) {
        open.maxPayload = static_cast<qint64>(maxPayload.toDouble());
    }
    return open;
}

// `i` marks the next unread character. `2/chat,12["hi"]` gives an event in namespace /chat with id
// 12 and payload ["hi"]; `51-["x"]` gives a binary event with one attachment.
std::optional<Packet> decodePacket(const QString& text) {
    const qsizetype size = text.size();
    if (size == 0) return std::nullopt;
    const QChar first = text.front();
    if (first < u'0' || first > u'6') return std::nullopt;
    Packet packet;
    packet.type = static_cast<PacketType>(first.unicode() - u'0');
    qsizetype i = 1;

    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck) {
        const qsizetype start = i;
        while (i < size && isDigit(text[i])) ++i;
        // One to six digits and then the '-' are required, so `toInt` below cannot overflow.
        if (i == start || i >= size || text[i] != u'-' || i - start > 6) return std::nullopt;
        packet.attachments = text.mid(start, i - start).toInt();
        ++i;  // the '-'
    }

    if (i < size && text[i] == u'/') {
        const qsizetype start = i;
        while (i < size && text[i] != u',') ++i;
        // Without a comma the namespace runs to the end of the text, as in `0/chat`. Without a
        // slash the packet keeps its default "/".
        packet.nsp = text.mid(start, i - start);
        if (i < size) ++i;  // the ','
    }

    if (i < size && isDigit(text[i])) {
        const qsizetype start = i;
        while (i < size && isDigit(text[i])) ++i;
        // Fifteen digits also fit a qint64, so the conversion below cannot overflow.
        if (i - start > maxIdDigits) return std::nullopt;
        packet.id = text.mid(start, i - start).toLongLong();
    }

    // With nothing left, `data` stays undefined, which stands for no payload and skips the shape
    // check.
    if (i < size) {
        std::optional<QJsonValue> data = parsePayload(QStringView(text).mid(i));
        if (!data) return std::nullopt;
        packet.data = std::move(*data);
    }

    // As in the reference parser, only a payload that is there is checked for its shape.
    if (!packet.data.isUndefined() && !payloadFits(packet.type, packet.data)) return std::nullopt;
    return packet;
}

QString encodePacket(const Packet& packet) {
    QString text;
    text.append(QChar(u'0' + static_cast<int>(packet.type)));
    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck) {
        text.append(QString::number(packet.attachments));
        text.append(u'-');
    }
    // The default namespace is left out; `decodePacket` gets it back from the default of
    // `Packet::nsp`.
    if (!packet.nsp.isEmpty() && packet.nsp != u"/") {
        text.append(packet.nsp);
        text.append(u',');
    }
    if (packet.id) text.append(QString::number(*packet.id));
    if (!packet.data.isUndefined()) text.append(jsonText(packet.data));
    return text;
}

std::optional<QString> eventName(const Packet& packet) {
    if (packet.type != PacketType::event && packet.type != PacketType::binaryEvent) return std::nullopt;
    // An event without a payload passes `decodePacket`, so the array cannot be taken for granted
    // here.
    if (!packet.data.isArray() || packet.data.toArray().isEmpty()) return std::nullopt;
    const QJsonValue first = packet.data.toArray().first();
    if (first.isString()) return first.toString();
    // The same format as in `Socket::_dispatch`, so both give one name for one number: 5 becomes
    // "5".
    if (first.isDouble()) return QString::number(first.toDouble(), 'g', 17);
    return std::nullopt;
}

}  // namespace vell::realtime
