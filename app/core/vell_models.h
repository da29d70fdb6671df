#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace vell {

// ---- Shared readers -------------------------------------------------------------------------
// These never fail: a missing key or a value of another kind gives none / an empty list.

// The value when it is a text of at least one character, else none.
std::optional<QString> nonEmptyText(const QJsonValue& value);
// The elements of a list that are JSON objects, in order; anything but a list gives an empty list.
std::vector<QJsonObject> mapList(const QJsonValue& value);
// An ISO 8601 text as a local date and time; a UTC or offset time is converted to local time,
// one without a zone is taken as local. Anything else gives none.
std::optional<QDateTime> localDate(const QJsonValue& value);
// A JSON number truncated to an integer (clamped to the int range); anything else gives none.
std::optional<int> wholeNumber(const QJsonValue& value);
// A JSON boolean; anything else gives none.
std::optional<bool> boolean(const QJsonValue& value);

// ---- Tokens ---------------------------------------------------------------------------------

struct TokenPair {
    QString accessToken;
    QString refreshToken;

    // Strict: both keys must be texts, else JsonTypeError.
    static TokenPair fromJson(const QJsonObject& json);
    bool operator==(const TokenPair&) const = default;
};

// Whether a JWT access token expires within 60 s of `now`, judged by the "exp" of its payload;
// a token that cannot be read that far counts as expiring.
bool accessTokenExpiresSoon(const QString& accessToken, const QDateTime& now);

// What the service knows of a Steam account that has no account here yet.
struct SteamPending {
    std::optional<QString> personaName;
    std::optional<QString> avatarUrl;

    // Strict: each key is a text, null or missing; another kind is a JsonTypeError.
    static SteamPending fromJson(const QJsonObject& json);
};

// ---- Users, profiles, channels, rooms -------------------------------------------------------

struct VellUser {
    QString id;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    bool isOnline = false;
    std::optional<QString> activity;  // the game being played
    QString role = QStringLiteral("MEMBER");

    // displayName, else username, else "کاربر".
    QString name() const;

    static VellUser fromJson(const QJsonObject& json);
    // A media-room participant: metadata is JSON {"u": username, "n": displayName, "a": avatar}.
    static VellUser fromParticipant(const QString& identity, const QString& name, const QString& metadata);
    bool operator==(const VellUser&) const = default;
};

struct UserProfile {
    QString id;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;

    // displayName, else username, else "گیمر".
    QString name() const;

    static UserProfile fromJson(const QJsonObject& json);
    bool operator==(const UserProfile&) const = default;
};

struct VoiceChannel {
    QString id;
    QString name = QStringLiteral("کانال");
    std::optional<QString> imageUrl;
    QString ownerId;
    QString inviteCode;
    std::optional<QString> description;
    bool isPublic = false;
    std::optional<QString> teamId;

    static VoiceChannel fromJson(const QJsonObject& json);
    bool operator==(const VoiceChannel&) const = default;
};

enum class RoomKind { voice, text, both };

// All kinds in the order the room editor offers them.
inline constexpr RoomKind allRoomKinds[] = {RoomKind::voice, RoomKind::text, RoomKind::both};
// "VOICE", "TEXT", "BOTH".
QString roomKindWire(RoomKind kind);
// The Persian label of the kind.
QString roomKindLabel(RoomKind kind);
// The name of the kind's icon.
QString roomKindIcon(RoomKind kind);
// The kind whose wire text equals the value exactly; anything else is `both`.
RoomKind roomKindFromWire(const QJsonValue& value);

struct ChannelRoom {
    QString id;
    QString name = QStringLiteral("روم");
    std::optional<QString> emoji;
    RoomKind kind = RoomKind::both;
    bool isPrivate = false;

    static ChannelRoom fromJson(const QJsonObject& json);
    bool operator==(const ChannelRoom&) const = default;
};

struct ChannelDetail {
    VoiceChannel channel;
    std::vector<VellUser> members;
    std::vector<ChannelRoom> rooms;

    static ChannelDetail fromJson(const QJsonObject& json);
};

struct DiscoverChannel {
    QString id;
    QString name = QStringLiteral("کانال");
    std::optional<QString> description;
    std::optional<QString> imageUrl;
    int memberCount = 0;
    bool joined = false;

    static DiscoverChannel fromJson(const QJsonObject& json);
};

// The voice presence of one room: its leader and who is in its call.
struct RoomPresence {
    std::optional<QString> leaderId;
    std::vector<VellUser> participants;

    // Anything but an object gives the empty presence.
    static RoomPresence fromJson(const QJsonValue& json);
    static const RoomPresence& empty();
    bool operator==(const RoomPresence&) const = default;
};

// ---- Messages, conversations, calls ---------------------------------------------------------

struct ChatMessage {
    QString id;
    std::optional<QString> threadId;  // the room's or the conversation's id
    QString senderId;
    QDateTime createdAt;
    std::optional<QString> body;
    std::optional<QString> mediaType;  // "IMAGE" or "VOICE"
    std::optional<QString> mediaUrl;
    std::optional<int> mediaDurationSec;
    std::optional<VellUser> sender;
    std::optional<QString> replyToId;
    std::optional<QString> replyPreview;
    std::optional<QString> replySenderName;
    std::optional<QDateTime> editedAt;
    std::optional<QDateTime> deletedAt;

    bool isImage() const;
    bool isVoice() const;
    bool isDeleted() const { return deletedAt.has_value(); }
    bool isEdited() const { return editedAt.has_value(); }

    struct Changes {
        std::optional<QString> body = std::nullopt;
        bool clearMedia = false;
        std::optional<QDateTime> deletedAt = std::nullopt;
        std::optional<QDateTime> editedAt = std::nullopt;
    };
    // A copy with the changes applied; a deletion also drops the body.
    ChatMessage copyWith(const Changes& changes) const;

    static ChatMessage fromJson(const QJsonObject& json);
    bool operator==(const ChatMessage&) const = default;
};

struct Conversation {
    QString id;
    VellUser otherUser;
    std::optional<ChatMessage> lastMessage;
    int unreadCount = 0;
    bool isPinned = false;
    std::optional<QDateTime> lastActivityAt;

    static Conversation fromJson(const QJsonObject& json);
};

struct CallHistoryEntry {
    QString conversationId;
    bool outgoing = false;
    QString status = QStringLiteral("MISSED");
    QDateTime startedAt;
    int durationSec = 0;
    VellUser peer;

    bool isMissed() const;
    bool isDeclined() const;
    bool isAnswered() const;

    static CallHistoryEntry fromJson(const QJsonObject& json);
};

// The capture heights and frame rate the service allows for this user's screen share.
struct ScreenShareLimits {
    int maxFps = 30;
    std::vector<int> heights{480};

    static ScreenShareLimits fromJson(const QJsonObject& json);
    bool operator==(const ScreenShareLimits&) const = default;
};

struct CallToken {
    QString token;
    QString url;  // the media server's address
    ScreenShareLimits screenShare;

    static CallToken fromJson(const QJsonObject& json);
};

struct VellAd {
    QString id;
    QString title;
    std::optional<QString> body;
    std::optional<QString> imageUrl;
    QString linkUrl;
    QString placement = QStringLiteral("SIDEBAR");

    static VellAd fromJson(const QJsonObject& json);
    bool operator==(const VellAd&) const = default;
};

}  // namespace vell
