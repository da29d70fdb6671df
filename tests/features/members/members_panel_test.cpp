/*
 * Exercises the members panel on two levels. The first group of tests calls the rule functions
 * directly on hand-built channels and users: sorting, heading, marks, menus and the action behind
 * each menu value. The second group runs a real panel over a scripted server: a test adjusts the
 * fixture's owner and member list, calls make(), then drives a menu value through run() and reads
 * back the recorded requests, the confirmations asked and the toasts. Owner and members have to be
 * set before make() to count in the first load, while a change made after it shows up with the
 * next reload.
 */
#include "features/members/members_panel.h"

#include "features/members/members_rules.h"
#include "ui/text_block.h"

#include "features/sidebar/panel_fixture.h"

#include <gtest/gtest.h>

#include <QTest>

#include <deque>

using namespace vell;

namespace {

// ---- Tables -----------------------------------------------------------------------------------

VellUser member(const QString& id, const char* role = "MEMBER", bool online = true) {
    // The display name stays unset here, so a test that checks names in texts has to fill it in
    // itself.
    VellUser u;
    u.id = id;
    u.username = id;
    u.role = QString::fromLatin1(role);
    u.isOnline = online;
    return u;
}

// The channel is fixed to "c1" and ownership is held as an id on the channel, not as a role on a
// member. The owner therefore need not appear in `members` at all.
ChannelDetail detailOf(const QString& owner, std::vector<VellUser> members, std::vector<ChannelRoom> rooms = {}) {
    ChannelDetail d;
    d.channel.id = QStringLiteral("c1");
    d.channel.ownerId = owner;
    d.members = std::move(members);
    d.rooms = std::move(rooms);
    return d;
}

QStringList idsOf(const std::vector<VellUser>& users) {
    QStringList ids;
    for (const VellUser& u : users) ids << u.id;
    return ids;
}

// Sorting moves online members to the front and otherwise keeps the incoming order. From a (off),
// b (on), c (off), d (on) it yields b, d and then a, c, so a sort that is not stable could break
// this.
TEST(MembersTables, OnlineFirstInTheServersOrder) {
    const std::vector<VellUser> members{member("a", "MEMBER", false), member("b"), member("c", "MEMBER", false),
                                        member("d")};
    EXPECT_EQ(idsOf(sortedMembers(members)), (QStringList{"b", "d", "a", "c"}));
    // Two of the four are online, and both counts are written in Persian digits. A heading built
    // with plain number formatting would fail here.
    EXPECT_EQ(membersHeading(members), QStringLiteral("اعضا · ۲ آنلاین از ۴"));
    EXPECT_EQ(membersHeading({member("x", "MEMBER", false), member("y", "MEMBER", false)}),
              QStringLiteral("اعضا · ۰ آنلاین از ۲"));
    // An empty list still gives a full heading with two zeros rather than an empty string.
    EXPECT_EQ(membersHeading({}), QStringLiteral("اعضا · ۰ آنلاین از ۰"));
}

TEST(MembersTables, Marks) {
    // The owner is recognised by comparing the member's id with the owner id. The role here is a
    // plain MEMBER and plays no part in it.
    EXPECT_EQ(memberMark(member("o", "MEMBER"), QStringLiteral("o")), MemberMark::owner);
    EXPECT_EQ(memberMark(member("o", "ADMIN"), QStringLiteral("o")), MemberMark::owner) << "one mark only";
    EXPECT_EQ(memberMark(member("a", "ADMIN"), QStringLiteral("o")), MemberMark::admin);
    EXPECT_EQ(memberMark(member("m"), QStringLiteral("o")), MemberMark::none);
    EXPECT_EQ(memberMarkToolTip(MemberMark::owner), QStringLiteral("مالک کانال"));
    EXPECT_EQ(memberMarkToolTip(MemberMark::admin), QStringLiteral("ادمین"));
}

// Reduces a menu to its values so that its entries and their order can be compared in one go; the
// labels are checked separately.
QStringList valuesOf(const std::vector<MemberMenuItem>& items) {
    QStringList values;
    for (const MemberMenuItem& item : items) values << item.value;
    return values;
}

TEST(MembersTables, WhoManagesWhomAndTheirMenus) {
    // `closed2` is private but has no name, and it must still get its own "priv:r2" entry. `open`
    // must never show up in a menu, because only private rooms produce "priv:" entries.
    ChannelRoom open, closed, closed2;
    open.id = QStringLiteral("r0");
    closed.id = QStringLiteral("r1");
    closed.name = QStringLiteral("وی‌آی‌پی");
    closed.isPrivate = true;
    closed2.id = QStringLiteral("r2");
    closed2.isPrivate = true;
    // The rules take an optional channel, since there may be none loaded. That case is checked
    // after the table.
    const auto detail = std::optional(detailOf(QStringLiteral("owner"),
                                               {member("owner"), member("admin", "ADMIN"), member("admin2", "ADMIN"),
                                                member("plain"), member("plain2")},
                                               {open, closed, closed2}));
    struct Case {
        const char* name;
        std::optional<QString> me;
        QString target;
        QStringList menu;  // empty: no menu
    };
    // The rights form a ladder. The owner may manage anybody but themself and is offered the role
    // entry, "admin" or "member" depending on the target's present role. An admin may manage plain
    // members only and gets no role entry. A plain member, or a user whose profile is absent,
    // manages nobody.
    const Case cases[] = {
        {"owner on a plain member", QStringLiteral("owner"), QStringLiteral("plain"),
         {"admin", "priv:r1", "priv:r2", "remove", "ban"}},
        {"owner on an admin", QStringLiteral("owner"), QStringLiteral("admin"),
         {"member", "priv:r1", "priv:r2", "remove", "ban"}},
        {"owner on themself", QStringLiteral("owner"), QStringLiteral("owner"), {}},
        {"admin on a plain member: no role entries", QStringLiteral("admin"), QStringLiteral("plain"),
         {"priv:r1", "priv:r2", "remove", "ban"}},
        {"admin on another admin", QStringLiteral("admin"), QStringLiteral("admin2"), {}},
        {"admin on the owner", QStringLiteral("admin"), QStringLiteral("owner"), {}},
        {"admin on themself", QStringLiteral("admin"), QStringLiteral("admin"), {}},
        {"plain member on another", QStringLiteral("plain"), QStringLiteral("plain2"), {}},
        {"no profile", std::nullopt, QStringLiteral("plain"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The iterator is dereferenced straight away, so a new case must name a target that is in
        // the member list above.
        const VellUser& target = *std::find_if(detail->members.begin(), detail->members.end(),
                                               [&](const VellUser& m) { return m.id == c.target; });
        // An empty expected menu means the target may not be managed, and the menu itself is then
        // not requested.
        EXPECT_EQ(canManageMember(detail, c.me, target), !c.menu.isEmpty());
        if (!c.menu.isEmpty()) EXPECT_EQ(valuesOf(memberMenuItems(detail, c.me, target)), c.menu);
    }
    EXPECT_FALSE(canManageMember(std::nullopt, QStringLiteral("owner"), member("plain")));

    // The order is admin, priv:r1, priv:r2, remove, ban. Index 2 is the room without a name, which
    // is why the label checks go from 1 to 3.
    const auto items = memberMenuItems(detail, QStringLiteral("owner"), member("plain"));
    EXPECT_EQ(items[0].label, QStringLiteral("ادمین کردن"));
    EXPECT_EQ(items[1].label, QStringLiteral("ببر داخل «وی‌آی‌پی»"));
    EXPECT_TRUE(items[1].privateRoom);
    EXPECT_EQ(items[3].label, QStringLiteral("اخراج از کانال"));
    EXPECT_EQ(items[4].label, QStringLiteral("بن کردن"));
    // The danger flag must be set on removing and banning and on nothing else, so it is compared
    // in both directions.
    for (const MemberMenuItem& item : items) EXPECT_EQ(item.danger, item.value == "remove" || item.value == "ban");
    EXPECT_EQ(memberMenuItems(detail, QStringLiteral("owner"), member("admin", "ADMIN"))[0].label,
              QStringLiteral("برداشتن ادمینی"));
    // A channel without private rooms has no "take into" entries.
    const auto noPrivate = std::optional(detailOf(QStringLiteral("owner"), {member("owner"), member("plain")}, {open}));
    EXPECT_EQ(valuesOf(memberMenuItems(noPrivate, QStringLiteral("owner"), member("plain"))),
              (QStringList{"admin", "remove", "ban"}));
}

TEST(MembersTables, Actions) {
    ChannelRoom vip;
    vip.id = QStringLiteral("r1");
    vip.name = QStringLiteral("وی‌آی‌پی");
    vip.isPrivate = true;
    // The member list is empty on purpose: an action takes the person from its argument and needs
    // the channel only to look up the room's name.
    const ChannelDetail d = detailOf(QStringLiteral("o"), {}, {vip});
    // The display name differs from the id "u", so the expected texts prove that messages use the
    // display name.
    VellUser sara = member("u");
    sara.displayName = QStringLiteral("سارا");
    using K = MemberAction::Kind;
    struct Case {
        QString value;
        K kind;
        QString success;
        bool confirm;
    };
    // A value starting with "priv:" is a room grant even when its room is unknown: "priv:gone"
    // keeps its kind and falls back to the generic word for a room in the message. A value outside
    // the known set, such as "rename", gives kind none with an empty message.
    const Case cases[] = {
        {"admin", K::setRole, QStringLiteral("«سارا» ادمین شد"), false},
        {"member", K::setRole, QStringLiteral("«سارا» دیگر ادمین نیست"), false},
        {"remove", K::remove, QStringLiteral("«سارا» از کانال اخراج شد"), true},
        {"priv:r1", K::grantRoom, QStringLiteral("«سارا» داخل «وی‌آی‌پی» برده شد"), false},
        {"priv:gone", K::grantRoom, QStringLiteral("«سارا» داخل «روم» برده شد"), false},
        {"ban", K::ban, QStringLiteral("«سارا» بن شد"), true},
        {"rename", K::none, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const MemberAction a = memberActionFor(d, sara, c.value);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.success, c.success);
        EXPECT_EQ(a.confirm.has_value(), c.confirm);
    }
    // The menu values are lower case, but the role carried by the action is the upper-case form
    // that member data uses.
    EXPECT_EQ(memberActionFor(d, sara, "admin").role, QStringLiteral("ADMIN"));
    EXPECT_EQ(memberActionFor(d, sara, "member").role, QStringLiteral("MEMBER"));
    EXPECT_EQ(memberActionFor(d, sara, "priv:r1").roomId, QStringLiteral("r1"));
    // The whole question is compared here: its title, the explanation and the text of the
    // confirming button.
    EXPECT_EQ(*memberActionFor(d, sara, "remove").confirm,
              (MemberAction::Confirm{QStringLiteral("اخراج «سارا»؟"),
                                     QStringLiteral("از کانال بیرون می‌رود ولی با لینک دعوت می‌تواند دوباره بیاید."),
                                     QStringLiteral("اخراج")}));
    EXPECT_EQ(memberActionFor(d, sara, "ban").confirm->title, QStringLiteral("بن «سارا»؟"));
    EXPECT_EQ(memberActionFor(d, sara, "ban").confirm->action, QStringLiteral("بن کردن"));
}

// ---- The panel over the home state ------------------------------------------------------------

struct MembersHome : test::PanelHome {
    // Null until make() has run. row(), order() and run() dereference it without a check, so
    // make() must come first.
    MembersPanel* panel = nullptr;
    // Replies for the coming confirmations, taken from the front. An unexpected question finds the
    // queue empty and is answered with no.
    std::deque<bool> answers;
    QStringList asked;  // the confirmations' titles
    std::vector<HomeToast> toasts;

    // The server's order is me, off, adm, sara, with one offline member in second place so that
    // sorting has something to move. Tests rely on these positions, for example `members[2]` being
    // "adm".
    MembersHome() {
        rooms = {test::roomJson("r1", QStringLiteral("وی‌آی‌پی"), "VOICE", true)};
        members = {test::memberJson("me", QStringLiteral("خودم"), "ADMIN", true),
                   test::memberJson("off", QStringLiteral("آفلاین"), "MEMBER", false, QStringLiteral("Dota 2")),
                   test::memberJson("adm", QStringLiteral("ادمین دوم"), "ADMIN", true),
                   test::memberJson("sara", QStringLiteral("سارا"), "MEMBER", true, QStringLiteral("CS2"))};
    }
    // open() has to come first, because the panel is constructed on `*model`. The confirmation
    // callback replaces the dialog: it notes the title and replies from `answers`, so no window
    // has to be clicked.
    MembersPanel& make(QSize size = {250, 640}) {
        open();
        panel = new MembersPanel(*model, [this](QWidget*, QString, QString, QString title) -> QCoro::Task<bool> {
            asked << title;
            bool answer = false;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            co_return answer;
        });
        // The lambda writes into this fixture through `this`, so the fixture must stay where it is
        // while the panel can still emit.
        QObject::connect(panel, &MembersPanel::toast, [this](const HomeToast& t) { toasts.push_back(t); });
        host(panel, size);
        return *panel;
    }
    // Throws for an unknown id, so a missing row fails the test instead of passing as a default
    // one. Tests look the row up again after run(), since a reload can change its mark.
    const MemberRow& row(const QString& id) const {
        for (const MemberRow& r : panel->rows().rows()) {
            if (r.member.id == id) return r;
        }
        throw std::runtime_error("no such row");
    }
    QStringList order() const {
        QStringList ids;
        for (const MemberRow& r : panel->rows().rows()) ids << r.member.id;
        return ids;
    }
    // Hands the value to the panel without opening a menu. That lets a test send values the menu
    // would not offer, such as a role change from an admin who is not the owner. It settles before
    // returning, so requests, toasts and rows can be checked right after.
    void run(const char* id, const char* value) {
        test::runTask(panel->runMenuValue(QString::fromLatin1(id), QString::fromLatin1(value)));
        settle();
    }
    // Counts the changes sent to the server. Loads are GET requests and are left out, and a
    // request the server refused still counts.
    int sent() const {
        return int(std::count_if(http.requests().begin(), http.requests().end(), [](const test::RecordedRequest& r) {
            return r.method != "GET" && r.path().startsWith("/channels");
        }));
    }
};

TEST(MembersPanel, ShowsMembersOnlineFirstWithMarksAndMenus) {
    MembersHome h;
    h.owner = QStringLiteral("someone");  // an admin who does not own the channel
    h.members.append(test::memberJson("someone", QStringLiteral("مالک"), "MEMBER", false));
    MembersPanel& p = h.make();
    // Online are me, adm and sara, and the list has five entries once the owner is appended.
    EXPECT_EQ(p.heading()->text(), QStringLiteral("اعضا · ۳ آنلاین از ۵"));
    // The server sends me, off, adm, sara, someone. The two offline members drop to the end in
    // that same order, so being the owner gives no place at the top.
    EXPECT_EQ(h.order(), (QStringList{"me", "adm", "sara", "off", "someone"}));
    EXPECT_EQ(h.row("someone").mark, MemberMark::owner);
    EXPECT_EQ(h.row("adm").mark, MemberMark::admin);
    EXPECT_EQ(h.row("sara").mark, MemberMark::none);
    // An admin's menus: on plain members only, never on the own row, the owner's or an admin's.
    EXPECT_FALSE(h.row("me").manageable);
    EXPECT_FALSE(h.row("someone").manageable);
    EXPECT_FALSE(h.row("adm").manageable);
    // `manageable` says whether the user has rights over the row, `menuEnabled` whether its menu
    // can be used at the moment. The two part ways while another channel is loading.
    EXPECT_TRUE(h.row("sara").manageable && h.row("sara").menuEnabled);
    EXPECT_TRUE(h.row("off").manageable);
    EXPECT_EQ(valuesOf(p.menuFor(QStringLiteral("sara"))), (QStringList{"priv:r1", "remove", "ban"}));
    EXPECT_TRUE(p.menuFor(QStringLiteral("adm")).empty());

    // The menu button opens the menu under it, at the row's end edge (the left in right to left).
    const QRect rect = p.memberList()->rowRect(QStringLiteral("sara"));
    // The middle of the menu button: the row's left edge, plus the padding, plus half the button's
    // width.
    const int buttonX = rect.left() + int(st::membersPanel.rowPadX + st::membersPanel.menuSize / 2);
    QTest::mouseClick(p.memberList(), Qt::LeftButton, {}, QPoint(buttonX, rect.center().y()));
    test::drainEvents();
    ASSERT_NE(PopupMenu::current(), nullptr);
    EXPECT_EQ(PopupMenu::current()->items().size(), 3u);
    // The list remembers which row its open menu belongs to.
    EXPECT_EQ(p.memberList()->menuKey(), QStringLiteral("sara"));
    // The menu is closed and the events drained so that the keyboard checks below start with no
    // current menu.
    PopupMenu::current()->dismiss();
    test::drainEvents();

    // From the keyboard: the menu key on the focused row opens the same menu; a row without one
    // opens nothing.
    p.memberList()->setFocus(Qt::TabFocusReason);
    // "off" gets priv:r1, remove and ban, hence three. It goes first, so the null check for "adm"
    // also shows that its menu did not stay open.
    for (const auto& [id, items] : {std::pair{"off", std::size_t(3)}, std::pair{"adm", std::size_t(0)}}) {
        SCOPED_TRACE(id);
        p.memberList()->setCurrentKey(QString::fromLatin1(id));
        QTest::keyClick(p.memberList(), Qt::Key_Menu);
        test::drainEvents();
        if (items == 0) {
            EXPECT_EQ(PopupMenu::current(), nullptr);
            continue;
        }
        ASSERT_NE(PopupMenu::current(), nullptr);
        EXPECT_EQ(PopupMenu::current()->items().size(), items);
        EXPECT_EQ(p.memberList()->menuKey(), QString::fromLatin1(id));
        PopupMenu::current()->dismiss();
        test::drainEvents();
    }
}

TEST(MembersPanel, ActionsRunOnTheShownChannelThenReload) {
    // The owner is left at the fixture's default. The "admin" case can only pass when the user
    // owns the channel, since an admin may not change roles.
    MembersHome h;
    h.make();
    // Loads made while opening are taken as the baseline, so the test does not depend on how many
    // there were.
    const int loads = h.count("GET", "/channels/c1");
    struct Case {
        const char* value;
        std::optional<bool> confirm;  // none: asks nothing
        QByteArray method;
        QByteArray path;
        QString toast;
    };
    const Case cases[] = {
        {"admin", std::nullopt, "PATCH", "/channels/c1/members/sara/role", QStringLiteral("«سارا» ادمین شد")},
        {"priv:r1", std::nullopt, "POST", "/channels/rooms/r1/access/sara", QStringLiteral("«سارا» داخل «وی‌آی‌پی» برده شد")},
        {"remove", true, "DELETE", "/channels/c1/members/sara", QStringLiteral("«سارا» از کانال اخراج شد")},
        {"ban", true, "POST", "/channels/c1/bans/sara", QStringLiteral("«سارا» بن شد")},
    };
    int reloads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        h.toasts.clear();
        h.asked.clear();
        // A reply is queued only for cases that ask. One left over would be consumed by a later
        // case.
        if (c.confirm) h.answers.push_back(*c.confirm);
        h.run("sara", c.value);
        EXPECT_EQ(h.asked.size(), c.confirm ? 1 : 0);
        EXPECT_EQ(h.count(c.method, c.path), 1);
        ASSERT_EQ(h.toasts.size(), 1u);
        EXPECT_EQ(h.toasts[0], (HomeToast{c.toast, ToastKind::success}));
        // Each success causes exactly one reload, so the expected count runs from `loads + 1` to
        // `loads + 4`. The scripted member list is not changed, which is why "sara" can still be
        // banned after she was removed.
        EXPECT_EQ(h.count("GET", "/channels/c1"), loads + ++reloads);
    }
    // There is a single PATCH among the cases, so the first one found is the role change.
    const auto role = std::find_if(h.http.requests().begin(), h.http.requests().end(),
                                   [](const auto& r) { return r.method == "PATCH"; });
    EXPECT_EQ(role->json().toObject().value("role").toString(), QStringLiteral("ADMIN"));
}

TEST(MembersPanel, CancelledAndFailedActions) {
    MembersHome h;
    h.owner = QStringLiteral("someone");  // the user is an admin, not the owner
    h.make();
    const int loads = h.count("GET", "/channels/c1");
    // Cancelled removal and ban: nothing is sent, no toast.
    h.answers = {false, false};
    h.run("sara", "remove");
    h.run("sara", "ban");
    // Both titles were recorded, so the two actions got as far as asking and stopped at the
    // answer.
    EXPECT_EQ(h.asked, (QStringList{QStringLiteral("اخراج «سارا»؟"), QStringLiteral("بن «سارا»؟")}));
    EXPECT_EQ(h.sent(), 0);
    EXPECT_TRUE(h.toasts.empty());

    // A refused request: the server's message, and no reload.
    h.failures["POST /channels/c1/bans/sara"] = 403;
    h.answers = {true};
    h.run("sara", "ban");
    ASSERT_EQ(h.toasts.size(), 1u);
    EXPECT_EQ(h.toasts[0], (HomeToast{QStringLiteral("سرور نپذیرفت"), ToastKind::error}));
    // Nothing changed on the server, so the panel must keep what it shows and not load again.
    EXPECT_EQ(h.count("GET", "/channels/c1"), loads);
    // The busy state has to end after a failure just as after a success.
    EXPECT_FALSE(h.panel->isBusy());

    // An admin is no owner: a role value sent to the panel anyway sends nothing, nor does one
    // on a member the user may not manage.
    h.run("sara", "admin");
    h.run("adm", "remove");
    // The one request is the refused ban above; the two calls after it added none.
    EXPECT_EQ(h.sent(), 1);
}

TEST(MembersPanel, ASwitchInProgressSendsNothingForTheOldChannel) {
    MembersHome h;
    MembersPanel& p = h.make();
    // The load of the second channel fails, so the model keeps showing c1 while c2 is the one
    // selected.
    h.http.on("GET", "/channels/c2", test::ScriptedReply::json(500, QJsonObject{{"message", "نه"}}));
    test::runTask(h.model->selectChannel(QStringLiteral("c2")));
    h.settle();
    // The rest of the test means something only in this state, so it is asserted first.
    ASSERT_EQ(h.model->detail()->channel.id, QStringLiteral("c1"));
    EXPECT_TRUE(h.row("sara").manageable);
    EXPECT_FALSE(h.row("sara").menuEnabled) << "the menus are off while another channel is on its way";
    EXPECT_TRUE(p.menuFor(QStringLiteral("sara")).empty());
    h.run("sara", "admin");
    // A yes is waiting, so if the ban got past the check it would be confirmed and sent, and the
    // counts below would show it.
    h.answers = {true};
    h.run("sara", "ban");
    EXPECT_EQ(h.sent(), 0);
    EXPECT_TRUE(h.asked.isEmpty());
}

TEST(MembersPanel, ADemotedAdminLosesTheShieldAfterTheReload) {
    MembersHome h;
    h.owner = QStringLiteral("me");
    h.make();
    ASSERT_EQ(h.row("adm").mark, MemberMark::admin);
    // Index 2 is "adm". The server's list is changed before the action runs, so the missing mark
    // below comes from the reloaded data.
    h.members[2] = test::memberJson("adm", QStringLiteral("ادمین دوم"), "MEMBER", true);
    h.run("adm", "member");
    EXPECT_EQ(h.row("adm").mark, MemberMark::none);
    // The role entry turns round with the role: an admin is offered "member", and a plain member
    // "admin" again.
    EXPECT_EQ(valuesOf(h.panel->menuFor(QStringLiteral("adm")))[0], QStringLiteral("admin"));
}

TEST(MembersPanel, Renders) {
    // Each theme gets a fresh home, so nothing carries over from one image to the next. The test
    // checks that an image was saved and does not compare its look.
    for (const ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        MembersHome h;
        h.owner = QStringLiteral("me");
        h.make({250, 640});
        h.setTheme(theme);
        const QString name = QStringLiteral("members_panel_%1").arg(themeIdName(theme));
        EXPECT_FALSE(test::saveRender(test::grabWindow(h.window.get()), name).isEmpty());
    }
}

}  // namespace
