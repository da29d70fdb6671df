/*
 * Turns the service's JSON into the client's value types and holds the small rules for naming and
 * classifying them. The shared readers yield nothing for a missing or mistyped value and the
 * record readers then fill in a default, so one bad field does not lose a record. TokenPair and
 * SteamPending are strict instead and throw JsonTypeError. Nested users, messages and rooms go
 * through their own fromJson, so the same tolerance holds at depth. Token expiry is judged here
 * too, from the claims inside the token.
 */
#include "core/vell_models.h"

#include "base/errors.h"
#include "base/json.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vell {

// ---- Shared readers -------------------------------------------------------------------------

std::optional<QString> nonEmptyText(const QJsonValue& value) {
    // Empty text counts as absent, so a caller's fallback covers an empty string as well as a
    // missing key, a null or a number.
    if (!value.isString()) return std::nullopt;
    QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::vector<QJsonObject> mapList(const QJsonValue& value) {
    // Keeps the order but not the positions: an array of object, 3, null, object gives two
    // entries. Anything other than an array gives an empty list.
    std::vector<QJsonObject> objects;
    if (!value.isArray()) return objects;
    const QJsonArray list = value.toArray();
    objects.reserve(list.size());
    for (const QJsonValue& element : list) {
        if (element.isObject()) objects.push_back(element.toObject());
    }
    return objects;
}

namespace {
// The service's own form, "2024-03-20T08:30:15.250Z", read without the general parser.
std::optional<QDateTime> serviceUtcDate(QStringView text) {
    // The length is tested first, which makes the fixed positions here and in the loop below valid
    // to index.
    if (text.size() != 24 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':' || text[19] != u'.' || text[23] != u'Z') {
        return std::nullopt;
    }
    // Filled in the order year, month, day, hour, minute, second, millisecond, matching the start
    // and length tables.
    int fields[7] = {};
    const int starts[7] = {0, 5, 8, 11, 14, 17, 20};
    const int lengths[7] = {4, 2, 2, 2, 2, 2, 3};
    for (int f = 0; f < 7; ++f) {
        for (int i = 0; i < lengths[f]; ++i) {
            const char16_t c = text[starts[f] + i].unicode();
            // Compared with the ASCII digits only, because QChar's own digit test also accepts
            // digits of other scripts, for which the subtraction below would give wrong values.
            if (c < u'0' || c > u'9') return std::nullopt;
            // Builds the number from the left: "250" goes 2, 25, 250.
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5], fields[6]);
    // The shape can be right while the date is impossible, as in 30 February. localDate() then
    // still tries the general parser.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}
}  // namespace

std::optional<QDateTime> localDate(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    // The fixed form is tried first as the cheap path. Other ISO forms, such as one with an offset
    // or without milliseconds, fall through to Qt's parser.
    std::optional<QDateTime> parsed = serviceUtcDate(text);
    if (!parsed) {
        parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed->isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
        if (!parsed->isValid()) return std::nullopt;
    }
    // Everything leaves here in local time: 08:30:15.250Z becomes 12:00:15.250 on a machine at
    // +03:30. Text without a zone is already taken as local by Qt.
    return parsed->toLocalTime();
}

std::optional<int> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. A number written as text, such as "12",
    // was already refused above.
    const double number = std::trunc(value.toDouble());
    // Has to precede the range tests, which would otherwise turn an infinity into the largest or
    // smallest int.
    if (!std::isfinite(number)) return std::nullopt;
    // Out-of-range numbers are clamped: converting them directly would be undefined.
    if (number >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

std::optional<bool> boolean(const QJsonValue& value) {
    // No conversion takes place: 1 and "true" are not booleans here and leave the caller with its
    // default.
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

namespace {
QString textOr(const QJsonValue& value, const QString& fallback) { return nonEmptyText(value).value_or(fallback); }

// Record needs a static fromJson that takes an object. Elements with missing fields still produce
// a record, filled with that type's defaults.
template <typename Record>
std::vector<Record> readList(const QJsonValue& value) {
    std::vector<Record> records;
    for (const QJsonObject& object : mapList(value)) records.push_back(Record::fromJson(object));
    return records;
}

// Strict text of a required key.
QString requiredText(const QJsonObject& json, const char* key, const char* what) {
    // A missing key reads as undefined, so absent, null and mistyped values all end in the same
    // error. An empty text passes, unlike in nonEmptyText().
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString()) {
        throw JsonTypeError(QStringLiteral("%1: \"%2\" must be a text").arg(QLatin1String(what), QLatin1String(key)));
    }
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& json, const char* key, const char* what) {
    const QJsonValue value = json.value(QLatin1String(key));
    // Only a missing key or a null means absent; any other type is an error. An empty text comes
    // back as present.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) {
        throw JsonTypeError(QStringLiteral("%1: \"%2\" must be a text").arg(QLatin1String(what), QLatin1String(key)));
    }
    return value.toString();
}
}  // namespace

// ---- Tokens ---------------------------------------------------------------------------------

TokenPair TokenPair::fromJson(const QJsonObject& json) {
    return {requiredText(json, "accessToken", "token pair"), requiredText(json, "refreshToken", "token pair")};
}

bool accessTokenExpiresSoon(const QString& accessToken, const QDateTime& now) {
    // The token is read as a JWT, whose second dot-separated part holds the claims. Each failure
    // on the way answers true, so an unreadable token is treated like one about to run out.
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() < 2) return true;
    QByteArray payload = parts[1].toLatin1();  // other characters become "?", which fails decoding
    while (payload.size() % 4 != 0) payload.append('=');
    // The URL alphabet has "-" and "_" in place of "+" and "/". Without the abort flag Qt skips
    // invalid characters and would return altered bytes instead of an error.
    const auto decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return true;
    const JsonParseResult claims = parseJson(*decoded);
    if (!claims.ok() || !claims.value->isObject()) return true;
    const QJsonValue exp = claims.value->toObject().value(QLatin1String("exp"));
    if (!exp.isDouble()) return true;
    const double nowSeconds = static_cast<double>(now.toMSecsSinceEpoch() / 1000);
    // Keeps a margin of 60 seconds, with the boundary counted as soon: for an exp of 1000, 939
    // answers false and 940 answers true.
    return !(nowSeconds < std::trunc(exp.toDouble()) - 60.0);
}

SteamPending SteamPending::fromJson(const QJsonObject& json) {
    return {optionalText(json, "personaName", "steam pending"), optionalText(json, "avatarUrl", "steam pending")};
}

// ---- Users, profiles, channels, rooms -------------------------------------------------------

QString VellUser::name() const {
    // Display name, then username, then a generic word, so a screen always has something to show.
    // Empty names do not block the chain, since the readers below store them as absent.
    if (displayName) return *displayName;
    if (username) return *username;
    return QStringLiteral("کاربر");
}

VellUser VellUser::fromJson(const QJsonObject& json) {
    VellUser user;
    // A missing id becomes an empty text rather than an error, so code that looks users up by id
    // has to expect one.
    user.id = textOr(json.value(QLatin1String("id")), {});
    user.username = nonEmptyText(json.value(QLatin1String("username")));
    user.displayName = nonEmptyText(json.value(QLatin1String("displayName")));
    user.avatarUrl = nonEmptyText(json.value(QLatin1String("avatarUrl")));
    user.isOnline = boolean(json.value(QLatin1String("isOnline"))).value_or(false);
    user.activity = nonEmptyText(json.value(QLatin1String("activity")));
    user.role = textOr(json.value(QLatin1String("role")), QStringLiteral("MEMBER"));
    return user;
}

// Builds a user from a call participant, where the profile travels as a JSON object with
// one-letter keys. Metadata that is empty or cannot be parsed is ignored, and fields it does not
// carry, such as the role, keep the type's defaults.
VellUser VellUser::fromParticipant(const QString& identity, const QString& name, const QString& metadata) {
    VellUser user;
    user.id = identity;
    if (!metadata.isEmpty()) {
        const auto parsed = parseJson(metadata.toUtf8());
        if (parsed.ok() && parsed.value->isObject()) {
            const QJsonObject object = parsed.value->toObject();
            user.username = nonEmptyText(object.value(QLatin1String("u")));
            user.displayName = nonEmptyText(object.value(QLatin1String("n")));
            user.avatarUrl = nonEmptyText(object.value(QLatin1String("a")));
        }
    }
    // The name in the metadata wins; the participant's own is only a substitute. It is wrapped as
    // a JSON value to reuse the rule that empty means absent.
    if (!user.displayName) user.displayName = nonEmptyText(QJsonValue(name));
    return user;
}

// Same order of preference as VellUser::name(), but with its own fallback word.
QString UserProfile::name() const {
    if (displayName) return *displayName;
    if (username) return *username;
    return QStringLiteral("گیمر");
}

UserProfile UserProfile::fromJson(const QJsonObject& json) {
    UserProfile profile;
    profile.id = textOr(json.value(QLatin1String("id")), {});
    profile.username = nonEmptyText(json.value(QLatin1String("username")));
    profile.displayName = nonEmptyText(json.value(QLatin1String("displayName")));
    profile.avatarUrl = nonEmptyText(json.value(QLatin1String("avatarUrl")));
    return profile;
}

VoiceChannel VoiceChannel::fromJson(const QJsonObject& json) {
    VoiceChannel channel;
    channel.id = textOr(json.value(QLatin1String("id")), {});
    channel.name = textOr(json.value(QLatin1String("name")), QStringLiteral("کانال"));
    channel.imageUrl = nonEmptyText(json.value(QLatin1String("imageUrl")));
    channel.ownerId = textOr(json.value(QLatin1String("ownerId")), {});
    channel.inviteCode = textOr(json.value(QLatin1String("inviteCode")), {});
    channel.description = nonEmptyText(json.value(QLatin1String("description")));
    channel.isPublic = boolean(json.value(QLatin1String("isPublic"))).value_or(false);
    channel.teamId = nonEmptyText(json.value(QLatin1String("teamId")));
    return channel;
}

// No default label, so compilers that check enum switches can point out a newly added kind. The
// return after the switch serves "both" and also keeps the function from ending without a value.
QString roomKindWire(RoomKind kind) {
    switch (kind) {
    case RoomKind::voice:
        return QStringLiteral("VOICE");
    case RoomKind::text:
        return QStringLiteral("TEXT");
    case RoomKind::both:
        break;
    }
    return QStringLiteral("BOTH");
}

QString roomKindLabel(RoomKind kind) {
    switch (kind) {
    case RoomKind::voice:
        return QStringLiteral("فقط صوتی");
    case RoomKind::text:
        return QStringLiteral("فقط متنی");
    case RoomKind::both:
        break;
    }
    return QStringLiteral("صوتی و متنی");
}

QString roomKindIcon(RoomKind kind) {
    switch (kind) {
    case RoomKind::voice:
        return QStringLiteral("volume_up");
    case RoomKind::text:
        return QStringLiteral("tag");
    case RoomKind::both:
        break;
    }
    return QStringLiteral("forum");
}

RoomKind roomKindFromWire(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString();
        // Searches the output of roomKindWire() instead of keeping a second table, so the two
        // directions cannot drift apart. The match is exact: "voice" in lower case is not
        // recognised and ends as "both".
        for (RoomKind kind : allRoomKinds) {
            if (roomKindWire(kind) == text) return kind;
        }
    }
    return RoomKind::both;
}

ChannelRoom ChannelRoom::fromJson(const QJsonObject& json) {
    ChannelRoom room;
    room.id = textOr(json.value(QLatin1String("id")), {});
    room.name = textOr(json.value(QLatin1String("name")), QStringLiteral("روم"));
    room.emoji = nonEmptyText(json.value(QLatin1String("emoji")));
    room.kind = roomKindFromWire(json.value(QLatin1String("kind")));
    room.isPrivate = boolean(json.value(QLatin1String("isPrivate"))).value_or(false);
    return room;
}

ChannelDetail ChannelDetail::fromJson(const QJsonObject& json) {
    // The channel's own fields sit beside "members" and "rooms" in the same object, hence the
    // whole of it goes to VoiceChannel. The values are positional and must follow the member order
    // of ChannelDetail.
    return {VoiceChannel::fromJson(json), readList<VellUser>(json.value(QLatin1String("members"))),
            readList<ChannelRoom>(json.value(QLatin1String("rooms")))};
}

DiscoverChannel DiscoverChannel::fromJson(const QJsonObject& json) {
    DiscoverChannel channel;
    channel.id = textOr(json.value(QLatin1String("id")), {});
    channel.name = textOr(json.value(QLatin1String("name")), QStringLiteral("کانال"));
    channel.description = nonEmptyText(json.value(QLatin1String("description")));
    channel.imageUrl = nonEmptyText(json.value(QLatin1String("imageUrl")));
    channel.memberCount = wholeNumber(json.value(QLatin1String("memberCount"))).value_or(0);
    channel.joined = boolean(json.value(QLatin1String("joined"))).value_or(false);
    return channel;
}

RoomPresence RoomPresence::fromJson(const QJsonValue& json) {
    // Takes any JSON value so that a null or missing presence reads as an empty room, without a
    // check by the caller.
    if (!json.isObject()) return empty();
    const QJsonObject object = json.toObject();
    return {nonEmptyText(object.value(QLatin1String("leaderId"))),
            readList<VellUser>(object.value(QLatin1String("participants")))};
}

const RoomPresence& RoomPresence::empty() {
    // Created on first use and shared by all callers, so the reference stays valid until the
    // program ends.
    static const RoomPresence none;
    return none;
}

// ---- Messages, conversations, calls ---------------------------------------------------------

bool ChatMessage::isImage() const { return mediaType == QStringLiteral("IMAGE") && mediaUrl.has_value(); }

bool ChatMessage::isVoice() const { return mediaType == QStringLiteral("VOICE") && mediaUrl.has_value(); }

// An unset field in the changes means "keep", so a body can be replaced but not emptied through
// it. Clearing takes the separate flag or a deletion.
ChatMessage ChatMessage::copyWith(const Changes& changes) const {
    ChatMessage copy = *this;
    // Deletion wins over a new text: changes with both a body and a deletion time leave the copy
    // without a body.
    if (changes.deletedAt) copy.body.reset();
    else if (changes.body) copy.body = changes.body;
    // Independent of the deletion time, so a deletion alone keeps the media fields. Type, address
    // and duration go together, as none means anything without the others.
    if (changes.clearMedia) {
        copy.mediaType.reset();
        copy.mediaUrl.reset();
        copy.mediaDurationSec.reset();
    }
    if (changes.editedAt) copy.editedAt = changes.editedAt;
    if (changes.deletedAt) copy.deletedAt = changes.deletedAt;
    return copy;
}

ChatMessage ChatMessage::fromJson(const QJsonObject& json) {
    ChatMessage message;
    message.id = textOr(json.value(QLatin1String("id")), {});
    // A message comes from either a room or a direct conversation; both ids end up in threadId,
    // the room's first if both are given.
    message.threadId = nonEmptyText(json.value(QLatin1String("roomId")));
    if (!message.threadId) message.threadId = nonEmptyText(json.value(QLatin1String("conversationId")));
    message.senderId = textOr(json.value(QLatin1String("senderId")), {});
    // An absent or unreadable time becomes the present moment, since this field is not optional;
    // such a message looks as if it had just been written.
    message.createdAt = localDate(json.value(QLatin1String("createdAt"))).value_or(QDateTime::currentDateTime());
    message.body = nonEmptyText(json.value(QLatin1String("body")));
    message.mediaType = nonEmptyText(json.value(QLatin1String("mediaType")));
    message.mediaUrl = nonEmptyText(json.value(QLatin1String("mediaUrl")));
    message.mediaDurationSec = wholeNumber(json.value(QLatin1String("mediaDurationSec")));
    const QJsonValue sender = json.value(QLatin1String("sender"));
    if (sender.isObject()) message.sender = VellUser::fromJson(sender.toObject());
    message.replyToId = nonEmptyText(json.value(QLatin1String("replyToId")));
    const QJsonValue replyTo = json.value(QLatin1String("replyTo"));
    if (replyTo.isObject()) {
        const QJsonObject answered = replyTo.toObject();
        // The answered message's text is preferred. Only without one does a label for a photo or
        // voice message stand in, and for other media the preview stays absent.
        message.replyPreview = nonEmptyText(answered.value(QLatin1String("body")));
        if (!message.replyPreview) {
            const QJsonValue media = answered.value(QLatin1String("mediaType"));
            if (media == QJsonValue(QStringLiteral("IMAGE"))) message.replyPreview = QStringLiteral("📷 عکس");
            else if (media == QJsonValue(QStringLiteral("VOICE"))) message.replyPreview = QStringLiteral("🎤 پیام صوتی");
        }
        const QJsonValue replySender = answered.value(QLatin1String("sender"));
        // Goes through a full VellUser to get the same order of names and the same fallback word
        // as elsewhere.
        if (replySender.isObject()) message.replySenderName = VellUser::fromJson(replySender.toObject()).name();
    }
    // For both times, an unreadable value is the same as none, so the message then counts as not
    // edited or not deleted.
    message.editedAt = localDate(json.value(QLatin1String("editedAt")));
    message.deletedAt = localDate(json.value(QLatin1String("deletedAt")));
    return message;
}

Conversation Conversation::fromJson(const QJsonObject& json) {
    Conversation conversation;
    conversation.id = textOr(json.value(QLatin1String("id")), {});
    const QJsonValue other = json.value(QLatin1String("otherUser"));
    if (other.isObject()) conversation.otherUser = VellUser::fromJson(other.toObject());
    const QJsonValue last = json.value(QLatin1String("lastMessage"));
    if (last.isObject()) conversation.lastMessage = ChatMessage::fromJson(last.toObject());
    conversation.unreadCount = wholeNumber(json.value(QLatin1String("unreadCount"))).value_or(0);
    conversation.isPinned = boolean(json.value(QLatin1String("isPinned"))).value_or(false);
    conversation.lastActivityAt = localDate(json.value(QLatin1String("lastActivityAt")));
    return conversation;
}

// A call still marked as ringing in the history is counted as missed. A status outside the four
// known texts answers false to all three tests.
bool CallHistoryEntry::isMissed() const { return status == QStringLiteral("MISSED") || status == QStringLiteral("RINGING"); }

bool CallHistoryEntry::isDeclined() const { return status == QStringLiteral("DECLINED"); }

bool CallHistoryEntry::isAnswered() const { return status == QStringLiteral("ANSWERED"); }

CallHistoryEntry CallHistoryEntry::fromJson(const QJsonObject& json) {
    CallHistoryEntry entry;
    entry.conversationId = textOr(json.value(QLatin1String("conversationId")), {});
    // Anything but the exact text "OUTGOING", a missing direction included, makes the call an
    // incoming one.
    entry.outgoing = json.value(QLatin1String("direction")) == QJsonValue(QStringLiteral("OUTGOING"));
    entry.status = textOr(json.value(QLatin1String("status")), QStringLiteral("MISSED"));
    entry.startedAt = localDate(json.value(QLatin1String("startedAt"))).value_or(QDateTime::currentDateTime());
    entry.durationSec = wholeNumber(json.value(QLatin1String("durationSec"))).value_or(0);
    const QJsonValue peer = json.value(QLatin1String("peer"));
    if (peer.isObject()) entry.peer = VellUser::fromJson(peer.toObject());
    return entry;
}

ScreenShareLimits ScreenShareLimits::fromJson(const QJsonObject& json) {
    ScreenShareLimits limits;
    const QJsonValue heights = json.value(QLatin1String("heights"));
    if (heights.isArray()) {
        std::vector<int> read;
        for (const QJsonValue& height : heights.toArray()) {
            if (auto number = wholeNumber(height)) read.push_back(*number);
        }
        // The type's default heights are replaced only when at least one number was read: 720,
        // "x", 1080 gives 720 and 1080, while an empty list changes nothing.
        if (!read.empty()) limits.heights = std::move(read);
    }
    limits.maxFps = wholeNumber(json.value(QLatin1String("maxFps"))).value_or(30);
    return limits;
}

CallToken CallToken::fromJson(const QJsonObject& json) {
    CallToken token;
    // Missing credentials come back as empty texts instead of an error, so it falls to the caller
    // to notice them before connecting.
    token.token = textOr(json.value(QLatin1String("token")), {});
    token.url = textOr(json.value(QLatin1String("url")), {});
    const QJsonValue limits = json.value(QLatin1String("screenShare"));
    // Without a limits object the token keeps the default limits of its type.
    if (limits.isObject()) token.screenShare = ScreenShareLimits::fromJson(limits.toObject());
    return token;
}

VellAd VellAd::fromJson(const QJsonObject& json) {
    VellAd ad;
    ad.id = textOr(json.value(QLatin1String("id")), {});
    // Title and link are plain texts, empty when missing, while body and image are optional; a
    // screen has to test the first two for emptiness and the others for presence.
    ad.title = textOr(json.value(QLatin1String("title")), {});
    ad.body = nonEmptyText(json.value(QLatin1String("body")));
    ad.imageUrl = nonEmptyText(json.value(QLatin1String("imageUrl")));
    ad.linkUrl = textOr(json.value(QLatin1String("linkUrl")), {});
    ad.placement = textOr(json.value(QLatin1String("placement")), QStringLiteral("SIDEBAR"));
    return ad;
}

}  // namespace vell
