/*
 * Pins down how the JSON readers turn service data into model values when fields are missing,
 * empty, null or of the wrong kind. The shared readers for text, numbers, lists and dates come
 * first, then the models, whose defaults and fallback names follow the same lenient pattern. Only
 * the token pair and the pending Steam data are strict and throw instead. Much of the checking is
 * done by tables whose rows pair a small JSON text with the expected fields, so a new wire case
 * usually means a new row.
 */
#include "core/vell_models.h"

#include "base/errors.h"
#include "base/json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vell {
namespace {

// The text must be valid JSON, because the parse result is dereferenced without a check. Valid
// JSON of another kind, such as an array, would become an empty object.
QJsonObject object(const char* json) { return parseJson(QByteArray(json)).value->toObject(); }

TEST(SharedReaders, NeverFailOnOtherKinds) {
    EXPECT_EQ(nonEmptyText(QJsonValue("x")), "x");
    // An empty string counts as no text, and other kinds are not converted: 3 does not become "3".
    for (const QJsonValue& v : {QJsonValue(""), QJsonValue(3), QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined),
                                QJsonValue(QJsonArray{"x"}), QJsonValue(true)}) {
        EXPECT_EQ(nonEmptyText(v), std::nullopt);
    }
    // Of the five elements only the two objects are kept. The empty object counts too, since the
    // reader looks at the kind and not at the content.
    EXPECT_EQ(mapList(QJsonArray{1, QJsonObject{{"a", 1}}, "s", QJsonArray{}, QJsonObject{}}).size(), 2u);
    // An object is not taken for a list, even when its keys look like indexes.
    EXPECT_TRUE(mapList(QJsonObject{{"0", QJsonObject{}}}).empty());
    // Fractions are cut towards zero, so 12.9 gives 12 and -3.7 gives -3 rather than -4.
    EXPECT_EQ(wholeNumber(QJsonValue(12.9)), 12);
    EXPECT_EQ(wholeNumber(QJsonValue(-3.7)), -3);
    EXPECT_EQ(wholeNumber(QJsonValue("12")), std::nullopt);
    // A number beyond the int range is clamped to the largest int instead of overflowing.
    EXPECT_EQ(wholeNumber(QJsonValue(1e300)), std::numeric_limits<int>::max());
    EXPECT_EQ(boolean(QJsonValue("true")), std::nullopt);
}

TEST(SharedReaders, DatesBecomeLocalTime) {
    // Tests run in Asia/Tehran (+03:30).
    const auto utc = localDate(QJsonValue("2024-03-20T08:30:00.000Z"));
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(utc->toUTC(), QDateTime(QDate(2024, 3, 20), QTime(8, 30), Qt::UTC));
    // 08:30 UTC plus 3:30 is 12:00 on the local clock, so this check depends on the time zone the
    // tests run in.
    EXPECT_EQ(utc->time(), QTime(12, 0));
    const auto offset = localDate(QJsonValue("2024-03-20T10:00:00+01:00"));
    ASSERT_TRUE(offset);
    // The written offset is honoured: 10:00 at +01:00 is 09:00 UTC.
    EXPECT_EQ(offset->toUTC(), QDateTime(QDate(2024, 3, 20), QTime(9, 0), Qt::UTC));
    // Without a zone the text is read as local wall time, so the hour stays at 10.
    const auto plain = localDate(QJsonValue("2024-03-20T10:00:00"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->time(), QTime(10, 0));
    // Besides plain text and wrong kinds, these cover dates that have the right shape but do not
    // exist. 30 February must not roll over into March, and a stray letter among the digits must
    // not be skipped.
    for (const QJsonValue& v : {QJsonValue("yesterday"), QJsonValue(""), QJsonValue(1710921600), QJsonValue("2024-13-40T99:00:00Z"),
                          QJsonValue("2024-02-30T08:30:00.000Z"), QJsonValue("2024-03-20T08:3x:00.000Z")}) {
        EXPECT_EQ(localDate(v), std::nullopt);
    }
}

TEST(VellUserReader, DefaultsForMissingNullAndWrongKinds) {
    const VellUser empty = VellUser::fromJson({});
    EXPECT_EQ(empty, VellUser{});
    EXPECT_EQ(empty.name(), "کاربر");
    EXPECT_EQ(empty.role, "MEMBER");

    // Each field here is empty or of the wrong kind, and the result must equal a default user: the
    // number 5 is not turned into an id, nor the text "true" into an online flag.
    const VellUser odd = VellUser::fromJson(object(
        R"({"id":5,"username":"","displayName":null,"avatarUrl":[],"isOnline":"true","activity":{},"role":""})"));
    EXPECT_EQ(odd, VellUser{});

    const VellUser full = VellUser::fromJson(object(
        R"({"id":"u1","username":"ali","displayName":"علی","avatarUrl":"/a.png","isOnline":true,"activity":"CS2","role":"ADMIN"})"));
    EXPECT_EQ(full.id, "u1");
    // name() prefers the display name, then the username, and falls back to a fixed word when both
    // are absent, as the empty user above shows.
    EXPECT_EQ(full.name(), "علی");
    EXPECT_TRUE(full.isOnline);
    EXPECT_EQ(full.activity, "CS2");
    EXPECT_EQ(full.role, "ADMIN");
    EXPECT_EQ(VellUser::fromJson(object(R"({"username":"ali"})")).name(), "ali");
}

TEST(VellUserReader, FromParticipantMetadata) {
    // The short metadata keys fill the username, display name and avatar. The display name from
    // the metadata wins over the name passed beside it.
    const VellUser withMeta = VellUser::fromParticipant("u1", "Name", R"({"u":"ali","n":"علی","a":"/a.png"})");
    EXPECT_EQ(withMeta.id, "u1");
    EXPECT_EQ(withMeta.username, "ali");
    EXPECT_EQ(withMeta.displayName, "علی");
    EXPECT_EQ(withMeta.avatarUrl, "/a.png");
    // Text that is not JSON, nothing at all, an array and an object with a number for the name:
    // each must leave the passed name in place and the other fields unset.
    for (const QString& meta : {QStringLiteral("not json"), QString(), QStringLiteral("[1]"), QStringLiteral(R"({"n":7})")}) {
        const VellUser user = VellUser::fromParticipant("u2", "Name", meta);
        EXPECT_EQ(user.displayName, "Name");
        EXPECT_EQ(user.username, std::nullopt);
        EXPECT_EQ(user.avatarUrl, std::nullopt);
        EXPECT_FALSE(user.isOnline);
    }
    // With no usable name from either source, name() ends at the same fixed word as for a user
    // read from JSON.
    EXPECT_EQ(VellUser::fromParticipant("u3", "", "").name(), "کاربر");
}

TEST(ProfileAndChannelReaders, Defaults) {
    // A profile has its own fallback word, different from the one used for VellUser.
    EXPECT_EQ(UserProfile::fromJson({}).name(), "گیمر");
    const UserProfile profile = UserProfile::fromJson(object(
        R"({"id":"me","username":"u","bio":5,"gameAccounts":"x","createdAt":7,"email":null,"displayName":""})"));
    EXPECT_EQ(profile.id, "me");
    // The empty display name is skipped in favour of the username, while the wrong kinds in the
    // other fields do not stop the reading.
    EXPECT_EQ(profile.name(), "u");

    const VoiceChannel channel = VoiceChannel::fromJson(object(R"({"name":"","isPublic":1,"teamId":"t","inviteCode":null})"));
    EXPECT_EQ(channel.name, "کانال");
    // The number 1 is not accepted as true, so a channel is public only on a real JSON boolean.
    EXPECT_FALSE(channel.isPublic);
    EXPECT_EQ(channel.teamId, "t");
    EXPECT_EQ(channel.inviteCode, "");

    const DiscoverChannel a = DiscoverChannel::fromJson(object(R"({"memberCount":12.9,"joined":true})"));
    EXPECT_EQ(a.memberCount, 12);
    EXPECT_TRUE(a.joined);
    EXPECT_EQ(a.name, "کانال");
    // A count sent as text is not parsed and reads as 0, the same as no count.
    EXPECT_EQ(DiscoverChannel::fromJson(object(R"({"memberCount":"12","joined":"yes"})")).memberCount, 0);
}

TEST(RoomReaders, KindsAndDetail) {
    // The match is exact, including upper case: "voice" is as unknown as a number or a missing
    // value, and unknown input becomes both, so the room keeps both uses.
    const std::pair<QJsonValue, RoomKind> kinds[] = {
        {QJsonValue("VOICE"), RoomKind::voice}, {QJsonValue("TEXT"), RoomKind::text}, {QJsonValue("BOTH"), RoomKind::both},
        {QJsonValue("voice"), RoomKind::both},  {QJsonValue(1), RoomKind::both},      {QJsonValue(QJsonValue::Undefined), RoomKind::both}};
    for (const auto& [wire, kind] : kinds) EXPECT_EQ(roomKindFromWire(wire), kind);
    // Each kind must survive being written and read back, which catches a new kind added to only
    // one of the two directions.
    for (RoomKind kind : allRoomKinds) EXPECT_EQ(roomKindFromWire(roomKindWire(kind)), kind);
    EXPECT_EQ(roomKindLabel(RoomKind::both), "صوتی و متنی");

    const ChannelRoom room = ChannelRoom::fromJson(object(R"({"id":"r","emoji":"","kind":"TEXT","isPrivate":true,"position":3})"));
    EXPECT_EQ(room.name, "روم");
    EXPECT_EQ(room.emoji, std::nullopt);
    EXPECT_EQ(room.kind, RoomKind::text);
    EXPECT_TRUE(room.isPrivate);

    // Members arrive as an object and give an empty list. Among the rooms the 5 is dropped and the
    // others keep the order of the wire, r2 before r1, with no sorting by id.
    const ChannelDetail detail = ChannelDetail::fromJson(object(
        R"({"id":"c","name":"N","members":{"0":{"id":"u"}},"rooms":[{"id":"r2"},5,{"id":"r1"}]})"));
    EXPECT_EQ(detail.channel.id, "c");
    EXPECT_TRUE(detail.members.empty());
    ASSERT_EQ(detail.rooms.size(), 2u);
    EXPECT_EQ(detail.rooms[0].id, "r2");
    EXPECT_EQ(detail.rooms[1].id, "r1");

    const RoomPresence presence = RoomPresence::fromJson(object(R"({"leaderId":"","participants":[{"id":"u1"},"x"]})"));
    EXPECT_EQ(presence.leaderId, std::nullopt);
    ASSERT_EQ(presence.participants.size(), 1u);
    // The reader takes any JSON value, so a whole answer of the wrong kind becomes an empty
    // presence and not an error.
    EXPECT_EQ(RoomPresence::fromJson(QJsonValue(3)), RoomPresence::empty());
}

TEST(ChatMessageReader, ThreadDatesMediaAndReplies) {
    // An unreadable creation date is replaced by the current time, whose exact value the test
    // cannot know. It is therefore enclosed between a time taken before the read and one taken
    // after it.
    const QDateTime before = QDateTime::currentDateTime();
    const ChatMessage bare = ChatMessage::fromJson(object(R"({"roomId":"","conversationId":"k1","createdAt":"soon"})"));
    EXPECT_EQ(bare.threadId, "k1");
    EXPECT_GE(bare.createdAt, before);
    EXPECT_LE(bare.createdAt, QDateTime::currentDateTime());
    EXPECT_EQ(ChatMessage::fromJson({}).threadId, std::nullopt);
    // The room id wins when both are present. The conversation id is used only when the room id is
    // missing or empty, as in the first message.
    EXPECT_EQ(ChatMessage::fromJson(object(R"({"roomId":"r","conversationId":"k"})")).threadId, "r");

    EXPECT_EQ(ChatMessage::fromJson(object(R"({"mediaDurationSec":3.7})")).mediaDurationSec, 3);
    EXPECT_EQ(ChatMessage::fromJson(object(R"({"mediaDurationSec":"3.7"})")).mediaDurationSec, std::nullopt);
    EXPECT_TRUE(ChatMessage::fromJson(object(R"({"mediaType":"IMAGE","mediaUrl":"/i.png"})")).isImage());
    // The type alone is not enough: without a URL there is no picture to show, so the message is
    // not treated as an image.
    EXPECT_FALSE(ChatMessage::fromJson(object(R"({"mediaType":"IMAGE"})")).isImage());
    EXPECT_TRUE(ChatMessage::fromJson(object(R"({"mediaType":"VOICE","mediaUrl":"/v.wav"})")).isVoice());
    EXPECT_FALSE(ChatMessage::fromJson(object(R"({"mediaType":"IMAGE","mediaUrl":"/v.wav"})")).isVoice());
    // A sender given as a bare id is not an object and is left out, without a placeholder user.
    EXPECT_EQ(ChatMessage::fromJson(object(R"({"sender":"u1"})")).sender, std::nullopt);

    struct Reply {
        const char* json;
        std::optional<QString> preview;
        std::optional<QString> senderName;
    };
    // The preview takes the body first and a label for the media type otherwise, so an empty body
    // with VOICE gives the voice label. An unknown type such as VIDEO gives no preview. A sender
    // object without names still yields the fallback word, while a missing sender yields no name.
    // A reply sent as a bare id gives neither.
    const Reply replies[] = {
        {R"({"replyTo":{"body":"hi","sender":{"displayName":"D"}}})", QStringLiteral("hi"), QStringLiteral("D")},
        {R"({"replyTo":{"mediaType":"IMAGE","sender":{}}})", QStringLiteral("📷 عکس"), QStringLiteral("کاربر")},
        {R"({"replyTo":{"body":"","mediaType":"VOICE"}})", QStringLiteral("🎤 پیام صوتی"), std::nullopt},
        {R"({"replyTo":{"mediaType":"VIDEO","sender":{"username":"u"}}})", std::nullopt, QStringLiteral("u")},
        {R"({"replyToId":"m0","replyTo":"m0"})", std::nullopt, std::nullopt},
    };
    for (const Reply& r : replies) {
        SCOPED_TRACE(r.json);
        const ChatMessage m = ChatMessage::fromJson(object(r.json));
        EXPECT_EQ(m.replyPreview, r.preview);
        EXPECT_EQ(m.replySenderName, r.senderName);
    }
}

TEST(ChatMessageReader, CopyWith) {
    const ChatMessage original = ChatMessage::fromJson(object(
        R"({"id":"m","body":"old","mediaType":"IMAGE","mediaUrl":"/i.png","mediaDurationSec":2,"replyToId":"p",
            "createdAt":"2024-03-20T08:30:00Z"})"));
    const QDateTime when(QDate(2024, 3, 21), QTime(9, 0));

    // A deletion time removes the body even though a new one is passed in the same call. It is not
    // clearMedia that does this: the stripped copy further down uses it alone and keeps "old".
    const ChatMessage deleted = original.copyWith({.body = "new", .clearMedia = true, .deletedAt = when});
    EXPECT_EQ(deleted.body, std::nullopt);
    EXPECT_EQ(deleted.mediaUrl, std::nullopt);
    EXPECT_EQ(deleted.mediaDurationSec, std::nullopt);
    EXPECT_TRUE(deleted.isDeleted());
    EXPECT_EQ(deleted.id, "m");
    // Fields that the change does not name must carry over, including the creation time and the
    // reply link.
    EXPECT_EQ(deleted.createdAt, original.createdAt);
    EXPECT_EQ(deleted.replyToId, "p");

    const ChatMessage edited = original.copyWith({.body = "new", .editedAt = when});
    EXPECT_EQ(edited.body, "new");
    // An edit without clearMedia keeps the picture and its type.
    EXPECT_TRUE(edited.isImage());
    EXPECT_TRUE(edited.isEdited());
    EXPECT_FALSE(edited.isDeleted());

    const ChatMessage stripped = original.copyWith({.clearMedia = true});
    EXPECT_EQ(stripped.body, "old");
    EXPECT_FALSE(stripped.isImage());
    // Neither time can be reset by a later copy.
    EXPECT_EQ(edited.copyWith({}).editedAt, when);
}

TEST(ConversationAndCallReaders, Defaults) {
    const Conversation conversation = Conversation::fromJson(object(R"({"id":"k","unreadCount":"3","lastMessage":[]})"));
    // The other user is absent from the JSON, yet it is built with defaults, so callers can ask
    // for its name without a check. The last message is optional, and a wrong kind leaves it
    // unset.
    EXPECT_EQ(conversation.otherUser.name(), "کاربر");
    EXPECT_EQ(conversation.unreadCount, 0);
    EXPECT_EQ(conversation.lastMessage, std::nullopt);
    EXPECT_EQ(Conversation::fromJson(object(R"({"lastMessage":{"id":"m"},"unreadCount":2.5})")).lastMessage->id, "m");

    struct Call {
        const char* json;
        bool outgoing;
        bool missed, declined, answered;
    };
    // Only the exact text "OUTGOING" marks an outgoing call; lower case reads as incoming. A
    // missing or empty status counts as missed, as does RINGING, while BUSY is none of missed,
    // declined or answered.
    const Call calls[] = {
        {R"({"direction":"outgoing","status":"ANSWERED"})", false, false, false, true},
        {R"({"direction":"OUTGOING"})", true, true, false, false},
        {R"({"status":"RINGING"})", false, true, false, false},
        {R"({"status":"DECLINED"})", false, false, true, false},
        {R"({"status":"BUSY"})", false, false, false, false},
        {R"({"status":""})", false, true, false, false},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.json);
        const CallHistoryEntry entry = CallHistoryEntry::fromJson(object(c.json));
        EXPECT_EQ(entry.outgoing, c.outgoing);
        EXPECT_EQ(entry.isMissed(), c.missed);
        EXPECT_EQ(entry.isDeclined(), c.declined);
        EXPECT_EQ(entry.isAnswered(), c.answered);
        EXPECT_EQ(entry.peer.name(), "کاربر");
    }
    // Durations are cut and not rounded, so 61.9 seconds is 61.
    EXPECT_EQ(CallHistoryEntry::fromJson(object(R"({"durationSec":61.9})")).durationSec, 61);
}

TEST(CallTokenAndLimitsReaders, Defaults) {
    const CallToken bare = CallToken::fromJson(object(R"({"token":"t","roomName":"x"})"));
    EXPECT_EQ(bare.url, "");
    // A token answer without limits gets the default ones, a single height of 480 at 30 frames per
    // second.
    EXPECT_EQ(bare.screenShare, ScreenShareLimits{});
    EXPECT_EQ(bare.screenShare.heights, std::vector<int>{480});
    EXPECT_EQ(bare.screenShare.maxFps, 30);

    struct Limits {
        const char* json;
        int maxFps;
        std::vector<int> heights;
    };
    // Usable heights are kept one by one: the text "720" is dropped and 1080.5 becomes 1080. When
    // nothing usable remains, the list returns to 480, so it is not empty in any of these rows.
    // The frame rate falls back to 30 by itself.
    const Limits limits[] = {
        {R"({"heights":[480,"720",1080.5],"maxFps":60})", 60, {480, 1080}},
        {R"({"heights":"720","maxFps":"60"})", 30, {480}},
        {R"({"heights":[]})", 30, {480}},
        {R"({"heights":["a","b"]})", 30, {480}},
    };
    for (const Limits& l : limits) {
        SCOPED_TRACE(l.json);
        // The row is wrapped in a screenShare object so that the limits are read by way of
        // CallToken, the route a real answer takes.
        const ScreenShareLimits read = CallToken::fromJson(object(QByteArray(R"({"screenShare":)") + l.json + "}")).screenShare;
        EXPECT_EQ(read.maxFps, l.maxFps);
        EXPECT_EQ(read.heights, l.heights);
    }
}

TEST(AdReader, Defaults) {
    const VellAd ad = VellAd::fromJson(object(R"({"id":"a","title":7,"body":"","placement":""})"));
    // The title is plain text and falls back to an empty string, whereas the body is optional and
    // an empty one is treated as absent. An empty placement gets the default.
    EXPECT_EQ(ad.title, "");
    EXPECT_EQ(ad.body, std::nullopt);
    EXPECT_EQ(ad.placement, "SIDEBAR");
    EXPECT_EQ(VellAd::fromJson(object(R"({"placement":"HOME"})")).placement, "HOME");
}

TEST(StrictReaders, TokenPairAndSteamPendingRefuseOtherKinds) {
    EXPECT_EQ(TokenPair::fromJson(object(R"({"accessToken":"a","refreshToken":"r"})")), (TokenPair{"a", "r"}));
    // Both tokens are required: a missing one, a number and a null are refused alike, so a session
    // cannot be built from half a pair.
    for (const char* json : {R"({"accessToken":"a"})", R"({"accessToken":1,"refreshToken":"r"})",
                             R"({"accessToken":"a","refreshToken":null})"}) {
        EXPECT_THROW(TokenPair::fromJson(object(json)), JsonTypeError) << json;
    }
    // Optional here means that the field may be missing, not that it may be of another kind: the
    // boolean throws, while the absent avatar below simply stays unset.
    EXPECT_THROW(SteamPending::fromJson(object(R"({"avatarUrl":true})")), JsonTypeError);
    const SteamPending pending = SteamPending::fromJson(object(R"({"personaName":"P"})"));
    EXPECT_EQ(pending.personaName, "P");
    EXPECT_EQ(pending.avatarUrl, std::nullopt);
}

}  // namespace
}  // namespace vell
