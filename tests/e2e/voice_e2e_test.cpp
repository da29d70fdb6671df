// A user joins a room's call through the voice controller against the development service:
// the call token comes from its REST API, the media room is the null engine's, and the
// call's presence comes back over the real room socket.
#include "core/voice_controller.h"

#include "platform/media/null_media.h"

#include "service_user.h"
#include "support/run_task.h"

#include <gtest/gtest.h>


namespace vell {
namespace {

using test::runTask;
using test::waitUntil;

using VoiceEndToEnd = test::DevserviceTest;

TEST_F(VoiceEndToEnd, JoiningARoomCallShowsTheUserInTheServersPresenceAndLeavingEndsIt) {
    test::ServiceAccount niloofar(ports);
    niloofar.signInByEmail(QStringLiteral("niloofar@vell.local"));
    ApiClient& api = niloofar.api;
    Session& session = niloofar.session;
    ASSERT_TRUE(session.profile().has_value());
    const QString me = session.profile()->id;

    VellSocket socket(session, niloofar.address, test::ServiceAccount::connectionOf(QStringLiteral("voice-e2e")));
    media::NullMediaEngine engine;
    VoiceController voice(api, session, socket, engine);
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return socket.connected(); }));

    const QString token = *runTask(session.validAccessToken());
    const ChannelDetail channel = runTask(api.fetchChannel(token, QStringLiteral("channel-1")));
    ASSERT_FALSE(channel.rooms.empty());
    const ChannelRoom& lobby = channel.rooms.front();

    runTask(voice.joinRoom(channel.channel.id, lobby.id, lobby.name));
    ASSERT_EQ(voice.status(), VoiceStatus::connected) << voice.error().value_or(QString()).toStdString();
    EXPECT_FALSE(voice.micFailed());
    EXPECT_EQ(voice.selfId(), me);
    // The null room's local participant carries the identity the media token grants.
    ASSERT_EQ(voice.participants().size(), 1u);
    EXPECT_EQ(voice.participants().front().id, me);
    ASSERT_TRUE(waitUntil([&] { return !socket.callPresence().participants.empty(); }));
    EXPECT_EQ(voice.leaderId(), me);
    ASSERT_EQ(voice.stageParticipants().size(), 1u);  // presence and media name the same user once
    EXPECT_EQ(voice.stageParticipants().front().id, me);

    runTask(voice.leave());
    EXPECT_EQ(voice.status(), VoiceStatus::idle);
    EXPECT_TRUE(voice.stageParticipants().empty());
    voice.dispose();
    socket.dispose();
}

}  // namespace
}  // namespace vell
