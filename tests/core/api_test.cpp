/*
 * Exercises the HTTP client from both ends: what it sends, and which value, message or exception
 * each kind of answer becomes. Most tests script a reply on a local server, run a call through
 * runTask or apiFailure and compare; others use raw TCP servers that stall, cut off or speak the
 * wrong protocol. The network runs in real time while the client's time limits run on the manual
 * clock. A test for a limit therefore shares the result, waits until the exchange has got far
 * enough, and only then advances.
 */
#include "core/api.h"

#include "base/errors.h"
#include "base/json.h"

#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace vell {
namespace {

using test::ScriptedReply;

// Requests and uploads have separate time-out texts but share the connection text. A request that
// fails without a usable message gets a general text, an upload gets the last of these.
const QString timeoutText = QStringLiteral("پاسخی از سرور نیامد؛ اینترنتت را بررسی کن و دوباره تلاش کن");
const QString connectionText = QStringLiteral("اتصال به سرور برقرار نشد؛ اینترنتت را بررسی کن");
const QString uploadTimeoutText = QStringLiteral("آپلود طول کشید؛ دوباره تلاش کن");
const QString uploadFailedText = QStringLiteral("آپلود ناموفق بود");

// Runs the task and hands back the ApiException it ended with. If the task succeeds, the test is
// marked as failed and an empty exception is returned, so the caller's comparisons still run. An
// exception of another type passes through to GoogleTest.
template <typename T>
ApiException apiFailure(QCoro::Task<T> task) {
    try {
        test::runTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    ADD_FAILURE() << "expected an ApiException";
    return ApiException(QString());
}

// Turns a shared result back into a task, which is what apiFailure takes. The copy in the
// parameter keeps the result reachable for as long as the coroutine lives.
template <typename T>
QCoro::Task<T> awaitResult(Completion<T> result) {
    co_return co_await result;
}

class ApiTest : public ::testing::Test {
protected:
    // The client takes the server's address when it is built, so the server has to be declared
    // before it, as does the clock.
    test::ScriptedHttpServer server;
    test::ManualClock clock;
    ApiClient api{server.baseUrl(), clock};
};

TEST_F(ApiTest, StatusesAndBodiesBecomeValuesOrMessages) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::optional<QJsonValue> value;  // success with this value, else failure
        QString message;
    };
    // The rows fix the order of choice for a failure's message. 429 has its own text whatever the
    // body says; otherwise a text message is used as it is, even an empty one, and a list is
    // joined with the Persian comma. A null message, an HTML page or a body that is a list gives
    // the general text.
    const Case cases[] = {
        {"json object", ScriptedReply::json(200, QJsonObject{{"a", 1}}), QJsonObject{{"a", 1}}, {}},
        {"bare scalar", ScriptedReply::json(201, QJsonValue(QStringLiteral("ok"))), QJsonValue(QStringLiteral("ok")), {}},
        {"empty 2xx", ScriptedReply::empty(204), QJsonValue(QJsonValue::Null), {}},
        {"non-JSON 2xx", ScriptedReply::text(200, "<html>hi</html>", "text/html"), QJsonValue(QJsonValue::Null), {}},
        {"429 keeps its own text", ScriptedReply::json(429, QJsonObject{{"message", "slow down"}}), std::nullopt,
         QStringLiteral("درخواست‌ها زیاد بود؛ چند لحظه صبر کن و دوباره تلاش کن")},
        {"message list joined", ScriptedReply::json(404, QJsonObject{{"message", QJsonArray{"a", "b"}}}), std::nullopt,
         QStringLiteral("a، b")},
        {"message text", ScriptedReply::json(400, QJsonObject{{"message", "نام تکراری است"}}), std::nullopt,
         QStringLiteral("نام تکراری است")},
        {"null message", ScriptedReply::json(401, QJsonObject{{"message", QJsonValue::Null}}), std::nullopt,
         QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن")},
        {"empty message stays empty", ScriptedReply::json(403, QJsonObject{{"message", ""}}), std::nullopt, QString()},
        {"HTML 500", ScriptedReply::text(500, "<html><body>Bad gateway</body></html>", "text/html"), std::nullopt,
         QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن")},
        {"list body", ScriptedReply::json(502, QJsonArray{"message"}), std::nullopt,
         QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن")},
        // A failure whose body is not text keeps its status: the session signs out on a 401.
        {"401 not UTF-8", ScriptedReply::text(401, QByteArray("\xff\xfe\x00x", 4), "application/json"), std::nullopt,
         QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن")},
        // Qt files 407 as a proxy failure; from the server it is an answer like any other.
        {"407", ScriptedReply::json(407, QJsonObject{{"message", "proxy says no"}}), std::nullopt,
         QStringLiteral("proxy says no")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/case", c.reply);
        // Asks whether the row expects success, not whether the value is null: the 204 row holds a
        // JSON null and still takes this branch.
        if (c.value) {
            EXPECT_EQ(test::runTask(api.request(HttpMethod::get, "/case")), *c.value);
        } else {
            const ApiException error = apiFailure(api.request(HttpMethod::get, "/case"));
            EXPECT_EQ(error.message, c.message);
            // A failure that came with an answer carries its status, whichever message was chosen.
            EXPECT_EQ(error.statusCode, c.reply.status);
        }
    }
}

TEST_F(ApiTest, SuccessBodyThatIsNotUtf8IsAFormatError) {
    // The byte ff cannot occur in UTF-8. Such a body is an error even with status 200, whereas
    // readable text that is not JSON merely becomes null, as the table above shows.
    const ScriptedReply bytes = ScriptedReply::text(200, QByteArray("\xff\xfe{}", 4), "application/json");
    server.on("GET", "/bytes", bytes);
    server.on("POST", "/uploads/avatar", bytes);
    EXPECT_THROW(test::runTask(api.request(HttpMethod::get, "/bytes")), FormatError);
    EXPECT_THROW(test::runTask(api.uploadImage("t", "avatar", "x", "a.png")), FormatError);
}

TEST_F(ApiTest, ReplyFarLargerThanAnyRecordIsRefused) {
    const QString tooLarge = QStringLiteral("پاسخ سرور بیش از اندازه بزرگ بود؛ دوباره تلاش کن");
    // Well-formed JSON, so only its length can be the reason for refusal: the limit plus one byte
    // of x, plus four bytes of brackets and quotes.
    QByteArray huge = "[\"" + QByteArray(ApiClient::maxReplyBytes + 1, 'x') + "\"]";
    server.on("GET", "/huge", ScriptedReply::text(200, huge, "application/json"));
    server.on("POST", "/uploads/avatar", ScriptedReply::text(200, huge, "application/json"));
    huge.clear();
    EXPECT_EQ(apiFailure(api.request(HttpMethod::get, "/huge")).message, tooLarge);
    EXPECT_EQ(apiFailure(api.uploadImage("t", "avatar", "x", "a.png")).message, tooLarge);

    // One that only announces its size is refused at its headers, without waiting for the body.
    QTcpServer announcer;
    ASSERT_TRUE(announcer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&announcer, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = announcer.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Promises 900,000,000 bytes, sends one and keeps the connection open.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 900000000\r\n\r\n[");
        });
    });
    ApiClient client(QStringLiteral("http://127.0.0.1:%1").arg(announcer.serverPort()), clock);
    // The clock is not advanced here, so no time limit could rescue a client that waited for the
    // rest; the refusal has to come from the announced length.
    EXPECT_EQ(apiFailure(client.request(HttpMethod::get, "/x")).message, tooLarge);
}

TEST_F(ApiTest, MethodsHeadersAndBodies) {
    struct Case {
        HttpMethod method;
        QByteArray sentAs;
        // When false, a body handed to the client is left out of the request, although the JSON
        // content type is still sent.
        bool sendsBody;
    };
    const Case cases[] = {
        {HttpMethod::get, "GET", false}, {HttpMethod::remove, "DELETE", false}, {HttpMethod::put, "PUT", true},
        {HttpMethod::patch, "PATCH", true}, {HttpMethod::post, "POST", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentAs.toStdString());
        // Empties the log, so the single request found below belongs to this row.
        server.clearRequests();
        server.on(c.sentAs, "/m", ScriptedReply::json(200, QJsonObject{}));
        test::runTask(api.request(c.method, "/m", QJsonObject{{"name", "روم"}}, QStringLiteral("tok")));
        ASSERT_EQ(server.requests().size(), 1u);
        const auto& request = server.requests().front();
        EXPECT_EQ(request.method, c.sentAs);
        EXPECT_TRUE(request.header("content-type").startsWith("application/json")) << request.header("content-type").constData();
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
        if (c.sendsBody) EXPECT_EQ(request.json(), QJsonValue(QJsonObject{{"name", "روم"}}));
        else EXPECT_TRUE(request.body.isEmpty());
    }

    // No token, no body: no Authorization header, an empty POST that keeps the JSON type.
    server.clearRequests();
    test::runTask(api.request(HttpMethod::post, "/m"));
    const auto& bare = server.requests().front();
    EXPECT_FALSE(bare.headers.contains("authorization"));
    EXPECT_TRUE(bare.body.isEmpty());
    EXPECT_TRUE(bare.header("content-type").startsWith("application/json"));
}

TEST_F(ApiTest, TimeLimitIsATotalDeadlineAndTheLateReplyIsDropped) {
    ScriptedReply late = ScriptedReply::json(200, QJsonObject{});
    late.delay = 300ms;
    server.on("GET", "/late", late);
    // Sharing starts the request now and gives something that can be polled with isDone, without
    // blocking the test as runTask would.
    auto result = shareResult(api.request(HttpMethod::get, "/late"));
    // The request has to be with the server before the clock moves, or the limit might pass with
    // nothing on its way.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    // The limit is 20,000 ms: after 19,999 the request is still open, and one more ends it.
    clock.advance(19'999ms);
    EXPECT_FALSE(result.isDone());
    clock.advance(1ms);
    const ApiException error = apiFailure(awaitResult(result));
    EXPECT_EQ(error.message, timeoutText);
    // No answer was accepted, so there is no status to report.
    EXPECT_FALSE(error.statusCode.has_value());
    // The server answers afterwards; nothing may break.
    QElapsedTimer waited;
    waited.start();
    // Real time, not the manual clock: the reply is sent about 300 ms after the request, so 500 ms
    // let it arrive at a request that is already finished.
    test::waitUntil([&] { return waited.elapsed() > 500; }, 2s);
}

TEST_F(ApiTest, TransportFailuresBecomeTheConnectionText) {
    // The padding makes the body long enough to be cut in the middle. The headers said 200, but a
    // body that ends early counts as a lost connection and leaves no status.
    ScriptedReply dropped = ScriptedReply::json(200, QJsonObject{{"padding", QString(4000, QLatin1Char('x'))}});
    dropped.dropMidBody = true;
    server.on("GET", "/dropped", dropped);
    ApiException error = apiFailure(api.request(HttpMethod::get, "/dropped"));
    EXPECT_EQ(error.message, connectionText);
    EXPECT_FALSE(error.statusCode.has_value());

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes at the end of the block,
        // which leaves a number that nobody listens on, so the connection is refused.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ApiClient refused(QStringLiteral("http://127.0.0.1:%1").arg(closedPort), clock);
    error = apiFailure(refused.request(HttpMethod::get, "/x"));
    EXPECT_EQ(error.message, connectionText);
    EXPECT_FALSE(error.statusCode.has_value());
    error = apiFailure(refused.uploadImage("t", "avatar", "png", "a.png"));
    EXPECT_EQ(error.message, connectionText);

    // A failed TLS handshake (the peer answers the hello with plain text) is a transport failure too.
    QTcpServer plainPeer;
    ASSERT_TRUE(plainPeer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plainPeer, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = plainPeer.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    ApiClient tls(QStringLiteral("https://127.0.0.1:%1").arg(plainPeer.serverPort()), clock);
    error = apiFailure(tls.request(HttpMethod::get, "/x"));
    EXPECT_EQ(error.message, connectionText);
    EXPECT_FALSE(error.statusCode.has_value());
}

TEST_F(ApiTest, ResolvesMediaUrls) {
    // A missing and an empty address both give nothing. A path is put behind the server's address,
    // and a full http or https address stays as it is.
    EXPECT_EQ(api.resolveMediaUrl(std::nullopt), std::nullopt);
    EXPECT_EQ(api.resolveMediaUrl(QString()), std::nullopt);
    EXPECT_EQ(api.resolveMediaUrl(QStringLiteral("/media/a.png")), server.baseUrl() + "/media/a.png");
    EXPECT_EQ(api.resolveMediaUrl(QStringLiteral("https://cdn.example/a.png")), "https://cdn.example/a.png");
    EXPECT_EQ(api.resolveMediaUrl(QStringLiteral("http://cdn.example/a.png")), "http://cdn.example/a.png");
}

TEST_F(ApiTest, ImageUploadContentTypesAndReplies) {
    server.on("POST", "/uploads/avatar", ScriptedReply::json(200, QJsonObject{{"url", "/media/new.png"}}));
    // The type follows the file's extension in either case. A name without one, or with one that
    // is not known here such as bmp, is sent as image/png.
    const std::pair<QString, QByteArray> types[] = {{"Photo.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"},
                                                    {"noext", "image/png"},      {"old.bmp", "image/png"},
                                                    {"s.webp", "image/webp"},    {"m.GIF", "image/gif"}};
    for (const auto& [name, type] : types) {
        SCOPED_TRACE(name.toStdString());
        server.clearRequests();
        EXPECT_EQ(test::runTask(api.uploadImage("tok", "avatar", "BYTES", name)), "/media/new.png");
        const auto& request = server.requests().front();
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
        EXPECT_TRUE(request.header("content-type").startsWith("multipart/form-data; boundary="));
        // The empty line ends the headers of the part, so this also shows that the bytes follow
        // them directly and unchanged.
        EXPECT_TRUE(request.body.contains("Content-Type: " + type + "\r\n\r\nBYTES\r\n"));
        EXPECT_TRUE(request.body.contains("name=\"file\"; filename=\"" + name.toUtf8() + "\""));
    }

    struct Failure {
        const char* name;
        ScriptedReply reply;
        QString message;
    };
    // Uploads differ from plain requests: a 429 passes on the server's own message, and a 200
    // without a url is a failure too, which still carries the status 200.
    const Failure failures[] = {
        {"no url", ScriptedReply::json(200, QJsonObject{{"id", 1}}), uploadFailedText},
        {"proxy page", ScriptedReply::text(502, "<html>Bad Gateway</html>", "text/html"), uploadFailedText},
        {"message list", ScriptedReply::json(413, QJsonObject{{"message", QJsonArray{"big", "too"}}}),
         QStringLiteral("big، too")},
        {"429 has no own text", ScriptedReply::json(429, QJsonObject{{"message", "wait"}}), QStringLiteral("wait")},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        server.on("POST", "/uploads/channel_avatar", f.reply);
        const ApiException error = apiFailure(api.uploadImage("tok", "channel_avatar", "x", "a.png"));
        EXPECT_EQ(error.message, f.message);
        EXPECT_EQ(error.statusCode, f.reply.status);
    }
}

TEST_F(ApiTest, UploadTimeLimitsDifferByKind) {
    // The reply is marked never, so only the time limits can end these two uploads.
    ScriptedReply never;
    never.never = true;
    server.on("POST", "/uploads/avatar", never);
    server.on("POST", "/uploads/room_chat_image", never);
    auto image = shareResult(api.uploadImage("t", "avatar", "x", "a.png"));
    auto chat = shareResult(api.uploadChatMedia("t", "x", "a.png", "png", {}, false));
    // Both uploads must have reached the server, so that the one advance below counts for both.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }));
    // At 70 s the avatar upload has given up and the chat upload has not. The 20 s added later
    // make 90, where the chat upload ends as well.
    clock.advance(70s);
    ASSERT_TRUE(image.isDone());
    EXPECT_FALSE(chat.isDone());
    ApiException error = apiFailure(awaitResult(image));
    EXPECT_EQ(error.message, uploadTimeoutText);
    EXPECT_FALSE(error.statusCode.has_value());
    clock.advance(20s);
    error = apiFailure(awaitResult(chat));
    EXPECT_EQ(error.message, uploadTimeoutText);
}

// Accepts connections and never answers; reads what comes only when asked to.
class SilentServer {
public:
    explicit SilentServer(bool reads) {
        // Throws because GoogleTest's fatal assertions return from the function and cannot be used
        // in a constructor.
        if (!_server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
        QObject::connect(&_server, &QTcpServer::newConnection, [this, reads] {
            // Takes connections until the server returns null, so none stays queued.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                sockets.push_back(socket);
                if (reads) QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { received += socket->readAll(); });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    int open() const {
        // A QPointer turns null when its socket is deleted, so a connection counts as closed
        // whether its socket was disconnected or is gone altogether.
        return int(std::count_if(sockets.begin(), sockets.end(), [](const QPointer<QTcpSocket>& s) {
            return s && s->state() == QAbstractSocket::ConnectedState;
        }));
    }
    std::vector<QPointer<QTcpSocket>> sockets;
    QByteArray received;

private:
    // Declared last and so destroyed first: the accepted sockets are its children and go with it,
    // while the list and the buffer they use still exist.
    QTcpServer _server;
};

TEST_F(ApiTest, TimedOutExchangesGiveTheirConnectionsBack) {
    // Six requests and uploads to a server that holds every connection: each times out and
    // hangs up, so the seventh still reaches the server (Qt keeps six connections per host).
    SilentServer holder(true);
    ApiClient client(holder.baseUrl(), clock);
    // Drives one held exchange to its end. The number in sent is the total of Host headers
    // received so far, one for each exchange, so it must grow by one from call to call. The last
    // check waits for the hang-up to reach the server, which takes real time after the clock has
    // moved.
    const auto timesOut = [&](auto held, int sent, std::chrono::seconds limit, const QString& text) {
        ASSERT_TRUE(test::waitUntil([&] { return holder.received.count("Host:") == sent; }));
        clock.advance(limit);
        ASSERT_TRUE(held.isDone());
        EXPECT_EQ(apiFailure(awaitResult(held)).message, text);
        EXPECT_TRUE(test::waitUntil([&] { return holder.open() == 0; })) << "the connection stays open";
    };
    // Each round makes one request and one upload, so the totals run 1 and 2, then 3 and 4, then 5
    // and 6.
    for (int i = 0; i < 6; i += 2) {
        SCOPED_TRACE(i);
        timesOut(shareResult(client.request(HttpMethod::get, "/held")), i + 1, 20s, timeoutText);
        timesOut(shareResult(client.uploadChatMedia("t", "x", "a.png", "png", {}, false)), i + 2, 90s, uploadTimeoutText);
    }
    auto seventh = shareResult(client.request(HttpMethod::get, "/seventh"));
    // Had the earlier exchanges kept their connections, this request would sit in Qt's queue and
    // its first line would not reach the server.
    EXPECT_TRUE(test::waitUntil([&] { return holder.received.contains("GET /seventh"); }, 5s));
    // Lets the seventh request run into its own limit, so it does not stay open at the end of the
    // test.
    clock.advance(20s);
}

TEST_F(ApiTest, UploadGivenUpMidBodyReportsNoMoreProgress) {
    // The server takes the connection but reads nothing: the body stalls in the socket.
    SilentServer stalled(false);
    ApiClient client(stalled.baseUrl(), clock);
    std::vector<double> progress;
    // At 64 MiB the body is large enough for the limit to strike while it is still being sent.
    auto upload = shareResult(client.uploadChatMedia("t", QByteArray(64 * 1024 * 1024, 'v'), "voice.wav", "wav",
                                                     [&](double p) { progress.push_back(p); }, true));
    // The first progress call proves that sending has begun; advancing earlier would test an
    // upload that had not started.
    ASSERT_TRUE(test::waitUntil([&] { return !progress.empty(); }));
    clock.advance(90s);
    ASSERT_TRUE(upload.isDone());
    EXPECT_EQ(apiFailure(awaitResult(upload)).message, uploadTimeoutText);
    // Remembered before the connection closes and the remaining events run, since that is when a
    // stray progress call would come.
    const std::size_t reported = progress.size();
    EXPECT_LT(progress.back(), 1.0);
    EXPECT_TRUE(test::waitUntil([&] { return stalled.open() == 0; }));
    test::drainEvents();
    EXPECT_EQ(progress.size(), reported);
}

TEST_F(ApiTest, UploadReplyThatStallsAfterItBeganTimesOut) {
    QTcpServer halfAnswer;
    ASSERT_TRUE(halfAnswer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&halfAnswer, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = halfAnswer.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Announces 40 bytes and sends seven, so the reply has begun but cannot be completed.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"url\":");
        });
    });
    ApiClient client(QStringLiteral("http://127.0.0.1:%1").arg(halfAnswer.serverPort()), clock);
    auto upload = shareResult(client.uploadImage("t", "avatar", "x", "a.png"));
    // The reply began: the 60 s wait for it is over, the rest of it has 20 s.
    ASSERT_TRUE(test::waitUntil([&] { return clock.lastDueIn() == Millis(20'000); }));
    // Only now that the newest timer is due in 20 s does the clock move; before that, the step
    // would have counted against the earlier wait. The limit then falls at exactly 20,000 ms.
    clock.advance(19'999ms);
    EXPECT_FALSE(upload.isDone());
    clock.advance(1ms);
    ASSERT_TRUE(upload.isDone());
    EXPECT_EQ(apiFailure(awaitResult(upload)).message, uploadTimeoutText);
}

TEST_F(ApiTest, ChatMediaUploadStreamsWithRisingProgress) {
    server.on("POST", "/uploads/room_chat_voice", ScriptedReply::json(201, QJsonObject{{"url", "/media/v.wav"}}));
    QByteArray wav(3 * 1024 * 1024, '\0');
    // Multiplying by seven, an odd number, runs through all 256 byte values before repeating: 0,
    // 7, 14 and so on, with 37 giving 259, which is stored as 3. Zeros and line breaks are
    // therefore among the bytes that must arrive unchanged.
    for (int i = 0; i < wav.size(); ++i) wav[i] = static_cast<char>(i * 7);
    std::vector<double> progress;
    const QString url =
        test::runTask(api.uploadChatMedia("tok", wav, "voice.wav", "wav", [&](double p) { progress.push_back(p); }, true));
    EXPECT_EQ(url, "/media/v.wav");
    const auto& request = server.requests().back();
    EXPECT_TRUE(request.body.contains("filename=\"voice.wav\"\r\nContent-Type: audio/wav\r\n\r\n"));
    EXPECT_TRUE(request.body.contains(wav));
    // The announced length covers the whole multipart body, its boundaries and part headers as
    // well as the sound.
    EXPECT_EQ(request.header("content-length").toLongLong(), request.body.size());
    ASSERT_GE(progress.size(), 2u);
    // Equal neighbours are allowed, a step back is not. The last call must be exactly 1.0, so a
    // caller can take it as the end.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);

    server.on("POST", "/uploads/room_chat_image", ScriptedReply::json(200, QJsonObject{{"url", "/media/i.webp"}}));
    // The last argument selects the address: true went to the voice path above, false goes to the
    // image path. The empty braces stand for no progress callback, which the client accepts.
    EXPECT_EQ(test::runTask(api.uploadChatMedia("tok", "img", "shot.webp", "webp", {}, false)), "/media/i.webp");
    EXPECT_TRUE(server.requests().back().body.contains("Content-Type: image/webp\r\n"));
}

}  // namespace
}  // namespace vell
