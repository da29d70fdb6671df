#pragma once

#include "core/vell_models.h"

#include "base/clock.h"
#include "base/json.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vell {

// The one failure of server access: a finished sentence for the user and, when the server
// answered, its HTTP status.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);
    const char* what() const noexcept override { return _what.constData(); }

    QString message;
    std::optional<int> statusCode;

private:
    QByteArray _what;
};

// The sentence a screen shows for any failure of an operation it started: an ApiException's
// own message; for anything else (a reply of the wrong shape, bytes that are not text, an
// unexpected exception) `otherwise` (by default the generic sentence), and the failure is logged.
QString failureMessage(std::exception_ptr error);
QString failureMessage(std::exception_ptr error, const QString& otherwise);

// Total time limits of the calls; tests shorten them.
struct ApiTimeouts {
    Millis request{20'000};
    Millis upload{60'000};      // until the reply of an image upload begins
    Millis chatUpload{90'000};  // until the reply of a chat-media upload begins
    Millis uploadReply{20'000}; // for the rest of an upload's reply once it has begun
};

// A request body as JSON text: any JSON value, or an object whose keys go out in order.
struct RequestBody {
    RequestBody(const QJsonValue& value) : text(toJsonText(value)) {}
    RequestBody(const QJsonObject& value) : text(toJsonText(QJsonValue(value))) {}
    RequestBody(const QJsonArray& value) : text(toJsonText(QJsonValue(value))) {}
    RequestBody(const JsonFields& fields) : text(toJsonText(fields)) {}
    QByteArray text;
};

// The HTTP methods the service's API uses; `remove` is DELETE.
enum class HttpMethod { get, post, put, patch, remove };

enum class AdEvent { click, impression };

// Optional keys of the profile and channel updates: only the given ones are sent.
struct ProfileChanges {
    std::optional<QString> displayName = std::nullopt;
    std::optional<QString> avatarUrl = std::nullopt;
};
struct ChannelChanges {
    std::optional<QString> name = std::nullopt;
    std::optional<QString> description = std::nullopt;
    std::optional<bool> isPublic = std::nullopt;
};
// The optional parts of a direct message; none of them is sent when absent.
struct DirectMessageDraft {
    std::optional<QString> body = std::nullopt;
    std::optional<QString> mediaType = std::nullopt;
    std::optional<QString> mediaUrl = std::nullopt;
    std::optional<int> mediaDurationSec = std::nullopt;
    std::optional<QString> replyToId = std::nullopt;
};

// The client of the service's REST API. Holds no token: every call is given the one to carry.
class ApiClient : public QObject {
    Q_OBJECT
public:
    // `baseUrl` is scheme and host without a trailing slash; by default the build setting.
    explicit ApiClient(QObject* parent = nullptr);
    ApiClient(QString baseUrl, Clock& clock, ApiTimeouts timeouts = {}, QObject* parent = nullptr);
    ~ApiClient() override;

    const QString& baseUrl() const { return _baseUrl; }

    // The absolute URL of an API path (which begins with "/" and may carry a query).
    QUrl uri(const QString& path) const;
    // Where to load a media file from: addresses pass unchanged, service paths get the base.
    std::optional<QString> resolveMediaUrl(const std::optional<QString>& path) const;

    // One call of the API: the decoded JSON of a 2xx reply (null for an empty or non-JSON
    // body). Throws ApiException for time-outs, transport failures, replies beyond
    // maxReplyBytes and other statuses, and FormatError for a 2xx body that is not UTF-8.
    // A request past its time limit is aborted, freeing its connection.
    QCoro::Task<QJsonValue> request(HttpMethod method, QString path, std::optional<RequestBody> body = std::nullopt,
                                    std::optional<QString> token = std::nullopt);

    // A reply body beyond this is refused: no record comes near it, and holding it would
    // take several times its size.
    static constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;

    // Multipart uploads; each completes with the stored file's URL.
    QCoro::Task<QString> uploadImage(QString token, QString purpose, QByteArray bytes, QString fileName);
    QCoro::Task<QString> uploadChatMedia(QString token, QByteArray bytes, QString fileName, QString subtype,
                                         std::function<void(double)> onProgress, bool voice);

    // ---- Authentication -----------------------------------------------------------------
    QCoro::Task<void> requestOtp(QString phone);
    QCoro::Task<TokenPair> verifyOtp(QString phone, QString code);
    QCoro::Task<TokenPair> loginWithEmail(QString email, QString password);
    QCoro::Task<TokenPair> registerWithEmail(QString email, QString username, QString password, QString referralCode);
    QCoro::Task<TokenPair> registerWithPhone(QString username, QString phone, QString otpCode, QString referralCode);
    QCoro::Task<void> requestPasswordReset(QString phone);
    QCoro::Task<void> confirmPasswordReset(QString phone, QString code, QString newPassword);
    QCoro::Task<TokenPair> refreshTokens(QString refreshToken);
    QCoro::Task<TokenPair> exchangeSteamCode(QString code, QString verifier);
    QCoro::Task<SteamPending> fetchSteamPending(QString code);
    QCoro::Task<TokenPair> registerSteam(QString code, QString phone, QString otpCode);
    QCoro::Task<void> linkPendingSteam(QString token, QString code);

    // ---- Profile ------------------------------------------------------------------------
    QCoro::Task<UserProfile> fetchMe(QString token);
    QCoro::Task<UserProfile> updateMe(QString token, ProfileChanges changes);

    // ---- Channels -----------------------------------------------------------------------
    QCoro::Task<std::vector<VoiceChannel>> fetchChannels(QString token);
    QCoro::Task<VoiceChannel> createChannel(QString token, QString name);
    QCoro::Task<ChannelDetail> fetchChannel(QString token, QString channelId);
    QCoro::Task<VoiceChannel> updateChannel(QString token, QString channelId, ChannelChanges changes);
    QCoro::Task<VoiceChannel> setChannelImage(QString token, QString channelId, QString imageUrl);
    QCoro::Task<void> deleteChannel(QString token, QString channelId);
    QCoro::Task<void> leaveChannel(QString token, QString channelId);
    QCoro::Task<VoiceChannel> joinChannel(QString token, QString channelId);
    QCoro::Task<VoiceChannel> joinByInvite(QString token, QString inviteCode);
    QCoro::Task<std::vector<DiscoverChannel>> discoverChannels(QString token, QString query);

    // ---- Members and bans ---------------------------------------------------------------
    QCoro::Task<std::vector<VellUser>> fetchBans(QString token, QString channelId);
    QCoro::Task<void> banMember(QString token, QString channelId, QString userId);
    QCoro::Task<void> unbanMember(QString token, QString channelId, QString userId);
    QCoro::Task<void> removeMember(QString token, QString channelId, QString userId);
    QCoro::Task<void> setMemberRole(QString token, QString channelId, QString userId, QString role);

    // ---- Rooms --------------------------------------------------------------------------
    QCoro::Task<void> reorderRooms(QString token, QString channelId, QStringList roomIds);
    QCoro::Task<ChannelRoom> createRoom(QString token, QString channelId, QString name, QString emoji, RoomKind kind,
                                        bool isPrivate = false);
    QCoro::Task<ChannelRoom> updateRoom(QString token, QString roomId, QString name, QString emoji, RoomKind kind,
                                        bool isPrivate);
    QCoro::Task<void> deleteRoom(QString token, QString roomId);
    QCoro::Task<CallToken> roomCallToken(QString token, QString roomId);

    // ---- Room access --------------------------------------------------------------------
    QCoro::Task<std::vector<VellUser>> fetchRoomAccess(QString token, QString roomId);
    QCoro::Task<void> grantRoomAccess(QString token, QString roomId, QString userId);
    QCoro::Task<void> revokeRoomAccess(QString token, QString roomId, QString userId);

    // ---- Chat ---------------------------------------------------------------------------
    // `skip` is the number of messages the caller already holds; pages are 50 messages.
    QCoro::Task<std::vector<ChatMessage>> fetchRoomMessages(QString token, QString roomId, int skip = 0);
    QCoro::Task<std::vector<Conversation>> fetchConversations(QString token);
    // The id of the conversation with that user; the empty text when the reply has none.
    QCoro::Task<QString> openConversation(QString token, QString userId);
    QCoro::Task<void> deleteConversation(QString token, QString conversationId);
    QCoro::Task<std::vector<ChatMessage>> fetchConversationMessages(QString token, QString conversationId, int skip = 0);
    QCoro::Task<ChatMessage> sendDirectMessage(QString token, QString conversationId, DirectMessageDraft draft);
    QCoro::Task<ChatMessage> editDirectMessage(QString token, QString conversationId, QString messageId, QString body);
    QCoro::Task<void> deleteDirectMessage(QString token, QString conversationId, QString messageId, bool forBoth);
    QCoro::Task<void> markConversationRead(QString token, QString conversationId);

    // ---- Blocks and user search ---------------------------------------------------------
    QCoro::Task<std::vector<VellUser>> fetchBlocks(QString token);
    QCoro::Task<void> blockUser(QString token, QString userId);
    QCoro::Task<void> unblockUser(QString token, QString userId);
    QCoro::Task<std::vector<VellUser>> searchUsers(QString token, QString query);

    // ---- Calls --------------------------------------------------------------------------
    QCoro::Task<std::vector<CallHistoryEntry>> fetchCallHistory(QString token);
    QCoro::Task<CallToken> directCallToken(QString token, QString conversationId);

    // ---- Service ------------------------------------------------------------------------
    // The system named in the ping: "windows" on Windows, "linux" on Linux.
    static const char* const operatingSystemName;
    // `osVersion` defaults to this system's version text. Without a token the ping goes out
    // without an Authorization header.
    QCoro::Task<void> ping(std::optional<QString> token, QString deviceId,
                           std::optional<QString> osVersion = std::nullopt);
    // None clears the game.
    QCoro::Task<void> setActivity(QString token, std::optional<QString> game);
    QCoro::Task<void> sendFeedback(QString token, QString message, std::optional<int> rating, QString category,
                                   QString deviceId);
    // Only ads with an id, a title and a link.
    QCoro::Task<std::vector<VellAd>> fetchAds();
    QCoro::Task<void> reportAd(QString adId, AdEvent event);

private:
    QCoro::Task<QString> _upload(QString path, QString token, QByteArray bytes, QString fileName,
                                 QByteArray contentType, Millis limit, std::function<void(double)> onProgress);

    QString _baseUrl;
    Clock& _clock;
    ApiTimeouts _timeouts;
    QNetworkAccessManager* _http;
};

}  // namespace vell
