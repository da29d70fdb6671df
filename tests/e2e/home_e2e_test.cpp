// The home screen over the development service: sign-in, the channel list, selection, create,
// join by code, leave with its confirmation, a channel deleted by its owner while another user
// has it open, and two signed-in users sharing a new channel live.
#include "features/home/channel_rail.h"
#include "features/home/main_panel.h"
#include "features/sidebar/channel_sidebar.h"

#include "ui/confirm_dialog.h"
#include "ui/kit.h"
#include "ui/round_icon_button.h"

#include "home_frame.h"
#include "service_user.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace vell {
namespace {

using test::HomeFrame;
using test::waitUntil;

using HomeEndToEnd = test::DevserviceTest;

// A channel made by `owner` through the service, with its invite code.
VoiceChannel channelMadeBy(test::ServiceAccount& owner, const QString& name) {
    // The owner must already be signed in, because the token is dereferenced as it comes. runTask
    // drives each coroutine to its end, so the caller gets a channel that the service has already
    // stored.
    const auto token = test::runTask(owner.session.validAccessToken());
    return test::runTask(owner.api.createChannel(*token, name));
}

// A click on the channel's icon in the rail's list.
void clickChannel(VellHome& home, const QString& id) {
    // The row is not looked up as a widget of its own: the list gives the rectangle for an id, and
    // the click goes to the list at that rectangle's centre.
    PaintedList* list = home.rail()->channelList();
    const QRect rect = list->rowRect(id);
    // A fatal assertion in a helper returns from the helper only, so the calling test carries on
    // and its own checks report what did not happen.
    ASSERT_FALSE(rect.isEmpty()) << "the channel is not on the rail";
    QTest::mouseClick(list, Qt::LeftButton, {}, rect.center());
}

// The steps build on each other: the created channel has to be the selected one before the
// cancelled dialog can be shown to leave it selected, and channel-1 has to be selected before
// direct-message mode can be shown to drop its highlight. The account must already belong to
// channel-1 in the service's data.
TEST_F(HomeEndToEnd, SignInLoadsTheChannelsAndSelectsCreatesAndSwitches) {
    HomeFrame frame(ports);
    frame.signIn(QStringLiteral("09120000003"));  // kaveh, a member of the demo channel
    VellHome& home = frame.open();
    ASSERT_EQ(home.view(), VellHome::View::panels);
    ASSERT_TRUE(frame.hasChannel(QStringLiteral("channel-1")));
    ASSERT_TRUE(waitUntil([&] { return frame.model().detail().has_value(); }));
    // front() needs a list that is not empty, which the assertion on channel-1 above ensures.
    // Without a click, the first channel is expected to be the selected one.
    const QString first = frame.model().channels().front().id;
    EXPECT_EQ(frame.model().selectedId(), first);
    ASSERT_TRUE(home.rail()->channelIds().contains(first));
    EXPECT_TRUE(home.rail()->isHighlighted(first));
    EXPECT_EQ(home.mainPanel()->shown(), MainPanel::idle);
    EXPECT_EQ(home.mainPanel()->idleView()->title(), QStringLiteral("به یک روم وصل شو"));
    EXPECT_TRUE(home.channelSidebar()->menuButton()->isVisible());

    // A name that looks like markup is kept and shown as typed.
    const QString name = QStringLiteral("<b>تیم</b> &Quit");
    // The scripted dialog hands back the text untouched, with two spaces before and one after. The
    // wait below compares with the bare name, so it ends only if the padding is removed after the
    // dialog has answered.
    frame.answers.names.push_back(QStringLiteral("  ") + name + QStringLiteral(" "));
    test::runTask(home.createChannel());
    ASSERT_TRUE(waitUntil([&] { return frame.model().detail() && frame.model().detail()->channel.name == name; }));
    // Read only after the wait, when the new channel's detail is loaded. Nothing clicks the
    // channel here: creating it must also select it.
    const QString created = *frame.model().selectedId();
    ChannelRail& rail = *home.rail();
    ASSERT_TRUE(rail.channelIds().contains(created));
    EXPECT_TRUE(rail.isHighlighted(created));
    EXPECT_FALSE(rail.isHighlighted(QStringLiteral("channel-1")));
    EXPECT_EQ(rail.toolTipOf(created), name);
    EXPECT_EQ(rail.imageOf(created), nullptr) << "no picture: the initial tile";
    ASSERT_NE(Toast::current(), nullptr);
    // The owner's menu: settings and copy, never leave.
    EXPECT_EQ(frame.model().channelMenu().size(), 2u);

    // Cancelling the create dialog changes nothing.
    frame.answers.names.push_back(std::nullopt);
    // Taken before the call, so that a channel added in spite of the cancelled dialog would show
    // up as a difference.
    const std::size_t count = frame.model().channels().size();
    test::runTask(home.createChannel());
    EXPECT_EQ(frame.model().channels().size(), count);
    EXPECT_EQ(frame.model().selectedId(), created);

    // A tap on the demo channel selects it and loads its detail.
    clickChannel(home, QStringLiteral("channel-1"));
    // The old channel's detail may still be there right after the click. detailOf compares the id
    // of the loaded detail, so a leftover detail does not end the wait early.
    ASSERT_TRUE(waitUntil([&] { return frame.detailOf(QStringLiteral("channel-1")); }));
    EXPECT_TRUE(rail.isHighlighted(QStringLiteral("channel-1")));
    EXPECT_FALSE(rail.isHighlighted(created));

    // Direct-message mode: no channel highlighted, the direct sidebar and its empty state.
    home.rail()->directButton()->click();
    test::drainEvents();
    EXPECT_TRUE(home.rail()->directButton()->isActive());
    EXPECT_FALSE(rail.isHighlighted(QStringLiteral("channel-1")));
    EXPECT_TRUE(home.directSidebar()->isVisible());
    EXPECT_FALSE(home.membersPanel()->isVisible());
    EXPECT_EQ(home.mainPanel()->shown(), MainPanel::directEmpty);
    // This is the channel that was open before direct-message mode, so the click has to leave that
    // mode and bring the members panel back even though no different channel is chosen.
    clickChannel(home, QStringLiteral("channel-1"));
    test::drainEvents();
    EXPECT_FALSE(frame.model().showDirect());
    EXPECT_TRUE(home.membersPanel()->isVisible());

    // Clean up: the channel goes, so other runs start from the demo state.
    const auto token = test::runTask(frame.app->session().validAccessToken());
    test::runTask(frame.app->api().deleteChannel(*token, created));
}

// The owner acts through the service alone and has no screen, while Sara works through her home
// screen. Each step starts from the membership the one before it left: not a member, joined, still
// a member after a refusal, then gone.
TEST_F(HomeEndToEnd, JoinByCodeThenLeaveWithConfirmation) {
    test::ServiceAccount owner(ports);
    owner.signInByCode(QStringLiteral("09120000001"));
    const VoiceChannel shared = channelMadeBy(owner, QStringLiteral("اسکواد شب"));

    HomeFrame frame(ports);
    frame.signIn(QStringLiteral("09120000004"));  // sara
    VellHome& home = frame.open();
    ASSERT_EQ(home.view(), VellHome::View::panels);
    EXPECT_FALSE(frame.hasChannel(shared.id));

    // A wrong code is reported inside the dialog, which stays open for the right one.
    frame.answers.codes = {QStringLiteral("NOPE0000"), shared.inviteCode};
    // One call uses up both codes. The scripted dialog takes NOPE0000 first, the join throws, the
    // message goes into joinErrors, and the loop goes on to the real code, whose channel ends the
    // dialog. The list below must therefore hold exactly one error.
    test::runTask(home.joinByInvite());
    EXPECT_EQ(frame.answers.joinErrors, QStringList{QStringLiteral("کد دعوت معتبر نیست")});
    ASSERT_TRUE(waitUntil([&] { return frame.detailOf(shared.id); }));
    EXPECT_TRUE(frame.hasChannel(shared.id));
    EXPECT_TRUE(home.rail()->isHighlighted(shared.id));
    // The two are the owner, who made the channel, and Sara, who has just joined.
    EXPECT_EQ(frame.model().detail()->members.size(), 2u);

    // A member's menu offers copying the code and leaving, not the settings.
    QStringList values;
    // The values are gathered in menu order, so the comparison checks the order of the entries as
    // well as which ones are there.
    for (const HomeMenuItem& item : frame.model().channelMenu()) values << item.value;
    EXPECT_EQ(values, (QStringList{"copy", "leave"}));
    test::runTask(home.onChannelMenu(QStringLiteral("copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shared.inviteCode);

    // Not confirmed: still a member.
    frame.answers.confirmations = {false};
    test::runTask(home.leaveChannel());
    // Comparing the whole list also shows that the question was asked once, not just that its
    // title is right.
    EXPECT_EQ(frame.answers.confirmTitles, QStringList{QStringLiteral("ترک کانال «اسکواد شب»؟")});
    // value(0) gives an empty string when nothing was recorded, so a missing message fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(frame.answers.confirmMessages.value(0), HomeModel::leaveConfirmMessage);
    EXPECT_EQ(frame.model().selectedId(), shared.id);
    EXPECT_TRUE(frame.hasChannel(shared.id));

    frame.answers.confirmations = {true};
    test::runTask(home.leaveChannel());
    // Losing the channel is not enough to go on: the wait also needs a loaded detail, so the
    // checks below see the screen after it has settled on another channel.
    ASSERT_TRUE(waitUntil([&] { return !frame.hasChannel(shared.id) && frame.model().detail(); }));
    EXPECT_FALSE(home.rail()->channelIds().contains(shared.id));
    EXPECT_NE(frame.model().selectedId(), shared.id);

    // Asking the service as the owner shows that the leave arrived there, and was not just a
    // change to Sara's own list. Of the two members, one remains.
    const auto token = test::runTask(owner.session.validAccessToken());
    const ChannelDetail left = test::runTask(owner.api.fetchChannel(*token, shared.id));
    EXPECT_EQ(left.members.size(), 1u);
    test::runTask(owner.api.deleteChannel(*token, shared.id));
}

TEST_F(HomeEndToEnd, LeavingAsksTheKitsConfirmation) {
    test::ServiceAccount owner(ports);
    owner.signInByCode(QStringLiteral("09120000001"));
    const VoiceChannel shared = channelMadeBy(owner, QStringLiteral("تأیید"));
    HomeFrame frame(ports);
    // Must be set before open(), which reads it once while it puts the dialogs together. A later
    // change would leave the scripted answer in place.
    frame.kitConfirmation = true;
    frame.signIn(QStringLiteral("09120000004"));
    {
        // Joining straight through the service keeps the join dialog out of this test. The block
        // ends the token's scope, so the owner's token further down can have the same name.
        const auto token = test::runTask(frame.app->session().validAccessToken());
        test::runTask(frame.app->api().joinByInvite(*token, shared.inviteCode));
    }
    VellHome& home = frame.open();
    // leaveChannel() is given no channel, so the one to leave has to be selected first.
    test::runTask(frame.model().selectChannel(shared.id));
    ASSERT_TRUE(frame.detailOf(shared.id));

    // The cancelled round has to come first, since the confirmed one ends the membership that both
    // rounds need.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        bool done = false;
        // The task cannot finish until a button is pressed, so waiting for it with runTask would
        // never reach the click below. It is started on its own and reports through done. The
        // lambda takes its references as parameters, because a coroutine keeps its parameters but
        // not the captures of a temporary lambda.
        spawn([](VellHome& home, bool& done) -> QCoro::Task<void> {
            co_await home.leaveChannel();
            done = true;
        }(home, done));
        ConfirmDialog* dialog = nullptr;
        // The one of this round: the last round's may still wait for its deletion.
        ASSERT_TRUE(waitUntil([&] {
            for (ConfirmDialog* open : frame.host.findChildren<ConfirmDialog*>()) {
                if (open->isVisible()) dialog = open;
            }
            return dialog != nullptr;
        }));
        (confirm ? dialog->actionButton() : dialog->cancelButton())->click();
        // Either button has to let the suspended leaveChannel() run to its end. A dialog that
        // closed without giving an answer would fail here.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        if (confirm) {
            // The membership may go a little after the task ends, so this side waits. The
            // cancelled side can check at once, as nothing is meant to change.
            EXPECT_TRUE(waitUntil([&] { return !frame.hasChannel(shared.id); }));
        } else {
            EXPECT_TRUE(frame.hasChannel(shared.id)) << "cancelled: still a member";
        }
    }
    const auto token = test::runTask(owner.session.validAccessToken());
    test::runTask(owner.api.deleteChannel(*token, shared.id));
}

TEST_F(HomeEndToEnd, AChannelDeletedByItsOwnerLeavesTheOtherUsersScreen) {
    test::ServiceAccount owner(ports);
    owner.signInByCode(QStringLiteral("09120000001"));
    const VoiceChannel doomed = channelMadeBy(owner, QStringLiteral("موقت"));

    HomeFrame frame(ports);
    frame.signIn(QStringLiteral("09120000002"));  // niloofar
    {
        const auto token = test::runTask(frame.app->session().validAccessToken());
        test::runTask(frame.app->api().joinByInvite(*token, doomed.inviteCode));
    }
    VellHome& home = frame.open();
    // The deletion is made from another account, so this screen has to hear of it over its live
    // connection. Deleting before that is up could let the news pass it by.
    ASSERT_TRUE(waitUntil([&] { return frame.app->socket().connected(); }));
    clickChannel(home, doomed.id);
    ASSERT_TRUE(waitUntil([&] { return frame.detailOf(doomed.id); }));
    // Relies on a newly made channel having at least one room. With its chat open, the deletion
    // has to close a view that depends on the channel as well as remove the rail entry.
    frame.model().openRoomChat(frame.model().detail()->rooms.front().id);
    test::drainEvents();
    EXPECT_EQ(home.mainPanel()->shown(), MainPanel::roomChat);

    const auto token = test::runTask(owner.session.validAccessToken());
    test::runTask(owner.api.deleteChannel(*token, doomed.id));
    ASSERT_TRUE(waitUntil([&] { return !frame.hasChannel(doomed.id) && frame.model().detail(); }));
    EXPECT_NE(frame.model().selectedId(), doomed.id);
    // The room went with its channel, so an id kept here would point the main panel at a chat that
    // no longer exists.
    EXPECT_EQ(frame.model().openChatRoomId(), std::nullopt);
    EXPECT_FALSE(home.rail()->channelIds().contains(doomed.id));
    EXPECT_EQ(home.mainPanel()->shown(), MainPanel::idle);
    EXPECT_EQ(home.view(), VellHome::View::panels);
}

TEST_F(HomeEndToEnd, TwoSignedInUsersShareANewChannel) {
    HomeFrame arash(ports);
    arash.signIn(QStringLiteral("09120000001"));
    // Both host names reach the same local service. The different name gives Kaveh a connection
    // apart from Arash's, which uses the default 127.0.0.1.
    HomeFrame kaveh(ports, QStringLiteral("localhost"));
    kaveh.signIn(QStringLiteral("09120000003"));
    VellHome& arashHome = arash.open();
    VellHome& kavehHome = kaveh.open();
    ASSERT_TRUE(waitUntil([&] { return arash.app->socket().connected() && kaveh.app->socket().connected(); }));

    // Arash makes a channel and copies its code from the channel menu.
    arash.answers.names.push_back(QStringLiteral("همتیمی‌ها"));
    test::runTask(arashHome.createChannel());
    ASSERT_TRUE(waitUntil([&] { return arash.model().detail() && arash.model().detail()->channel.name == QStringLiteral("همتیمی‌ها"); }));
    const QString channelId = arash.model().detail()->channel.id;
    test::runTask(arashHome.onChannelMenu(QStringLiteral("copy")));
    // Both screens run in one process and share this clipboard, so the code is read right after
    // the copy, before anything else can replace it.
    const QString code = QGuiApplication::clipboard()->text();
    ASSERT_FALSE(code.isEmpty());

    // Kaveh joins with it; both rails show the channel, and Arash's screen hears of the new member.
    kaveh.answers.codes = {code};
    test::runTask(kavehHome.joinByInvite());
    ASSERT_TRUE(waitUntil([&] { return kaveh.detailOf(channelId); }));
    EXPECT_TRUE(kavehHome.rail()->channelIds().contains(channelId));
    EXPECT_TRUE(waitUntil([&] { return arashHome.rail()->channelIds().contains(channelId); }));
    // The detail is tested again on each pass, because it may be empty for a while and members
    // must not be read through an empty optional. The count goes from one, Arash alone, to two.
    EXPECT_TRUE(waitUntil([&] { return arash.model().detail() && arash.model().detail()->members.size() == 2; }))
        << "the channel change reaches the owner's open screen";
    EXPECT_EQ(kaveh.model().detail()->members.size(), 2u);

    // The owner deletes it: it leaves the member's rail too.
    const auto token = test::runTask(arash.app->session().validAccessToken());
    test::runTask(arash.app->api().deleteChannel(*token, channelId));
    // The model and the rail are checked in one condition, so the wait also covers a rail that is
    // redrawn later than the model changes.
    EXPECT_TRUE(waitUntil([&] { return !kaveh.hasChannel(channelId) && !kavehHome.rail()->channelIds().contains(channelId); }));
}

TEST_F(HomeEndToEnd, RendersAtTheDefaultTheNarrowAndTheSmallestWindow) {
    HomeFrame frame(ports);
    frame.signIn(QStringLiteral("09120000003"));
    VellHome& home = frame.open();
    ASSERT_TRUE(waitUntil([&] { return frame.model().detail().has_value(); }));
    // Pictures taken in the middle of an animation would differ from run to run. The switch is not
    // tied to this frame, so the last line turns it off again for the tests that follow.
    Animation::setInstantForTests(true);
    const QSize sizes[] = {{1180, 760}, {940, 760}, {940, 640}};
    for (const ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        frame.host.setTheme(theme);
        for (const QSize size : sizes) {
            frame.resize(size);
            test::drainEvents();
            const QImage image = frame.host.grab().toImage();
            ASSERT_FALSE(image.isNull());
            // The rail is at the right edge in right to left.
            const QPoint railTopRight = home.rail()->mapTo(&frame.host, QPoint(home.rail()->width(), 0));
            // The point is the rail's right edge in window coordinates. At a width of 1180 it must
            // lie beyond 1090, and at 940 beyond 850; a rail on the left would give only its own
            // width.
            EXPECT_GT(railTopRight.x(), size.width() - 90);
            EXPECT_GT(home.mainPanel()->width(), 200) << "the main panel keeps room at the smallest width";
            // Two themes at three sizes give six pictures, each with its own name: the official
            // theme at 940 by 640 is saved as home-dark-940x640.
            test::saveRender(image, QStringLiteral("home-%1-%2x%3")
                                        .arg(theme == ThemeId::official ? "dark" : "light")
                                        .arg(size.width())
                                        .arg(size.height()));
        }
    }
    // Direct-message mode at the default size.
    home.rail()->directButton()->click();
    // The loops end on the light theme at the smallest size, so both are set back before the last
    // picture. resize() also drains the events, which lets the change of mode take effect before
    // the grab.
    frame.host.setTheme(ThemeId::official);
    frame.resize({1180, 760});
    test::saveRender(frame.host.grab().toImage(), QStringLiteral("home-direct-dark-1180x760"));
    Animation::setInstantForTests(false);
}

}  // namespace
}  // namespace vell
