/*
 * Tests the channel sidebar on two levels. Tables first feed inputs to the plain decision
 * functions; then a ChannelSidebar in a window is driven by clicks, fake media-room events and
 * scripted HTTP replies. The widget tests go through SidebarHome: a test changes owner, rooms,
 * members or replies, calls make(), acts, waits for the result, and reads rows, button options or
 * pixels. The painting tests compare the window's pixels after a partial update with those after a
 * whole repaint of the list, so stale pixels left by an update make them fail.
 */
#include "features/sidebar/channel_sidebar.h"

#include "features/sidebar/sidebar_rules.h"
#include "features/sidebar/voice_dock.h"
#include "ui/mic_meter.h"
#include "ui/quality_bars.h"
#include "ui/round_icon_button.h"
#include "ui/buttons.h"
#include "ui/text_block.h"
#include "core/session.h"

#include "features/sidebar/panel_fixture.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QPaintEvent>
#include <QTest>

using namespace vell;

namespace {

// ---- Tables -----------------------------------------------------------------------------------

TEST(SidebarTables, RoomTap) {
    struct Case {
        const char* name;
        RoomKind kind;
        bool selected;
        bool callRoom;
        RoomTap tap;
    };
    // The rows fix an order of precedence. No selection gives nothing; a text room then gives
    // openChat whatever callRoom is; callRoom decides last, so {both, true, false} joins while
    // {both, true, true} closes the chat.
    const Case cases[] = {
        {"nothing without a selected channel", RoomKind::voice, false, false, RoomTap::nothing},
        {"a text room opens its chat", RoomKind::text, true, false, RoomTap::openChat},
        {"a text room opens its chat even as the call's room", RoomKind::text, true, true, RoomTap::openChat},
        {"a voice room joins", RoomKind::voice, true, false, RoomTap::joinCall},
        {"a both room's row joins", RoomKind::both, true, false, RoomTap::joinCall},
        {"the call's own room only closes the chat", RoomKind::voice, true, true, RoomTap::closeChat},
        {"also when it is a both room", RoomKind::both, true, true, RoomTap::closeChat},
    };
    for (const Case& c : cases) {
        // The expectation sits on one line for the whole table, so the trace is what tells which
        // case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roomTapDecision(c.kind, c.selected, c.callRoom), c.tap);
    }
}

// The display name is the id with a prefix, so "نام me" in a row shows that the name was taken
// from displayName and not from the id. A user built without an activity counts as having no game.
VellUser user(const QString& id, std::optional<QString> activity = std::nullopt) {
    VellUser u;
    u.id = id;
    u.displayName = QStringLiteral("نام ") + id;
    u.activity = std::move(activity);
    return u;
}

ChannelRoom room(const QString& id, RoomKind kind = RoomKind::voice) {
    ChannelRoom r;
    r.id = id;
    r.kind = kind;
    return r;
}

// A key holds the row's kind, its room and, for an occupant, the person, as in "room:a" and
// "user:a:u1". Comparing the list of keys therefore checks order and nesting at once.
QStringList keysOf(const std::vector<SidebarRow>& rows) {
    QStringList keys;
    for (const SidebarRow& row : rows) keys << row.key();
    return keys;
}

TEST(SidebarTables, RowsShowEachRoomWithItsOccupants) {
    const std::vector<ChannelRoom> rooms{room("a"), room("b"), room("c", RoomKind::text)};
    const std::vector<VellUser> members{user("u1", QStringLiteral("Dota 2")), user("u2"), user("u3")};
    std::map<QString, RoomPresence> presence;
    presence["a"].participants = {user("stale")};   // the call's room: its presence is not used
    presence["b"].participants = {user("u2"), user("u3")};
    presence["gone"].participants = {user("u9")};   // a room the detail does not list

    const QHash<QString, QString> games = memberGames(members);
    // QHash gives its keys in no fixed order; comparing with a list works here because u1 is the
    // single member with a game.
    EXPECT_EQ(games.keys(), QStringList{"u1"}) << "members without a game are left out";
    // The inputs hold pointers to these locals, so rooms, games and presence must stay alive
    // through both sidebarRows calls below.
    SidebarInputs in{.rooms = &rooms, .games = &games, .presence = &presence};
    in.callRoomId = QStringLiteral("a");
    // u1 is built without an activity here, so the "Dota 2" expected in its row can come only from
    // the games map.
    in.callParticipants = {user("me"), user("u1")};
    // u2 is named as speaking although it sits in room b, outside the call. Its row must still
    // show no ring, which proves that speaking ids count for the call's room alone.
    in.speakingIds = {QStringLiteral("me"), QStringLiteral("u2")};
    in.openChatRoomId = QStringLiteral("c");
    const std::vector<SidebarRow> rows = sidebarRows(in);

    // Seven rows, and the indices below rely on this order: 0 is room a with its call participants
    // at 1 and 2, 3 is room b with its presence at 4 and 5, and 6 is room c, which has no presence
    // entry.
    EXPECT_EQ(keysOf(rows), (QStringList{"room:a", "user:a:me", "user:a:u1", "room:b", "user:b:u2", "user:b:u3",
                                         "room:c"}));
    EXPECT_TRUE(rows[0].inCall);
    EXPECT_EQ(rows[0].occupants, 2);
    EXPECT_TRUE(rows[1].speaking) << "the own line rings while the own voice counts";
    EXPECT_EQ(rows[2].game, QStringLiteral("Dota 2")) << "games come from the detail's members";
    EXPECT_FALSE(rows[4].speaking) << "nobody outside the user's call is shown speaking";
    EXPECT_EQ(rows[3].occupants, 2);
    EXPECT_FALSE(rows[3].inCall);
    EXPECT_EQ(rows[6].occupants, 0) << "an empty room shows no count";
    EXPECT_TRUE(rows[6].chatOpen);
    EXPECT_EQ(rows[1].name, QStringLiteral("نام me"));

    // Without a call every room lists its presence, and the occupant lines carry no ring.
    in.callRoomId.reset();
    // callParticipants and speakingIds stay filled; clearing callRoomId alone must be enough to
    // have them ignored. Room a then falls back to its presence, the one user "stale", which
    // leaves six rows.
    const std::vector<SidebarRow> idle = sidebarRows(in);
    EXPECT_EQ(keysOf(idle), (QStringList{"room:a", "user:a:stale", "room:b", "user:b:u2", "user:b:u3", "room:c"}));
    for (const SidebarRow& row : idle) EXPECT_FALSE(row.speaking || row.inCall);
}

// With neither flag set there is a sentence, with the second alone an ellipsis, and with both no
// text at all, told by nullopt and not by an empty string. BodyTextsWithoutADetail reaches the
// first two through the widget.
TEST(SidebarTables, EmptyBody) {
    EXPECT_EQ(sidebarEmptyText(false, false), QStringLiteral("هنوز عضو کانالی نیستی"));
    EXPECT_EQ(sidebarEmptyText(false, true), QStringLiteral("..."));
    EXPECT_EQ(sidebarEmptyText(true, true), std::nullopt);
}

TEST(SidebarTables, DockStates) {
    UserProfile named;
    named.id = QStringLiteral("me");
    named.username = QStringLiteral("arash");
    named.displayName = QStringLiteral("آرش");
    // This profile has an id but no names, which leads to the fallbacks: "من" for the name and "؟"
    // for the avatar. The profile above has both names, and its display name is the one expected.
    UserProfile bare;
    bare.id = QStringLiteral("me");
    struct Case {
        const char* name;
        DockInputs in;
        bool inCall;
        QString callText;
        // The underscore keeps the dock's expected name apart from `name`, the label of the case.
        QString name_;
        QString status;
    };
    // The status line has its own precedence: push-to-talk during a call, then the game, then the
    // socket's state. So pttMode with "CS2" gives the push-to-talk text while connecting but "CS2"
    // outside a call. The call text goes by the voice status instead, and the title appears in it
    // only when connected; "reconnecting" drops the title "لابی".
    const Case cases[] = {
        {"idle, online", {.socketConnected = true, .profile = named}, false, {}, QStringLiteral("آرش"),
         QStringLiteral("آنلاین")},
        {"idle, the socket still connecting", {.profile = named}, false, {}, QStringLiteral("آرش"),
         QStringLiteral("در حال اتصال…")},
        {"idle with a game", {.socketConnected = true, .profile = named, .game = QStringLiteral("CS2")}, false, {},
         QStringLiteral("آرش"), QStringLiteral("CS2")},
        {"no profile name", {.socketConnected = true, .profile = bare}, false, {}, QStringLiteral("من"),
         QStringLiteral("آنلاین")},
        {"connected with its title",
         {.status = VoiceStatus::connected, .title = QStringLiteral("لابی"), .socketConnected = true, .game = QStringLiteral("CS2")},
         true, QStringLiteral("متصل · لابی"), QStringLiteral("من"), QStringLiteral("CS2")},
        {"connected without a title", {.status = VoiceStatus::connected, .socketConnected = true}, true,
         QStringLiteral("متصل · "), QStringLiteral("من"), QStringLiteral("آنلاین")},
        {"reconnecting", {.status = VoiceStatus::reconnecting, .title = QStringLiteral("لابی")}, true,
         QStringLiteral("در حال اتصال…"), QStringLiteral("من"), QStringLiteral("در حال اتصال…")},
        {"push-to-talk wins over the game",
         {.status = VoiceStatus::connecting, .pttMode = true, .game = QStringLiteral("CS2")}, true,
         QStringLiteral("در حال اتصال…"), QStringLiteral("من"), QStringLiteral("فشار برای صحبت")},
        {"push-to-talk mode outside a call shows the game", {.pttMode = true, .game = QStringLiteral("CS2")}, false,
         {}, QStringLiteral("من"), QStringLiteral("CS2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DockState s = dockState(c.in);
        EXPECT_EQ(s.inCall, c.inCall);
        EXPECT_EQ(s.callText, c.callText);
        EXPECT_EQ(s.name, c.name_);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.online, c.in.socketConnected);
        // The buttons follow inCall, which is also true while connecting or reconnecting, so a
        // user can mute before the connection stands.
        EXPECT_EQ(s.mute.enabled, c.inCall) << "mute and deafen do nothing outside a call";
        EXPECT_EQ(s.deafen.enabled, c.inCall);
    }
    EXPECT_EQ(dockState({.profile = bare}).avatarName, QStringLiteral("؟"));

    const DockState open = dockState({.status = VoiceStatus::connected});
    // Whole buttons are compared: icon, tooltip, then two flags. The first flag turns from false
    // to true with muted or deafened; the last is `enabled` and stays true because both states are
    // in a call.
    EXPECT_EQ(open.mute, (DockButton{"mic", QStringLiteral("بستن میکروفون"), false, true}));
    EXPECT_EQ(open.deafen, (DockButton{"headset", QStringLiteral("بستن صدا (قطع صدای همه)"), false, true}));
    const DockState closed = dockState({.status = VoiceStatus::connected, .muted = true, .deafened = true});
    EXPECT_EQ(closed.mute, (DockButton{"mic_off", QStringLiteral("باز کردن میکروفون"), true, true}));
    EXPECT_EQ(closed.deafen, (DockButton{"headset_off", QStringLiteral("باز کردن صدا"), true, true}));
}

// ---- The sidebar over the home state ----------------------------------------------------------

struct SidebarHome : test::PanelHome {
    // Null until make() has run. joinCallWith and clickRow use it without a check, so make() must
    // come first.
    ChannelSidebar* sidebar = nullptr;
    QStringList menuOpens;
    // Takes the channel id handed to the create callback, so a test can check which channel a room
    // would be made in as well as how often the button fired.
    QStringList creates;
    int settingsOpens = 0;

    // These are only defaults. Nothing is requested until make(), so a test may still replace
    // them. The rooms cover each kind, one with an emoji and one private.
    SidebarHome() {
        rooms = {test::roomJson("v", QStringLiteral("اسکواد"), "VOICE"),
                 test::roomJson("t", QStringLiteral("گپ"), "TEXT"),
                 test::roomJson("b", QStringLiteral("لابی"), "BOTH", false, QStringLiteral("🎮")),
                 test::roomJson("p", QStringLiteral("خصوصی"), "VOICE", true)};
        members = {test::memberJson("me", QStringLiteral("خودم"), "ADMIN", true)};
    }
    ChannelSidebar& make(QSize size = {272, 640}) {
        // open() must come before the sidebar is built, because it creates the model the sidebar
        // refers to and the window that host() fills. It also settles the first loads, so the
        // sidebar starts with their outcome.
        open();
        sidebar = new ChannelSidebar(
            *model, [this](QWidget*) { menuOpens << QStringLiteral("menu"); },
            [this](QString channelId) { creates << channelId; }, [this](QWidget*) { ++settingsOpens; });
        host(sidebar, size);
        return *sidebar;
    }
    VoiceController& voice() { return app->voice(); }
    // Joins the voice room "v" from the sidebar and lets `others` into its call; none on failure.
    test::FakeMediaRoom* joinCallWith(const QStringList& others = {}) {
        sidebar->activateRoom(QStringLiteral("v"));
        // Joining finishes later than the call that starts it, hence the wait. Failure is told by
        // nullptr because GoogleTest's ASSERT macros cannot be used in a function that returns a
        // value; callers assert on the result.
        if (!test::waitUntil([&] { return voice().status() == VoiceStatus::connected; })) return nullptr;
        test::FakeMediaRoom* room = engine.room();
        if (!room) return nullptr;
        for (const QString& id : others) {
            // The person is put into the fake room before the event is fired, since the event
            // carries nothing but the id. The rows may still lag on return, so tests wait for the
            // key they need.
            room->addRemote(id, QStringLiteral("دوست ") + id);
            room->fire(media::ParticipantConnected{id});
        }
        return room;
    }
    // Clicks the middle of a room's row (or a point in it), as the pointer would.
    void clickRow(const QString& key, std::optional<QPoint> at = std::nullopt) {
        PaintedList* list = sidebar->roomList();
        const QRect rect = list->rowRect(key);
        // An empty rectangle means there is no row to click. The ASSERT ends this helper but not
        // the calling test, whose own expectations then run on.
        ASSERT_FALSE(rect.isEmpty()) << key.toStdString();
        // Both the row's centre and `at` are in the list's coordinates, not the row's.
        QTest::mouseClick(list, Qt::LeftButton, {}, at.value_or(rect.center()));
        settle();
    }
};

// Reads the rows the sidebar holds at this moment, so it has to be called again after each change.
QStringList rowKeys(const ChannelSidebar& sidebar) {
    QStringList keys;
    for (const SidebarRow& row : sidebar.rows().rows()) keys << row.key();
    return keys;
}

TEST(ChannelSidebar, HeaderFollowsTheRights) {
    struct Case {
        const char* name;
        QString owner;
        const char* role;
        bool add;
    };
    // Either right is enough by itself: the owner here has the plain MEMBER role, and the admin
    // works in a channel that someone else owns. With neither, the add button is hidden.
    const Case cases[] = {
        {"owner", QStringLiteral("me"), "MEMBER", true},
        {"admin", QStringLiteral("someone"), "ADMIN", true},
        {"plain member", QStringLiteral("someone"), "MEMBER", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidebarHome h;
        // The replies are built from these fields when the requests arrive, so they must be set
        // before make().
        h.owner = c.owner;
        h.members = {test::memberJson("me", QStringLiteral("خودم"), c.role, true)};
        ChannelSidebar& s = h.make();
        EXPECT_EQ(s.nameText()->text(), QStringLiteral("گیم‌نت"));
        EXPECT_EQ(s.addButton()->isVisible(), c.add);
        EXPECT_TRUE(s.menuButton()->isVisible());
        // The rows keep the order of the detail, and the private room is listed for the plain
        // member too.
        EXPECT_EQ(rowKeys(s), (QStringList{"room:v", "room:t", "room:b", "room:p"}));
        if (c.add) {
            QTest::mouseClick(s.addButton(), Qt::LeftButton);
            EXPECT_EQ(h.creates, QStringList{"c1"});
        }
        QTest::mouseClick(s.menuButton(), Qt::LeftButton);
        EXPECT_EQ(h.menuOpens.size(), 1);
    }
}

TEST(ChannelSidebar, ASwitchInProgressSwitchesTheAddButtonOff) {
    SidebarHome h;
    ChannelSidebar& s = h.make();
    // Makes sure the button works before the switch, so that its empty onTap afterwards can be put
    // down to the switch.
    ASSERT_TRUE(s.addButton()->options().onTap);
    // Another channel is selected; its detail has not come yet, the old one is still shown.
    h.http.on("GET", "/channels/c2", test::ScriptedReply::json(500, QJsonObject{{"message", "نه"}}));
    test::runTask(h.model->selectChannel(QStringLiteral("c2")));
    h.settle();
    ASSERT_EQ(h.model->detail()->channel.id, QStringLiteral("c1"));
    EXPECT_EQ(rowKeys(s).size(), 4) << "the old rooms stay until the new detail comes";
    EXPECT_FALSE(s.addButton()->options().onTap);
    QTest::mouseClick(s.addButton(), Qt::LeftButton);
    EXPECT_TRUE(h.creates.isEmpty()) << "nothing may be created in a channel other than the selected one";

    // A room of the detail shown is joined in its own channel, not in the one being selected.
    s.activateRoom(QStringLiteral("v"));
    ASSERT_TRUE(test::waitUntil([&] { return h.voice().status() == VoiceStatus::connected; }));
    // The call takes its channel from the detail that holds the room, c1, although c2 is the
    // selected one.
    EXPECT_EQ(h.voice().channelId(), QStringLiteral("c1"));
    EXPECT_EQ(h.voice().roomId(), QStringLiteral("v"));
}

TEST(ChannelSidebar, RoomTapsOpenChatsAndJoinCalls) {
    SidebarHome h;
    ChannelSidebar& s = h.make();
    HomeModel& m = *h.model;

    // A text room opens its chat, by a click on its row.
    h.clickRow(QStringLiteral("room:t"));
    EXPECT_EQ(m.openChatRoomId(), QStringLiteral("t"));
    EXPECT_EQ(h.voice().status(), VoiceStatus::idle);

    // A voice room closes the chat and joins its call in the detail's channel.
    h.clickRow(QStringLiteral("room:v"));
    ASSERT_TRUE(test::waitUntil([&] { return h.voice().status() == VoiceStatus::connected; }));
    EXPECT_EQ(m.openChatRoomId(), std::nullopt);
    EXPECT_EQ(h.voice().roomId(), QStringLiteral("v"));
    EXPECT_EQ(h.voice().channelId(), QStringLiteral("c1"));
    EXPECT_EQ(h.voice().roomTitle(), QStringLiteral("اسکواد"));
    // Each join asks for a token, so the number of these requests counts joins. It is 1 here and
    // must still be 1 after the call's own room is tapped again.
    EXPECT_EQ(h.count("POST", "/channels/rooms/v/token"), 1);
    // Highlights can be compared with exactly 1.0 and 0.0 because the fixture makes animations
    // instant.
    EXPECT_EQ(s.highlightShown(QStringLiteral("v")), 1.0);

    // A text room during the call: the chat opens, the call goes on; the call's room then only
    // closes the chat, without joining again.
    s.activateRoom(QStringLiteral("t"));
    EXPECT_EQ(m.openChatRoomId(), QStringLiteral("t"));
    EXPECT_EQ(h.voice().roomId(), QStringLiteral("v"));
    s.activateRoom(QStringLiteral("v"));
    h.settle();
    EXPECT_EQ(m.openChatRoomId(), std::nullopt);
    EXPECT_EQ(h.count("POST", "/channels/rooms/v/token"), 1);

    // The chat button of a both room opens its chat and leaves the call running.
    const QRect row = s.roomList()->rowRect(QStringLiteral("room:b"));
    // rowKeys keeps the order of rows(), so a position found in one is valid in the other.
    const RoomRows::RoomPlaces places = s.rows().roomPlaces(s.rows().rows()[std::size_t(rowKeys(s).indexOf("room:b"))],
                                                            row.width());
    // The place is given from the row's own left edge in left-to-right terms. It is first mirrored
    // within the row's width and then moved to where the row lies in the list. In a row 200 wide,
    // a place from x 160 to 190 would come out at 10 to 40.
    const QRectF chat = mirrored(places.chat, row.width(), Qt::RightToLeft).translated(row.topLeft());
    h.clickRow(QStringLiteral("room:b"), chat.center().toPoint());
    EXPECT_EQ(m.openChatRoomId(), QStringLiteral("b"));
    EXPECT_EQ(h.voice().roomId(), QStringLiteral("v"));
    EXPECT_EQ(s.highlightShown(QStringLiteral("b")), 1.0) << "the open chat's room is highlighted too";

    // Its row moves the user into its call.
    h.clickRow(QStringLiteral("room:b"));
    // The voice status is no use for this wait, because it can still read connected from room v;
    // the room id is what shows that the move has happened.
    ASSERT_TRUE(test::waitUntil([&] { return h.voice().roomId() == QStringLiteral("b"); }));
    EXPECT_EQ(m.openChatRoomId(), std::nullopt);
    EXPECT_EQ(s.highlightShown(QStringLiteral("v")), 0.0);
    // The call's room lists the call's own participants, the user first.
    ASSERT_TRUE(test::waitUntil([&] { return rowKeys(s).contains(QStringLiteral("user:b:me")); }));
    EXPECT_FALSE(rowKeys(s).contains(QStringLiteral("user:v:me")));
}

TEST(ChannelSidebar, BodyTextsWithoutADetail) {
    {
        // Each half has its own scope, so the first home is torn down before the second is set up.
        SidebarHome h;
        // Replaces the reply the fixture has already set for this path. It must happen before
        // make(), which sends the request. With no channels at all the sidebar tells the user so.
        h.http.on("GET", "/channels", test::ScriptedReply::json(200, QJsonArray{}));
        ChannelSidebar& s = h.make();
        EXPECT_TRUE(s.emptyText()->isVisible());
        EXPECT_EQ(s.emptyText()->text(), QStringLiteral("هنوز عضو کانالی نیستی"));
        EXPECT_FALSE(s.roomList()->isVisible());
        EXPECT_FALSE(s.menuButton()->isVisible());
        EXPECT_FALSE(s.addButton()->isVisible());
    }
    {
        SidebarHome h;
        // Here the list does hold c1 but its detail fails to load, so the ellipsis shows and not
        // the sentence about having no channels.
        h.http.on("GET", "/channels/c1", test::ScriptedReply::json(500, QJsonObject{{"message", "نه"}}));
        ChannelSidebar& s = h.make();
        EXPECT_EQ(s.emptyText()->text(), QStringLiteral("..."));
        EXPECT_TRUE(s.emptyText()->isVisible());
    }
}

TEST(ChannelSidebar, RoomCreationSendsTheEditorsChoiceAndReloads) {
    SidebarHome h;
    h.make();
    // Taken after make() so that the reload is measured against it; the test then does not depend
    // on how many loads opening needs.
    const int loads = h.count("GET", "/channels/c1");
    // The result is the error text to show, or nullopt when the room was made. The choice lists
    // name, private switch, emoji and kind in that order.
    const auto error = test::runTask(createRoomIn(*h.model, QStringLiteral("c1"),
                                                  {QStringLiteral("تیم"), true, QStringLiteral("🔥"), RoomKind::voice}));
    EXPECT_EQ(error, std::nullopt);
    h.settle();
    const auto posted = std::find_if(h.http.requests().begin(), h.http.requests().end(), [](const auto& r) {
        return r.method == "POST" && r.path() == "/channels/c1/rooms";
    });
    // Must be fatal, because the next line dereferences the iterator.
    ASSERT_NE(posted, h.http.requests().end());
    const QJsonObject body = posted->json().toObject();
    EXPECT_EQ(body.value("name").toString(), QStringLiteral("تیم"));
    EXPECT_EQ(body.value("kind").toString(), QStringLiteral("VOICE"));
    EXPECT_EQ(body.value("emoji").toString(), QStringLiteral("🔥"));
    EXPECT_TRUE(body.value("isPrivate").toBool()) << "a room made with the private switch on is private";
    EXPECT_EQ(h.count("GET", "/channels/c1"), loads + 1);

    // The fixture looks this map up at each request, so setting it now turns the next creation
    // into a 403. The message in that reply is what createRoomIn returns.
    h.failures["POST /channels/c1/rooms"] = 403;
    const auto refused =
        test::runTask(createRoomIn(*h.model, QStringLiteral("c1"), {QStringLiteral("دوم"), false, {}, RoomKind::both}));
    EXPECT_EQ(refused, QStringLiteral("سرور نپذیرفت"));
    h.settle();
    EXPECT_EQ(h.count("GET", "/channels/c1"), loads + 1) << "no reload after a failure";
}

// ---- The dock ----------------------------------------------------------------------------------

TEST(VoiceDock, FollowsTheCall) {
    SidebarHome h;
    ChannelSidebar& s = h.make();
    VoiceDock& dock = *s.dock();
    // Outside a call the dock hides the call row, the leave button and the meter; the mute button
    // has no tap action instead.
    EXPECT_FALSE(dock.callRow()->isVisible());
    EXPECT_FALSE(dock.leaveButton()->isVisible());
    EXPECT_FALSE(dock.meter()->isVisible());
    EXPECT_EQ(dock.nameText()->text(), QStringLiteral("خودم"));
    EXPECT_EQ(dock.statusText()->text(), QStringLiteral("در حال اتصال…")) << "the fake socket never connects";
    EXPECT_FALSE(dock.muteButton()->options().onTap);
    QTest::mouseClick(dock.settingsButton(), Qt::LeftButton);
    EXPECT_EQ(h.settingsOpens, 1);

    s.activateRoom(QStringLiteral("v"));
    ASSERT_TRUE(test::waitUntil([&] { return h.voice().status() == VoiceStatus::connected; }));
    h.settle();
    EXPECT_TRUE(dock.callRow()->isVisible());
    EXPECT_EQ(dock.callText()->text(), QStringLiteral("متصل · اسکواد"));
    EXPECT_TRUE(dock.leaveButton()->isVisible());
    EXPECT_TRUE(dock.meter()->isVisible());

    QTest::mouseClick(dock.muteButton(), Qt::LeftButton);
    // Muting takes effect some time after the click. The wait is for the controller, and settle()
    // then lets the dock catch up before its button is read.
    ASSERT_TRUE(test::waitUntil([&] { return h.voice().muted(); }));
    h.settle();
    EXPECT_EQ(dock.muteButton()->options().icon, QStringLiteral("mic_off"));
    EXPECT_EQ(dock.muteButton()->options().tooltip, QStringLiteral("باز کردن میکروفون"));
    EXPECT_TRUE(dock.muteButton()->options().active);

    QTest::mouseClick(dock.leaveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return h.voice().status() == VoiceStatus::idle; }));
    h.settle();
    EXPECT_FALSE(dock.leaveButton()->isVisible());
    // Leaving must also take the mute button's action away again, as it was before the call.
    EXPECT_FALSE(dock.muteButton()->options().onTap);
}

TEST(ChannelSidebar, AKeptRowPaintingFollowsWhatTheRowShows) {
    SidebarHome h;
    ChannelSidebar& s = h.make();
    test::FakeMediaRoom* room = h.joinCallWith({QStringLiteral("u2")});
    ASSERT_NE(room, nullptr);
    // The row has to exist before it is grabbed: joinCallWith returns without waiting for the
    // rows.
    ASSERT_TRUE(test::waitUntil([&] { return rowKeys(s).contains(QStringLiteral("user:v:u2")); }));
    PaintedList* list = s.roomList();
    // The row's place is looked up anew for each picture. The pictures taken before anyone speaks
    // serve as the reference for what follows.
    const auto shot = [&](const char* key) { return list->grab(list->rowRect(QString::fromLatin1(key))).toImage(); };
    const QImage quiet = shot("user:v:u2");
    const QImage mine = shot("user:v:me");

    room->fire(media::ActiveSpeakersChanged{{QStringLiteral("u2")}});
    h.settle();
    EXPECT_NE(shot("user:v:u2"), quiet) << "the speaking ring shows";
    // The neighbouring row must stay as it was when u2 starts to speak.
    EXPECT_EQ(shot("user:v:me"), mine);
    room->fire(media::ActiveSpeakersChanged{{}});
    h.settle();
    // Full equality with the first picture shows that the ring has gone without leaving a trace.
    EXPECT_EQ(shot("user:v:u2"), quiet);

    h.setTheme(ThemeId::greenWhite);
    h.settle();
    EXPECT_NE(shot("user:v:u2"), quiet) << "a new palette paints the rows anew";
}

// Everything a widget was asked to paint.
struct PaintLog : QObject {
    // Adds up the regions of all paint events until a test clears it. They are in the watched
    // widget's coordinates, so they compare directly with rowRect, ringRect and countRect of the
    // list.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the event go on to the widget, which must still paint.
        return false;
    }
};

TEST(ChannelSidebar, ASpeakerChangeRepaintsOnlyTheRingsItTurns) {
    SidebarHome h;
    ChannelSidebar& s = h.make();
    const QStringList others{QStringLiteral("u2"), QStringLiteral("u3"), QStringLiteral("u4")};
    test::FakeMediaRoom* room = h.joinCallWith(others);
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return rowKeys(s).contains(QStringLiteral("user:v:u4")); }));
    PaintedList* list = s.roomList();
    QWidget* window = h.window.get();
    // Reads what the window has stored, without asking anything to paint as grab() would. The cast
    // relies on a raster backing store, whose paint device is a QImage. The copy is needed because
    // later painting writes into the same image.
    const auto stored = [&] { return static_cast<QImage*>(window->backingStore()->paintDevice())->copy(); };
    const auto rowIn = [&](const QImage& image, const QString& id) {
        const QRect row = list->rowRect(QStringLiteral("user:v:") + id);
        // The stored image covers the whole window, so the row's corner is mapped from the list to
        // the window before cutting it out.
        return image.copy(QRect(list->mapTo(window, row.topLeft()), row.size()));
    };
    // Gives a full picture with nobody speaking as the reference. The filter is installed
    // afterwards, so this repaint is not logged.
    list->repaint();
    const QImage quiet = stored();
    PaintLog log;
    list->installEventFilter(&log);

    // The rings that turn at each step are u2; then u2 and u3; then all three, as u3 stops while
    // u2 and u4 start; then none; then u2 and u4.
    const std::vector<QStringList> steps{
        {QStringLiteral("u2")},
        {QStringLiteral("u3")},
        {QStringLiteral("u2"), QStringLiteral("u4")},
        {QStringLiteral("u2"), QStringLiteral("u4")},  // the same speakers again: nothing to paint
        {},
    };
    QStringList before;
    for (const QStringList& speakers : steps) {
        SCOPED_TRACE(speakers.join(',').toStdString());
        log.painted = {};
        room->fire(media::ActiveSpeakersChanged{speakers});
        h.settle();
        QRegion turned;
        for (const QString& id : others) {
            // A ring turns when the person is in exactly one of the two lists, the speakers before
            // and those now.
            if (before.contains(id) != speakers.contains(id)) turned += s.ringRect(QStringLiteral("user:v:") + id);
        }
        // Something is painted exactly when a ring turns, so the repeated speakers must cause no
        // painting at all. The next check then limits where the painting may fall.
        EXPECT_EQ(log.painted.isEmpty(), turned.isEmpty());
        EXPECT_TRUE((log.painted - turned).isEmpty()) << "painted outside the rings that turned";
        const QImage inPlace = stored();
        for (const QString& id : others) {
            EXPECT_EQ(s.ringShown(QStringLiteral("user:v:") + id), speakers.contains(id) ? 1.0 : 0.0) << id.toStdString();
            // A row differs from its quiet picture if and only if its person speaks, which catches
            // both a ring that fails to appear and one that stays behind.
            EXPECT_EQ(rowIn(inPlace, id) == rowIn(quiet, id), !speakers.contains(id)) << id.toStdString();
        }
        // Comes after the checks on the log, because this repaint is logged as well; the next step
        // clears it.
        list->repaint();
        EXPECT_EQ(stored(), inPlace) << "the window differs from a whole repaint of the list";
        before = speakers;
    }
}

TEST(ChannelSidebar, ACountThatKeepsItsWidthRepaintsAloneInItsRow) {
    SidebarHome h;
    ChannelSidebar& s = h.make();
    test::FakeMediaRoom* room = h.joinCallWith();
    ASSERT_NE(room, nullptr);
    PaintedList* list = s.roomList();
    QWidget* window = h.window.get();
    const auto stored = [&] { return static_cast<QImage*>(window->backingStore()->paintDevice())->copy(); };
    const QString head = QStringLiteral("room:v");
    PaintLog log;
    list->installEventFilter(&log);
    // From one person in the call to eleven and back ("۹" to "۱۰" widens the count).
    int people = 1;
    const auto change = [&](int to) {
        while (people < to) {
            // The number in the id equals the new count: going from 1 to 2 adds u2, and going down
            // from 11 removes u11. The last to come is the first to leave, so ids match in both
            // directions.
            const QString id = QStringLiteral("u%1").arg(++people);
            room->addRemote(id, QStringLiteral("دوست"));
            room->fire(media::ParticipantConnected{id});
        }
        while (people > to) {
            const QString id = QStringLiteral("u%1").arg(people--);
            room->removeRemote(id);
            room->fire(media::ParticipantDisconnected{id});
        }
    };
    for (const int to : {2, 3, 9, 10, 11, 10, 9, 4}) {
        // Moves to one below the target before anything is measured, so the measured change is a
        // single join. For the first 10 that is the step from 9, where the count gains a digit;
        // for the final 4, people first leave down to 3.
        change(to - 1);
        h.settle();
        SCOPED_TRACE(to);
        const QRect before = s.countRect(QStringLiteral("v"));
        log.painted = {};
        change(to);
        h.settle();
        // The name fits beside either count, so it stays; only the counts' places repaint.
        const QRegion inRow = log.painted & list->rowRect(head);
        EXPECT_FALSE(inRow.isEmpty());
        // Both places are allowed: the old one has to be cleared and the new one drawn, and they
        // differ when the width changes.
        EXPECT_TRUE((inRow - before - s.countRect(QStringLiteral("v"))).isEmpty()) << "only the count repaints";
        const QImage inPlace = stored();
        list->repaint();
        EXPECT_EQ(stored(), inPlace) << "the window differs from a whole repaint of the list";
    }
}

// People coming and going in the call rebuild only their own rows: after each change the rows
// are those a whole build gives, and the window equals a whole repaint of the list.
TEST(ChannelSidebar, OccupantChangesLeaveTheRowsAsAWholeBuildWould) {
    SidebarHome h;
    // Gives u3 a game through the channel's members, since a person joining the fake call brings
    // only a name.
    h.members.append(test::memberJson("u3", QStringLiteral("سارا"), "MEMBER", true, QStringLiteral("Dota 2")));
    // A name that elides beside its count: a wider count shows less of it.
    h.rooms[0] = test::roomJson("v", QStringLiteral("اسکواد شب‌های جمعه برای رنک و تمرین"), "VOICE");
    ChannelSidebar& s = h.make({272, 300});
    test::FakeMediaRoom* room = h.joinCallWith();
    ASSERT_NE(room, nullptr);
    PaintedList* list = s.roomList();
    QWidget* window = h.window.get();
    const auto stored = [&] { return static_cast<QImage*>(window->backingStore()->paintDevice())->copy(); };
    const auto join = [&](const QString& id) {
        room->addRemote(id, QStringLiteral("دوست ") + id);
        room->fire(media::ParticipantConnected{id});
    };
    const auto leave = [&](const QString& id) {
        room->removeRemote(id);
        room->fire(media::ParticipantDisconnected{id});
    };
    // Builds the expected rows from the current model, voice and socket state, keeping nothing
    // between steps. The inputs point at locals, which is fine because sidebarRows has returned
    // its own vector before they go.
    const auto whole = [&] {
        const ChannelDetail& detail = *h.model->detail();
        const QHash<QString, QString> games = memberGames(detail.members);
        SidebarInputs in{.rooms = &detail.rooms, .games = &games, .presence = &h.app->socket().presence()};
        in.callRoomId = h.voice().roomId();
        // After the call ends there is no room id, and each room's occupants come from presence.
        if (in.callRoomId) {
            in.callParticipants = h.voice().stageParticipants();
            in.speakingIds = callSpeakers(h.voice());
        }
        in.openChatRoomId = h.model->openChatRoomId();
        return sidebarRows(in);
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps run in order, each on the state the one before left behind, so moving or dropping
    // one changes what the later ones start from.
    const std::vector<Step> steps = {
        {"one joins", [&] { join(QStringLiteral("u2")); }},
        {"many join, past the view",
         [&] {
             // Adds u3 to u13. With the user and u2 that makes thirteen occupant lines, more than
             // a sidebar 300 high can show.
             for (int i = 3; i < 14; ++i) join(QStringLiteral("u%1").arg(i));
         }},
        {"one speaks", [&] { room->fire(media::ActiveSpeakersChanged{{QStringLiteral("u5")}}); }},
        {"one in the middle leaves", [&] { leave(QStringLiteral("u3")); }},
        {"the one speaking leaves", [&] { leave(QStringLiteral("u5")); }},
        {"one comes back, with a game", [&] { join(QStringLiteral("u3")); }},
        {"a name changes",
         [&] {
             // The event carries only the id, so the fake room must already hold the new name when
             // it is fired.
             room->remote(QStringLiteral("u2"))->displayName = QStringLiteral("نام تازه");
             room->fire(media::ParticipantNameChanged{QStringLiteral("u2")});
         }},
        {"the last leaves", [&] { leave(QStringLiteral("u13")); }},
        {"a text room's chat opens", [&] { h.model->openRoomChat(QStringLiteral("t")); }},
        {"one joins beside the open chat", [&] { join(QStringLiteral("u20")); }},
        {"all but one leave",
         [&] {
             // u5 and u13 have left in earlier steps, so after these eleven only the user remains
             // in the call.
             for (const QString& id : {"u2", "u3", "u4", "u6", "u7", "u8", "u9", "u10", "u11", "u12", "u20"}) leave(id);
         }},
        {"the call ends", [&] { test::runTask(h.voice().leave()); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        h.settle();
        const std::vector<SidebarRow> expected = whole();
        // Fatal, because the ring and pixel checks below mean little if the rows themselves are
        // wrong.
        ASSERT_EQ(s.rows().rows(), expected);
        for (const SidebarRow& row : expected) {
            if (row.kind == SidebarRow::Kind::occupant) {
                EXPECT_EQ(s.ringShown(row.rowKey), row.speaking ? 1.0 : 0.0) << qPrintable(row.rowKey);
            }
        }
        const QImage inPlace = stored();
        list->repaint();
        EXPECT_EQ(stored(), inPlace) << "the window differs from a whole repaint of the list";
        // And from rows painted anew (a palette change drops the kept paintings).
        h.setTheme(ThemeId::greenWhite);
        // Goes back to the palette that inPlace was taken under; otherwise the pictures could not
        // be compared. It also leaves the next step on the same palette.
        h.setTheme(ThemeId::official);
        list->repaint();
        EXPECT_EQ(stored(), inPlace) << "a kept painting differs from the row painted anew";
    }
}

// ---- Renders ----------------------------------------------------------------------------------

TEST(ChannelSidebar, Renders) {
    // Saves four pictures, one for each theme and height, with both in the name so that they do
    // not overwrite each other. They are not compared with anything; the test fails only if the
    // call does not connect or saving returns an empty result.
    for (const ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        for (const int height : {640, 760}) {
            SidebarHome h;
            h.members = {test::memberJson("me", QStringLiteral("خودم"), "ADMIN", true, QStringLiteral("Counter-Strike 2"))};
            ChannelSidebar& s = h.make({272, height});
            // The theme can be set only after make(), which creates the theme controller and the
            // window.
            h.setTheme(theme);
            s.activateRoom(QStringLiteral("v"));
            ASSERT_TRUE(test::waitUntil([&] { return h.voice().status() == VoiceStatus::connected; }));
            h.model->openRoomChat(QStringLiteral("t"));
            h.settle();
            const QString name = QStringLiteral("channel_sidebar_%1_%2").arg(themeIdName(theme)).arg(height);
            EXPECT_FALSE(test::saveRender(test::grabWindow(h.window.get()), name).isEmpty());
        }
    }
}

}  // namespace
