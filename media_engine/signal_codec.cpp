/*
 * Converts between raw websocket frames and protobuf messages, builds the address to connect to,
 * and decides which hosts and ICE candidates count as local. The functions share no state and
 * report bad input through their return values.
 */
#include "signal_codec.h"

#include <QHostAddress>
#include <QUrlQuery>

namespace vell::media::signal {

std::optional<livekit::SignalResponse> decodeResponse(const QByteArray& frame) {
    livekit::SignalResponse response;
    if (frame.isEmpty() || !response.ParseFromArray(frame.constData(), int(frame.size()))) return std::nullopt;
    // Bytes can parse and still set no message this build knows, for example when they hold only
    // unknown fields.
    if (response.message_case() == livekit::SignalResponse::MESSAGE_NOT_SET) return std::nullopt;
    return response;
}

QByteArray encode(const livekit::SignalRequest& request) {
    // The size is computed first because SerializeToArray() writes into a buffer that must already
    // be large enough.
    QByteArray bytes(qsizetype(request.ByteSizeLong()), Qt::Uninitialized);
    request.SerializeToArray(bytes.data(), int(bytes.size()));
    return bytes;
}

QUrl signalUrl(const QString& serverUrl, const QString& resumeSid, int reconnectReason) {
    QUrl url(serverUrl);
    if (url.scheme() == u"http") url.setScheme(QStringLiteral("ws"));
    if (url.scheme() == u"https") url.setScheme(QStringLiteral("wss"));
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    url.setPath(path + QStringLiteral("/rtc"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("auto_subscribe"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
    query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("12"));
    query.addQueryItem(QStringLiteral("adaptive_stream"), QStringLiteral("0"));
    if (!resumeSid.isEmpty()) {
        query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
        // QUrlQuery takes its items as already encoded text, so reserved characters in the sid are
        // escaped here.
        query.addQueryItem(QStringLiteral("sid"), QString::fromLatin1(QUrl::toPercentEncoding(resumeSid)));
        query.addQueryItem(QStringLiteral("reconnect_reason"), QString::number(reconnectReason));
    }
    url.setQuery(query);
    return url;
}

bool isLoopback(const QString& serverUrl) {
    const QString host = QUrl(serverUrl).host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    // Only literal addresses parse; any other host name gives a null address and counts as remote,
    // without a lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool keepsCandidate(const std::string& candidateLine, bool loopbackOnly) {
    if (!loopbackOnly) return true;
    const QStringList fields = QString::fromStdString(candidateLine).split(u' ', Qt::SkipEmptyParts);
    // The address is the fifth field. A shorter line is refused, as is a host name in that place,
    // such as an mDNS ".local" one.
    if (fields.size() < 5) return false;
    const QHostAddress address(fields.at(4));
    return !address.isNull() && address.isLoopback();
}

}  // namespace vell::media::signal
