#pragma once

#include "features/auth/sign_in_form.h"

#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/fields.h"

#include "core/api.h"
#include "core/session.h"

#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"
#include "support/themed_host.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vell::test {

// A themed, shown host with a scripted service, its API client and a session, animations instant.
struct SignInFixture : ::testing::Test {
    SignInFixture() {
        Animation::setInstantForTests(true);
        QApplication::setLayoutDirection(Qt::RightToLeft);  // as the client sets it
        host.resize(460, 900);
        column = new QVBoxLayout(&host);
        host.show();
    }
    ~SignInFixture() override {
        Animation::setInstantForTests(false);
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    template <typename W>
    W* place(W* widget) {
        column->addWidget(widget);
        settle();
        return widget;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // The fields of the step shown now, in order.
    static QList<AppField*> fields(SignInForm* form) {
        QList<AppField*> shown;
        for (AppField* field : form->findChildren<AppField*>()) {
            if (field->isVisibleTo(form)) shown.push_back(field);
        }
        return shown;
    }
    // Presses the step's primary button and waits until the request it started has ended.
    static void submit(SignInForm* form) {
        form->primaryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !form->state().busy(); }));
        settle();
    }
    static ScriptedReply tokens(const QString& access = QStringLiteral("access-1")) {
        return ScriptedReply::json(200, QJsonObject{{"accessToken", access}, {"refreshToken", "refresh-1"}});
    }
    static ScriptedReply refusal(int status, const QString& message) {
        return ScriptedReply::json(status, QJsonObject{{"message", message}, {"statusCode", status}});
    }

    ScriptedHttpServer server;
    ManualClock clock;
    MemoryPreferenceStore preferences;
    ApiClient api{server.baseUrl(), clock};
    Session session{preferences, api, std::make_unique<FakeTokenProtection>(), clock};
    ThemedHost host;
    QVBoxLayout* column = nullptr;
};

}  // namespace vell::test
