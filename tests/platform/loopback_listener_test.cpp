/*
 * Talks to the listener over real TCP sockets on the loopback address. The fixture starts it on a
 * port read back after listen() and gives it a handler that records requests and answers with a
 * fixed page; two tests replace that handler with one that closes the listener. Client and
 * listener share one thread, so waiting has to keep the event loop running. The listener can
 * delete itself after a close, which is why the fixture holds it through a QPointer.
 */
#include "platform/loopback_listener.h"

#include "support/run_task.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace vell;
using namespace std::chrono_literals;

namespace {

// Sends `request` as it stands and reads until the server closes.
QByteArray exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Connecting needs no help from the listener's code, since the system completes the handshake.
    // The answer does need it, so the next wait runs the event loop.
    EXPECT_TRUE(socket.waitForConnected(3000));
    socket.write(request);
    QByteArray data;
    EXPECT_TRUE(test::waitUntil([&] {
        data += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    // Collects bytes still buffered when the socket turned unconnected.
    return data + socket.readAll();
}

// "HTTP/1.1 403 Forbidden" gives 403. An empty answer gives 0, because value() returns an empty
// array past the end.
int statusOf(const QByteArray& answer) { return answer.split('\n').value(0).split(' ').value(1).toInt(); }

class LoopbackListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The parent deletes the listener with the fixture if it is still there by then.
        listener = new LoopbackListener(&owner);
        listener->setHandler([this](const LoopbackRequest& request) {
            seen.push_back(request);
            return LoopbackResponse{200, "OK", "text/plain", "hello"};
        });
        ASSERT_TRUE(listener->listen()) << listener->errorString().toStdString();
        // Read after the assertion, since a port is available once listen() has succeeded.
        port = *listener->port();
    }

    QObject owner;
    QPointer<LoopbackListener> listener;
    quint16 port = 0;
    std::vector<LoopbackRequest> seen;
};

TEST_F(LoopbackListenerTest, OnlyOneHostHeaderNamingThisPortOnTheLoopbackPasses) {
    const QByteArray p = QByteArray::number(port);
    struct Case {
        QByteArray headers;
        int status;
    };
    // A browser puts the name from its address bar into Host, so another name that leads to this
    // machine is refused even with the right port. The name is compared without regard to case and
    // the port must be given and match. Two Host lines are refused even when both are valid.
    const Case cases[] = {
        {"Host: 127.0.0.1:" + p + "\r\n", 200},
        {"Host: localhost:" + p + "\r\n", 200},
        {"host:LocalHost:" + p + "\r\n", 200},
        {"Host: evil.example:" + p + "\r\n", 403},
        {"Host: localhost.evil.example:" + p + "\r\n", 403},
        {"Host: 127.0.0.1\r\n", 403},
        {"Host: localhost\r\n", 403},
        {"Host: 127.0.0.1:1\r\n", 403},
        {"Host: [::1]:" + p + "\r\n", 403},
        {"", 403},
        {"Host: 127.0.0.1:" + p + "\r\nHost: evil.example:" + p + "\r\n", 403},
        {"Host: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.toStdString());
        const std::size_t before = seen.size();
        const QByteArray answer = exchange(port, "GET /steam?code=x HTTP/1.1\r\n" + c.headers + "Accept: */*\r\n\r\n");
        EXPECT_EQ(statusOf(answer), c.status);
        // A 200 must add one recorded request and a 403 none.
        EXPECT_EQ(seen.size(), before + (c.status == 200 ? 1 : 0)) << "only an accepted request reaches the handler";
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().method, QByteArray("GET"));
    EXPECT_EQ(seen.front().target.path(), QStringLiteral("/steam"));
    EXPECT_EQ(seen.front().target.query(), QStringLiteral("code=x"));
}

TEST_F(LoopbackListenerTest, AnswersInFullAndRefusesBrokenRequests) {
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray answer = exchange(port, "GET / HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(answer.contains("Content-Type: text/plain\r\n"));
    EXPECT_TRUE(answer.contains("Content-Length: 5\r\n"));
    EXPECT_TRUE(answer.endsWith("\r\n\r\nhello"));

    EXPECT_EQ(statusOf(exchange(port, "GET\r\n" + host + "\r\n")), 400);
    // The Host line is valid here, so the refusal comes from the full URL in place of a path.
    EXPECT_EQ(statusOf(exchange(port, "GET http://elsewhere/ HTTP/1.1\r\n" + host + "\r\n")), 400);
    // A head that never ends is cut off.
    const QByteArray endless = "GET / HTTP/1.1\r\nX: " + QByteArray(LoopbackListener::maxRequestHead + 10, 'a');
    // No status is sent at all: the connection just closes.
    EXPECT_TRUE(exchange(port, endless).isEmpty());
    // Counts the first request alone; none of the broken ones reached the handler.
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(LoopbackListenerTest, ClosingFromTheHandlerStillSendsThePage) {
    listener->setHandler([this](const LoopbackRequest&) {
        listener->close();
        return LoopbackResponse{200, "OK", "text/plain", "bye"};
    });
    // A second browser is connected but has not asked yet: it is dropped at the close.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(idle.waitForConnected(3000));
    // Waits until the listener has taken the idle connection, so that close() finds it among its
    // own.
    ASSERT_TRUE(test::waitUntil([&] { return owner.findChildren<QTcpSocket*>().size() == 1; }));

    const QByteArray answer = exchange(port, "GET / HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n");
    EXPECT_TRUE(answer.endsWith("\r\n\r\nbye"));
    EXPECT_TRUE(test::waitUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }));
    // Once its connections are gone the listener deletes itself.
    EXPECT_TRUE(test::waitUntil([&] { return listener.isNull(); }));
    QTcpSocket late;
    late.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_FALSE(late.waitForConnected(1000));
}

TEST_F(LoopbackListenerTest, AnsweredConnectionsStayOwnedUntilTheyAreGone) {
    listener->setHandler([this](const LoopbackRequest&) {
        listener->close();
        return LoopbackResponse{200, "OK", "text/plain", "bye"};
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(client.waitForConnected(3000));
    ASSERT_TRUE(test::waitUntil([&] { return owner.findChildren<QTcpSocket*>().size() == 1; }));
    const QPointer<QTcpSocket> served = owner.findChildren<QTcpSocket*>().front();
    client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(test::waitUntil([&] {
        answer += client.readAll();
        return answer.endsWith("bye");
    }));
    // The owner goes before the loop runs again, as at a quit: nothing is left behind.
    delete listener.data();
    // The answered socket must still have belonged to the listener, or it would have outlived it
    // and this pointer would not be null.
    EXPECT_TRUE(served.isNull());
}

}  // namespace
