/*
 * Tests a sign-in that goes through the system browser and comes back to a local port. start opens
 * a listener and sends the browser to the service with the port and a challenge; a visit to /steam
 * on that port then decides the outcome. The tests play the browser by sending raw requests to the
 * port, and the manual clock stands in for the time limit. The end of an attempt, by callback,
 * cancel, timeout or a browser that does not open, must leave no port.
 */
#include "core/steam_login.h"

#include "support/fake_browser.h"
#include "support/manual_clock.h"
#include "support/run_task.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <set>

using namespace vell;
using namespace std::chrono_literals;

namespace {

struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A raw GET, so the test chooses the Host header itself.
HttpAnswer rawGet(quint16 port, const QByteArray& target, const QByteArray& host) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_TRUE(socket.waitForConnected(3000));
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/html\r\n\r\n");
    QByteArray data;
    // The reply's length is not parsed: reading goes on until the server closes the connection, or
    // for 5 seconds at most.
    test::waitUntil([&] {
        data += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 5s);
    // Picks up bytes that came in after the last read inside the loop.
    data += socket.readAll();
    HttpAnswer answer;
    const qsizetype end = data.indexOf("\r\n\r\n");
    answer.head = data.left(end);
    answer.body = end >= 0 ? data.mid(end + 4) : QByteArray();
    // value() gives an empty default where an index is missing, so a cut or empty reply ends as
    // status 0 and fails the comparison without a crash. For "HTTP/1.1 200 OK" the element at
    // index 1 is 200.
    const QList<QByteArray> statusLine = answer.head.split('\n').value(0).split(' ');
    answer.status = statusLine.value(1).toInt();
    return answer;
}

QByteArray hostFor(quint16 port) { return "127.0.0.1:" + QByteArray::number(port); }

class SteamLoginTest : public ::testing::Test {
protected:
    test::FakeBrowser browser;
    test::ManualClock clock;
    // Built from browser and clock, so it has to be declared after them.
    SteamLogin login{QStringLiteral("http://api.example.test"), browser, clock};

    // Starts an attempt and returns its completion; the browser has been opened when it returns.
    Completion<SteamResult> begin() {
        Completion<SteamResult> done;
        detail::feed(login.start(), done);
        // An attempt that fails at once may leave no port to wait for, so a finished result ends
        // the wait too.
        EXPECT_TRUE(test::waitUntil([&] { return login.port().has_value() || done.isDone(); }));
        return done;
    }
    static SteamResult resultOf(const Completion<SteamResult>& done) {
        // The completion is passed as a parameter, not captured, so the coroutine frame holds its
        // own copy.
        return test::runTask([](Completion<SteamResult> c) -> QCoro::Task<SteamResult> { co_return co_await c; }(done));
    }
};

TEST_F(SteamLoginTest, OpensTheServicePageWithPortAndChallenge) {
    auto done = begin();
    ASSERT_EQ(browser.opened.size(), 1u);
    const QUrl& url = browser.opened[0];
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), QStringLiteral("http://api.example.test/auth/steam/login"));
    const QUrlQuery query(url);
    const auto items = query.queryItems();
    // ASSERT stops the test before the two items are indexed.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].first, QStringLiteral("desktopPort"));
    EXPECT_EQ(items[0].second.toUInt(), *login.port());
    EXPECT_EQ(items[1].first, QStringLiteral("challenge"));
    // Kept for later: the verifier becomes known only with the result, and the two are compared
    // then.
    const QString challenge = items[1].second;

    const quint16 port = *login.port();
    rawGet(port, "/steam?status=ok&code=abc123", hostFor(port));
    const SteamResult result = resultOf(done);
    ASSERT_EQ(result.outcome, SteamOutcome::ok);
    EXPECT_EQ(result.code, QStringLiteral("abc123"));
    ASSERT_TRUE(result.verifier);
    // The challenge is the SHA-256 of the verifier, lower-case hex.
    const QByteArray digest = QCryptographicHash::hash(result.verifier->toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(challenge, QString::fromLatin1(digest));
    EXPECT_EQ(challenge, challenge.toLower());
    EXPECT_EQ(challenge.size(), 64);
}

TEST_F(SteamLoginTest, CallbackCases) {
    struct Case {
        const char* target;
        SteamResult expected;
        bool successPage;
    };
    // The page follows the status alone, while the result also needs the code: status=ok without a
    // code shows the success page but ends as an error. Values are percent-decoded, so p%2F2
    // arrives as p/2. A missing reason leaves the error empty.
    const Case cases[] = {
        {"/steam?status=ok&code=c1", SteamResult::ok("c1", "<verifier>"), true},
        {"/steam?status=pending&code=p%2F2", SteamResult::pending("p/2"), true},
        {"/steam?status=ok", SteamResult::error(std::nullopt), true},
        {"/steam?status=error&reason=banned%20account", SteamResult::error(QStringLiteral("banned account")), false},
        {"/steam", SteamResult::error(std::nullopt), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // One SteamLogin serves the rows in turn, and begin() takes an open port as the sign that
        // it may go on, so the previous attempt must have closed its own.
        auto done = begin();
        const quint16 port = *login.port();
        const HttpAnswer answer = rawGet(port, c.target, hostFor(port));
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.head.contains("Content-Type: text/html; charset=utf-8"));
        const QString page = QString::fromUtf8(answer.body);
        EXPECT_TRUE(page.contains(QStringLiteral("<title>کوروانتین گیم</title>")));
        // One of the two headings must be there and the other must not, which the pair of checks
        // enforces for both kinds of page.
        EXPECT_EQ(page.contains(QStringLiteral("ورود انجام شد")), c.successPage);
        EXPECT_EQ(page.contains(QStringLiteral("ورود کامل نشد")), !c.successPage);

        SteamResult result = resultOf(done);
        if (c.expected.outcome == SteamOutcome::ok) {
            ASSERT_TRUE(result.verifier);
            EXPECT_EQ(result.verifier->size(), 64);
            // The verifier is random, so after the length check it is replaced by the text used in
            // the table, and the whole result can be compared.
            result.verifier = QStringLiteral("<verifier>");
        }
        EXPECT_EQ(result, c.expected) << toString(result.outcome).toStdString();
        EXPECT_FALSE(login.port()) << "the server is closed after every attempt";
    }
}

// Requests for another path or under a foreign host name are answered but leave the attempt
// waiting, so the genuine callback still decides.
TEST_F(SteamLoginTest, RequestsThatDoNotEndTheAttempt) {
    auto done = begin();
    const quint16 port = *login.port();

    const HttpAnswer icon = rawGet(port, "/favicon.ico", hostFor(port));
    EXPECT_EQ(icon.status, 404);
    EXPECT_TRUE(icon.body.isEmpty());

    // A page elsewhere reaching the port under another name is refused (every Host case is
    // in the listener's own test).
    const HttpAnswer refused = rawGet(port, "/steam?status=ok&code=stolen", "evil.example:" + QByteArray::number(port));
    EXPECT_EQ(refused.status, 403);
    // Gives a wrongly accepted request the chance to finish the attempt before the check.
    test::drainEvents();
    EXPECT_FALSE(done.isDone());

    // The browser may name the loopback host either way.
    rawGet(port, "/steam?status=ok&code=real", "localhost:" + QByteArray::number(port));
    EXPECT_EQ(resultOf(done).code, QStringLiteral("real"));
}

TEST_F(SteamLoginTest, OnlyTheFirstVisitDecides) {
    auto done = begin();
    const quint16 port = *login.port();
    // Two browsers connect before either has sent its request.
    QTcpSocket first, second;
    first.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    second.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(first.waitForConnected(3000));
    ASSERT_TRUE(second.waitForConnected(3000));
    // Lets the listener take both connections before either request is written, so the second
    // visitor is already connected when the first one decides.
    test::drainEvents();
    first.write("GET /steam?status=ok&code=one HTTP/1.1\r\nHost: " + hostFor(port) + "\r\n\r\n");
    second.write("GET /steam?status=ok&code=two HTTP/1.1\r\nHost: " + hostFor(port) + "\r\n\r\n");
    const SteamResult result = resultOf(done);
    EXPECT_EQ(result.outcome, SteamOutcome::ok);
    EXPECT_EQ(result.code, QStringLiteral("one"));
}

TEST_F(SteamLoginTest, CancelEndsTheWaitAndClosesThePort) {
    auto done = begin();
    const quint16 port = *login.port();
    login.cancel();
    EXPECT_EQ(resultOf(done), SteamResult::cancelled());
    EXPECT_FALSE(login.port());
    // Pending events run first, so that a close carried out later has taken effect before the
    // connection attempt.
    test::drainEvents();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_FALSE(socket.waitForConnected(1000));
    // A cancel after the end only closes.
    login.cancel();
}

TEST_F(SteamLoginTest, SecondStartCancelsTheFirst) {
    auto first = begin();
    const quint16 firstPort = *login.port();
    auto second = begin();
    EXPECT_EQ(resultOf(first), SteamResult::cancelled());
    ASSERT_TRUE(login.port());
    const quint16 port = *login.port();

    // The first attempt's port no longer answers; the second's decides.
    QTcpSocket old;
    old.connectToHost(QHostAddress(QHostAddress::LocalHost), firstPort);
    // The system may give the second attempt the port that the first one has just released; then a
    // connection succeeds rightly, so the refusal is checked only when the ports differ.
    if (firstPort != port) {
        EXPECT_FALSE(old.waitForConnected(1000));
    }
    rawGet(port, "/steam?status=pending&code=z", hostFor(port));
    EXPECT_EQ(resultOf(second), SteamResult::pending("z"));

    // Every attempt has its own verifier.
    ASSERT_EQ(browser.opened.size(), 2u);
    // The challenge is derived from the verifier, so different challenges prove different
    // verifiers.
    EXPECT_NE(QUrlQuery(browser.opened[0]).queryItemValue("challenge"), QUrlQuery(browser.opened[1]).queryItemValue("challenge"));
}

// The limit is 240 seconds: at 239 the attempt still waits, and one second more ends it. Only the
// manual clock moves, so the test does not really wait.
TEST_F(SteamLoginTest, TimesOutAfterTheLimit) {
    auto done = begin();
    clock.advance(239s);
    test::drainEvents();
    EXPECT_FALSE(done.isDone());
    clock.advance(1s);
    EXPECT_EQ(resultOf(done), SteamResult::error(QStringLiteral("timeout")));
    EXPECT_FALSE(login.port());
}

TEST_F(SteamLoginTest, BrowserThatDoesNotOpen) {
    browser.succeed = false;
    auto done = begin();
    EXPECT_EQ(resultOf(done), SteamResult::error(QStringLiteral("browser")));
    // The listener is opened before the browser, so a failed launch has to close it again.
    EXPECT_FALSE(login.port());
}

TEST(SteamVerifier, DrawsFromTheUnreservedAlphabet) {
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    // Collects the characters seen, to show that the whole alphabet is used and not just a part of
    // it.
    std::set<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        const QString verifier = SteamLogin::makeVerifier();
        ASSERT_EQ(verifier.size(), 64);
        for (QChar c : verifier) {
            ASSERT_TRUE(alphabet.contains(c)) << QString(c).toStdString();
            seen.insert(c);
        }
    }
    // 12,800 draws reach every one of the 66 characters.
    EXPECT_EQ(seen.size(), 66u);
    // The well-known SHA-256 value of "abc" checks the hash and its lower-case hex form
    // independently of the verifier.
    EXPECT_EQ(SteamLogin::challengeFor(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

}  // namespace
