/*
 * Talks to the HTTP service: an endpoint method builds a path and ordered JSON fields, and the
 * reply becomes a typed record. Control runs through request() or _upload() into exchange(), which
 * waits for the whole reply under time and size limits; readAnswer() then judges the status and
 * decodes the body. Failures end as exceptions: ApiException with a text for the user, or a JSON
 * or format error when a success has the wrong shape. Ids from callers go through segment(), query
 * texts through queryValue(). The endpoints are coroutines, so errors surface when the result is
 * awaited.
 */
#include "core/api.h"

#include "base/errors.h"
#include "base/json.h"
#include "base/tasks.h"

#include "build_config.h"

#include <QDebug>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <stdexcept>

namespace vell {

namespace {

// Texts for the user, carried as the message of an ApiException. exchange() has a parameter named
// like timeoutText that hides this constant, so an upload can report its own timeout text.
const QString timeoutText = QStringLiteral("پاسخی از سرور نیامد؛ اینترنتت را بررسی کن و دوباره تلاش کن");
const QString connectionText = QStringLiteral("اتصال به سرور برقرار نشد؛ اینترنتت را بررسی کن");
const QString tooManyText = QStringLiteral("درخواست‌ها زیاد بود؛ چند لحظه صبر کن و دوباره تلاش کن");
const QString genericText = QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن");
const QString uploadTimeoutText = QStringLiteral("آپلود طول کشید؛ دوباره تلاش کن");
const QString uploadFailedText = QStringLiteral("آپلود ناموفق بود");
const QString tooLargeText = QStringLiteral("پاسخ سرور بیش از اندازه بزرگ بود؛ دوباره تلاش کن");

// What arrived for one exchange, read before the reply object goes away.
struct ReplyData {
    // Empty when no HTTP status arrived, for example when the host could not be reached.
    std::optional<int> status;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;

    // Qt reports 4xx and 5xx statuses as errors too (407 as a proxy error); those are answers,
    // not transport failures.
    bool isAnswer() const {
        if (!status) return false;
        if (error == QNetworkReply::NoError) return true;
        const int code = static_cast<int>(error);
        // Qt numbers its errors by layer: a 404 becomes 203 and a 500 becomes 401, both inside
        // these ranges, while a 400 becomes ProtocolInvalidOperationError and needs naming. A
        // connection lost in the middle of a body leaves a status but a low error number outside
        // the ranges, so it does not count as an answer.
        return (code >= 201 && code <= 299) || code == QNetworkReply::ProtocolInvalidOperationError ||
               code == QNetworkReply::ProxyAuthenticationRequiredError || (code >= 401 && code <= 499);
    }
};

// How long one exchange may take. `total` runs from the start; with `afterBegun`, `total`
// bounds only the wait for the reply to begin and the rest of it gets `afterBegun`.
struct ExchangeLimits {
    Millis total;
    std::optional<Millis> afterBegun;
};

// Why the wait in exchange() ended; gone means that the reply object was destroyed from elsewhere,
// for example together with its network manager.
enum class ExchangeEnd { finished, timedOut, tooLarge, gone };

// Waits for a whole reply within its limits. A reply past its time limit, or larger than
// any record, is aborted and freed at once: a reply left to wait holds its connection, and
// once the six Qt keeps per host are held every later request queues behind them unsent.
// `onStop` runs first, so nothing the exchange reports arrives after its failure.
QCoro::Task<ReplyData> exchange(QNetworkReply* sent, ExchangeLimits limits, Clock& clock, QString timeoutText,
                                std::function<void()> onStop = {}) {
    // The reply may be destroyed during the wait, so the raw pointer is used only before the
    // coroutine suspends and this one afterwards.
    QPointer<QNetworkReply> reply(sent);
    Completion<ExchangeEnd> end;
    // Context of the connections and timers below. It lives in the coroutine frame, so once the
    // coroutine ends or is destroyed, no handler can run against its dead locals.
    QObject guard;
    // Nothing reads the reply before it has finished, so bytesAvailable() is the whole body so
    // far. The announced length allows a refusal before the body has arrived; a reply without that
    // header is caught by the count alone.
    const auto tooLarge = [&reply] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        return reply->bytesAvailable() > ApiClient::maxReplyBytes ||
               (announced.isValid() && announced.toLongLong() > ApiClient::maxReplyBytes);
    };
    // Covers the time from sending until the end or, with afterBegun, until the first sign of a
    // reply.
    TimerHandle limit = clock.singleShot(limits.total, &guard, [end]() mutable { end.setValue(ExchangeEnd::timedOut); });
    bool begun = false;
    // Setting `end` resumes this coroutine at once, and it may finish: nothing after it.
    const auto onData = [&, end]() mutable {
        // Only the first headers or data switch the limit; if later chunks did so too, a slow
        // trickle could keep the exchange open without end. With a total of 60 s and an afterBegun
        // of 30 s, a reply that begins at 50 s has until 80 s.
        if (!begun && limits.afterBegun) {
            begun = true;
            // Assigning over the old handle also cancels the timer that was running for the total.
            limit = clock.singleShot(*limits.afterBegun, &guard, [end]() mutable { end.setValue(ExchangeEnd::timedOut); });
        }
        if (tooLarge()) end.setValue(ExchangeEnd::tooLarge);
    };
    QObject::connect(sent, &QNetworkReply::metaDataChanged, &guard, onData);
    QObject::connect(sent, &QIODevice::readyRead, &guard, onData);
    QObject::connect(sent, &QNetworkReply::finished, &guard, [end]() mutable { end.setValue(ExchangeEnd::finished); });
    QObject::connect(sent, &QObject::destroyed, &guard, [end]() mutable { end.setValue(ExchangeEnd::gone); });
    // The finished signal does not come a second time, so a reply that is already done must not be
    // awaited: the coroutine would sleep until the time limit.
    const ExchangeEnd how = sent->isFinished() ? ExchangeEnd::finished : co_await end;
    limit.cancel();
    // Reached after the reply was destroyed: the QPointer is null by then, and there is nothing
    // left to abort or free.
    if (!reply) throw ApiException(connectionText);
    // abort() emits finished itself; with the connections cut first, the handlers do not run again
    // while the reply is taken down.
    QObject::disconnect(reply.data(), nullptr, &guard, nullptr);
    // A finished reply is measured once more, because one that was done before the handlers were
    // connected has not been measured at all.
    if (how != ExchangeEnd::finished || tooLarge()) {
        if (onStop) onStop();
        reply->abort();
        reply->deleteLater();
        if (how == ExchangeEnd::timedOut) throw ApiException(timeoutText);
        throw ApiException(tooLargeText);
    }
    ReplyData data;
    // The attribute is valid only if the server answered. Without it isAnswer() is false, and the
    // caller gets an ApiException that carries no status code.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) data.status = status.toInt();
    data.error = reply->error();
    data.body = reply->readAll();
    reply->deleteLater();
    if (!data.isAnswer()) throw ApiException(connectionText);
    co_return data;
}

// A reply judged by its status, its body decoded. A success whose body is not UTF-8 is a
// format error; a failure keeps its status whatever its body holds (a 401 with a binary
// error page must still sign the user out), and a body that is not JSON counts as none.
struct Answer {
    bool success = false;
    int status = 0;
    QJsonValue value = QJsonValue::Null;
};

// Needs a reply that passed isAnswer(), since the status is read without a test. An empty body, as
// with a 204, leaves the value null, and so does a body that is not JSON. Methods that ignore the
// result accept this null, while readRecord() and readRecords() reject it with a JsonTypeError.
Answer readAnswer(const ReplyData& reply) {
    Answer answer;
    answer.status = *reply.status;
    answer.success = answer.status >= 200 && answer.status <= 299;
    if (reply.body.isEmpty()) return answer;
    const JsonParseResult parsed = parseJson(reply.body);
    if (answer.success && parsed.error == JsonError::invalidUtf8) {
        throw FormatError(QStringLiteral("reply body is not UTF-8"));
    }
    if (parsed.ok()) answer.value = *parsed.value;
    return answer;
}

// Plain text of a JSON value, without the quotes of a JSON string: "hi" gives hi, 7 gives 7 and
// not 7.0, 2.5 gives 2.5. Objects and lists come out as compact JSON. openConversation() uses it
// so that an id may arrive as a number or as a text.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number))) return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 15);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(toJsonText(value));
    }
}

// The server's own message in an error body: a text, or a list of texts joined.
std::optional<QString> serverMessage(const QJsonValue& decoded) {
    if (!decoded.isObject()) return std::nullopt;
    const QJsonValue message = decoded.toObject().value(QLatin1String("message"));
    // Returning no value makes the caller fall back to its own text. A null message is treated
    // like a missing one, so the user does not get to read the word null.
    if (message.isUndefined() || message.isNull()) return std::nullopt;
    if (message.isArray()) {
        QStringList parts;
        for (const QJsonValue& part : message.toArray()) parts.append(textForm(part));
        return parts.join(QStringLiteral("، "));
    }
    return textForm(message);
}

// An id or code as one path segment, every reserved character encoded. The URL layer
// decodes "%2E" and resolves dot segments, and an empty segment merges with its neighbour,
// so such values could reach another endpoint: they are refused before anything is sent.
QString segment(const QString& value) {
    // Percent-encoding leaves dots as they are, so "." and ".." need a test of their own. "a/b"
    // passes it and becomes "a%2Fb", which stays one segment.
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String("..")) {
        throw ApiException(genericText);
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A value as a query component: a blank becomes "+", other reserved characters are encoded.
QString queryValue(const QString& value) {
    // A real plus sign has already been encoded as "%2B" here, so turning "%20" into "+" stays
    // unambiguous: "a b+c" becomes "a+b%2Bc".
    return QString::fromLatin1(QUrl::toPercentEncoding(value).replace("%20", "+"));
}

// Decodes a reply that must be one object. Record needs a static fromJson(); the second argument
// only names the reply in the JsonTypeError thrown for any other kind, including the null left by
// an empty body.
template <typename Record>
Record readRecord(const QJsonValue& value, const char* what) {
    return Record::fromJson(expectObject(value, what));
}

// Decodes a list reply. Anything but an array throws, so a reply of the wrong kind is not mistaken
// for an empty list.
template <typename Record>
std::vector<Record> readRecords(const QJsonValue& value, const char* what) {
    std::vector<Record> records;
    for (const QJsonObject& object : mapList(expectArray(value, what))) records.push_back(Record::fromJson(object));
    return records;
}

// Goes into both register bodies as a nested object under the key source.
QJsonObject signUpSource() { return QJsonObject{{"utmSource", QStringLiteral("desktop_vell")}}; }

// The request body of a streamed upload: hands out its bytes in chunks and reports how far
// the request has read, never going back when the request starts over.
class CountingDevice final : public QIODevice {
public:
    CountingDevice(QByteArray data, std::function<void(double)> onProgress)
        : _data(std::move(data)), _onProgress(std::move(onProgress)) {}

    // No more progress reports: the upload was given up.
    void silence() { _onProgress = {}; }

    // A seekable body of known size lets Qt go back to the start when it has to send the request
    // again; the base class keeps the position that readData() reads from.
    bool isSequential() const override { return false; }
    qint64 size() const override { return _data.size(); }
    bool open(OpenMode mode) override { return QIODevice::open(mode); }

protected:
    // Copies the next chunk from the current position. With 100 bytes, position 90 and room for
    // 64, n is 10; the call after that finds n = 0 and returns -1, the end of the data.
    qint64 readData(char* out, qint64 maxSize) override {
        const qint64 offset = pos();
        const qint64 n = std::min<qint64>(maxSize, _data.size() - offset);
        if (n <= 0) return _data.isEmpty() ? 0 : -1;
        std::copy_n(_data.constData() + offset, n, out);
        _report(offset + n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void _report(qint64 handedOn) {
        // After a restart the position falls back while the report does not: with 100 bytes, of
        // which 60 were already read, a new read up to 10 still reports 0.6.
        _sent = std::max(_sent, handedOn);
        // Empty when the caller wants no progress, and after silence().
        if (!_onProgress) return;
        const double fraction = _data.isEmpty() ? 1.0 : std::clamp(double(_sent) / double(_data.size()), 0.0, 1.0);
        _onProgress(fraction);
    }

    QByteArray _data;
    std::function<void(double)> _onProgress;
    qint64 _sent = 0;
};

// Makes a file name fit between the quotes of the Content-Disposition line. A quote would end the
// value early and a line break would end the header, so each becomes a percent code: a"b.png gives
// a%22b.png.
QByteArray quotedFileName(const QString& fileName) {
    QByteArray name = fileName.toUtf8();
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return name;
}

// Picks the subtype from the last extension, ignoring case: photo.JPG gives jpeg, a.b.webp gives
// webp. A name without a dot, or with another ending, gives png.
QByteArray imageSubtype(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QStringLiteral("png") : fileName.mid(dot + 1).toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")) return "jpeg";
    if (extension == QLatin1String("webp")) return "webp";
    if (extension == QLatin1String("gif")) return "gif";
    return "png";
}

}  // namespace

QString failureMessage(std::exception_ptr error) { return failureMessage(std::move(error), genericText); }

// Turns a caught failure into a text for the user. An ApiException already holds one, which is
// passed on without logging; other exceptions carry technical text, so that goes to the log and
// the fallback is returned. The pointer must not be null, since it is rethrown to find its type.
QString failureMessage(std::exception_ptr error, const QString& otherwise) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& failure) {
        return failure.message;
    } catch (const std::exception& failure) {
        qWarning().noquote() << "operation failed:" << failure.what();
    } catch (...) {
        qWarning().noquote() << "operation failed with an unknown exception";
    }
    return otherwise;
}

// message_ has been moved from by the time _what is built, so _what reads the member instead. That
// needs message to be initialised first, an order set by the declarations in the class and not by
// this list.
ApiException::ApiException(QString message_, std::optional<int> statusCode_)
    : message(std::move(message_)), statusCode(statusCode_), _what(message.toUtf8()) {}

ApiClient::ApiClient(QObject* parent) : ApiClient(QString::fromUtf8(build::apiBase), Clock::system(), {}, parent) {}

// Trailing slashes are cut from the base because the paths begin with one; otherwise the joined
// address would hold "//". The network manager is a child of the client, so destroying the client
// destroys its replies too, and exchanges still waiting on them end as gone.
ApiClient::ApiClient(QString baseUrl, Clock& clock, ApiTimeouts timeouts, QObject* parent)
    : QObject(parent),
      _baseUrl(std::move(baseUrl)),
      _clock(clock),
      _timeouts(timeouts),
      _http(new QNetworkAccessManager(this)) {
    while (_baseUrl.endsWith(QLatin1Char('/'))) _baseUrl.chop(1);
}

ApiClient::~ApiClient() = default;

// Expects a path that starts with a slash and is already encoded. Strict mode makes the URL
// invalid on bad characters instead of repairing them.
QUrl ApiClient::uri(const QString& path) const { return QUrl(_baseUrl + path, QUrl::StrictMode); }

// A value that starts with http, https included, is returned as it is; "/uploads/a.png" gets the
// base in front. Missing and empty paths both give no value, so callers have one case to handle.
std::optional<QString> ApiClient::resolveMediaUrl(const std::optional<QString>& path) const {
    if (!path || path->isEmpty()) return std::nullopt;
    if (path->startsWith(QLatin1String("http"))) return *path;
    return _baseUrl + *path;
}

// The way of every plain JSON call. Parameters are taken by value because the coroutine keeps them
// across the wait, when the caller's temporaries are gone. A success returns the decoded body,
// null if there was none. A failure status throws an ApiException with that status, which lets
// callers tell a 401 from a lost connection, where no status is set.
QCoro::Task<QJsonValue> ApiClient::request(HttpMethod method, QString path, std::optional<RequestBody> body,
                                           std::optional<QString> token) {
    QNetworkRequest request(uri(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      body ? QByteArray("application/json; charset=utf-8") : QByteArray("application/json"));
    request.setRawHeader("Accept", "application/json");
    // Without a token the header is left out altogether, as in the sign-in and ad calls.
    if (token) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    const QByteArray payload = body ? body->text : QByteArray();

    QNetworkReply* sent = nullptr;
    // GET and DELETE are sent without the payload; POST, PUT and PATCH without a body send an
    // empty one.
    switch (method) {
    case HttpMethod::get: sent = _http->get(request); break;
    case HttpMethod::post: sent = _http->post(request, payload); break;
    case HttpMethod::put: sent = _http->put(request, payload); break;
    case HttpMethod::patch: sent = _http->sendCustomRequest(request, "PATCH", payload); break;
    case HttpMethod::remove: sent = _http->deleteResource(request); break;
    }

    const ReplyData reply = co_await exchange(sent, {_timeouts.request, std::nullopt}, _clock, timeoutText);
    const Answer answer = readAnswer(reply);
    if (answer.success) co_return answer.value;
    // Tested before the body is looked at, so a 429 has one fixed text whatever the server wrote.
    if (answer.status == 429) throw ApiException(tooManyText, answer.status);
    throw ApiException(serverMessage(answer.value).value_or(genericText), answer.status);
}

// Sends one file as a multipart form and returns the url from the reply. The limit covers the
// sending up to the first sign of a reply; from then on uploadReply applies, so a long upload does
// not use up the time meant for the server's answer.
QCoro::Task<QString> ApiClient::_upload(QString path, QString token, QByteArray bytes, QString fileName,
                                        QByteArray contentType, Millis limit, std::function<void(double)> onProgress) {
    // The boundary must not occur in the file's bytes. Two random 64-bit numbers in hex make a
    // clash so unlikely that the bytes are not searched for it.
    const QByteArray boundary =
        "vell-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
        QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QByteArray body;
    // The extra 256 bytes leave room for the part headers and boundaries, so a large body is
    // normally not copied again while it grows.
    body.reserve(bytes.size() + 256);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + quotedFileName(fileName) + "\"\r\n";
    body += "Content-Type: " + contentType + "\r\n\r\n";
    body += bytes;
    // The line break in front belongs to the boundary and not to the file; the two dashes at the
    // end close the form.
    body += "\r\n--" + boundary + "--\r\n";
    bytes = QByteArray();  // the body holds its own copy

    QNetworkRequest request(uri(path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=" + boundary);
    // The size has to be read here, before body is moved into the device.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

    // The body is owned by the reply and freed with it, also when the upload is given up.
    auto* device = new CountingDevice(std::move(body), std::move(onProgress));
    // post() needs a device that is open for reading, and the device must live as long as the
    // request reads from it.
    device->open(QIODevice::ReadOnly);
    QNetworkReply* sent = _http->post(request, device);
    device->setParent(sent);
    const QPointer<CountingDevice> counting(device);
    const auto silence = [counting] {
        if (counting) counting->silence();
    };

    const ReplyData reply = co_await exchange(sent, {limit, _timeouts.uploadReply}, _clock, uploadTimeoutText, silence);
    const Answer answer = readAnswer(reply);
    // A success must also deliver a text under url. A 200 without one falls through to the throw
    // below and carries status 200, so a status in the exception does not by itself mean that the
    // server refused the upload.
    if (answer.success && answer.value.isObject()) {
        const QJsonValue url = answer.value.toObject().value(QLatin1String("url"));
        if (url.isString()) co_return url.toString();
    }
    throw ApiException(serverMessage(answer.value).value_or(uploadFailedText), answer.status);
}

// The purpose becomes a path segment, so an empty one throws before anything is sent. The content
// type comes from the file name alone, not from the bytes. The empty callback at the end means no
// progress reports.
QCoro::Task<QString> ApiClient::uploadImage(QString token, QString purpose, QByteArray bytes, QString fileName) {
    const QByteArray contentType = "image/" + imageSubtype(fileName);
    co_return co_await _upload(QStringLiteral("/uploads/") + segment(purpose), std::move(token), std::move(bytes),
                               std::move(fileName), contentType, _timeouts.upload, {});
}

// The voice flag picks both the path and the main type: subtype ogg gives audio/ogg with it, webp
// gives image/webp without it. The subtype is used as given, so it must be a bare one such as
// these. Chat media has a time limit separate from that of uploadImage().
QCoro::Task<QString> ApiClient::uploadChatMedia(QString token, QByteArray bytes, QString fileName, QString subtype,
                                                std::function<void(double)> onProgress, bool voice) {
    const QString path = voice ? QStringLiteral("/uploads/room_chat_voice") : QStringLiteral("/uploads/room_chat_image");
    const QByteArray contentType = (voice ? QByteArray("audio/") : QByteArray("image/")) + subtype.toUtf8();
    co_return co_await _upload(path, std::move(token), std::move(bytes), std::move(fileName), contentType,
                               _timeouts.chatUpload, std::move(onProgress));
}

// ---- Authentication ---------------------------------------------------------------------

QCoro::Task<void> ApiClient::requestOtp(QString phone) {
    const JsonFields payload{{"phone", phone}};
    // The reply body is dropped, as in the other methods that return nothing; a failure status
    // still throws out of the co_await.
    co_await request(HttpMethod::post, QStringLiteral("/auth/otp/request"), payload);
}

QCoro::Task<TokenPair> ApiClient::verifyOtp(QString phone, QString code) {
    const JsonFields payload{{"phone", phone}, {"code", code}};
    const QJsonValue reply =
        co_await request(HttpMethod::post, QStringLiteral("/auth/otp/verify"), payload);
    // A success whose body is not an object, an empty one included, throws here, so no token pair
    // is made up from it.
    co_return readRecord<TokenPair>(reply, "token pair");
}

QCoro::Task<TokenPair> ApiClient::loginWithEmail(QString email, QString password) {
    const JsonFields payload{{"email", email}, {"password", password}};
    const QJsonValue reply = co_await request(HttpMethod::post, QStringLiteral("/auth/login"),
                                              payload);
    co_return readRecord<TokenPair>(reply, "token pair");
}

// An empty referral code is left out, so the server sees no key instead of an empty text.
// JsonFields keeps the order of insertion, which puts source last with or without the code.
QCoro::Task<TokenPair> ApiClient::registerWithEmail(QString email, QString username, QString password,
                                                    QString referralCode) {
    JsonFields body{{"email", email}, {"username", username}, {"password", password}};
    if (!referralCode.isEmpty()) body.insert("referralCode", referralCode);
    body.insert("source", signUpSource());
    const QJsonValue reply = co_await request(HttpMethod::post, QStringLiteral("/auth/register/email"), body);
    co_return readRecord<TokenPair>(reply, "token pair");
}

// Treats referralCode and source as registerWithEmail() does; phone and otpCode take the place of
// email and password.
QCoro::Task<TokenPair> ApiClient::registerWithPhone(QString username, QString phone, QString otpCode,
                                                    QString referralCode) {
    JsonFields body{{"username", username}, {"phone", phone}, {"otpCode", otpCode}};
    if (!referralCode.isEmpty()) body.insert("referralCode", referralCode);
    body.insert("source", signUpSource());
    const QJsonValue reply = co_await request(HttpMethod::post, QStringLiteral("/auth/register"), body);
    co_return readRecord<TokenPair>(reply, "token pair");
}

QCoro::Task<void> ApiClient::requestPasswordReset(QString phone) {
    const JsonFields payload{{"phone", phone}};
    co_await request(HttpMethod::post, QStringLiteral("/auth/password-reset/request"), payload);
}

QCoro::Task<void> ApiClient::confirmPasswordReset(QString phone, QString code, QString newPassword) {
    const JsonFields payload{{"phone", phone}, {"code", code}, {"newPassword", newPassword}};
    co_await request(HttpMethod::post, QStringLiteral("/auth/password-reset/confirm"),
                     payload);
}

// The refresh token travels in the body and no Authorization header is set, so the call does not
// depend on another token being valid.
QCoro::Task<TokenPair> ApiClient::refreshTokens(QString refreshToken) {
    const JsonFields payload{{"refreshToken", refreshToken}};
    const QJsonValue reply = co_await request(HttpMethod::post, QStringLiteral("/auth/refresh"),
                                              payload);
    co_return readRecord<TokenPair>(reply, "token pair");
}

QCoro::Task<TokenPair> ApiClient::exchangeSteamCode(QString code, QString verifier) {
    const JsonFields payload{{"code", code}, {"verifier", verifier}};
    const QJsonValue reply = co_await request(HttpMethod::post, QStringLiteral("/auth/steam/exchange"),
                                              payload);
    co_return readRecord<TokenPair>(reply, "token pair");
}

QCoro::Task<SteamPending> ApiClient::fetchSteamPending(QString code) {
    // A GET carries no body here, so the code goes into the query and needs query encoding instead
    // of segment().
    const QJsonValue reply =
        co_await request(HttpMethod::get, QStringLiteral("/auth/steam/pending?code=") + queryValue(code));
    co_return readRecord<SteamPending>(reply, "steam pending");
}

QCoro::Task<TokenPair> ApiClient::registerSteam(QString code, QString phone, QString otpCode) {
    const JsonFields payload{{"code", code}, {"phone", phone}, {"otpCode", otpCode}};
    const QJsonValue reply = co_await request(HttpMethod::post, QStringLiteral("/auth/steam/register"),
                                              payload);
    co_return readRecord<TokenPair>(reply, "token pair");
}

// Unlike the steam calls above, this one sends the user's token.
QCoro::Task<void> ApiClient::linkPendingSteam(QString token, QString code) {
    const JsonFields payload{{"code", code}};
    co_await request(HttpMethod::post, QStringLiteral("/me/steam/link-pending"), payload, token);
}

// ---- Profile ----------------------------------------------------------------------------

QCoro::Task<UserProfile> ApiClient::fetchMe(QString token) {
    // std::nullopt stands for no body; it has to be written out because the token comes after it
    // in the parameter list.
    const QJsonValue reply = co_await request(HttpMethod::get, QStringLiteral("/profile/me"), std::nullopt, token);
    co_return readRecord<UserProfile>(reply, "profile");
}

QCoro::Task<UserProfile> ApiClient::updateMe(QString token, ProfileChanges changes) {
    // Only changes that are set enter the body. An unset one has no key at all, which differs from
    // a set but empty text: that is sent as "".
    JsonFields body;
    if (changes.displayName) body.insert("displayName", *changes.displayName);
    if (changes.avatarUrl) body.insert("avatarUrl", *changes.avatarUrl);
    const QJsonValue reply = co_await request(HttpMethod::patch, QStringLiteral("/profile/me"), body, token);
    co_return readRecord<UserProfile>(reply, "profile");
}

// ---- Channels ---------------------------------------------------------------------------

QCoro::Task<std::vector<VoiceChannel>> ApiClient::fetchChannels(QString token) {
    const QJsonValue reply = co_await request(HttpMethod::get, QStringLiteral("/channels"), std::nullopt, token);
    co_return readRecords<VoiceChannel>(reply, "channels");
}

QCoro::Task<VoiceChannel> ApiClient::createChannel(QString token, QString name) {
    const JsonFields payload{{"name", name}};
    const QJsonValue reply =
        co_await request(HttpMethod::post, QStringLiteral("/channels"), payload, token);
    co_return readRecord<VoiceChannel>(reply, "channel");
}

QCoro::Task<ChannelDetail> ApiClient::fetchChannel(QString token, QString channelId) {
    const QJsonValue reply =
        co_await request(HttpMethod::get, QStringLiteral("/channels/") + segment(channelId), std::nullopt, token);
    co_return readRecord<ChannelDetail>(reply, "channel detail");
}

// As in updateMe(), an unset change leaves its key out. Setting isPublic to false still sends it,
// because the test is on presence and not on the value.
QCoro::Task<VoiceChannel> ApiClient::updateChannel(QString token, QString channelId, ChannelChanges changes) {
    JsonFields body;
    if (changes.name) body.insert("name", *changes.name);
    if (changes.description) body.insert("description", *changes.description);
    if (changes.isPublic) body.insert("isPublic", *changes.isPublic);
    const QJsonValue reply =
        co_await request(HttpMethod::patch, QStringLiteral("/channels/") + segment(channelId), body, token);
    co_return readRecord<VoiceChannel>(reply, "channel");
}

// Sends a URL and no image bytes; uploadImage() returns such a URL.
QCoro::Task<VoiceChannel> ApiClient::setChannelImage(QString token, QString channelId, QString imageUrl) {
    const JsonFields payload{{"imageUrl", imageUrl}};
    const QJsonValue reply = co_await request(HttpMethod::patch,
                                              QStringLiteral("/channels/%1/image").arg(segment(channelId)),
                                              payload, token);
    co_return readRecord<VoiceChannel>(reply, "channel");
}

// Shares its path with fetchChannel() and updateChannel(); the HTTP method alone makes it a
// deletion.
QCoro::Task<void> ApiClient::deleteChannel(QString token, QString channelId) {
    co_await request(HttpMethod::remove, QStringLiteral("/channels/") + segment(channelId), std::nullopt, token);
}

QCoro::Task<void> ApiClient::leaveChannel(QString token, QString channelId) {
    co_await request(HttpMethod::remove, QStringLiteral("/channels/%1/leave").arg(segment(channelId)),
                     std::nullopt, token);
}

QCoro::Task<VoiceChannel> ApiClient::joinChannel(QString token, QString channelId) {
    const QJsonValue reply = co_await request(
        HttpMethod::post, QStringLiteral("/channels/%1/join").arg(segment(channelId)), std::nullopt, token);
    co_return readRecord<VoiceChannel>(reply, "channel");
}

// The invite code is a path segment as well: a slash in it is encoded, and an empty code is
// refused before sending, since it would leave the bare path "/channels/join/".
QCoro::Task<VoiceChannel> ApiClient::joinByInvite(QString token, QString inviteCode) {
    const QJsonValue reply = co_await request(
        HttpMethod::post, QStringLiteral("/channels/join/") + segment(inviteCode), std::nullopt, token);
    co_return readRecord<VoiceChannel>(reply, "channel");
}

QCoro::Task<std::vector<DiscoverChannel>> ApiClient::discoverChannels(QString token, QString query) {
    // A query of blanks alone counts as none, and q is left out. Otherwise only the ends are
    // trimmed: " a b " gives "?q=a+b".
    const QString trimmed = query.trimmed();
    QString path = QStringLiteral("/channels/discover");
    if (!trimmed.isEmpty()) path += QStringLiteral("?q=") + queryValue(trimmed);
    const QJsonValue reply = co_await request(HttpMethod::get, path, std::nullopt, token);
    co_return readRecords<DiscoverChannel>(reply, "discover channels");
}

// ---- Members and bans -------------------------------------------------------------------

QCoro::Task<std::vector<VellUser>> ApiClient::fetchBans(QString token, QString channelId) {
    const QJsonValue reply = co_await request(
        HttpMethod::get, QStringLiteral("/channels/%1/bans").arg(segment(channelId)), std::nullopt, token);
    co_return readRecords<VellUser>(reply, "bans");
}

// Both segments must go into one arg() call. With two chained calls, an encoded "%2F" in the first
// segment would be read by the second call as the placeholder %2.
QCoro::Task<void> ApiClient::banMember(QString token, QString channelId, QString userId) {
    co_await request(HttpMethod::post,
                     QStringLiteral("/channels/%1/bans/%2").arg(segment(channelId), segment(userId)), std::nullopt,
                     token);
}

// Uses the same path as banMember(); only the HTTP method differs.
QCoro::Task<void> ApiClient::unbanMember(QString token, QString channelId, QString userId) {
    co_await request(HttpMethod::remove,
                     QStringLiteral("/channels/%1/bans/%2").arg(segment(channelId), segment(userId)), std::nullopt,
                     token);
}

QCoro::Task<void> ApiClient::removeMember(QString token, QString channelId, QString userId) {
    co_await request(HttpMethod::remove,
                     QStringLiteral("/channels/%1/members/%2").arg(segment(channelId), segment(userId)), std::nullopt,
                     token);
}

QCoro::Task<void> ApiClient::setMemberRole(QString token, QString channelId, QString userId, QString role) {
    const JsonFields payload{{"role", role}};
    co_await request(HttpMethod::patch,
                     QStringLiteral("/channels/%1/members/%2/role").arg(segment(channelId), segment(userId)),
                     payload, token);
}

// ---- Rooms ------------------------------------------------------------------------------

QCoro::Task<void> ApiClient::reorderRooms(QString token, QString channelId, QStringList roomIds) {
    // The position in the array is the only order information sent, so roomIds must already be in
    // the wanted order.
    const JsonFields payload{{"roomIds", QJsonArray::fromStringList(roomIds)}};
    co_await request(HttpMethod::put, QStringLiteral("/channels/%1/rooms/order").arg(segment(channelId)),
                     payload, token);
}

// Sends emoji only when it is not empty and isPrivate only when it is true; name and kind go out
// each time.
QCoro::Task<ChannelRoom> ApiClient::createRoom(QString token, QString channelId, QString name, QString emoji,
                                               RoomKind kind, bool isPrivate) {
    JsonFields body{{"name", name}};
    if (!emoji.isEmpty()) body.insert("emoji", emoji);
    body.insert("kind", roomKindWire(kind));
    if (isPrivate) body.insert("isPrivate", true);
    const QJsonValue reply = co_await request(
        HttpMethod::post, QStringLiteral("/channels/%1/rooms").arg(segment(channelId)), body, token);
    co_return readRecord<ChannelRoom>(reply, "room");
}

// Unlike createRoom(), this sends all four fields each time, so the caller must pass the current
// values of those that should stay. An empty emoji goes out as "" and a false isPrivate as false,
// where createRoom() would leave both out.
QCoro::Task<ChannelRoom> ApiClient::updateRoom(QString token, QString roomId, QString name, QString emoji,
                                               RoomKind kind, bool isPrivate) {
    const JsonFields body{{"name", name}, {"emoji", emoji}, {"kind", roomKindWire(kind)}, {"isPrivate", isPrivate}};
    const QJsonValue reply =
        co_await request(HttpMethod::patch, QStringLiteral("/channels/rooms/") + segment(roomId), body, token);
    co_return readRecord<ChannelRoom>(reply, "room");
}

QCoro::Task<void> ApiClient::deleteRoom(QString token, QString roomId) {
    co_await request(HttpMethod::remove, QStringLiteral("/channels/rooms/") + segment(roomId), std::nullopt,
                     token);
}

QCoro::Task<CallToken> ApiClient::roomCallToken(QString token, QString roomId) {
    const QJsonValue reply = co_await request(
        HttpMethod::post, QStringLiteral("/channels/rooms/%1/token").arg(segment(roomId)), std::nullopt, token);
    co_return readRecord<CallToken>(reply, "call token");
}

// ---- Room access ------------------------------------------------------------------------

QCoro::Task<std::vector<VellUser>> ApiClient::fetchRoomAccess(QString token, QString roomId) {
    const QJsonValue reply = co_await request(
        HttpMethod::get, QStringLiteral("/channels/rooms/%1/access").arg(segment(roomId)), std::nullopt, token);
    co_return readRecords<VellUser>(reply, "room access");
}

QCoro::Task<void> ApiClient::grantRoomAccess(QString token, QString roomId, QString userId) {
    co_await request(HttpMethod::post,
                     QStringLiteral("/channels/rooms/%1/access/%2").arg(segment(roomId), segment(userId)),
                     std::nullopt, token);
}

// Uses the same path as grantRoomAccess(); only the HTTP method differs.
QCoro::Task<void> ApiClient::revokeRoomAccess(QString token, QString roomId, QString userId) {
    co_await request(HttpMethod::remove,
                     QStringLiteral("/channels/rooms/%1/access/%2").arg(segment(roomId), segment(userId)),
                     std::nullopt, token);
}

// ---- Chat -------------------------------------------------------------------------------

QCoro::Task<std::vector<ChatMessage>> ApiClient::fetchRoomMessages(QString token, QString roomId, int skip) {
    // Asks for up to 50 messages. skip counts messages and not pages, so successive pages start at
    // 0, 50 and 100.
    const QJsonValue reply = co_await request(
        HttpMethod::get, QStringLiteral("/channels/rooms/") + segment(roomId) + QStringLiteral("/messages?take=50&skip=") + QString::number(skip),
        std::nullopt, token);
    co_return readRecords<ChatMessage>(reply, "room messages");
}

QCoro::Task<std::vector<Conversation>> ApiClient::fetchConversations(QString token) {
    const QJsonValue reply =
        co_await request(HttpMethod::get, QStringLiteral("/chat/conversations"), std::nullopt, token);
    co_return readRecords<Conversation>(reply, "conversations");
}

QCoro::Task<QString> ApiClient::openConversation(QString token, QString userId) {
    const JsonFields payload{{"userId", userId}};
    const QJsonValue reply = co_await request(HttpMethod::post, QStringLiteral("/chat/conversations"),
                                              payload, token);
    const QJsonValue id = expectObject(reply, "conversation").value(QLatin1String("id"));
    // A reply without an id gives an empty string instead of an error, so callers must test for
    // it. Handed on to another conversation method, the empty id is refused by segment() before
    // anything is sent.
    if (id.isUndefined() || id.isNull()) co_return QString();
    co_return textForm(id);
}

QCoro::Task<void> ApiClient::deleteConversation(QString token, QString conversationId) {
    co_await request(HttpMethod::remove, QStringLiteral("/chat/conversations/") + segment(conversationId),
                     std::nullopt, token);
}

// Pages as fetchRoomMessages() does: up to 50 at a time, with skip counted in messages.
QCoro::Task<std::vector<ChatMessage>> ApiClient::fetchConversationMessages(QString token, QString conversationId,
                                                                           int skip) {
    const QJsonValue reply = co_await request(
        HttpMethod::get,
        QStringLiteral("/chat/conversations/") + segment(conversationId) + QStringLiteral("/messages?take=50&skip=") +
            QString::number(skip),
        std::nullopt, token);
    co_return readRecords<ChatMessage>(reply, "conversation messages");
}

// Each part of the draft is optional and only the parts that are set are sent, so a plain text
// message has a body and no media keys. The caller must see to it that the draft holds something
// to send.
QCoro::Task<ChatMessage> ApiClient::sendDirectMessage(QString token, QString conversationId, DirectMessageDraft draft) {
    JsonFields body;
    if (draft.body) body.insert("body", *draft.body);
    if (draft.mediaType) body.insert("mediaType", *draft.mediaType);
    if (draft.mediaUrl) body.insert("mediaUrl", *draft.mediaUrl);
    if (draft.mediaDurationSec) body.insert("mediaDurationSec", *draft.mediaDurationSec);
    if (draft.replyToId) body.insert("replyToId", *draft.replyToId);
    const QJsonValue reply = co_await request(
        HttpMethod::post, QStringLiteral("/chat/conversations/%1/messages").arg(segment(conversationId)), body,
        token);
    co_return readRecord<ChatMessage>(reply, "message");
}

QCoro::Task<ChatMessage> ApiClient::editDirectMessage(QString token, QString conversationId, QString messageId,
                                                      QString body) {
    const JsonFields payload{{"body", body}};
    const QJsonValue reply = co_await request(
        HttpMethod::patch,
        QStringLiteral("/chat/conversations/%1/messages/%2").arg(segment(conversationId), segment(messageId)),
        payload, token);
    co_return readRecord<ChatMessage>(reply, "message");
}

// Without forBoth the request names no scope. Both ids are encoded, so a question mark inside one
// cannot start the query early, and the one appended here is the first.
QCoro::Task<void> ApiClient::deleteDirectMessage(QString token, QString conversationId, QString messageId,
                                                 bool forBoth) {
    QString path = QStringLiteral("/chat/conversations/%1/messages/%2").arg(segment(conversationId), segment(messageId));
    if (forBoth) path += QStringLiteral("?scope=all");
    co_await request(HttpMethod::remove, path, std::nullopt, token);
}

QCoro::Task<void> ApiClient::markConversationRead(QString token, QString conversationId) {
    co_await request(HttpMethod::post, QStringLiteral("/chat/conversations/%1/read").arg(segment(conversationId)),
                     std::nullopt, token);
}

// ---- Blocks and user search -------------------------------------------------------------

QCoro::Task<std::vector<VellUser>> ApiClient::fetchBlocks(QString token) {
    const QJsonValue reply = co_await request(HttpMethod::get, QStringLiteral("/blocks"), std::nullopt, token);
    co_return readRecords<VellUser>(reply, "blocks");
}

QCoro::Task<void> ApiClient::blockUser(QString token, QString userId) {
    co_await request(HttpMethod::post, QStringLiteral("/blocks/") + segment(userId), std::nullopt, token);
}

// Uses the same path as blockUser(); only the HTTP method differs.
QCoro::Task<void> ApiClient::unblockUser(QString token, QString userId) {
    co_await request(HttpMethod::remove, QStringLiteral("/blocks/") + segment(userId), std::nullopt, token);
}

// Blanks at the ends are cut and inner ones become "+". Unlike in discoverChannels(), q is sent
// even when nothing is left of the query.
QCoro::Task<std::vector<VellUser>> ApiClient::searchUsers(QString token, QString query) {
    const QJsonValue reply = co_await request(
        HttpMethod::get, QStringLiteral("/friends/search?q=") + queryValue(query.trimmed()), std::nullopt, token);
    co_return readRecords<VellUser>(reply, "users");
}

// ---- Calls ------------------------------------------------------------------------------

QCoro::Task<std::vector<CallHistoryEntry>> ApiClient::fetchCallHistory(QString token) {
    // The page is fixed: at most 50 entries, counted from the start of the history.
    const QJsonValue reply =
        co_await request(HttpMethod::get, QStringLiteral("/calls/history?take=50&skip=0"), std::nullopt, token);
    co_return readRecords<CallHistoryEntry>(reply, "call history");
}

// Names the call by its conversation, where roomCallToken() names it by its room; both return the
// same record type.
QCoro::Task<CallToken> ApiClient::directCallToken(QString token, QString conversationId) {
    const QJsonValue reply = co_await request(
        HttpMethod::post, QStringLiteral("/calls/%1/token").arg(segment(conversationId)), std::nullopt, token);
    co_return readRecord<CallToken>(reply, "call token");
}

// ---- Service ----------------------------------------------------------------------------

#ifdef Q_OS_WIN
const char* const ApiClient::operatingSystemName = "windows";
#else
// Sent by ping(); every build that is not for Windows reports this value.
const char* const ApiClient::operatingSystemName = "linux";
#endif

// Works with and without a token: signed out, the Authorization header is left out and the body
// stays the same. If no osVersion is given, the product version that Qt reports for the running
// system is used.
QCoro::Task<void> ApiClient::ping(std::optional<QString> token, QString deviceId, std::optional<QString> osVersion) {
    const JsonFields body{{"deviceId", deviceId},
                           {"version", QString::fromUtf8(build::clientVersion)},
                           {"os", QLatin1String(operatingSystemName)},
                           {"osVersion", osVersion.value_or(QSysInfo::productVersion())}};
    co_await request(HttpMethod::post, QStringLiteral("/vell/ping"), body, token);
}

QCoro::Task<void> ApiClient::setActivity(QString token, std::optional<QString> game) {
    // No game is sent as an explicit null and not by leaving the key out, so the body itself says
    // that there is none.
    const JsonFields body{{"game", game ? QJsonValue(*game) : QJsonValue(QJsonValue::Null)}};
    co_await request(HttpMethod::put, QStringLiteral("/vell/activity"), body, token);
}

// An unset rating leaves its key out; category, deviceId and version are sent each time, after the
// message.
QCoro::Task<void> ApiClient::sendFeedback(QString token, QString message, std::optional<int> rating, QString category,
                                          QString deviceId) {
    JsonFields body{{"message", message}};
    if (rating) body.insert("rating", *rating);
    body.insert("category", category);
    body.insert("deviceId", deviceId);
    body.insert("version", QString::fromUtf8(build::clientVersion));
    // Signed out, the feedback goes without an Authorization header.
    const std::optional<QString> bearer = token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    co_await request(HttpMethod::post, QStringLiteral("/vell/feedback"), body, bearer);
}

QCoro::Task<std::vector<VellAd>> ApiClient::fetchAds() {
    const QJsonValue reply = co_await request(HttpMethod::get, QStringLiteral("/vell/ads"));
    std::vector<VellAd> ads;
    // An ad without an id, a title or a link is dropped: segment() would refuse an empty id when
    // the ad is reported, and openAd() needs a link to open. The loop owns the temporary list, so
    // the records can be moved out of it.
    for (VellAd& ad : readRecords<VellAd>(reply, "ads")) {
        if (!ad.id.isEmpty() && !ad.title.isEmpty() && !ad.linkUrl.isEmpty()) ads.push_back(std::move(ad));
    }
    co_return ads;
}

QCoro::Task<void> ApiClient::reportAd(QString adId, AdEvent event) {
    // The event travels in the path and the POST has no body. A value other than click is reported
    // as an impression.
    const QString kind = event == AdEvent::click ? QStringLiteral("click") : QStringLiteral("impression");
    co_await request(HttpMethod::post, QStringLiteral("/vell/ads/%1/%2").arg(segment(adId), kind));
}

}  // namespace vell
