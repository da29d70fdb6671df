/*
 * Gives the stage's tests a voice controller and the services under it without a network or media
 * devices. A test either sets a call's state directly on the scripted controller, or builds a real
 * controller over the fakes and connects it. The services come as a base class, so that a fixture
 * can construct its controller from them as a member.
 */
#pragma once

#include "core/api.h"
#include "core/session.h"
#include "core/vell_socket.h"
#include "core/voice_controller.h"

#include "support/access_tokens.h"
#include "support/fake_media.h"
#include "support/fake_token_protection.h"
#include "support/manual_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vell::test {

// A controller whose call the test sets: the four getters a demo may replace, and the state a
// stage reads, through the same protected fields the demo sets.
class ScriptedVoice : public VoiceController {
public:
    using VoiceController::VoiceController;
    // Writing to these fields tells no one; listeners hear of it at the next changed() or
    // setCall(), while code that asks the getters sees the new values at once.
    std::vector<VellUser> participants;
    std::optional<QString> self;
    std::optional<QString> leader;
    QSet<QString> speaking;

    std::vector<VellUser> stageParticipants() const override { return participants; }
    std::optional<QString> selfId() const override { return self; }
    std::optional<QString> leaderId() const override { return leader; }
    QSet<QString> speakingIds() const override { return speaking; }

    // All four fields are set before the single notification, so no listener sees a half-changed
    // call.
    void setCall(VoiceStatus status, std::optional<QString> roomId, bool direct = false,
                 std::optional<QString> title = QStringLiteral("روم یک")) {
        _status = status;
        _roomId = std::move(roomId);
        _isDirect = direct;
        _roomTitle = std::move(title);
        notifyListeners();
    }
    void changed() { notifyListeners(); }
};

inline VellUser user(const QString& id, std::optional<QString> name = std::nullopt,
                     std::optional<QString> activity = std::nullopt) {
    // Only the given fields are filled; a missing name stays unset, which is not the same as an
    // empty one.
    VellUser u;
    u.id = id;
    u.displayName = std::move(name);
    u.activity = std::move(activity);
    return u;
}

inline ChannelRoom room(const QString& id, const QString& name, bool isPrivate = false, RoomKind kind = RoomKind::both) {
    ChannelRoom r;
    r.id = id;
    r.name = name;
    r.isPrivate = isPrivate;
    r.kind = kind;
    return r;
}

// The services a voice controller stands on, over fakes.
class StageServices {
public:
    // Leaves the session signed in as "me", with a token in place before the profile.
    StageServices() {
        runTask(session.setTokens(TokenPair{longLivedAccessToken(), QStringLiteral("refresh")}, false));
        UserProfile me;
        me.id = QStringLiteral("me");
        session.setProfile(me);
    }

    // Declared in the order they depend on each other: the api needs the server's address and the
    // clock, the session needs the api, and the socket needs the session.
    ManualClock clock;
    ScriptedHttpServer http;
    ApiClient api{http.baseUrl(), clock};
    MemoryPreferenceStore preferences;
    Session session{preferences, api, std::make_unique<FakeTokenProtection>(), clock};
    VellSocket socket{session, QUrl(QStringLiteral("http://127.0.0.1:9"))};
    FakeMediaEngine engine;
};

}  // namespace vell::test
