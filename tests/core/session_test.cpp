/*
 * Tests the sign-in session against a scripted HTTP server, a clock moved by hand, preferences
 * held in memory and a fake token protection. Tokens enter through setTokens or restore, are
 * handed out by validAccessToken, which renews those about to expire, and leave through signOut or
 * a refused refresh. Many tests start an operation without waiting for it, let something else
 * happen and only then collect its result, since the order of overlapping calls is what they
 * check. Preferences are read directly to see what has really been stored.
 */
#include "core/session.h"

#include "base/errors.h"
#include "base/json.h"

#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vell {
namespace {

using test::ScriptedReply;

// Builds a token of three base64url parts without padding, joined by dots. The signature is a
// fixed text, so a test using it relies on the expiry being read without checking the signature.
QString jwt(const QJsonValue& payload) {
    const auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256"})") + "." + part(toJsonText(payload)) + ".sig";
}

// Turns a Completion into a task that runTask can drive. The parameter is taken by value so that
// the coroutine frame keeps its own copy, which shares the result with the caller's.
template <typename T>
QCoro::Task<T> awaitResult(Completion<T> result) {
    co_return co_await result;
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        auto fake = std::make_unique<test::FakeTokenProtection>();
        // The plain pointer is taken before ownership moves into the session; it lets tests switch
        // the fake's behaviour and is valid only while the session lives.
        protection = fake.get();
        session = std::make_unique<Session>(preferences, api, std::move(fake), clock);
        QObject::connect(session.get(), &Observable::changed, [this] { ++notifications; });
        // A default profile, so that setTokens and restore can load one; tests replace the reply
        // by registering the same route again.
        server.on("GET", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "gamer"}}));
    }

    qint64 nowSeconds() const { return clock.now().toSecsSinceEpoch(); }
    QString tokenExpiringIn(qint64 seconds) const { return jwt(QJsonObject{{"exp", double(nowSeconds() + seconds)}}); }
    // Signs in without loading the profile (the false argument) and then resets the counter, so
    // that a test counts only the changes after the sign-in.
    void signIn(const QString& access) {
        test::runTask(session->setTokens({access, QStringLiteral("refresh-0")}, false));
        notifications = 0;
    }
    // A delay keeps the refresh open long enough for other calls to overlap with it.
    ScriptedReply renewedPair(const QString& access, std::chrono::milliseconds delay = 0ms) {
        ScriptedReply reply = ScriptedReply::json(200, QJsonObject{{"accessToken", access}, {"refreshToken", "refresh-1"}});
        reply.delay = delay;
        return reply;
    }
    QString stored(const char* key) const { return preferences.getString(QString::fromLatin1(key)); }

    // The order of these members matters: api is built from server and clock, and the session,
    // declared after the objects it was built from, is destroyed before them.
    test::ScriptedHttpServer server;
    test::ManualClock clock{QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC)};
    test::MemoryPreferenceStore preferences;
    ApiClient api{server.baseUrl(), clock};
    test::FakeTokenProtection* protection = nullptr;
    std::unique_ptr<Session> session;
    int notifications = 0;
};

// A token counts as expiring soon when 60 seconds or less remain: 61 gives false, 60 gives true.
// Whatever cannot be read as an object with a numeric exp also gives true, so that a doubtful
// token leads to a refresh and is not used as it stands.
TEST_F(SessionTest, ExpiryTest) {
    const QDateTime now = clock.now();
    const qint64 s = now.toSecsSinceEpoch();
    struct Case {
        const char* name;
        QString token;
        bool soon;
    };
    const Case cases[] = {
        {"61 s ahead", jwt(QJsonObject{{"exp", double(s + 61)}}), false},
        {"fraction truncated", jwt(QJsonObject{{"exp", double(s + 61) + 0.9}}), false},
        {"60 s ahead", jwt(QJsonObject{{"exp", double(s + 60)}}), true},
        {"expired", jwt(QJsonObject{{"exp", double(s - 5)}}), true},
        {"not a JWT", QStringLiteral("opaque-token"), true},
        {"payload not base64", QStringLiteral("a.!!!.c"), true},
        {"payload not JSON", QStringLiteral("a.") + QString::fromLatin1(QByteArray("nope").toBase64()) + ".c", true},
        {"payload a list", jwt(QJsonArray{double(s + 600)}), true},
        {"exp a text", jwt(QJsonObject{{"exp", QString::number(s + 600)}}), true},
        {"no exp", jwt(QJsonObject{{"sub", "u"}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(Session::expiresSoon(c.token, now), c.soon) << c.name;
}

TEST_F(SessionTest, ValidTokenIsHandedOutWithoutRefresh) {
    // Without a sign-in there is no token, and that is an empty result and not an error.
    EXPECT_EQ(test::runTask(session->validAccessToken()), std::nullopt);
    // 61 seconds is the shortest whole remaining time that needs no refresh.
    const QString access = tokenExpiringIn(61);
    signIn(access);
    // Reading it leaves it in place: the second read gets the same token.
    EXPECT_EQ(test::runTask(session->validAccessToken()), access);
    EXPECT_EQ(test::runTask(session->validAccessToken()), access);
    EXPECT_EQ(session->tokens()->accessToken, access);
    EXPECT_EQ(server.countOf("POST", "/auth/refresh"), 0);
}

TEST_F(SessionTest, ConcurrentCallersShareOneRefresh) {
    signIn(tokenExpiringIn(60));
    const QString renewed = tokenExpiringIn(3600);
    server.on("POST", "/auth/refresh", renewedPair(renewed, 100ms));

    std::vector<Completion<std::optional<QString>>> callers;
    // The ten calls are all made before the first result is awaited, and the reply takes 100 ms,
    // so they overlap in one refresh.
    for (int i = 0; i < 10; ++i) callers.push_back(shareResult(session->validAccessToken()));
    for (auto& caller : callers) EXPECT_EQ(test::runTask(awaitResult(caller)), renewed);

    ASSERT_EQ(server.countOf("POST", "/auth/refresh"), 1);
    EXPECT_EQ(server.requestsTo("POST", "/auth/refresh").front().json(), QJsonValue(QJsonObject{{"refreshToken", "refresh-0"}}));
    EXPECT_EQ(session->tokens()->refreshToken, "refresh-1");
    // Renewing changes only the tokens: the profile is not loaded again, and the ten callers
    // together cause one change notification.
    EXPECT_EQ(server.countOf("GET", "/profile/me"), 0);
    EXPECT_EQ(notifications, 1);
    // Stored protected, never in the clear.
    EXPECT_EQ(test::FakeTokenProtection::revealed(stored(Session::accessTokenKey)), renewed);
    EXPECT_EQ(test::FakeTokenProtection::revealed(stored(Session::refreshTokenKey)), "refresh-1");
    EXPECT_TRUE(stored(Session::refreshTokenKey).startsWith("fake:"));

    // The refresh is forgotten once done: the next expiry starts a new one.
    clock.advance(3600s);
    server.on("POST", "/auth/refresh", renewedPair(tokenExpiringIn(3600)));
    test::runTask(session->validAccessToken());
    // The count includes the first refresh, as the server's request list has not been cleared.
    EXPECT_EQ(server.countOf("POST", "/auth/refresh"), 2);
}

// A refusal with 401 or 403 means the refresh token is no longer good: the session signs out, and
// its waiters get nothing. With 500 or 429 the tokens may still be good, so they stay, and each
// waiter gets the old access token, which here has 30 seconds left.
TEST_F(SessionTest, FailedRefreshReachesEveryWaiter) {
    struct Case {
        int status;
        bool signedOut;
    };
    for (const Case c : {Case{401, true}, Case{403, true}, Case{500, false}, Case{429, false}}) {
        SCOPED_TRACE(c.status);
        // The server lives through all the cases, so without this the count of one refresh per
        // case would grow.
        server.clearRequests();
        const QString old = tokenExpiringIn(30);
        signIn(old);
        ScriptedReply refused = ScriptedReply::json(c.status, QJsonObject{{"message", "no"}});
        refused.delay = 50ms;
        server.on("POST", "/auth/refresh", refused);
        std::vector<Completion<std::optional<QString>>> callers;
        for (int i = 0; i < 5; ++i) callers.push_back(shareResult(session->validAccessToken()));
        for (auto& caller : callers) {
            // Spelling out std::optional gives both branches of the conditional a common type;
            // nullopt and a plain QString have none.
            EXPECT_EQ(test::runTask(awaitResult(caller)), c.signedOut ? std::nullopt : std::optional<QString>(old));
        }
        EXPECT_EQ(server.countOf("POST", "/auth/refresh"), 1);
        EXPECT_EQ(session->isSignedIn(), !c.signedOut);
        // The old token handed out on a failed refresh is still held.
        if (!c.signedOut) {
            EXPECT_EQ(session->tokens()->accessToken, old);
        }
        EXPECT_EQ(preferences.contains(Session::refreshTokenKey), !c.signedOut);
        EXPECT_EQ(preferences.contains(Session::accessTokenKey), !c.signedOut);
        // Signing out is a change to be announced; a failed refresh that leaves the tokens alone
        // is not.
        EXPECT_EQ(notifications, c.signedOut ? 1 : 0);
    }
}

TEST_F(SessionTest, RepliesOfTheWrongShapeCountAsFailedCalls) {
    // A refresh reply that is no token pair: every waiter gets the old token, as after a
    // server error, and nobody meets a type or format error.
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    const Case cases[] = {
        {"not a pair", ScriptedReply::json(200, QJsonObject{{"accessToken", 5}})},
        {"a list", ScriptedReply::json(200, QJsonArray{})},
        {"not UTF-8", ScriptedReply::text(200, QByteArray("\xff\xfe", 2), "application/json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A token that expires at this very second is inside the limit, so both calls below need a
        // refresh.
        const QString old = tokenExpiringIn(0);
        signIn(old);
        server.on("POST", "/auth/refresh", c.reply);
        auto first = shareResult(session->validAccessToken());
        auto second = shareResult(session->validAccessToken());
        EXPECT_EQ(test::runTask(awaitResult(first)), old);
        EXPECT_EQ(test::runTask(awaitResult(second)), old);
        EXPECT_TRUE(session->isSignedIn());

        // The same bad reply now meets restore: it reports failure but leaves the stored token, so
        // a later start can try again.
        preferences.setString(Session::refreshTokenKey, test::FakeTokenProtection::storedForm("stored"));
        EXPECT_FALSE(test::runTask(session->restore()));
        EXPECT_TRUE(preferences.contains(Session::refreshTokenKey));
    }

    // A profile of the wrong shape leaves the old one.
    test::runTask(session->setTokens({tokenExpiringIn(3600), "r"}));
    server.on("GET", "/profile/me", ScriptedReply::json(200, QJsonArray{}));
    notifications = 0;
    EXPECT_NO_THROW(test::runTask(session->loadProfile()));
    EXPECT_EQ(session->profile()->name(), "gamer");
    EXPECT_EQ(notifications, 0);
}

// A reply that arrives after the sign-out must not undo it, whether it brings new tokens or a
// profile.
TEST_F(SessionTest, SignOutDuringRefreshOrProfileLoadStaysSignedOut) {
    signIn(tokenExpiringIn(10));
    server.on("POST", "/auth/refresh", renewedPair(tokenExpiringIn(3600), 150ms));
    auto waiting = shareResult(session->validAccessToken());
    // Signing out only once the server has seen the request makes sure the refresh is under way;
    // an earlier sign-out would test a different order.
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf("POST", "/auth/refresh") == 1; }));
    test::runTask(session->signOut());
    EXPECT_EQ(test::runTask(awaitResult(waiting)), std::nullopt);
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_FALSE(preferences.contains(Session::accessTokenKey));
    EXPECT_FALSE(preferences.contains(Session::refreshTokenKey));

    ScriptedReply slowProfile = ScriptedReply::json(200, QJsonObject{{"id", "old-user"}});
    slowProfile.delay = 150ms;
    server.on("GET", "/profile/me", slowProfile);
    // The profile load belongs to setTokens, so its completion stays open until the slow reply has
    // been dealt with.
    auto signingIn = shareResult(session->setTokens({tokenExpiringIn(3600), "r"}));
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf("GET", "/profile/me") == 1; }));
    test::runTask(session->signOut());
    test::runTask(awaitResult(signingIn));
    // The late old-user profile must be dropped, or it would appear in a signed-out session.
    EXPECT_EQ(session->profile(), std::nullopt);
    EXPECT_FALSE(session->isSignedIn());
}

TEST_F(SessionTest, SetTokensLoadsTheProfileAndSurvivesItsFailure) {
    test::runTask(session->setTokens({tokenExpiringIn(3600), "r"}));
    ASSERT_TRUE(session->profile());
    EXPECT_EQ(session->profile()->name(), "gamer");
    // One change for the new tokens and one for the profile that follows.
    EXPECT_EQ(notifications, 2);

    server.on("GET", "/profile/me", ScriptedReply::json(500, QJsonObject{}));
    // The sign-in itself succeeds although the profile cannot be loaded, and the new tokens
    // replace the old ones all the same.
    EXPECT_NO_THROW(test::runTask(session->setTokens({tokenExpiringIn(3600), "r2"})));
    EXPECT_EQ(session->profile()->name(), "gamer");  // the old one stays
    EXPECT_EQ(session->tokens()->refreshToken, "r2");

    session->setProfile(UserProfile{"me", std::nullopt, QStringLiteral("Renamed"), std::nullopt});
    EXPECT_EQ(session->profile()->name(), "Renamed");
}

TEST_F(SessionTest, RestoreFromStoredProtectedToken) {
    // With nothing stored, restore gives up without a request.
    EXPECT_FALSE(test::runTask(session->restore()));
    EXPECT_TRUE(server.requests().empty());

    preferences.setString(Session::refreshTokenKey, test::FakeTokenProtection::storedForm("stored-refresh"));
    const QString renewed = tokenExpiringIn(3600);
    server.on("POST", "/auth/refresh", renewedPair(renewed));
    EXPECT_TRUE(test::runTask(session->restore()));
    // The request must carry the revealed token and not its stored, protected form.
    EXPECT_EQ(server.requestsTo("POST", "/auth/refresh").front().json(),
              QJsonValue(QJsonObject{{"refreshToken", "stored-refresh"}}));
    EXPECT_EQ(session->tokens()->accessToken, renewed);
    // Unlike a refresh made for validAccessToken, a restore also loads the profile.
    EXPECT_EQ(session->profile()->id, "me");
    EXPECT_EQ(test::FakeTokenProtection::revealed(stored(Session::refreshTokenKey)), "refresh-1");
}

// Only a refusal by the server removes the stored token. An unreachable service or a missing key
// may pass, so in those cases the token is kept.
TEST_F(SessionTest, RestoreFailures) {
    // A value stored before protection existed is accepted as it is.
    preferences.setString(Session::refreshTokenKey, "clear-refresh");
    server.on("POST", "/auth/refresh", ScriptedReply::json(503, QJsonObject{}));
    EXPECT_FALSE(test::runTask(session->restore()));
    EXPECT_EQ(server.requestsTo("POST", "/auth/refresh").back().json(), QJsonValue(QJsonObject{{"refreshToken", "clear-refresh"}}));
    EXPECT_EQ(stored(Session::refreshTokenKey), "clear-refresh");  // kept for the next start

    // Protected with a key that is not there now: kept, nothing sent.
    server.clearRequests();
    preferences.setString(Session::refreshTokenKey, test::FakeTokenProtection::storedForm("r"));
    protection->available = false;
    EXPECT_FALSE(test::runTask(session->restore()));
    // A value that cannot be revealed must not be sent as it is, so there is no request at all.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(preferences.contains(Session::refreshTokenKey));
    protection->available = true;

    // The protected token from the step above is still stored and can be read again now; the
    // access token is added to show that the 403 removes both keys.
    preferences.setString(Session::accessTokenKey, "a");
    server.on("POST", "/auth/refresh", ScriptedReply::json(403, QJsonObject{}));
    EXPECT_FALSE(test::runTask(session->restore()));
    EXPECT_FALSE(preferences.contains(Session::refreshTokenKey));
    EXPECT_FALSE(preferences.contains(Session::accessTokenKey));
    EXPECT_FALSE(session->isSignedIn());
}

// When nothing can be protected, the tokens serve from memory and nothing is written. The older
// stored pair is removed too, since otherwise the next start would restore a sign-in that has been
// replaced.
TEST_F(SessionTest, WithoutProtectionTokensLiveInMemoryOnly) {
    preferences.setString(Session::refreshTokenKey, test::FakeTokenProtection::storedForm("older"));
    protection->available = false;
    const QString access = tokenExpiringIn(3600);
    test::runTask(session->setTokens({access, "secret-refresh"}, false));
    EXPECT_EQ(test::runTask(session->validAccessToken()), access);
    EXPECT_FALSE(preferences.contains(Session::accessTokenKey));
    EXPECT_FALSE(preferences.contains(Session::refreshTokenKey));
    // Searching the values and not just the two keys also catches a token written under another
    // name.
    for (const auto& value : preferences.values) EXPECT_FALSE(value.toString().contains("secret-refresh"));
}

TEST_F(SessionTest, SlowKeyStoreNeverStoresWhatASignOutOrNewerSignInReplaced) {
    Completion<void> keyStore;
    // While this is set, the fake's work waits for the completion, so the test decides when the
    // key store answers.
    protection->slow = keyStore;
    const QString first = tokenExpiringIn(3600);
    Completion<void> signedIn;
    // feed starts the sign-in and passes its outcome to signedIn without waiting here; runTask
    // would wait for a write that cannot finish yet.
    detail::feed(session->setTokens({first, "refresh-a"}, false), signedIn);
    // Signed in at once; the write waits for the key store.
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(test::runTask(session->validAccessToken()), first);
    EXPECT_FALSE(preferences.contains(Session::refreshTokenKey));

    // A sign-out meanwhile: the late write must not bring the tokens back.
    test::runTask(session->signOut());
    // Clearing the field lets later calls run at once, while the write already waiting is released
    // only by setValue.
    protection->slow.reset();
    keyStore.setValue();
    test::runTask(awaitResult(signedIn));
    EXPECT_FALSE(preferences.contains(Session::refreshTokenKey));
    EXPECT_FALSE(preferences.contains(Session::accessTokenKey));

    // Two sign-ins while the store is slow: the newer one is what stays.
    Completion<void> again;
    // A new completion is needed, because the first one is already done and would hold nothing
    // back.
    protection->slow = again;
    Completion<void> older, newer;
    detail::feed(session->setTokens({first, "refresh-old"}, false), older);
    detail::feed(session->setTokens({first, "refresh-new"}, false), newer);
    protection->slow.reset();
    again.setValue();
    test::runTask(awaitResult(older));
    test::runTask(awaitResult(newer));
    // Both writes are released together, so the result must depend on which sign-in is newer and
    // not on which write finishes last.
    EXPECT_EQ(test::FakeTokenProtection::revealed(stored(Session::refreshTokenKey)), "refresh-new");
}

TEST_F(SessionTest, RestoreWaitsForTheKeyStoreAndYieldsToASignInMeanwhile) {
    preferences.setString(Session::refreshTokenKey, test::FakeTokenProtection::storedForm("stored-refresh"));
    Completion<void> keyStore;
    protection->slow = keyStore;
    Completion<bool> restored;
    // restore now waits for the key store to reveal the old token, which leaves room for the
    // sign-in below.
    detail::feed(session->restore(), restored);
    Completion<void> signedIn;
    detail::feed(session->setTokens({tokenExpiringIn(3600), "typed-in"}, false), signedIn);
    protection->slow.reset();
    keyStore.setValue();
    test::runTask(awaitResult(signedIn));
    // False says that the restore itself signed nobody in; the session is signed in all the same,
    // through setTokens.
    EXPECT_FALSE(test::runTask(awaitResult(restored)));
    EXPECT_TRUE(server.requestsTo("POST", "/auth/refresh").empty()) << "the older sign-in is not renewed";
    EXPECT_EQ(session->tokens()->refreshToken, "typed-in");
}

}  // namespace
}  // namespace vell
