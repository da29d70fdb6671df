// Feeds arbitrary JSON texts to every record reader: the lenient ones must never fail, the
// strict ones may only refuse with a type error.
#include "core/vell_models.h"

#include "base/errors.h"
#include "base/json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

using namespace vell;

namespace {

// Gives the same object to one reader after another, whatever its shape. Results are discarded
// because finishing normally is the check; an exception that is not caught here escapes and ends
// the fuzz run.
void readObject(const QJsonObject& json) {
    (void)VellUser::fromJson(json).name();
    (void)UserProfile::fromJson(json).name();
    (void)VoiceChannel::fromJson(json);
    (void)ChannelRoom::fromJson(json);
    (void)ChannelDetail::fromJson(json);
    (void)DiscoverChannel::fromJson(json);
    (void)RoomPresence::fromJson(json);
    // The derived accessors are called as well, since they work on whatever field values the
    // reader let through.
    const ChatMessage message = ChatMessage::fromJson(json);
    (void)message.isImage();
    (void)message.copyWith({.body = QStringLiteral("x"), .clearMedia = true, .deletedAt = QDateTime::currentDateTime()});
    (void)Conversation::fromJson(json);
    const CallHistoryEntry entry = CallHistoryEntry::fromJson(json);
    (void)entry.isMissed();
    (void)CallToken::fromJson(json);
    // Even an empty object has to yield at least one height.
    if (ScreenShareLimits::fromJson(json).heights.empty()) std::abort();
    (void)VellAd::fromJson(json);
    // Only a type error counts as a refusal. Each strict reader has its own try block, so a
    // refusal by the first does not skip the second.
    try {
        (void)TokenPair::fromJson(json);
    } catch (const JsonTypeError&) {
    }
    try {
        (void)SteamPending::fromJson(json);
    } catch (const JsonTypeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const JsonParseResult parsed = parseJson(bytes);
    // A failed parse skips only the JSON half; the text half below runs for any input.
    if (parsed.ok()) {
        const QJsonValue& value = *parsed.value;
        if (value.isObject()) readObject(value.toObject());
        for (const QJsonObject& element : mapList(value)) readObject(element);
        (void)roomKindFromWire(value);
        (void)localDate(value);
        (void)RoomPresence::fromJson(value);
    }
    // Invalid UTF-8 becomes replacement characters, so arbitrary bytes still give a usable string.
    const QString text = QString::fromUtf8(bytes);
    (void)VellUser::fromParticipant(text, text, text);
    (void)localDate(QJsonValue(text));
    // The payload of a token: the text itself, and the text as the middle part of a JWT.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    (void)accessTokenExpiresSoon(text, now);
    (void)accessTokenExpiresSoon(QStringLiteral("h.") + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)) + ".s",
                                 now);
    return 0;
}
