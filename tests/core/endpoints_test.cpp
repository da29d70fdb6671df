/*
 * Pins down the HTTP contract of the API client by running it against a local scripted server and
 * comparing what arrives with what is expected. One test walks a table of calls and checks method,
 * target, authorization header and body bytes. The others feed hostile ids and malformed replies,
 * to show what is escaped, refused, skipped or thrown. A test scripts the server first, then runs
 * the client's coroutine to its end with runTask, and only then reads the recorded requests or the
 * parsed result. Requests pile up in the server until cleared, so counts hold only after
 * clearRequests.
 */
#include "core/api.h"

#include "base/errors.h"
#include "base/json.h"

#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace vell {
namespace {

using test::ScriptedReply;
using Call = std::function<QCoro::Task<void>(ApiClient&)>;

// Awaits a task of whatever result type and throws the result away, so that calls returning
// tokens, lists or nothing all fit the one Call signature. The task is taken by value and lives in
// this coroutine's frame until it finishes. An exception from it still passes through to the
// caller.
template <typename Task>
QCoro::Task<void> drop(Task task) {
    co_await std::move(task);
}

// Both keys are needed for a login to parse: a reply holding only accessToken is expected to throw
// further down.
const QJsonObject tokenPair{{"accessToken", "a"}, {"refreshToken", "r"}};
// Smallest reply used for calls that parse one object; list wraps the same object for calls that
// parse an array.
const QJsonObject record{{"id", "x"}};
const QJsonArray list{QJsonObject{{"id", "x"}}};
// Nested object that both registration calls must send as their last key.
const QJsonObject source{{"utmSource", "desktop_vell"}};

// One row of the table: the call to make, the request it must produce, and the reply to serve for
// it. Rows are brace-initialised by position, so a new or moved field means touching all rows.
struct Endpoint {
    const char* name;
    Call call;
    QByteArray method;
    // Path and query exactly as they arrive at the server, percent-encoding included.
    QByteArray target;
    // True demands "Bearer T" in the authorization header, false demands that the header reads as
    // empty.
    bool token;
    // The body, keys in the order they must go out; undefined: no body is sent.
    struct Body {
        // Lets a row write none in the body column. The value itself is ignored and fields stays
        // empty, so even a QJsonValue with content would mean that no body is expected.
        Body(const QJsonValue& none) { (void)none; }
        Body(JsonFields fields) : fields(std::move(fields)) {}
        std::optional<JsonFields> fields;
    } body;
    // Undefined makes the server answer 200 with an empty body; other values are sent as JSON.
    QJsonValue reply;
};

// Member order matters: api is built from the server's address and the clock, so both must be
// declared before it, and they outlive it on destruction. GoogleTest builds a new fixture for each
// test, so scripted replies don't leak from one test to the next.
class EndpointsTest : public ::testing::Test {
protected:
    test::ScriptedHttpServer server;
    test::ManualClock clock;
    ApiClient api{server.baseUrl(), clock};
};

TEST_F(EndpointsTest, EveryOperationReachesItsEndpoint) {
    // Serves two columns: as a body it means none is sent, as a reply it means an empty 200.
    const QJsonValue none(QJsonValue::Undefined);
    // Rows copy this into their lambdas; it must stay "T" to match the "Bearer T" compared in the
    // loop.
    const QString t = QStringLiteral("T");
    // Some rows come in pairs because the arguments change the request. A blank search for
    // channels drops the q parameter, while an empty user search keeps "q=". An empty emoji is
    // left out when creating a room but sent as "" when updating one. Spaces also differ by place:
    // "a b&c" in a query becomes "a+b%26c", while "ab cd" in a path becomes "ab%20cd". The version
    // and os values are literals, so a client that reports others fails the ping and feedback
    // rows.
    const Endpoint endpoints[] = {
        // Authentication
        {"requestOtp", [](ApiClient& a) { return drop(a.requestOtp("0912")); }, "POST", "/auth/otp/request", false,
         JsonFields{{"phone", "0912"}}, QJsonObject{}},
        {"verifyOtp", [](ApiClient& a) { return drop(a.verifyOtp("0912", "12345")); }, "POST", "/auth/otp/verify", false,
         JsonFields{{"phone", "0912"}, {"code", "12345"}}, tokenPair},
        {"loginWithEmail", [](ApiClient& a) { return drop(a.loginWithEmail("e@x", "pw")); }, "POST", "/auth/login", false,
         JsonFields{{"email", "e@x"}, {"password", "pw"}}, tokenPair},
        {"registerWithEmail", [](ApiClient& a) { return drop(a.registerWithEmail("e@x", "u", "pw", "REF")); }, "POST",
         "/auth/register/email", false,
         JsonFields{{"email", "e@x"}, {"username", "u"}, {"password", "pw"}, {"referralCode", "REF"}, {"source", source}},
         tokenPair},
        {"registerWithPhone", [](ApiClient& a) { return drop(a.registerWithPhone("u", "0912", "11111", "")); }, "POST",
         "/auth/register", false, JsonFields{{"username", "u"}, {"phone", "0912"}, {"otpCode", "11111"}, {"source", source}},
         tokenPair},
        {"requestPasswordReset", [](ApiClient& a) { return drop(a.requestPasswordReset("0912")); }, "POST",
         "/auth/password-reset/request", false, JsonFields{{"phone", "0912"}}, none},
        {"confirmPasswordReset", [](ApiClient& a) { return drop(a.confirmPasswordReset("0912", "1", "new")); }, "POST",
         "/auth/password-reset/confirm", false, JsonFields{{"phone", "0912"}, {"code", "1"}, {"newPassword", "new"}}, none},
        {"refreshTokens", [](ApiClient& a) { return drop(a.refreshTokens("r0")); }, "POST", "/auth/refresh", false,
         JsonFields{{"refreshToken", "r0"}}, tokenPair},
        {"exchangeSteamCode", [](ApiClient& a) { return drop(a.exchangeSteamCode("c", "v")); }, "POST",
         "/auth/steam/exchange", false, JsonFields{{"code", "c"}, {"verifier", "v"}}, tokenPair},
        {"fetchSteamPending", [](ApiClient& a) { return drop(a.fetchSteamPending("a b&c")); }, "GET",
         "/auth/steam/pending?code=a+b%26c", false, none, QJsonObject{{"personaName", "P"}}},
        {"registerSteam", [](ApiClient& a) { return drop(a.registerSteam("c", "0912", "2")); }, "POST",
         "/auth/steam/register", false, JsonFields{{"code", "c"}, {"phone", "0912"}, {"otpCode", "2"}}, tokenPair},
        {"linkPendingSteam", [t](ApiClient& a) { return drop(a.linkPendingSteam(t, "c")); }, "POST",
         "/me/steam/link-pending", true, JsonFields{{"code", "c"}}, none},
        // Profile
        {"fetchMe", [t](ApiClient& a) { return drop(a.fetchMe(t)); }, "GET", "/profile/me", true, none, record},
        {"updateMe", [t](ApiClient& a) { return drop(a.updateMe(t, {.displayName = "D"})); }, "PATCH", "/profile/me",
         true, JsonFields{{"displayName", "D"}}, record},
        // Channels
        {"fetchChannels", [t](ApiClient& a) { return drop(a.fetchChannels(t)); }, "GET", "/channels", true, none, list},
        {"createChannel", [t](ApiClient& a) { return drop(a.createChannel(t, "N")); }, "POST", "/channels", true,
         JsonFields{{"name", "N"}}, record},
        {"fetchChannel", [t](ApiClient& a) { return drop(a.fetchChannel(t, "c1")); }, "GET", "/channels/c1", true, none,
         record},
        {"updateChannel",
         [t](ApiClient& a) { return drop(a.updateChannel(t, "c1", {.description = "", .isPublic = false})); }, "PATCH",
         "/channels/c1", true, JsonFields{{"description", ""}, {"isPublic", false}}, record},
        {"setChannelImage", [t](ApiClient& a) { return drop(a.setChannelImage(t, "c1", "/i.png")); }, "PATCH",
         "/channels/c1/image", true, JsonFields{{"imageUrl", "/i.png"}}, record},
        {"deleteChannel", [t](ApiClient& a) { return drop(a.deleteChannel(t, "c1")); }, "DELETE", "/channels/c1", true,
         none, none},
        {"leaveChannel", [t](ApiClient& a) { return drop(a.leaveChannel(t, "c1")); }, "DELETE", "/channels/c1/leave",
         true, none, none},
        {"joinChannel", [t](ApiClient& a) { return drop(a.joinChannel(t, "c1")); }, "POST", "/channels/c1/join", true,
         none, record},
        {"joinByInvite", [t](ApiClient& a) { return drop(a.joinByInvite(t, "ab cd")); }, "POST",
         "/channels/join/ab%20cd", true, none, record},
        {"discoverChannels", [t](ApiClient& a) { return drop(a.discoverChannels(t, "  lol game ")); }, "GET",
         "/channels/discover?q=lol+game", true, none, list},
        {"discoverChannels blank", [t](ApiClient& a) { return drop(a.discoverChannels(t, "   ")); }, "GET",
         "/channels/discover", true, none, list},
        // Members and bans
        {"fetchBans", [t](ApiClient& a) { return drop(a.fetchBans(t, "c1")); }, "GET", "/channels/c1/bans", true, none,
         list},
        {"banMember", [t](ApiClient& a) { return drop(a.banMember(t, "c1", "u1")); }, "POST", "/channels/c1/bans/u1",
         true, none, none},
        {"unbanMember", [t](ApiClient& a) { return drop(a.unbanMember(t, "c1", "u1")); }, "DELETE",
         "/channels/c1/bans/u1", true, none, none},
        {"removeMember", [t](ApiClient& a) { return drop(a.removeMember(t, "c1", "u1")); }, "DELETE",
         "/channels/c1/members/u1", true, none, none},
        {"setMemberRole", [t](ApiClient& a) { return drop(a.setMemberRole(t, "c1", "u1", "ADMIN")); }, "PATCH",
         "/channels/c1/members/u1/role", true, JsonFields{{"role", "ADMIN"}}, none},
        // Rooms
        {"reorderRooms", [t](ApiClient& a) { return drop(a.reorderRooms(t, "c1", {"r2", "r1"})); }, "PUT",
         "/channels/c1/rooms/order", true, JsonFields{{"roomIds", QJsonArray{"r2", "r1"}}}, none},
        {"createRoom", [t](ApiClient& a) { return drop(a.createRoom(t, "c1", "R", "", RoomKind::voice)); }, "POST",
         "/channels/c1/rooms", true, JsonFields{{"name", "R"}, {"kind", "VOICE"}}, record},
        {"createRoom private", [t](ApiClient& a) { return drop(a.createRoom(t, "c1", "R", "🎮", RoomKind::text, true)); },
         "POST", "/channels/c1/rooms", true,
         JsonFields{{"name", "R"}, {"emoji", "🎮"}, {"kind", "TEXT"}, {"isPrivate", true}}, record},
        {"updateRoom", [t](ApiClient& a) { return drop(a.updateRoom(t, "r1", "R", "", RoomKind::both, false)); }, "PATCH",
         "/channels/rooms/r1", true, JsonFields{{"name", "R"}, {"emoji", ""}, {"kind", "BOTH"}, {"isPrivate", false}},
         record},
        {"deleteRoom", [t](ApiClient& a) { return drop(a.deleteRoom(t, "r1")); }, "DELETE", "/channels/rooms/r1", true,
         none, none},
        {"roomCallToken", [t](ApiClient& a) { return drop(a.roomCallToken(t, "r1")); }, "POST",
         "/channels/rooms/r1/token", true, none, QJsonObject{{"token", "lk"}}},
        // Room access
        {"fetchRoomAccess", [t](ApiClient& a) { return drop(a.fetchRoomAccess(t, "r1")); }, "GET",
         "/channels/rooms/r1/access", true, none, list},
        {"grantRoomAccess", [t](ApiClient& a) { return drop(a.grantRoomAccess(t, "r1", "u1")); }, "POST",
         "/channels/rooms/r1/access/u1", true, none, none},
        {"revokeRoomAccess", [t](ApiClient& a) { return drop(a.revokeRoomAccess(t, "r1", "u1")); }, "DELETE",
         "/channels/rooms/r1/access/u1", true, none, none},
        // Chat
        {"fetchRoomMessages", [t](ApiClient& a) { return drop(a.fetchRoomMessages(t, "r1", 50)); }, "GET",
         "/channels/rooms/r1/messages?take=50&skip=50", true, none, list},
        {"fetchConversations", [t](ApiClient& a) { return drop(a.fetchConversations(t)); }, "GET", "/chat/conversations",
         true, none, list},
        {"openConversation", [t](ApiClient& a) { return drop(a.openConversation(t, "u1")); }, "POST",
         "/chat/conversations", true, JsonFields{{"userId", "u1"}}, record},
        {"deleteConversation", [t](ApiClient& a) { return drop(a.deleteConversation(t, "k1")); }, "DELETE",
         "/chat/conversations/k1", true, none, none},
        {"fetchConversationMessages", [t](ApiClient& a) { return drop(a.fetchConversationMessages(t, "k1")); }, "GET",
         "/chat/conversations/k1/messages?take=50&skip=0", true, none, list},
        {"sendDirectMessage",
         [t](ApiClient& a) {
             // Only the three members set here may appear in the body; the message's other members
             // must be left out, not sent as null or empty.
             return drop(a.sendDirectMessage(t, "k1", {.mediaType = "VOICE", .mediaUrl = "/v.wav", .mediaDurationSec = 4}));
         },
         "POST", "/chat/conversations/k1/messages", true,
         JsonFields{{"mediaType", "VOICE"}, {"mediaUrl", "/v.wav"}, {"mediaDurationSec", 4}}, record},
        {"editDirectMessage", [t](ApiClient& a) { return drop(a.editDirectMessage(t, "k1", "m1", "fixed")); }, "PATCH",
         "/chat/conversations/k1/messages/m1", true, JsonFields{{"body", "fixed"}}, record},
        {"deleteDirectMessage", [t](ApiClient& a) { return drop(a.deleteDirectMessage(t, "k1", "m1", false)); },
         "DELETE", "/chat/conversations/k1/messages/m1", true, none, none},
        {"deleteDirectMessage both", [t](ApiClient& a) { return drop(a.deleteDirectMessage(t, "k1", "m1", true)); },
         "DELETE", "/chat/conversations/k1/messages/m1?scope=all", true, none, none},
        {"markConversationRead", [t](ApiClient& a) { return drop(a.markConversationRead(t, "k1")); }, "POST",
         "/chat/conversations/k1/read", true, none, none},
        // Blocks and search
        {"fetchBlocks", [t](ApiClient& a) { return drop(a.fetchBlocks(t)); }, "GET", "/blocks", true, none, list},
        {"blockUser", [t](ApiClient& a) { return drop(a.blockUser(t, "u1")); }, "POST", "/blocks/u1", true, none, none},
        {"unblockUser", [t](ApiClient& a) { return drop(a.unblockUser(t, "u1")); }, "DELETE", "/blocks/u1", true, none,
         none},
        {"searchUsers", [t](ApiClient& a) { return drop(a.searchUsers(t, "  ali reza ")); }, "GET",
         "/friends/search?q=ali+reza", true, none, list},
        {"searchUsers empty", [t](ApiClient& a) { return drop(a.searchUsers(t, "")); }, "GET", "/friends/search?q=", true,
         none, list},
        // Calls
        {"fetchCallHistory", [t](ApiClient& a) { return drop(a.fetchCallHistory(t)); }, "GET",
         "/calls/history?take=50&skip=0", true, none, list},
        {"directCallToken", [t](ApiClient& a) { return drop(a.directCallToken(t, "k1")); }, "POST", "/calls/k1/token",
         true, none, QJsonObject{{"token", "lk"}}},
        // Service
        {"ping", [t](ApiClient& a) { return drop(a.ping(t, "dev-1", QStringLiteral("10.0.19045"))); }, "POST",
         "/vell/ping", true,
         JsonFields{{"deviceId", "dev-1"}, {"version", "0.3.1"}, {"os", "linux"}, {"osVersion", "10.0.19045"}}, none},
        {"setActivity", [t](ApiClient& a) { return drop(a.setActivity(t, std::nullopt)); }, "PUT", "/vell/activity", true,
         JsonFields{{"game", QJsonValue::Null}}, none},
        {"sendFeedback", [t](ApiClient& a) { return drop(a.sendFeedback(t, "nice", std::nullopt, "idea", "dev-1")); },
         "POST", "/vell/feedback", true,
         JsonFields{{"message", "nice"}, {"category", "idea"}, {"deviceId", "dev-1"}, {"version", "0.3.1"}}, none},
        {"sendFeedback rated", [t](ApiClient& a) { return drop(a.sendFeedback(t, "m", 4, "bug", "d")); }, "POST",
         "/vell/feedback", true,
         JsonFields{{"message", "m"}, {"rating", 4}, {"category", "bug"}, {"deviceId", "d"}, {"version", "0.3.1"}}, none},
        // Signed out: no token, no Authorization header at all.
        {"sendFeedback signed out", [](ApiClient& a) { return drop(a.sendFeedback(QString(), "m", std::nullopt, "other", "d")); },
         "POST", "/vell/feedback", false,
         JsonFields{{"message", "m"}, {"category", "other"}, {"deviceId", "d"}, {"version", "0.3.1"}}, none},
        {"fetchAds", [](ApiClient& a) { return drop(a.fetchAds()); }, "GET", "/vell/ads", false, none, list},
        {"reportAd click", [](ApiClient& a) { return drop(a.reportAd("ad 1", AdEvent::click)); }, "POST",
         "/vell/ads/ad%201/click", false, none, none},
        {"reportAd impression", [](ApiClient& a) { return drop(a.reportAd("a1", AdEvent::impression)); }, "POST",
         "/vell/ads/a1/impression", false, none, none},
    };

    // Captured by reference below, so a single handler serves whatever the current row stores
    // here. It has to be set before the call runs.
    QJsonValue reply;
    // No route is scripted in this test, so a request to a wrong path is still answered and shows
    // up as a target mismatch with both values printed.
    server.onAnyOther([&](const test::RecordedRequest&) {
        return reply.isUndefined() ? ScriptedReply::empty(200) : ScriptedReply::json(200, reply);
    });
    for (const Endpoint& e : endpoints) {
        // Names the row in failure messages; without it, the shared checks below would not tell
        // which call broke.
        SCOPED_TRACE(e.name);
        // Drops the previous row's request, so the count of one and front() belong to this row.
        server.clearRequests();
        reply = e.reply;
        // A throw is recorded as a failure but doesn't stop the row, so the request that was sent
        // still gets compared.
        EXPECT_NO_THROW(test::runTask(e.call(api)));
        // ASSERT, since front() on an empty list would be undefined. It leaves the whole test, so
        // later rows are not run after such a failure. More than one request, such as a retry,
        // fails here too.
        ASSERT_EQ(server.requests().size(), 1u);
        const auto& request = server.requests().front();
        EXPECT_EQ(request.method, e.method);
        EXPECT_EQ(request.target, e.target);
        // The token-less rows compare with an empty QByteArray, so a stray "Bearer " with nothing
        // behind it would fail as well.
        EXPECT_EQ(request.header("authorization"), e.token ? QByteArray("Bearer T") : QByteArray());
        // Compares bytes, not parsed JSON: the same keys in another order, or an extra key, fail
        // the row.
        if (!e.body.fields) EXPECT_TRUE(request.body.isEmpty()) << request.body.constData();
        else EXPECT_EQ(request.body, toJsonText(*e.body.fields));
    }
}

// An id must stay a single path segment whatever it holds, or a crafted one could reach another
// endpoint with the user's token.
TEST_F(EndpointsTest, IdsCannotChangeTheEndpoint) {
    server.onAnyOther([](const test::RecordedRequest&) { return ScriptedReply::json(200, QJsonObject{}); });
    // Separators are escaped: "x?y=1" becomes "x%3Fy%3D1", so no query begins. In "../../auth" the
    // dots stay but the slashes turn into %2F, which leaves one harmless-looking segment instead
    // of a climb. "a..b" passes unchanged, because dots matter only when they make up the whole
    // segment. The Persian id goes out as UTF-8, two escaped bytes per letter, so five letters
    // give ten escapes.
    const std::pair<QString, QByteArray> ids[] = {
        {"a/b", "/channels/a%2Fb/leave"},   {"x?y=1", "/channels/x%3Fy%3D1/leave"}, {"h#frag", "/channels/h%23frag/leave"},
        {"../../auth", "/channels/..%2F..%2Fauth/leave"}, {"a..b", "/channels/a..b/leave"},
        {"کانال", "/channels/%DA%A9%D8%A7%D9%86%D8%A7%D9%84/leave"},
    };
    for (const auto& [id, target] : ids) {
        SCOPED_TRACE(id.toStdString());
        server.clearRequests();
        test::runTask(api.leaveChannel("T", id));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests().front().target, target);
    }
    // Values the URL layer would fold into another path are refused before sending.
    server.clearRequests();
    // Escaping can't help here, as dots are not escaped: "/channels/../leave" would fold into
    // "/leave". An empty id would leave a segment with nothing in it.
    for (const QString& id : {QStringLiteral(".."), QStringLiteral("."), QString()}) {
        EXPECT_THROW(test::runTask(api.leaveChannel("T", id)), ApiException);
        // The same ids in the last segment, after a valid channel id: ".." there would fold
        // "/channels/c1/bans/.." back to the channel itself.
        EXPECT_THROW(test::runTask(api.banMember("T", "c1", id)), ApiException);
    }
    // Proves that the exceptions came before sending and not from a reply. The clear above is
    // needed, as the last id of the loop left its request behind.
    EXPECT_TRUE(server.requests().empty());
}

// Draws the line between replies that throw and those that are tolerated: a wrong outer kind or a
// missing required field throws, while stray list entries and absent optional fields do not.
TEST_F(EndpointsTest, RepliesOfTheWrongKindAreTypeErrors) {
    server.on("GET", "/channels", ScriptedReply::json(200, QJsonObject{{"id", "c"}}));
    EXPECT_THROW(test::runTask(api.fetchChannels("T")), JsonTypeError);
    // Scripting the same route again replaces the earlier reply. Of the four entries, 7 and "x"
    // are skipped for not being objects, while the empty object still counts as a channel, which
    // gives two.
    server.on("GET", "/channels", ScriptedReply::json(200, QJsonArray{7, QJsonObject{{"id", "a"}}, "x", QJsonObject{}}));
    const auto channels = test::runTask(api.fetchChannels("T"));
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].id, "a");

    // An empty array is still the wrong kind where one object is expected; it isn't read as an
    // empty profile.
    server.on("GET", "/profile/me", ScriptedReply::json(200, QJsonArray{}));
    EXPECT_THROW(test::runTask(api.fetchMe("T")), JsonTypeError);
    // The refreshToken is absent, and half a pair must not pass as a login.
    server.on("POST", "/auth/login", ScriptedReply::json(200, QJsonObject{{"accessToken", "a"}}));
    EXPECT_THROW(test::runTask(api.loginWithEmail("e", "p")), JsonTypeError);
    // The route is given without its query although the client adds "?code=c". A number where text
    // belongs throws, even though the field is optional.
    server.on("GET", "/auth/steam/pending", ScriptedReply::json(200, QJsonObject{{"personaName", 5}}));
    EXPECT_THROW(test::runTask(api.fetchSteamPending("c")), JsonTypeError);
    // One field is null and the other absent; both must come out as nullopt, not as an empty
    // string or an error.
    server.on("GET", "/auth/steam/pending", ScriptedReply::json(200, QJsonObject{{"avatarUrl", QJsonValue::Null}}));
    const SteamPending pending = test::runTask(api.fetchSteamPending("c"));
    EXPECT_EQ(pending.personaName, std::nullopt);
    EXPECT_EQ(pending.avatarUrl, std::nullopt);
}

TEST_F(EndpointsTest, ConversationIdsAndAdFilter) {
    // The id is normalised to text: absent and null both give an empty string, "k9" stays as it
    // is, and the number 42 becomes "42". Callers therefore can't tell a missing id from a null
    // one.
    const std::pair<QJsonObject, QString> replies[] = {
        {QJsonObject{}, ""}, {QJsonObject{{"id", QJsonValue::Null}}, ""}, {QJsonObject{{"id", "k9"}}, "k9"}, {QJsonObject{{"id", 42}}, "42"}};
    for (const auto& [reply, id] : replies) {
        server.on("POST", "/chat/conversations", ScriptedReply::json(200, reply));
        EXPECT_EQ(test::runTask(api.openConversation("T", "u")), id);
    }

    // An ad with all that the filter asks for. The variants below are copies, and changing a copy
    // leaves this one intact, so each differs from it in a single field.
    const QJsonObject full{{"id", "1"}, {"title", "T"}, {"linkUrl", "https://x"}};
    QJsonObject noTitle = full;
    noTitle.remove("title");
    QJsonObject emptyLink = full;
    emptyLink["linkUrl"] = "";
    QJsonObject second = full;
    second["id"] = "2";
    // Five entries go in and two come out. The one without a title, the bare 3 and the one with an
    // empty link are dropped without an exception, so one bad ad doesn't cost the user the others.
    server.on("GET", "/vell/ads", ScriptedReply::json(200, QJsonArray{full, noTitle, 3, emptyLink, second}));
    const auto ads = test::runTask(api.fetchAds());
    ASSERT_EQ(ads.size(), 2u);
    EXPECT_EQ(ads[0].id, "1");
    // The last entry survives after three rejected ones, so filtering goes on past a bad entry and
    // keeps the server's order.
    EXPECT_EQ(ads[1].id, "2");
}

}  // namespace
}  // namespace vell
