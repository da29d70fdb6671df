/*
 * Checks the functions that turn a controller's state into what the stage shows: tiles, header,
 * main area, control bar, menus and share qualities. No widget is made. The fixture sets up a
 * connected call with three participants; a test changes the scripted controller, asks for a new
 * view and compares its fields. A view is a snapshot, so it has to be asked for again after each
 * change. The table tests need no controller and call the functions with plain values.
 */
#include "features/stage/stage_model.h"

#include "features/stage/screen_share_picker.h"

#include "stage_fixture.h"

using namespace vell;
using namespace vell::test;

namespace {

class StageModel : public ::testing::Test, public StageServices {
protected:
    void SetUp() override {
        // The viewer comes first and two others follow, so a test can let one of them lead and
        // look at the tile of the other.
        voice.participants = {user("me", QStringLiteral("من")), user("u2", QStringLiteral("نیلوفر")),
                              user("u3", QStringLiteral("کاوه"))};
        voice.self = QStringLiteral("me");
        voice.setCall(VoiceStatus::connected, QStringLiteral("r1"));
    }
    void TearDown() override { voice.dispose(); }
    // The reference points into the view, which must outlive its use. A missing id is recorded as
    // a failure and answered with an empty static tile, so the caller can go on reading.
    static const TileInputs& tileOf(const StageView& view, const QString& id) {
        for (const TileInputs& tile : view.tiles)
            if (tile.user.id == id) return tile;
        static const TileInputs none;
        ADD_FAILURE() << "no tile " << id.toStdString();
        return none;
    }
    ScriptedVoice voice{api, session, socket, engine, clock};
};

TEST(StageTables, TileWidthAndAvatarSize) {
    // Tiles shrink in steps: 270 for up to one participant, 250 for two, 226 for three or four,
    // 204 for five or six, 184 from seven on. The spotlight row has 150, whereas two participants
    // would otherwise get 250.
    const struct {
        int participants;
        bool spotlight;
        double width;
    } widths[] = {{0, false, 270}, {1, false, 270}, {2, false, 250}, {3, false, 226}, {4, false, 226},
                  {5, false, 204}, {6, false, 204}, {7, false, 184}, {12, false, 184}, {2, true, 150}};
    for (const auto& c : widths) EXPECT_EQ(stageTileWidth(c.participants, c.spotlight), c.width) << c.participants;
    // The avatar is 0.44 of the width, held between 76 and 118: a width of 150 would give 66 and
    // is raised to 76.
    EXPECT_EQ(tileAvatarSize(150), 76);
    EXPECT_EQ(tileAvatarSize(270), 118);  // 118.8 clamped
    EXPECT_DOUBLE_EQ(tileAvatarSize(226), 226 * 0.44);
}

// Who may kick, move and hand over leadership, for each role of the viewer and kind of call.
TEST_F(StageModel, LeaderActionsFollowTheViewersRoleAndTheCall) {
    // The call's own room stands first, so cutting the list to one room leaves nowhere to move to.
    const std::vector<ChannelRoom> rooms = {room("r1", QStringLiteral("لابی")), room("r2", QStringLiteral("رنکد"), true),
                                            room("t1", QStringLiteral("متنی"), false, RoomKind::text)};
    // Kicking takes the leader or a manager, moving takes a manager and another room, handing over
    // takes the leader. A direct call allows none of them, whatever the viewer is.
    const struct {
        const char* name;
        bool leads, manages, direct;
        long roomCount;
        bool kick, move, transfer;
    } cases[] = {
        {"plain member", false, false, false, 3, false, false, false},
        {"leader only", true, false, false, 3, true, false, true},
        {"manager only", false, true, false, 3, true, true, false},
        {"leader and manager", true, true, false, 3, true, true, true},
        {"manager, one room", false, true, false, 1, true, false, false},
        {"direct call", true, true, true, 3, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When the viewer does not lead, the third participant does, so the tile looked at below
        // never belongs to the leader.
        voice.leader = c.leads ? QStringLiteral("me") : QStringLiteral("u3");
        // A direct call has no room id.
        voice.setCall(VoiceStatus::connected, c.direct ? std::nullopt : std::optional<QString>(QStringLiteral("r1")), c.direct);
        StageOptions options{.rooms = std::vector<ChannelRoom>(rooms.begin(), rooms.begin() + c.roomCount),
                             .canManage = c.manages};
        const StageView view = stageView(voice, options);
        const TileInputs& other = tileOf(view, "u2");
        EXPECT_EQ(other.canKick, c.kick);
        EXPECT_EQ(other.canMove, c.move);
        EXPECT_EQ(other.canTransfer, c.transfer);
        // Nobody can act on themselves: the own tile has no menu even for a viewer who both leads
        // and manages.
        EXPECT_FALSE(tileOf(view, "me").hasMenu());
        if (c.move) {
            // Every room but the call's own, text rooms included, in the channel's order.
            ASSERT_EQ(other.moveTargets.size(), 2u);
            EXPECT_EQ(other.moveTargets[0].id, "r2");
            EXPECT_EQ(other.moveTargets[1].id, "t1");
        }
    }
}

TEST_F(StageModel, TileFieldsComeFromTheControllerAndTheMembers) {
    voice.leader = QStringLiteral("u3");
    voice.speaking = {QStringLiteral("u2")};
    // Turned on with no key held, which is what closes the own microphone below.
    runTask(voice.setPushToTalkMode(true));
    voice.setParticipantVolume(QStringLiteral("u3"), 1.7);
    // A later member with the same id wins; the participant's own activity is not read.
    voice.participants[2].activity = QStringLiteral("Chess");
    // The members supply only the games. The viewer is not among them and so has none, and the
    // third participant is listed twice to show which entry counts.
    StageOptions options{.members = {user("u2", {}, QStringLiteral("Dota 2")), user("u3", {}, QStringLiteral("Old")),
                                     user("u3", {}, QStringLiteral("Counter-Strike 2"))}};
    const StageView view = stageView(voice, options);
    ASSERT_EQ(view.tiles.size(), 3u);
    EXPECT_EQ(view.tiles[0].user.id, "me");  // the controller's order

    const TileInputs& me = tileOf(view, "me");
    EXPECT_TRUE(me.isMe);
    EXPECT_TRUE(me.micOff);  // push-to-talk without the key held
    EXPECT_FALSE(me.deafened);
    EXPECT_EQ(me.game, std::nullopt);
    EXPECT_EQ(me.quality, ConnectionQuality::unknown);

    const TileInputs& u2 = tileOf(view, "u2");
    EXPECT_TRUE(u2.speaking);
    EXPECT_FALSE(u2.micOff);  // only the own tile shows the badge
    EXPECT_EQ(u2.game, QStringLiteral("Dota 2"));
    // No volume was set for this one, so it stands at the normal 1.0.
    EXPECT_EQ(u2.volume, 1.0);

    const TileInputs& u3 = tileOf(view, "u3");
    EXPECT_TRUE(u3.isLeader);
    EXPECT_EQ(u3.game, QStringLiteral("Counter-Strike 2"));
    EXPECT_EQ(u3.volume, 1.7);
    // Three participants give the step of 226.
    for (const TileInputs& t : view.tiles) EXPECT_EQ(t.width, 226);

    // A participant missing from the members has no game.
    voice.participants.push_back(user("u9", QStringLiteral("غریبه"), QStringLiteral("Minecraft")));
    // The view is a temporary, which lives until the end of this statement; keeping the tile's
    // reference any longer would leave it dangling.
    EXPECT_EQ(tileOf(stageView(voice, options), "u9").game, std::nullopt);
}

TEST_F(StageModel, HeaderAndMainAreaFollowTheStatus) {
    voice.processing = [] { return AudioProcessing{true, true, true}; };
    // Connecting hides both tiles and bar, while reconnecting changes the header but keeps the two
    // in place. The noise mark needs a connected call. A direct call differs only in its subtitle.
    const struct {
        VoiceStatus status;
        bool direct;
        const char* title;
        const char* subtitle;
        bool busy, noise;
        StageMain main;
        bool bar;
    } cases[] = {
        {VoiceStatus::connecting, false, "در حال اتصال…", "لطفاً چند لحظه صبر کن", true, false, StageMain::connecting, false},
        {VoiceStatus::reconnecting, false, "اتصال دوباره…", "لطفاً چند لحظه صبر کن", true, false, StageMain::tiles, true},
        {VoiceStatus::connected, false, "روم یک", "تماس صوتی روم", false, true, StageMain::tiles, true},
        {VoiceStatus::connected, true, "روم یک", "تماس صوتی", false, true, StageMain::tiles, true},
    };
    for (const auto& c : cases) {
        voice.setCall(c.status, QStringLiteral("r1"), c.direct);
        const StageView view = stageView(voice, {});
        EXPECT_EQ(view.header.title, QString::fromUtf8(c.title));
        EXPECT_EQ(view.header.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(view.header.busy, c.busy);
        EXPECT_EQ(view.header.noiseMark, c.noise);
        EXPECT_EQ(view.main, c.main);
        EXPECT_EQ(view.controlBar, c.bar);
        EXPECT_EQ(view.header.count, 3);
        EXPECT_FALSE(view.header.chatChip);
    }
    voice.setCall(VoiceStatus::connected, QStringLiteral("r1"), false, std::nullopt);
    // A call without a title falls back to the plain word for a room.
    EXPECT_EQ(stageView(voice, {}).header.title, QStringLiteral("روم"));
    // With only the first flag off the mark goes, so the other two do not bring it up.
    voice.processing = [] { return AudioProcessing{false, true, true}; };
    EXPECT_FALSE(stageView(voice, {}).header.noiseMark);
    EXPECT_TRUE(stageView(voice, {.onOpenChat = [] {}}).header.chatChip);
    // No notification is needed, as the view reads the participants anew. The call is still
    // connected, so the empty area comes from the missing participants alone.
    voice.participants.clear();
    EXPECT_EQ(stageView(voice, {}).main, StageMain::empty);
}

TEST_F(StageModel, ControlBarFollowsMuteDeafenPushToTalkAndSharing) {
    using K = ControlKind;
    // Reduces the buttons to their kinds, so that presence and order are checked apart from icons
    // and labels.
    auto kinds = [](const std::vector<ControlButton>& buttons) {
        std::vector<K> out;
        for (const auto& b : buttons) out.push_back(b.kind);
        return out;
    };
    EXPECT_EQ(kinds(controlButtons(voice, true)), (std::vector<K>{K::microphone, K::headset, K::share, K::leave}));
    EXPECT_EQ(kinds(controlButtons(voice, false)), (std::vector<K>{K::microphone, K::headset, K::leave}));
    // Sharing needs both the caller's permission and a connected call: while reconnecting the
    // button is gone although the flag is true.
    voice.setCall(VoiceStatus::reconnecting, QStringLiteral("r1"));
    EXPECT_EQ(kinds(controlButtons(voice, true)), (std::vector<K>{K::microphone, K::headset, K::leave}));
    voice.setCall(VoiceStatus::connected, QStringLiteral("r1"));

    const std::vector<ControlButton> open = controlButtons(voice, true);
    EXPECT_EQ(open[0], (ControlButton{K::microphone, "mic", QStringLiteral("بستن میکروفون"), false}));
    EXPECT_EQ(open[1], (ControlButton{K::headset, "headset_mic", QStringLiteral("بستن صدا (قطع صدای همه)"), false}));
    EXPECT_EQ(open[2], (ControlButton{K::share, "screen_share", QStringLiteral("اشتراک صفحه"), false}));
    EXPECT_EQ(open[3], (ControlButton{K::leave, "call_end", QStringLiteral("ترک تماس"), false}));
    // Outside push-to-talk there is no label at all, not an empty one.
    EXPECT_EQ(pttLabel(voice), std::nullopt);

    // Push-to-talk, key not held, not muted: the crossed-out microphone, yet not danger-tinted
    // and still offering to close it.
    runTask(voice.setPushToTalkMode(true));
    EXPECT_EQ(controlButtons(voice, true)[0], (ControlButton{K::microphone, "mic_off", QStringLiteral("بستن میکروفون"), false}));
    EXPECT_EQ(pttLabel(voice), (PttLabel{QStringLiteral("فشار برای صحبت"), false}));
}

TEST(StageTables, TileMenuEntriesAndChoices) {
    TileInputs tile;
    tile.canTransfer = tile.canMove = tile.canKick = true;
    // The second room's id holds a colon on purpose, to test how a chosen value is taken apart
    // again.
    tile.moveTargets = {room("r2", QStringLiteral("رنکد")), room("a:b", QStringLiteral("خصوصی"), true)};
    const std::vector<PopupMenuItem> items = tileMenuItems(tile);
    // One entry for the handover, one for each of the two rooms and one for the kick, in that
    // order.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].label, QStringLiteral("واگذاری لیدری"));
    EXPECT_EQ(items[1].label, QStringLiteral("جابه‌جایی به «رنکد»"));
    EXPECT_FALSE(items[1].drawLeading);
    EXPECT_EQ(items[2].label, QStringLiteral("جابه‌جایی به «خصوصی»"));
    EXPECT_TRUE(items[2].drawLeading);  // the amber lock of a private room
    EXPECT_EQ(items[3].label, QStringLiteral("اخراج از تماس"));
    EXPECT_TRUE(items[3].danger);
    // Only the first five characters are cut: a room id with a colon arrives whole.
    EXPECT_EQ(parseTileChoice(items[2].value.toString()), (TileChoice{TileChoice::Action::move, "a:b"}));
    EXPECT_EQ(parseTileChoice("kick"), (TileChoice{TileChoice::Action::kick, {}}));
    EXPECT_EQ(parseTileChoice("leader"), (TileChoice{TileChoice::Action::transfer, {}}));
    EXPECT_EQ(parseTileChoice("other"), std::nullopt);
    // The rooms are still listed in the tile, yet their entries go: the flag decides, not the
    // list.
    tile.canTransfer = tile.canMove = false;
    EXPECT_EQ(tileMenuItems(tile).size(), 1u);
}

TEST(StageTables, NamesKeepAnEmptyDisplayName) {
    // A name that is set but empty is shown as it is; only a missing one is replaced by the word
    // for a user.
    EXPECT_EQ(tileName(user("a", QString())), QString());
    EXPECT_EQ(tileName(VellUser{}), QStringLiteral("کاربر"));
}

TEST(StageTables, QualityLabelsAndChoices) {
    EXPECT_EQ(qualityLabel(720), QStringLiteral("۷۲۰p"));
    EXPECT_EQ(qualityLabel(1080), QStringLiteral("۱۰۸۰p"));
    EXPECT_EQ(qualityLabel(1080, true), QStringLiteral("۱۰۸۰p · ۶۰ فریم"));
    // The frame rate is left out below 1080, even when it is asked for.
    EXPECT_EQ(qualityLabel(720, true), QStringLiteral("۷۲۰p"));
    // Chips are the allowed heights among 480, 720 and 1080, sorted upwards whatever order they
    // arrive in, so 360 gets none. The first choice is the highest allowed height. Limits left at
    // their defaults give 480 for both.
    const struct {
        ScreenShareLimits limits;
        std::vector<int> chips;
        int first;
    } cases[] = {
        {{30, {480, 720}}, {480, 720}, 720},
        {{60, {1080, 480, 720}}, {480, 720, 1080}, 1080},
        {{}, {480}, 480},
        {{30, {360, 720}}, {720}, 720},
        {{30, {480, 1440}}, {480}, 1440},  // an allowed height off the ladder: chosen, without a chip
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qualityChoices(c.limits), c.chips);
        EXPECT_EQ(firstShareHeight(c.limits), c.first);
    }
}

}  // namespace
