#pragma once

#include "core/chat_controller.h"
#include "core/kept_voices.h"
#include "core/session.h"

#include "support/access_tokens.h"
#include "support/fake_audio_recorder.h"
#include "support/fake_chat_backend.h"
#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vell::test {

// A signed-in user ("me") and one chat controller over a fake backend and recorder, with the
// service played by a scripted HTTP server.
class ChatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        runTask(session.setTokens(TokenPair{longLivedAccessToken(), QStringLiteral("refresh")}, false));
        UserProfile me;
        me.id = QStringLiteral("me");
        session.setProfile(me);
    }
    void TearDown() override {
        if (chat) chat->dispose();
        chat.reset();
        drainEvents();
    }

    // Opens a chat over a new backend; `prepare` sees the backend before the controller asks
    // for its first page (to queue or hold that page).
    void openChat(const std::function<void(FakeChatBackend&)>& prepare = {}, ChatController::SentCallback onSent = {}) {
        if (chat) chat->dispose();
        auto fake = std::make_unique<FakeChatBackend>();
        backend = fake.get();
        if (prepare) prepare(*backend);
        chat = std::make_unique<ChatController>(
            api, std::move(fake), session, std::move(onSent), clock,
            [this] {
                ++recordersMade;
                return recorder;
            },
            keptVoices);
        QObject::connect(chat.get(), &Observable::changed, [this] { ++notifications; });
        drainEvents();
    }

    // Now, a little apart per test, so parallel runs never pick the same voice file name.
    ManualClock clock{QDateTime::currentDateTimeUtc().addSecs(QRandomGenerator::global()->bounded(1'000'000))};
    ScriptedHttpServer http;
    ApiClient api{http.baseUrl(), clock};
    MemoryPreferenceStore preferences;
    Session session{preferences, api, std::make_unique<FakeTokenProtection>(), clock};
    std::shared_ptr<FakeAudioRecorder> recorder = std::make_shared<FakeAudioRecorder>();
    int recordersMade = 0;
    KeptVoices keptVoices;
    FakeChatBackend* backend = nullptr;
    std::unique_ptr<ChatController> chat;
    int notifications = 0;
};

}  // namespace vell::test
