// Our protobuf definitions against LiveKit's own (@livekit/protocol in node), both ways: every
// response the engine reads as that library writes it, every request the engine writes as that
// library reads it.
#include "signal_codec.h"

#include "support/node_process.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vell;
using namespace vell::media;

namespace {

// Runs protobuf frames through a node child process that holds the protocol library, in both
// directions. For responses the child writes frames and signal::decodeResponse reads them; for
// requests signal::encode writes and the child answers with JSON. Bytes cross as hex inside JSON
// commands and reports. Both helpers share the child's report list, so they clear it, send one
// command, wait, then read the reports. The last test needs no child: it covers refused input,
// signal addresses and candidate filtering.
class SignalProtocol : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no helper runs against a child that
    // did not start.
    void SetUp() override { ASSERT_TRUE(_node.start().has_value()) << _node.lastError().toStdString(); }

    // Keyed by the name the child gives a frame. A frame that does not decode is reported by name
    // and left out, and a repeated name would overwrite the earlier entry; either way the map
    // comes out smaller than the caller's expected count.
    std::map<QString, livekit::SignalResponse> responses() {
        // Frames reported for an earlier command must not be taken for answers to this one.
        _node.clearReports();
        EXPECT_TRUE(_node.commandAndWait({{"cmd", "encode"}}));
        std::map<QString, livekit::SignalResponse> out;
        for (const auto& frame : _node.reportsOf("frame")) {
            auto decoded = signal::decodeResponse(QByteArray::fromHex(frame.value("hex").toString().toLatin1()));
            // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
            // returning void. Execution goes on after a failure, hence the check before
            // dereferencing.
            EXPECT_TRUE(decoded.has_value()) << frame.value("name").toString().toStdString();
            if (decoded) out[frame.value("name").toString()] = *decoded;
        }
        return out;
    }
    // Gives the child's JSON reading of the request, or an empty object if no report came. No
    // expected value below is empty, so a missing answer fails the comparison too.
    QJsonObject decodedByNode(const livekit::SignalRequest& request) {
        _node.clearReports();
        EXPECT_TRUE(_node.commandAndWait({{"cmd", "decode"}, {"hex", QString::fromLatin1(signal::encode(request).toHex())}}));
        auto decoded = _node.reportsOf("decoded");
        return decoded.empty() ? QJsonObject() : decoded.back().value("json").toObject();
    }

    // gtest builds a new fixture for each test, so each TEST_F has its own child and reports.
    test::NodeProcess _node{QStringLiteral(VELL_PROTOCOL_PEER)};
};

TEST_F(SignalProtocol, ResponsesWrittenByTheProtocolLibraryDecode) {
    auto r = responses();
    // Must come before the lookups: operator[] on a missing name inserts a default response, whose
    // fields would read as empty or zero instead of showing that the frame is absent. The 14 names
    // are the ones read below.
    ASSERT_EQ(r.size(), 14u);

    // Stays valid during the later r[...] lookups, because std::map does not move its elements on
    // insertion.
    const auto& join = r["join"].join();
    EXPECT_EQ(join.room().name(), "room-1");
    EXPECT_EQ(join.participant().identity(), "user-2");
    // Sizes are asserted fatally before indexing, as reading a repeated field past its end is not
    // allowed.
    ASSERT_EQ(join.other_participants_size(), 1);
    const auto& alice = join.other_participants(0);
    EXPECT_EQ(alice.identity(), "user-1");
    EXPECT_EQ(alice.name(), "Alice");
    EXPECT_EQ(alice.metadata(), R"({"n":"Alice"})");
    EXPECT_EQ(alice.state(), livekit::ParticipantInfo::ACTIVE);
    EXPECT_EQ(alice.version(), 7u);
    ASSERT_EQ(alice.tracks_size(), 1);
    EXPECT_EQ(alice.tracks(0).sid(), "TR_a");
    EXPECT_EQ(alice.tracks(0).source(), livekit::MICROPHONE);
    EXPECT_TRUE(alice.tracks(0).muted());
    EXPECT_EQ(alice.tracks(0).mid(), "1");
    ASSERT_EQ(join.ice_servers_size(), 1);
    EXPECT_EQ(join.ice_servers(0).urls(0), "stun:127.0.0.1:3478");
    EXPECT_EQ(join.ice_servers(0).credential(), "c");
    EXPECT_TRUE(join.subscriber_primary());
    EXPECT_EQ(join.ping_interval(), 5);
    EXPECT_EQ(join.ping_timeout(), 15);
    EXPECT_EQ(join.client_configuration().resume_connection(), livekit::ENABLED);
    EXPECT_EQ(join.server_info().protocol(), 15);

    EXPECT_EQ(r["answer"].answer().sdp(), "v=0\r\nanswer");
    EXPECT_EQ(r["answer"].answer().id(), 3u);
    EXPECT_EQ(r["offer"].offer().type(), "offer");
    EXPECT_EQ(r["trickle"].trickle().target(), livekit::SUBSCRIBER);
    EXPECT_NE(r["trickle"].trickle().candidateinit().find("127.0.0.1"), std::string::npos);
    ASSERT_EQ(r["update"].update().participants_size(), 2);
    EXPECT_EQ(r["update"].update().participants(1).state(), livekit::ParticipantInfo::DISCONNECTED);
    EXPECT_EQ(r["update"].update().participants(1).disconnect_reason(), livekit::CLIENT_INITIATED);
    EXPECT_EQ(r["trackPublished"].track_published().cid(), "cid-1");
    EXPECT_EQ(r["trackPublished"].track_published().track().sid(), "TR_a");
    EXPECT_TRUE(r["leave"].leave().can_reconnect());
    EXPECT_EQ(r["leave"].leave().reason(), livekit::SERVER_SHUTDOWN);
    EXPECT_EQ(r["leave"].leave().action(), livekit::LeaveRequest::RECONNECT);
    EXPECT_TRUE(r["mute"].mute().muted());
    ASSERT_EQ(r["speakersChanged"].speakers_changed().speakers_size(), 2);
    EXPECT_FLOAT_EQ(r["speakersChanged"].speakers_changed().speakers(0).level(), 0.5f);
    EXPECT_FALSE(r["speakersChanged"].speakers_changed().speakers(1).active());
    EXPECT_EQ(r["connectionQuality"].connection_quality().updates(0).quality(), livekit::EXCELLENT);
    EXPECT_EQ(r["refreshToken"].refresh_token(), "refreshed.token.value");
    EXPECT_EQ(r["trackUnpublished"].track_unpublished().track_sid(), "TR_a");
    // Larger than 32 bits can hold (4294967295), so a narrower field type would not bring it back
    // intact.
    EXPECT_EQ(r["pongResp"].pong_resp().last_ping_timestamp(), 1234567890123);
    EXPECT_EQ(r["reconnect"].reconnect().ice_servers(0).urls(0), "turn:127.0.0.1:3478");
    EXPECT_EQ(r["reconnect"].reconnect().ice_servers(0).username(), "u2");
    EXPECT_EQ(r["reconnect"].reconnect().client_configuration().resume_connection(), livekit::ENABLED);
}

TEST_F(SignalProtocol, RequestsWrittenByTheEngineDecodeInTheProtocolLibrary) {
    struct Case {
        const char* name;
        std::function<void(livekit::SignalRequest&)> fill;
        // Follows protobuf's JSON mapping: camelCase names, enums by name, 64-bit integers as
        // strings (the ping's rtt of 12 is "12"), and fields at their default value left out. Key
        // order does not matter to QJsonObject, array order does.
        QJsonObject expected;
    };
    const std::vector<Case> cases = {
        {"offer", [](auto& r) { r.mutable_offer()->set_type("offer"); r.mutable_offer()->set_sdp("v=0"); },
         QJsonObject{{"offer", QJsonObject{{"type", "offer"}, {"sdp", "v=0"}}}}},
        {"trickle", [](auto& r) { r.mutable_trickle()->set_candidateinit("{}"); r.mutable_trickle()->set_target(livekit::SUBSCRIBER); },
         QJsonObject{{"trickle", QJsonObject{{"candidateInit", "{}"}, {"target", "SUBSCRIBER"}}}}},
        {"add track",
         [](auto& r) {
             auto* add = r.mutable_add_track();
             add->set_cid("cid-9");
             add->set_name("microphone");
             // AUDIO is the enum's zero value, so it is not written and the expected JSON has no
             // "type".
             add->set_type(livekit::AUDIO);
             add->set_source(livekit::MICROPHONE);
             add->set_disable_red(true);
             add->add_audio_features(livekit::TF_ECHO_CANCELLATION);
             add->add_audio_features(livekit::TF_NOISE_SUPPRESSION);
         },
         QJsonObject{{"addTrack", QJsonObject{{"cid", "cid-9"}, {"name", "microphone"}, {"source", "MICROPHONE"}, {"disableRed", true},
                                              {"audioFeatures", QJsonArray{"TF_ECHO_CANCELLATION", "TF_NOISE_SUPPRESSION"}}}}}},
        {"mute", [](auto& r) { r.mutable_mute()->set_sid("TR_x"); r.mutable_mute()->set_muted(true); },
         QJsonObject{{"mute", QJsonObject{{"sid", "TR_x"}, {"muted", true}}}}},
        {"subscription", [](auto& r) { r.mutable_subscription()->add_track_sids("TR_y"); r.mutable_subscription()->set_subscribe(true); },
         QJsonObject{{"subscription", QJsonObject{{"trackSids", QJsonArray{"TR_y"}}, {"subscribe", true}}}}},
        {"leave", [](auto& r) { r.mutable_leave()->set_reason(livekit::CLIENT_INITIATED); },
         QJsonObject{{"leave", QJsonObject{{"reason", "CLIENT_INITIATED"}}}}},
        {"ping", [](auto& r) { r.mutable_ping_req()->set_timestamp(1700000000123); r.mutable_ping_req()->set_rtt(12); },
         QJsonObject{{"pingReq", QJsonObject{{"timestamp", "1700000000123"}, {"rtt", "12"}}}}},
        {"sync state",
         [](auto& r) {
             auto* sync = r.mutable_sync_state();
             sync->mutable_answer()->set_type("answer");
             sync->mutable_answer()->set_sdp("v=0");
             sync->mutable_subscription()->set_subscribe(true);
             // The message owns the added entry; the pointer only serves to fill it in place.
             auto* tracks = sync->mutable_subscription()->add_participant_tracks();
             tracks->set_participant_sid("PA_a");
             tracks->add_track_sids("TR_a");
             auto* published = sync->add_publish_tracks();
             published->set_cid("cid-1");
             // mutable_track() creates the track on the first call and returns the same one
             // afterwards, so these three lines fill a single track.
             published->mutable_track()->set_sid("TR_b");
             published->mutable_track()->set_source(livekit::MICROPHONE);
             published->mutable_track()->set_muted(true);
         },
         QJsonObject{{"syncState",
                      QJsonObject{{"answer", QJsonObject{{"type", "answer"}, {"sdp", "v=0"}}},
                                  {"subscription", QJsonObject{{"subscribe", true},
                                                               {"participantTracks", QJsonArray{QJsonObject{{"participantSid", "PA_a"}, {"trackSids", QJsonArray{"TR_a"}}}}}}},
                                  {"publishTracks", QJsonArray{QJsonObject{{"cid", "cid-1"}, {"track", QJsonObject{{"sid", "TR_b"}, {"muted", true}, {"source", "MICROPHONE"}}}}}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request per case, so no field of the previous one carries over.
        livekit::SignalRequest request;
        c.fill(request);
        // The streamed text is evaluated only on failure, so the second round trip to the child
        // costs nothing when the case passes.
        EXPECT_EQ(decodedByNode(request), c.expected)
            << QJsonDocument(decodedByNode(request)).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(SignalCodec, DropsFramesThatAreNotMessagesAndBuildsTheSignalAddress) {
    // Protobuf itself parses zero bytes as a valid message with nothing set, so refusing empty
    // input is the codec's own rule.
    EXPECT_FALSE(signal::decodeResponse({}).has_value());
    // Every byte has its continuation bit set, so the first varint never ends.
    EXPECT_FALSE(signal::decodeResponse(QByteArray("\xff\xff\xff", 3)).has_value());
    // Read as protobuf, '{' (0x7b) opens a group for field 15, '"' (0x22) starts a
    // length-delimited field 4, and 'j' gives it a length of 106, far beyond the end of the input.
    EXPECT_FALSE(signal::decodeResponse(QByteArray("{\"join\":{}}")).has_value());

    // http becomes ws and https wss; "rtc" is appended to the base path without doubling a
    // trailing slash. The query is cut off for the comparison and checked separately below.
    EXPECT_EQ(signal::signalUrl("http://127.0.0.1:7880/").toString(QUrl::RemoveQuery), "ws://127.0.0.1:7880/rtc");
    EXPECT_EQ(signal::signalUrl("https://media.example/base").toString(QUrl::RemoveQuery), "wss://media.example/base/rtc");
    // Passing a participant sid makes this a resume: the query gains reconnect=1, the sid and the
    // reason as its enum number, here 2.
    const QUrl resume = signal::signalUrl("ws://127.0.0.1:1", "PA_x", livekit::RR_PUBLISHER_FAILED);
    EXPECT_TRUE(resume.query().contains("reconnect=1"));
    EXPECT_TRUE(resume.query().contains("sid=PA_x"));
    EXPECT_TRUE(resume.query().contains("reconnect_reason=2"));
    // Looks for the bare word, so this rules out reconnect_reason as well as reconnect on a first
    // connection.
    EXPECT_FALSE(signal::signalUrl("ws://127.0.0.1:1").query().contains("reconnect"));
    EXPECT_FALSE(resume.query().contains("token"));
    EXPECT_TRUE(signal::isLoopback("ws://127.0.0.1:7880"));
    EXPECT_TRUE(signal::isLoopback("ws://localhost:7880"));
    EXPECT_TRUE(signal::isLoopback("ws://[::1]:7880"));
    EXPECT_FALSE(signal::isLoopback("wss://media.example"));

    // In a loopback call only loopback candidates go out or come in.
    struct Case {
        const char* line;
        bool loopbackOnly;
        bool kept;
    };
    const Case cases[] = {
        {"candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host", true, true},
        {"candidate:2 1 udp 2122262783 ::1 50001 typ host", true, true},
        {"candidate:3 1 udp 2122194687 10.201.0.1 50002 typ host", true, false},
        {"candidate:4 1 udp 2122194687 0f3e-host.local 50003 typ host", true, false},
        {"candidate:5 1 udp", true, false},
        {"candidate:3 1 udp 2122194687 10.201.0.1 50002 typ host", false, true},
    };
    for (const Case& c : cases) EXPECT_EQ(signal::keepsCandidate(c.line, c.loopbackOnly), c.kept) << c.line;
}

}  // namespace
