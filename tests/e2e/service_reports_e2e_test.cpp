// The client's ping and its game activity against the development service: both are taken,
// and the activity reaches what another user sees of the user.
#include "core/api.h"
#include "core/session.h"

#include "service_user.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

using test::runTask;

using ServiceReportsEndToEnd = test::DevserviceTest;

TEST_F(ServiceReportsEndToEnd, PingAndActivityAreTakenAndTheActivityIsSeenByOthers) {
    test::ServiceAccount sara(ports);
    sara.signInByCode(QStringLiteral("09120000004"));
    test::ServiceAccount niloofar(ports);
    niloofar.signInByCode(QStringLiteral("09120000002"));
    const QString token = runTask(sara.session.validAccessToken()).value_or(QString());
    ASSERT_FALSE(token.isEmpty());

    // Signed in or not yet; a token that is sent must be valid.
    EXPECT_NO_THROW(runTask(sara.api.ping(token, QStringLiteral("device-e2e"))));
    EXPECT_NO_THROW(runTask(sara.api.ping(std::nullopt, QStringLiteral("device-e2e"), QStringLiteral(""))));
    try {
        runTask(sara.api.ping(QStringLiteral("not-a-token"), QStringLiteral("device-e2e")));
        ADD_FAILURE() << "a bad token was taken";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.statusCode, 401);
    }

    const QString theirs = runTask(niloofar.session.validAccessToken()).value_or(QString());
    const QString conversation = runTask(niloofar.api.openConversation(theirs, sara.id()));
    const auto activityOfSara = [&]() -> std::optional<QString> {
        for (const Conversation& c : runTask(niloofar.api.fetchConversations(theirs))) {
            if (c.id == conversation) return c.otherUser.activity;
        }
        ADD_FAILURE() << "the conversation is gone";
        return std::nullopt;
    };
    runTask(sara.api.setActivity(token, QStringLiteral("Dota 2")));
    EXPECT_EQ(activityOfSara(), QStringLiteral("Dota 2"));
    runTask(sara.api.setActivity(token, std::nullopt));
    EXPECT_EQ(activityOfSara(), std::nullopt);
}

}  // namespace
}  // namespace vell
