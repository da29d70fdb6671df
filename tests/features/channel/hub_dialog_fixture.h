#pragma once

#include "features/channel/dialog_fixture.h"

#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

#include <QElapsedTimer>

#include <chrono>
#include <memory>

namespace vell::test {

// A dialog window over a hub whose service is scripted: the test adds its routes (the profile
// is there already) and signs in when it wants a session.
class HubDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        platform.http.on("GET", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}}));
        app = std::make_unique<VellApp>(platform.platform());
    }
    void TearDown() override {
        if (app) app->dispose();
        drainEvents();
        DialogTest::TearDown();
        app.reset();
    }
    void signIn() { runTask(app->session().setTokens(TokenPair{longLivedAccessToken(), QStringLiteral("refresh")})); }
    // Lets requests and their replies go through: until no request was sent for a while, and
    // for at least `atLeast`.
    void settle(std::chrono::milliseconds atLeast = std::chrono::milliseconds(0)) {
        QElapsedTimer t;
        t.start();
        std::size_t seen = 0;
        for (int quiet = 0; quiet < 15 || t.elapsed() < atLeast.count();) {
            pumpEventsOnce();
            QTest::qWait(1);
            if (platform.http.requests().size() == seen) {
                ++quiet;
            } else {
                seen = platform.http.requests().size();
                quiet = 0;
            }
        }
        drainEvents();
    }

    FakePlatform platform;
    std::unique_ptr<VellApp> app;
};

}  // namespace vell::test
