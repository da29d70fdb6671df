// Steam sign-in against the development service's stand-in: a browser that follows its page
// back to our loopback port, then the exchange of code and verifier.
#include "core/api.h"
#include "core/steam_login.h"

#include "support/fake_browser.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

namespace vell {
namespace {

using test::runTask;

std::optional<int> restPort() {
    QFile file(QStringLiteral(VELL_E2E_READY));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QJsonDocument::fromJson(file.readAll()).object().value("rest").toInt();
}

// Plays the user's browser: loads the service's page, picks `choice` among its links and
// follows the redirect, which leads to the client's loopback page.
class FollowingBrowser : public QObject {
public:
    explicit FollowingBrowser(QString choice) : _choice(std::move(choice)) {
        browser.onOpen = [this](const QUrl& url) {
            QMetaObject::invokeMethod(this, [this, url] { _get(url); }, Qt::QueuedConnection);
        };
    }

    test::FakeBrowser browser;
    QByteArray lastPage;

private:
    void _get(const QUrl& url) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = _http.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            reply->deleteLater();
            const QByteArray body = reply->readAll();
            const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (location.isValid()) {
                _get(url.resolved(location));
                return;
            }
            lastPage = body;
            const auto link = QRegularExpression(QStringLiteral("href=\"([^\"]*%1)\"").arg(QRegularExpression::escape(_choice)))
                                  .match(QString::fromUtf8(body));
            if (link.hasMatch()) _get(url.resolved(QUrl(link.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")))));
        });
    }

    QString _choice;
    QNetworkAccessManager _http;
};

TEST(SteamEndToEnd, SignsInExchangesOnceAndKnowsPendingAccounts) {
    const auto port = restPort();
    ASSERT_TRUE(port.has_value()) << "no development service: run this test through ctest, which starts it";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(*port);
    ApiClient api(base, Clock::system());

    FollowingBrowser existing(QStringLiteral("user=user-2"));
    SteamLogin login(base, existing.browser);
    const SteamResult ok = runTask(login.start());
    ASSERT_EQ(ok.outcome, SteamOutcome::ok) << toString(ok.outcome).toStdString();
    // The page reaches the browser just after the attempt has ended.
    EXPECT_TRUE(test::waitUntil([&] { return QString::fromUtf8(existing.lastPage).contains(QStringLiteral("ورود انجام شد")); }));

    // Only the verifier whose hash was sent opens the code, and only once.
    EXPECT_THROW(runTask(api.exchangeSteamCode(*ok.code, SteamLogin::makeVerifier())), ApiException);
    const SteamResult again = runTask(login.start());
    ASSERT_EQ(again.outcome, SteamOutcome::ok);
    const TokenPair tokens = runTask(api.exchangeSteamCode(*again.code, *again.verifier));
    EXPECT_EQ(runTask(api.fetchMe(tokens.accessToken)).id, QStringLiteral("user-2"));
    EXPECT_THROW(runTask(api.exchangeSteamCode(*again.code, *again.verifier)), ApiException);

    FollowingBrowser newcomer(QStringLiteral("user=new"));
    SteamLogin pendingLogin(base, newcomer.browser);
    const SteamResult pending = runTask(pendingLogin.start());
    ASSERT_EQ(pending.outcome, SteamOutcome::pending);
    EXPECT_EQ(runTask(api.fetchSteamPending(*pending.code)).personaName, QStringLiteral("Steam Gamer"));

    FollowingBrowser refusing(QStringLiteral("deny=1"));
    SteamLogin refused(base, refusing.browser);
    EXPECT_EQ(runTask(refused.start()), SteamResult::error(QStringLiteral("denied")));
    EXPECT_TRUE(test::waitUntil([&] { return QString::fromUtf8(refusing.lastPage).contains(QStringLiteral("ورود کامل نشد")); }));
}

}  // namespace
}  // namespace vell
