/*
 * Tests the text frames of a Socket.IO connection and the delays between reconnection attempts.
 * decodeEngine takes the leading digit as the engine type and leaves the rest as data, which for a
 * message is what decodePacket reads; encodePacket goes the other way. Malformed input gives an
 * empty optional, so callers have to check before they use a packet. The backoff tests inject the
 * random number, which makes the delays exact, and then try the built-in source against its
 * limits.
 */
#include "platform/realtime/backoff.h"
#include "platform/realtime/packet.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace vell::realtime {
namespace {

// Wraps the text in brackets because QJsonDocument wants an array or object at the top, while a
// payload such as "refused" is a bare string. Text that does not parse gives an undefined value.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(RealtimePacket, DecodesWhatTheServerSends) {
    struct Case {
        const char* frame;
        PacketType type;
        const char* nsp;
        std::optional<qint64> id;
        const char* data;  // null: no payload
    };
    // A frame is a type digit, a namespace ended by a comma, an id and a payload, the last three
    // optional. "2/chat,12[...]" is thus an event in /chat with id 12, and "312[...]" an ack with
    // id 12 in the default namespace "/".
    const Case cases[] = {
        {"0/chat,{\"sid\":\"abc\"}", PacketType::connect, "/chat", {}, "{\"sid\":\"abc\"}"},
        {"0{\"sid\":\"x\"}", PacketType::connect, "/", {}, "{\"sid\":\"x\"}"},
        {"1/calls,", PacketType::disconnect, "/calls", {}, nullptr},
        {"1", PacketType::disconnect, "/", {}, nullptr},
        {"2[\"hello\",1,{\"a\":[true,null]}]", PacketType::event, "/", {}, "[\"hello\",1,{\"a\":[true,null]}]"},
        {"2/channels,[\"room:moved\",{\"roomId\":7}]", PacketType::event, "/channels", {}, "[\"room:moved\",{\"roomId\":7}]"},
        {"2/chat,12[\"ask\"]", PacketType::event, "/chat", 12, "[\"ask\"]"},
        {"312[\"ok\"]", PacketType::ack, "/", 12, "[\"ok\"]"},
        {"3/chat,0[]", PacketType::ack, "/chat", 0, "[]"},
        {"4/guarded,{\"message\":\"unauthorized\"}", PacketType::connectError, "/guarded", {}, "{\"message\":\"unauthorized\"}"},
        {"4\"refused\"", PacketType::connectError, "/", {}, "\"refused\""},
        {"2[7,\"numeric name\"]", PacketType::event, "/", {}, "[7,\"numeric name\"]"},
        {"2/chat,[\"\u0633\u0644\u0627\u0645\u200c\u0647\u0627\"]", PacketType::event, "/chat", {}, "[\"\u0633\u0644\u0627\u0645\u200c\u0647\u0627\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const std::optional<Packet> packet = decodePacket(QString::fromUtf8(c.frame));
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(packet->type, c.type);
        EXPECT_EQ(packet->nsp, QString::fromUtf8(c.nsp));
        EXPECT_EQ(packet->id, c.id);
        if (c.data) {
            EXPECT_EQ(packet->data, json(c.data));
        } else {
            // A packet without payload holds undefined, which differs from a JSON null.
            EXPECT_TRUE(packet->data.isUndefined());
        }
    }
}

TEST(RealtimePacket, RefusesMalformedPackets) {
    // The type decides which payload is acceptable. An event needs a non-empty array that begins
    // with its name, a string or, as the table above shows, a number; null does not count. Text
    // left over after valid JSON spoils the whole frame.
    const char* frames[] = {
        "",                          // nothing
        "7[\"x\"]",                  // no such type
        "x",                         //
        "2[\"x\"",                   // broken JSON
        "2{\"not\":\"an array\"}",   // an event is an array
        "2[]",                       // with a name
        "2[null]",                   //
        "2[\"connect\"]",            // reserved names are not events
        "2[\"disconnect\",1]",       //
        "0[\"x\"]",                  // connect carries an object
        "0\"text\"",                 //
        "1{}",                       // disconnect carries nothing
        "3{}",                       // ack carries an array
        "4[1]",                      // connect error: text or object
        "2/chat,[\"x\"]trailing",    //
        "21234567890123456[\"x\"]",  // id beyond what the peer can number
        "5-[\"x\"]",                 // binary without an attachment count
        "51[\"x\"]",                 // ... or without its '-'
        "2\xff\xfe",                 // not UTF-8 (decoded to replacement characters)
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(decodePacket(QString::fromUtf8(frame)).has_value());
    }
}

TEST(RealtimePacket, EncodesAndReadsBack) {
    // Covers packets with and without an id, a namespace and a payload. The ack, for example,
    // becomes 3/chat,3[1,2], where the first 3 is the type and the second the id.
    const Packet packets[] = {
        {PacketType::connect, "/channels", {}, 0, QJsonObject{{"token", "abc"}}},
        {PacketType::connect, "/calls", {}, 0, QJsonObject{{"token", QJsonValue::Null}}},
        {PacketType::disconnect, "/chat", {}, 0, QJsonValue::Undefined},
        {PacketType::event, "/", {}, 0, QJsonArray{"hello", QString::fromUtf8("\u062f\u0646\u06cc\u0627")}},
        {PacketType::event, "/chat", 42, 0, QJsonArray{"typing:start", QJsonObject{{"conversationId", "5"}}}},
        {PacketType::ack, "/chat", 3, 0, QJsonArray{1, 2}},
    };
    for (const Packet& packet : packets) {
        const QString text = encodePacket(packet);
        SCOPED_TRACE(text.toStdString());
        const std::optional<Packet> back = decodePacket(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->type, packet.type);
        EXPECT_EQ(back->nsp, packet.nsp);
        EXPECT_EQ(back->id, packet.id);
        EXPECT_EQ(back->data, packet.data);
    }
    // The exact text is compared as well, because a mistake shared by encoder and decoder would
    // survive the round trip. The default namespace is left out: type 2 and id 5 give 25 before
    // the array.
    EXPECT_EQ(encodePacket({PacketType::connect, "/channels", {}, 0, QJsonObject{{"token", "t"}}}),
              QString("0/channels,{\"token\":\"t\"}"));
    EXPECT_EQ(encodePacket({PacketType::event, "/", 5, 0, QJsonArray{"a"}}), QString("25[\"a\"]"));
}

TEST(RealtimePacket, EngineFramesAndOpenPacket) {
    EXPECT_EQ(decodeEngine("2")->type, EngineType::ping);
    // The 4 is the engine's message type; the remaining 2["x"] is a complete packet for
    // decodePacket.
    EXPECT_EQ(decodeEngine("42[\"x\"]")->data, QString("2[\"x\"]"));
    EXPECT_FALSE(decodeEngine("").has_value());
    EXPECT_FALSE(decodeEngine("9").has_value());
    EXPECT_EQ(encodeEngine(EngineType::pong), QString("3"));

    const auto open = decodeOpen(
        R"({"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->sid, QString("s1"));
    EXPECT_EQ(open->pingInterval, 25000);
    EXPECT_EQ(open->pingTimeout, 20000);
    // Refused are empty text, an array, a sid that is no string, a negative interval, one too
    // large for an integer, and missing intervals.
    for (const char* bad : {"", "[]", "{\"sid\":1,\"pingInterval\":1,\"pingTimeout\":1}",
                            "{\"sid\":\"s\",\"pingInterval\":-5,\"pingTimeout\":1}",
                            "{\"sid\":\"s\",\"pingInterval\":1e300,\"pingTimeout\":1}", "{\"sid\":\"s\"}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeOpen(bad).has_value());
    }
}

TEST(RealtimeBackoff, GrowsWithRandomisationUpToTheMaximum) {
    struct Case {
        double random;
        std::vector<qint64> delays;
    };
    // The step doubles from 1000, the random part is applied, and the maximum comes last. For 0.15
    // the first tenth is 1, so 1000 rises by 0.15 * 0.5 * 1000 = 75 to 1075. For 0.25 it is 2, so
    // 1000 falls by 125 to 875. The order shows in that row: 8000 becomes 7000, then 16000 becomes
    // 14000 and is cut to 8000. Capping first would give 7000 again.
    const Case cases[] = {
        // Even tenths lower the delay, odd tenths raise it, by up to half of it.
        {0.0, {1000, 2000, 4000, 8000, 8000, 8000}},
        {0.15, {1075, 2150, 4300, 8000, 8000}},
        {0.25, {875, 1750, 3500, 7000, 8000}},
        {0.99, {1495, 2990, 5980, 8000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.random);
        Backoff backoff(Millis(1000), Millis(8000), 0.5, [r = c.random] { return r; });
        for (qint64 expected : c.delays) EXPECT_EQ(backoff.next().count(), expected);
        backoff.reset();
        EXPECT_EQ(backoff.attempts(), 0);
    }
    // Real randomness stays in the band.
    Backoff backoff(Millis(1000), Millis(8000), 0.5);
    for (int i = 0; i < 50; ++i) {
        const qint64 first = backoff.next().count();
        EXPECT_GE(first, 500);
        EXPECT_LE(first, 1500);
        // Starting over keeps every draw at the first step, where 1000 plus or minus half gives
        // 500 to 1500; without it the delays would outgrow that band.
        backoff.reset();
    }
}

}  // namespace
}  // namespace vell::realtime
