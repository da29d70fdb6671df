/*
 * Checks the hub's state without drawing it: first the pure rules as tables, then the model over a
 * scripted service. In the second part a test fills the fixture's channels and failures, opens the
 * model, acts through a tap, a socket event or the fake clock, and then reads the model, the
 * recorded toasts and the request counts. The script reads the fixture's fields when a request
 * arrives, so changing one between steps changes the next answer. Loads chain further requests, so
 * tests settle before they judge the outcome of a reload.
 */
#include "features/home/home_model.h"

#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <deque>
#include <map>

using namespace vell;
using namespace std::chrono_literals;

namespace {

// ---- Tables -----------------------------------------------------------------------------------

ChannelDetail detailOf(const QString& id, const QString& ownerId, std::vector<std::pair<QString, QString>> members,
                       QString inviteCode = {}) {
    // The owner is only an id on the channel and is not added to the members, so a case that needs
    // the owner as a member must list it too.
    ChannelDetail detail;
    detail.channel.id = id;
    detail.channel.ownerId = ownerId;
    detail.channel.inviteCode = inviteCode;
    for (const auto& [userId, role] : members) {
        VellUser user;
        user.id = userId;
        user.role = role;
        detail.members.push_back(user);
    }
    return detail;
}

// Ownership compares the user with the channel's ownerId and ignores the member role. A manager is
// the owner or a member whose role is exactly "ADMIN"; "admin" in small letters does not count.
// Without a profile or a detail both answers are false.
TEST(HomeTables, RoleTests) {
    const auto detail = detailOf("c", "owner", {{"owner", "MEMBER"}, {"admin", "ADMIN"}, {"plain", "MEMBER"}});
    struct Case {
        const char* name;
        std::optional<ChannelDetail> detail;
        std::optional<QString> me;
        bool owner;
        bool manager;
    };
    const Case cases[] = {
        {"owner, even with the member role", detail, QStringLiteral("owner"), true, true},
        {"admin member", detail, QStringLiteral("admin"), false, true},
        {"plain member", detail, QStringLiteral("plain"), false, false},
        {"not a member", detail, QStringLiteral("stranger"), false, false},
        {"no profile", detail, std::nullopt, false, false},
        {"no detail", std::nullopt, QStringLiteral("owner"), false, false},
        {"role text is exact", detailOf("c", "o", {{"x", "admin"}}), QStringLiteral("x"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isChannelOwner(c.detail, c.me), c.owner);
        EXPECT_EQ(isChannelManager(c.detail, c.me), c.manager);
    }
}

// Keeps the items' order, so comparing the lists also checks the order in the menu.
QStringList valuesOf(const std::vector<HomeMenuItem>& items) {
    QStringList values;
    for (const HomeMenuItem& item : items) values << item.value;
    return values;
}

// Three flags build the channel menu: settings needs a manager, copy needs an invite code, and
// leave is offered to those who are not the owner. An admin with a code therefore gets all three,
// in that order.
TEST(HomeTables, Menus) {
    EXPECT_EQ(valuesOf(addMenuItems()), (QStringList{"create", "discover", "join"}));
    EXPECT_EQ(addMenuItems()[1].label, QStringLiteral("کانال‌های عمومی"));

    struct Case {
        const char* name;
        bool manager, code, owner;
        QStringList values;
    };
    const Case cases[] = {
        {"owner with a code never sees leave", true, true, true, {"settings", "copy"}},
        {"owner without a code", true, false, true, {"settings"}},
        {"admin", true, true, false, {"settings", "copy", "leave"}},
        {"plain member without a code", false, false, false, {"leave"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = channelMenuItems(c.manager, c.code, c.owner);
        EXPECT_EQ(valuesOf(items), c.values);
        // Leave must be the one item marked as dangerous; the comparison also fails if another
        // item carries the mark.
        for (const HomeMenuItem& item : items) EXPECT_EQ(item.danger, item.value == "leave");
    }
}

ChannelRoom roomOf(const QString& id, RoomKind kind) {
    ChannelRoom room;
    room.id = id;
    room.kind = kind;
    return room;
}

// An open room chat wins over a running call. Without a chat, any voice status but idle shows the
// stage, so it already appears while connecting and stays during a reconnect.
TEST(HomeTables, MainPanelRouting) {
    EXPECT_EQ(roomViewPanel(true, VoiceStatus::idle), MainPanel::roomChat);
    EXPECT_EQ(roomViewPanel(true, VoiceStatus::connected), MainPanel::roomChat);
    EXPECT_EQ(roomViewPanel(false, VoiceStatus::idle), MainPanel::idle);
    for (VoiceStatus status : {VoiceStatus::connecting, VoiceStatus::connected, VoiceStatus::reconnecting}) {
        EXPECT_EQ(roomViewPanel(false, status), MainPanel::voiceStage);
    }

    // Only the first room of an id counts, and a voice room opens no chat.
    const std::vector<ChannelRoom> rooms{roomOf("v", RoomKind::voice), roomOf("t", RoomKind::text),
                                         roomOf("b", RoomKind::both), roomOf("v", RoomKind::text)};
    // The list holds "v" twice, first as a voice room and later as a text room. The search stops
    // at the first, which cannot open a chat, so the result is nullopt and not the later text
    // room.
    EXPECT_EQ(openRoomIn(rooms, QStringLiteral("v")), std::nullopt);
    EXPECT_EQ(openRoomIn(rooms, QStringLiteral("t"))->kind, RoomKind::text);
    EXPECT_EQ(openRoomIn(rooms, QStringLiteral("b"))->kind, RoomKind::both);
    EXPECT_EQ(openRoomIn(rooms, QStringLiteral("gone")), std::nullopt);
    EXPECT_EQ(openRoomIn(rooms, std::nullopt), std::nullopt);
    // The call lookup uses the same first match but accepts a voice room.
    EXPECT_EQ(callRoomIn(rooms, QStringLiteral("v"))->kind, RoomKind::voice);
}

// A channel call that is connected or reconnecting offers the way back to the call view, whatever
// the room's kind. In the other rows the kind decides: a both room offers to join, a text room
// offers nothing.
TEST(HomeTables, RoomChatHeaderChip) {
    struct Case {
        RoomKind kind;
        VoiceStatus status;
        bool direct;
        ChatChip chip;
    };
    const Case cases[] = {
        {RoomKind::text, VoiceStatus::connected, false, ChatChip::callView},
        {RoomKind::both, VoiceStatus::reconnecting, false, ChatChip::callView},
        {RoomKind::both, VoiceStatus::idle, false, ChatChip::joinCall},
        {RoomKind::text, VoiceStatus::idle, false, ChatChip::none},
        // During a direct call a both room offers to join its call; a text room offers nothing.
        {RoomKind::both, VoiceStatus::connected, true, ChatChip::joinCall},
        {RoomKind::text, VoiceStatus::connected, true, ChatChip::none},
    };
    for (const Case& c : cases) EXPECT_EQ(roomChatChip(c.kind, c.status, c.direct), c.chip);
}

// The arguments are the open conversation, whether the list is loading, the active conversation's
// id and the list. Absence needs a finished list without the conversation and another active id;
// having no open conversation counts as absent at once.
TEST(HomeTables, DirectConversationPresence) {
    Conversation open;
    open.id = QStringLiteral("k1");
    Conversation other;
    other.id = QStringLiteral("k2");
    const QString k1 = QStringLiteral("k1"), k2 = QStringLiteral("k2");
    EXPECT_TRUE(conversationAbsent(std::nullopt, false, std::nullopt, {}));
    // Dropped from the list while another became active: absent; back in the list: present.
    EXPECT_TRUE(conversationAbsent(open, false, k2, {other}));
    EXPECT_FALSE(conversationAbsent(open, false, k2, {other, open}));
    // While the list loads, or while it is the active one, it stays.
    EXPECT_FALSE(conversationAbsent(open, true, k2, {}));
    EXPECT_FALSE(conversationAbsent(open, false, k1, {}));
}

TEST(HomeTables, ChannelInitialIsAWholeGrapheme) {
    // An empty name gives the Persian question mark, so there is still something to draw.
    EXPECT_EQ(channelInitial(QString()), QStringLiteral("؟"));
    EXPECT_EQ(channelInitial(QStringLiteral("گیمرها")), QStringLiteral("گ"));
    // A family emoji of several code points joined by zero-width joiners stays whole.
    const QString family = QStringLiteral("👨‍👩‍👧");
    EXPECT_EQ(channelInitial(family + QStringLiteral("کانال")), family);
}

// ---- The state over a scripted service ----------------------------------------------------

QJsonObject channelJson(const QString& id, const QString& owner = QStringLiteral("someone"), const QString& code = {}) {
    // The name is a fixed word plus the id, which lets the toast tests below predict it: id "new"
    // gives "کانال new". The default owner is not "me", so the user owns a channel only where a
    // test says so.
    return {{"id", id}, {"name", QStringLiteral("کانال ") + id}, {"ownerId", owner}, {"inviteCode", code}};
}

// The hub over a scripted service that holds a list of channels and their details.
struct Home : test::FakePlatform {
    std::unique_ptr<VellApp> app;
    // The model is built on a reference to the app, so it must go first. Declared after the app,
    // it would also be destroyed before it.
    std::unique_ptr<HomeModel> model;
    bool foreground = true;
    QJsonArray channels;
    // An entry stays in force until it is erased, so repeated requests are refused as well.
    // Refusals are checked before the delays, so a refused detail is answered without one.
    std::map<QString, int> refusals;                  // channel id -> status of its detail request
    std::map<QString, std::chrono::milliseconds> slow;  // channel id -> delay of its detail reply
    std::map<QString, QJsonArray> rooms;              // channel id -> its rooms (one both room "r1" otherwise)
    std::map<QString, QString> roles;                 // channel id -> my role in it
    bool meOnline = false;                            // my presence in the details answered from now on
    std::deque<std::chrono::milliseconds> nextDelays; // delays of the next detail replies, one each
    int listFailure = 0;                              // status of the next list requests; 0 answers
    // Status of the leave request; 0 answers with 204. The script does not take the channel out of
    // the list on success, so a test must do that itself.
    int leaveFailure = 0;
    std::vector<HomeToast> toasts;

    // The handlers capture this and run per request, so they see the fields as they are at that
    // moment, not as they were at construction.
    Home() {
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "me"}}));
        http.on("GET", "/channels", [this](const test::RecordedRequest&) {
            if (listFailure) return test::ScriptedReply::json(listFailure, QJsonObject{{"message", "فهرست نیامد"}});
            return test::ScriptedReply::json(200, channels);
        });
        http.on("POST", "/channels", [this](const test::RecordedRequest& request) {
            // The new channel joins the list before the reply goes out, so a reload or a detail
            // request after the creation finds it.
            const QJsonObject created = channelJson(QStringLiteral("new"), QStringLiteral("me"));
            channels.append(created);
            // The create test types the name with spaces around it; this proves that the model
            // sends it trimmed.
            EXPECT_EQ(request.json().toObject().value("name").toString(), QStringLiteral("تازه"));
            return test::ScriptedReply::json(200, created);
        });
        // Details and leave requests carry the channel id in their path, so one fallback handler
        // sorts them out. Whatever it does not know gets an empty 404.
        http.onAnyOther([this](const test::RecordedRequest& request) {
            const QString path = QString::fromUtf8(request.path());
            if (request.method == "DELETE" && path.endsWith("/leave")) {
                if (leaveFailure) return test::ScriptedReply::json(leaveFailure, QJsonObject{{"message", "نشد"}});
                return test::ScriptedReply::empty(204);
            }
            if (request.method != "GET" || !path.startsWith("/channels/")) return test::ScriptedReply::empty(404);
            // "/channels/" has 10 characters, so "/channels/c1" leaves "c1".
            const QString id = path.mid(10);
            if (refusals.count(id)) return test::ScriptedReply::json(refusals[id], QJsonObject{{"message", "نه"}});
            QJsonObject detail;
            for (const QJsonValue& c : channels) {
                if (c.toObject().value("id") == id) detail = c.toObject();
            }
            // A channel missing from the scripted list has no detail either, so taking it out of
            // `channels` is enough to make its detail a 404.
            if (detail.isEmpty()) return test::ScriptedReply::json(404, QJsonObject{{"message", "نیست"}});
            detail["rooms"] = rooms.count(id) ? rooms[id]
                                              : QJsonArray{QJsonObject{{"id", "r1"}, {"name", "لابی"}, {"kind", "BOTH"}}};
            // The user is the single member, so members[0] in the tests is "me".
            detail["members"] = QJsonArray{
                QJsonObject{{"id", "me"}, {"role", roles.count(id) ? roles[id] : "MEMBER"}, {"isOnline", meOnline}}};
            auto reply = test::ScriptedReply::json(200, detail);
            if (slow.count(id)) reply.after(slow[id]);
            // One entry is used up per detail answered here, whichever channel it is for. Refused
            // and unknown channels return earlier and take none.
            if (!nextDelays.empty()) {
                reply.after(nextDelays.front());
                nextDelays.pop_front();
            }
            return reply;
        });
    }
    ~Home() {
        // The model goes while the app still lives, then the app is disposed. The remaining events
        // are drained here because the base, with its scripted service, still exists until this
        // body ends.
        model.reset();
        if (app) app->dispose();
        test::drainEvents();
    }

    // Call it once the first answers are scripted. It signs in with a token pair, builds the model
    // on the fake clock, and returns after the first load has settled.
    HomeModel& open() {
        app = std::make_unique<VellApp>(platform());
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}));
        // The foreground callback reads the field anew on each call, so a test can send the app to
        // the background after opening.
        model = std::make_unique<HomeModel>(*app, HomeModelOptions{.clock = &clock, .foreground = [this] {
                                                                          return foreground;
                                                                      }});
        // Connected before the model opens, so a toast raised by the first load is recorded too.
        QObject::connect(model.get(), &HomeModel::toast, [this](const HomeToast& t) { toasts.push_back(t); });
        model->open();
        settle();
        return *model;
    }
    // Waits until no request is outstanding for a moment: the model's loads chain requests.
    void settle() {
        test::settleRequests(http);
    }
    void advance(Millis by) {
        // The clock is fake but the replies are not bound to it: moving it fires the due timers,
        // and settling then waits for the requests they started.
        clock.advance(by);
        settle();
    }
    int listLoads() const { return http.countOf("GET", "/channels"); }
    int detailLoads(const char* id) const { return http.countOf("GET", QByteArray("/channels/") + id); }
    // Joins room r1 of c1, whatever channel is selected. The ASSERT leaves only this helper when
    // it fails, not the test that called it.
    void joinCall() {
        test::runTask(test::joinTestCall(app->voice()));
        test::drainEvents();
        ASSERT_EQ(app->voice().status(), VoiceStatus::connected);
    }
};

TEST(HomeModel, FirstLoadSelectsTheFirstChannelAndLoadsItsDetail) {
    Home h;
    h.channels = {channelJson("c1"), channelJson("c2")};
    HomeModel& m = h.open();
    EXPECT_FALSE(m.loading());
    EXPECT_EQ(m.error(), std::nullopt);
    ASSERT_EQ(m.channels().size(), 2u);
    EXPECT_EQ(m.selectedId(), QStringLiteral("c1"));
    ASSERT_TRUE(m.detail());
    EXPECT_EQ(m.detail()->channel.id, QStringLiteral("c1"));
    // The socket must watch the selected channel, even when the model and not a tap chose it.
    EXPECT_EQ(m.app().socket().watchedChannelId(), QStringLiteral("c1"));
    EXPECT_EQ(m.mainPanel(), MainPanel::idle);
}

TEST(HomeModel, AUserWithoutChannelsSelectsNothing) {
    Home h;
    HomeModel& m = h.open();
    EXPECT_FALSE(m.loading());
    EXPECT_TRUE(m.channels().empty());
    EXPECT_EQ(m.selectedId(), std::nullopt);
    EXPECT_EQ(m.detail(), std::nullopt);
    EXPECT_EQ(m.mainPanel(), MainPanel::idle);
}

// A reload can take away the selected channel. The model must move to the first remaining one, or
// to none, and drop what belonged to the old channel, while direct mode stays as the user left it.
TEST(HomeModel, AReloadedListWithoutTheSelectedChannelClearsItsDetailAndChat) {
    struct Case {
        const char* name;
        QJsonArray after;
        std::optional<QString> selected;
    };
    const Case cases[] = {
        {"another channel remains", {channelJson("c2")}, QStringLiteral("c2")},
        {"the list is empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.channels = {channelJson("c1"), channelJson("c2")};
        HomeModel& m = h.open();
        m.openRoomChat(QStringLiteral("r1"));
        m.enterDirect();
        // With a working reply c2's detail would replace the old one and hide whether the old one
        // was cleared.
        h.refusals["c2"] = 500;  // the new selection's detail does not arrive
        h.channels = c.after;
        test::runTask(m.loadChannels());
        h.settle();
        EXPECT_EQ(m.selectedId(), c.selected);
        EXPECT_EQ(m.detail(), std::nullopt) << "the old channel's rooms and members must not stay";
        EXPECT_EQ(m.openChatRoomId(), std::nullopt);
        EXPECT_TRUE(m.showDirect()) << "a reload is no user action";
    }
}

// With 403 or 404 the model gives up the selection and reloads the list. The list still holds c1,
// so picking its first channel again would loop; the model must skip the refused one.
TEST(HomeModel, ARefusedDetailClearsTheSelectionAndIsNotSelectedAgainAtOnce) {
    struct Case {
        const char* name;
        QJsonArray channels;
        std::optional<QString> selected;
    };
    const Case cases[] = {
        {"another channel is selected", {channelJson("c1"), channelJson("c2")}, QStringLiteral("c2")},
        {"the refused one is the only one", {channelJson("c1")}, std::nullopt},
    };
    for (const int status : {403, 404}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Home h;
            h.channels = c.channels;
            h.refusals["c1"] = status;
            HomeModel& m = h.open();
            // Gives a delayed or repeating reload time to show itself before the requests are
            // counted.
            h.advance(1s);
            EXPECT_EQ(h.detailLoads("c1"), 1) << "a refused detail must not load again and again";
            // One load from opening and one caused by the refusal; a third would mean that the
            // loop is back.
            EXPECT_EQ(h.listLoads(), 2);
            EXPECT_EQ(m.selectedId(), c.selected);

            // A tap may try it again; refused again, it is again left alone.
            test::runTask(m.selectChannel(QStringLiteral("c1")));
            h.settle();
            EXPECT_EQ(h.detailLoads("c1"), 2);
            EXPECT_EQ(m.selectedId(), c.selected);
        }
    }
}

// A refused detail moves the selection but says nothing about the call. Only the socket's removal
// event ends it, as the removed channel test shows.
TEST(HomeModel, ARefusedDetailDoesNotLeaveTheCall) {
    Home h;
    h.channels = {channelJson("c1"), channelJson("c2")};
    HomeModel& m = h.open();
    h.joinCall();
    h.refusals["c1"] = 403;
    test::runTask(m.loadDetail());
    h.settle();
    EXPECT_EQ(m.selectedId(), QStringLiteral("c2"));
    EXPECT_EQ(h.app->voice().status(), VoiceStatus::connected);
}

// A 500 is treated as passing trouble: unlike 403 and 404 it neither clears the selection nor
// raises a toast.
TEST(HomeModel, OtherDetailFailuresKeepThePreviousDetail) {
    Home h;
    h.channels = {channelJson("c1")};
    HomeModel& m = h.open();
    h.refusals["c1"] = 500;
    test::runTask(m.loadDetail());
    ASSERT_TRUE(m.detail());
    EXPECT_EQ(m.detail()->channel.id, QStringLiteral("c1"));
    EXPECT_EQ(m.selectedId(), QStringLiteral("c1"));
    EXPECT_TRUE(h.toasts.empty());
}

TEST(HomeModel, AFailedFirstLoadShowsTheErrorUntilARetrySucceeds) {
    Home h;
    h.channels = {channelJson("c1")};
    h.listFailure = 500;
    HomeModel& m = h.open();
    // The failure must end the loading state, or the error would stay behind a spinner.
    ASSERT_TRUE(test::waitUntil([&] { return !m.loading(); }));
    EXPECT_EQ(m.error(), QStringLiteral("فهرست نیامد"));
    h.listFailure = 0;
    test::runTask(m.loadChannels());
    h.settle();
    EXPECT_EQ(m.error(), std::nullopt);
    EXPECT_FALSE(m.loading()) << "the retry shows no spinner";
    EXPECT_EQ(m.selectedId(), QStringLiteral("c1"));
}

// Here the same kind of failure that fills error() on the first load goes to a toast, since there
// is already content to keep.
TEST(HomeModel, AFailedReloadAfterTheFirstSuccessKeepsThePanelsAndToasts) {
    Home h;
    h.channels = {channelJson("c1")};
    HomeModel& m = h.open();
    m.openRoomChat(QStringLiteral("r1"));
    h.listFailure = 502;
    test::runTask(m.loadChannels());
    EXPECT_EQ(m.error(), std::nullopt);
    EXPECT_EQ(m.channels().size(), 1u);
    EXPECT_TRUE(m.detail());
    EXPECT_EQ(m.mainPanel(), MainPanel::roomChat) << "an open chat is not torn down by a background failure";
    ASSERT_EQ(h.toasts.size(), 1u);
    EXPECT_EQ(h.toasts[0], (HomeToast{QStringLiteral("فهرست نیامد"), ToastKind::error}));
}

// Each event restarts a wait of 350 ms. Five events 200 ms apart never let it run out. The loop
// ends 200 ms after the last event, 149 ms more makes 349, and the final 1 ms reaches 350 and
// starts the one reload.
TEST(HomeModel, ChannelChangesWithinTheDebounceCauseOneReload) {
    Home h;
    h.channels = {channelJson("c1")};
    h.open();
    const int before = h.listLoads();
    for (int i = 0; i < 5; ++i) {
        h.app->socket().channelChanged.send(QStringLiteral("any"));
        test::drainEvents();
        h.advance(200ms);
    }
    EXPECT_EQ(h.listLoads(), before);
    h.advance(149ms);
    EXPECT_EQ(h.listLoads(), before);
    h.advance(1ms);
    EXPECT_EQ(h.listLoads(), before + 1);
    // The burst must leave no second timer behind.
    h.advance(2s);
    EXPECT_EQ(h.listLoads(), before + 1);
}

// The refresh comes 45 seconds after opening: nothing at 44, then the detail and the profile at
// 45. It is skipped when the app is in the background with no call.
TEST(HomeModel, TheRefreshRunsInTheForegroundOrInACall) {
    struct Case {
        const char* name;
        bool foreground;
        bool call;
        int reloads;
    };
    const Case cases[] = {
        {"background, no call", false, false, 0},
        {"background, in a call", false, true, 1},
        {"foreground", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.channels = {channelJson("c1")};
        h.open();
        if (c.call) h.joinCall();
        // Set after opening, so the first load runs as usual and only the refresh meets the
        // background. The counts below are taken after the call is joined, which keeps its
        // requests out of them.
        h.foreground = c.foreground;
        const int details = h.detailLoads("c1"), profiles = h.http.countOf("GET", "/profile/me");
        const int lists = h.listLoads();
        h.advance(44s);
        EXPECT_EQ(h.detailLoads("c1"), details);
        h.advance(1s);
        EXPECT_EQ(h.detailLoads("c1"), details + c.reloads);
        EXPECT_EQ(h.http.countOf("GET", "/profile/me"), profiles + c.reloads);
        EXPECT_EQ(h.listLoads(), lists) << "the refresh never reloads the list";
    }
}

TEST(HomeModel, ARemovedChannel) {
    struct Case {
        const char* name;
        const char* removed;
        bool leavesCall;
        std::optional<QString> selected;
    };
    // The call runs in c1 (the test call's channel); c2 is selected.
    const Case cases[] = {
        {"neither selected nor in the call: only a reload", "c3", false, QStringLiteral("c2")},
        {"the call's channel, though another is selected", "c1", true, QStringLiteral("c2")},
        {"the selected channel", "c2", false, QStringLiteral("c1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.channels = {channelJson("c1"), channelJson("c2"), channelJson("c3")};
        HomeModel& m = h.open();
        h.joinCall();
        test::runTask(m.selectChannel(QStringLiteral("c2")));
        QJsonArray remaining;
        // The scripted list must lose the channel too, otherwise the reload after the event would
        // bring it back.
        for (const QJsonValue& v : h.channels) {
            if (v.toObject().value("id") != QLatin1String(c.removed)) remaining.append(v);
        }
        h.channels = remaining;
        const int lists = h.listLoads();
        h.app->socket().channelRemoved.send(QString::fromLatin1(c.removed));
        h.settle();
        // One reload in all three cases, also for a channel that is neither selected nor in the
        // call.
        EXPECT_EQ(h.listLoads(), lists + 1);
        // Compares both ways: the call must end when its own channel is removed, and must go on
        // otherwise.
        EXPECT_EQ(h.app->voice().status() == VoiceStatus::idle, c.leavesCall);
        EXPECT_EQ(m.selectedId(), c.selected);
        ASSERT_TRUE(m.detail());
        EXPECT_EQ(m.detail()->channel.id, *c.selected);
    }
}

// A text is held back only when it equals the last error shown. A successful join in between does
// not forget that text, so a, none, a toasts once; b does replace it, so a, b, a toasts three
// times.
TEST(HomeModel, VoiceErrorsToastOncePerDistinctTextInARow) {
    struct Case {
        const char* name;
        std::vector<std::optional<QString>> errors;  // none: a successful join
        std::size_t toasts;
    };
    const QString a = QStringLiteral("میکروفون نیامد"), b = QStringLiteral("سرور جواب نداد");
    const Case cases[] = {
        {"a, none, a", {a, std::nullopt, a}, 1},
        {"a, b, a", {a, b, a}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.open();
        for (const auto& error : c.errors) {
            auto fetch = [error](QString) -> QCoro::Task<CallToken> {
                // The exception carries the text that the toast must show; without an error the
                // token lets the join succeed.
                if (error) throw ApiException(*error, 500);
                CallToken token;
                token.url = QStringLiteral("ws://127.0.0.1:7880");
                co_return token;
            };
            test::runTask(h.app->voice().connectCall(QStringLiteral("c1"), false, fetch, QStringLiteral("r1"),
                                                     QStringLiteral("لابی")));
            test::drainEvents();
            // Leaves the successful call, so the next attempt starts from idle.
            if (!error) test::runTask(h.app->voice().leave(true));
            test::drainEvents();
        }
        EXPECT_EQ(h.toasts.size(), c.toasts);
        for (const HomeToast& t : h.toasts) EXPECT_EQ(t.kind, ToastKind::error);
    }
}

TEST(HomeModel, SwitchingKeepsThePreviousDetailUntilTheNewOneAndDropsALateAnswer) {
    Home h;
    h.channels = {channelJson("c1"), channelJson("c2"), channelJson("c3")};
    HomeModel& m = h.open();
    // The delay keeps c2's reply on its way while c3 is selected and answered.
    h.slow["c2"] = 300ms;
    // Started without waiting for it; runTask would return only after the reply and there would be
    // no gap to look into.
    spawn(m.selectChannel(QStringLiteral("c2")));
    test::drainEvents();
    ASSERT_TRUE(m.detail());
    EXPECT_EQ(m.detail()->channel.id, QStringLiteral("c1"));
    test::runTask(m.selectChannel(QStringLiteral("c3")));
    EXPECT_EQ(m.detail()->channel.id, QStringLiteral("c3"));
    h.settle();
    // Proves that the c2 request really went out, so there is a late answer to drop.
    ASSERT_TRUE(test::waitUntil([&] { return h.http.requestsTo("GET", "/channels/c2").size() == 1; }));
    // The condition is never true, so this simply spends 400 ms of real time, longer than the 300
    // ms delay.
    test::waitUntil([] { return false; }, 400ms);
    EXPECT_EQ(m.detail()->channel.id, QStringLiteral("c3"));
}

TEST(HomeModel, AnOlderDetailReplyArrivingAfterANewerOneIsDropped) {
    Home h;
    h.channels = {channelJson("c1")};
    HomeModel& m = h.open();
    ASSERT_TRUE(m.detail());
    // The first reload is answered slowly with the presence of that moment; the second, asked
    // after the user came online, quickly.
    h.nextDelays = {400ms};
    const auto before = h.detailLoads("c1");
    spawn(m.loadDetail());
    // The reply takes meOnline when the request arrives. Changing the field earlier would put the
    // new presence into the slow reply too, and the test could not tell the two apart.
    ASSERT_TRUE(test::waitUntil([&] { return h.detailLoads("c1") == before + 1; }));
    h.meOnline = true;
    // The first request used up the single delay, so this one is answered at once.
    test::runTask(m.loadDetail());
    ASSERT_TRUE(m.detail());
    ASSERT_EQ(m.detail()->members.size(), 1u);
    EXPECT_TRUE(m.detail()->members[0].isOnline);
    int changes = 0;
    // Connected after the newer reply was taken in, so what is counted here can come only from the
    // late one. The wait of 600 ms outlasts its 400 ms delay.
    QObject::connect(&m, &HomeModel::detailChanged, [&] { ++changes; });
    test::waitUntil([] { return false; }, 600ms);
    EXPECT_TRUE(m.detail()->members[0].isOnline) << "the slow reply brought back the older presence";
    EXPECT_EQ(changes, 0);
}

// A tap on the channel already selected still counts as a user action: it leaves direct mode and
// reloads the detail once, but must not close the open chat as a real switch does.
TEST(HomeModel, ATapOnTheSelectedChannelKeepsItsChatAndLeavesDirectMode) {
    Home h;
    h.channels = {channelJson("c1")};
    HomeModel& m = h.open();
    m.openRoomChat(QStringLiteral("r1"));
    m.enterDirect();
    const int details = h.detailLoads("c1");
    test::runTask(m.selectChannel(QStringLiteral("c1")));
    EXPECT_EQ(m.openChatRoomId(), QStringLiteral("r1"));
    EXPECT_FALSE(m.showDirect());
    EXPECT_EQ(h.detailLoads("c1"), details + 1);
}

// Both ways start from the busiest state: an open room chat, direct mode and an active
// conversation. All three must be gone afterwards, which a changed selection alone would not show.
TEST(HomeModel, CreateAndJoinSelectTheNewChannelAsATapDoes) {
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create ? "create" : "join");
        Home h;
        h.channels = {channelJson("c1")};
        HomeModel& m = h.open();
        m.openRoomChat(QStringLiteral("r1"));
        Conversation conversation;
        conversation.id = QStringLiteral("k1");
        m.enterDirect();
        m.selectConversation(conversation);
        ASSERT_EQ(h.app->direct().activeConversationId(), QStringLiteral("k1"));
        if (create) {
            test::runTask(m.createChannel(QStringLiteral("  تازه ")));
        } else {
            // The join itself is not requested here. The test adds the channel to the service's
            // list and hands it to the model, as if the join had just succeeded.
            const QJsonObject joined = channelJson(QStringLiteral("new"));
            h.channels.append(joined);
            test::runTask(m.adoptJoinedChannel(VoiceChannel::fromJson(joined), true));
        }
        h.settle();
        EXPECT_EQ(m.selectedId(), QStringLiteral("new"));
        EXPECT_FALSE(m.showDirect());
        EXPECT_EQ(m.openChatRoomId(), std::nullopt);
        EXPECT_EQ(h.app->direct().activeConversationId(), std::nullopt);
        ASSERT_TRUE(m.detail());
        EXPECT_EQ(m.detail()->channel.id, QStringLiteral("new"));
        ASSERT_EQ(h.toasts.size(), 1u);
        EXPECT_EQ(h.toasts[0].kind, ToastKind::success);
        EXPECT_EQ(h.toasts[0].message, create ? QStringLiteral("کانال «کانال new» ساخته شد")
                                              : QStringLiteral("به «کانال new» پیوستی"));
    }
}

TEST(HomeModel, AFailedCreateToastsAndKeepsTheSelection) {
    Home h;
    h.channels = {channelJson("c1")};
    HomeModel& m = h.open();
    // Answers in place of the fixture's own reply to a creation, so no channel is added.
    h.http.on("POST", "/channels", test::ScriptedReply::json(400, QJsonObject{{"message", "نام تکراری است"}}));
    test::runTask(m.createChannel(QStringLiteral("تازه")));
    EXPECT_EQ(m.selectedId(), QStringLiteral("c1"));
    ASSERT_EQ(h.toasts.size(), 1u);
    EXPECT_EQ(h.toasts[0], (HomeToast{QStringLiteral("نام تکراری است"), ToastKind::error}));
}

// The stage belongs to the call, not to the selection. Two rooms in c1 and one in c2 make it
// visible which channel the inputs came from, and the differing roles do the same for the rights.
TEST(HomeModel, TheStageGetsTheCallsOwnChannel) {
    Home h;
    h.channels = {channelJson("c1"), channelJson("c2")};
    h.rooms["c1"] = {QJsonObject{{"id", "r1"}, {"kind", "BOTH"}}, QJsonObject{{"id", "r1b"}, {"kind", "VOICE"}}};
    h.rooms["c2"] = {QJsonObject{{"id", "r2"}, {"kind", "VOICE"}}};
    h.roles["c1"] = "MEMBER";
    h.roles["c2"] = "ADMIN";
    HomeModel& m = h.open();
    h.joinCall();  // room r1 of c1

    StageInputs inCall = m.stageInputs();
    // Guards the later reads of rooms by index, and two rooms already identify c1.
    ASSERT_EQ(inCall.rooms.size(), 2u);
    EXPECT_FALSE(inCall.manage);
    EXPECT_EQ(inCall.chatRoomId, QStringLiteral("r1"));

    // In c2 the user is an admin; the stage of the c1 call must not offer c2's rooms or rights.
    test::runTask(m.selectChannel(QStringLiteral("c2")));
    ASSERT_TRUE(m.isManager());
    EXPECT_EQ(m.mainPanel(), MainPanel::voiceStage);
    const StageInputs elsewhere = m.stageInputs();
    ASSERT_EQ(elsewhere.rooms.size(), 2u);
    EXPECT_EQ(elsewhere.rooms[0].id, QStringLiteral("r1"));
    EXPECT_FALSE(elsewhere.manage);
    ASSERT_EQ(elsewhere.members.size(), 1u);
    EXPECT_EQ(elsewhere.chatRoomId, std::nullopt) << "another channel's chat cannot open in this panel";

    test::runTask(h.app->voice().leave(true));
    test::drainEvents();
    // With the call over there is no channel left for the stage, although c2 is still selected.
    EXPECT_EQ(m.callDetail(), std::nullopt);
    EXPECT_EQ(m.mainPanel(), MainPanel::idle);
}

// The key tells whether the stage needs new inputs. It must move when they change and stay equal
// through mere voice notifications, which would otherwise cause needless updates.
TEST(HomeModel, TheStageKeyChangesWithTheCallsDetailAndNotWithTheCallsNotifications) {
    Home h;
    h.channels = {channelJson("c1"), channelJson("c2")};
    HomeModel& m = h.open();
    const StageInputsKey idle = m.stageInputsKey();
    h.joinCall();  // room r1 of c1
    const StageInputsKey inCall = m.stageInputsKey();
    EXPECT_NE(inCall, idle);
    // A speaker change or a join notifies; what the stage is given stays as it was.
    Q_EMIT h.app->voice().changed();
    EXPECT_EQ(m.stageInputsKey(), inCall);

    // A reload of the call's channel reaches the stage, and so does one made from another channel.
    h.meOnline = true;
    // The reload brings the user's new presence, so the detail differs from the one that the call
    // started with.
    test::runTask(m.loadDetail());
    const StageInputsKey reloaded = m.stageInputsKey();
    EXPECT_NE(reloaded, inCall);
    ASSERT_EQ(m.stageInputs().members.size(), 1u);
    EXPECT_TRUE(m.stageInputs().members[0].isOnline);
    test::runTask(m.selectChannel(QStringLiteral("c2")));
    EXPECT_NE(m.stageInputsKey(), reloaded);
    ASSERT_EQ(m.stageInputs().rooms.size(), 1u);
    EXPECT_TRUE(m.stageInputs().members[0].isOnline);

    // Leaving empties the inputs, and the key must show that as well.
    test::runTask(h.app->voice().leave(true));
    test::drainEvents();
    EXPECT_TRUE(m.stageInputs().members.empty());
    EXPECT_NE(m.stageInputsKey(), reloaded);
}

// The call must be over whether or not the service accepts the request. On failure the channel
// stays selected and the service's message is toasted; on success the next channel is selected.
TEST(HomeModel, LeavingTheCallsChannelLeavesTheCallFirstEvenWhenTheRequestFails) {
    for (const int failure : {0, 500}) {
        SCOPED_TRACE(failure);
        Home h;
        h.channels = {channelJson("c1"), channelJson("c2")};
        HomeModel& m = h.open();
        h.joinCall();
        h.leaveFailure = failure;
        // The script's leave reply does not edit the list, so the channel is taken out here;
        // otherwise the reload would still contain it.
        if (!failure) h.channels = {channelJson("c2")};
        test::runTask(m.leaveSelectedChannel());
        h.settle();
        EXPECT_EQ(h.app->voice().status(), VoiceStatus::idle);
        EXPECT_EQ(h.http.countOf("DELETE", "/channels/c1/leave"), 1);
        if (failure) {
            EXPECT_EQ(m.selectedId(), QStringLiteral("c1"));
            ASSERT_EQ(h.toasts.size(), 1u);
            EXPECT_EQ(h.toasts[0], (HomeToast{QStringLiteral("نشد"), ToastKind::error}));
        } else {
            EXPECT_EQ(m.selectedId(), QStringLiteral("c2"));
            EXPECT_TRUE(h.toasts.empty()) << "no toast on success";
        }
    }
}

// Three sources end in one toast signal. An invitation is an info toast with a lock icon and keeps
// markup in the room's name as plain text; the app's notices are errors, and those of direct
// messages are info.
TEST(HomeModel, NoticesAndInvitationsBecomeToasts) {
    Home h;
    h.open();
    h.app->socket().invited.send(RoomInvite{"c1", "r9", QStringLiteral("<b>اتاق</b>")});
    h.app->notices().send(QStringLiteral("هشدار"));
    h.app->direct().notices.send(QStringLiteral("خبر"));
    test::drainEvents();
    // The order is that of sending, and the size is asserted before the entries are read.
    ASSERT_EQ(h.toasts.size(), 3u);
    EXPECT_EQ(h.toasts[0], (HomeToast{QStringLiteral("مدیر تو را داخل روم خصوصی «<b>اتاق</b>» برد"), ToastKind::info,
                                      QStringLiteral("lock")}));
    EXPECT_EQ(h.toasts[1].kind, ToastKind::error);
    EXPECT_EQ(h.toasts[2].kind, ToastKind::info);

    // Closed, the screen hears nothing more.
    h.model->close();
    h.app->notices().send(QStringLiteral("دیر"));
    h.app->socket().channelChanged.send(QStringLiteral("c1"));
    const int lists = h.listLoads();
    // One second is well past the 350 ms reload delay, so a channel event still heard after
    // closing would show up as a further list load.
    h.advance(1s);
    EXPECT_EQ(h.toasts.size(), 3u);
    EXPECT_EQ(h.listLoads(), lists);
}

}  // namespace
