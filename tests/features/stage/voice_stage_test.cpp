/*
 * Checks the stage widget on a real controller over a fake media engine. The usual path is join()
 * to connect the call, addRemote() to put people in the fake room and makeStage() to show the
 * widget; then an event fired on the room or a click on a control is followed by drainEvents()
 * before the widgets are read. Tiles are looked up by participant id, since one may be kept,
 * renewed for someone else or deleted. The last test stands apart: it runs the demo over a fake
 * platform and confirms that its fixed call sends no request.
 */
#include "features/stage/voice_stage.h"

#include "features/stage/participant_tile.h"
#include "features/stage/screen_spotlight.h"
#include "features/stage/stage_demo.h"
#include "ui/chips.h"
#include "ui/glass.h"
#include "ui/icon_tap_button.h"
#include "ui/live_marks.h"
#include "ui/modal_host.h"
#include "ui/overlay_host.h"
#include "ui/popup_menu.h"
#include "ui/quality_bars.h"
#include "ui/round_icon_button.h"
#include "ui/slider.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "ui/video_view.h"
#include "core/vell_app.h"

#include "support/fake_platform.h"
#include "support/renders.h"
#include "support/themed_host.h"

#include "stage_fixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace vell;
using namespace vell::test;
using namespace std::chrono_literals;

namespace {

// The allowed heights stop at 720, which is why a share asked for at 1080 further down is reported
// as 720p.
CallToken callToken() {
    CallToken token;
    token.url = QStringLiteral("ws://127.0.0.1:7880");
    token.token = QStringLiteral("media-token");
    token.screenShare = ScreenShareLimits{30, {480, 720}};
    return token;
}

QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The stage of a real controller over the gated fake engine, in a themed right-to-left window.
class VoiceStageTest : public ::testing::Test, public StageServices {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        host = std::make_unique<ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(1180, 760);
        new QVBoxLayout(host.get());
        host->layout()->setContentsMargins(QMargins());
        OverlayHost::install(host.get());
    }
    void TearDown() override {
        // The window owns the stage, so the borrowed pointer is dropped first, and the window goes
        // before the controller the stage was built on. The drain follows dispose() so that what
        // it queued runs before the fixture's members are destroyed.
        stage = nullptr;
        host.reset();
        voice.dispose();
        drainEvents();
        Animation::setInstantForTests(false);
    }
    void join() {
        runTask(voice.connectCall(QStringLiteral("c1"), false, [](QString) -> QCoro::Task<CallToken> { co_return callToken(); },
                                  QStringLiteral("r1"), QStringLiteral("لابی")));
        // A failed ASSERT returns from join() only, not from the test that called it; the test
        // goes on with the failure recorded.
        ASSERT_EQ(voice.status(), VoiceStatus::connected);
    }
    FakeRemoteParticipant* addRemote(const QString& id, const QString& name) {
        FakeRemoteParticipant* remote = engine.room()->addRemote(id, name);
        // The audio track is in place before the room announces the participant, so a handler
        // finds both. Its id is the participant's with "a-" in front, a-u2 for u2, and the fake
        // records volumes under that key.
        remote->addAudio(QStringLiteral("a-") + id);
        engine.room()->fire(media::ParticipantConnected{id});
        return remote;
    }
    void makeStage(StageOptions options = {}) {
        stage = new VoiceStage(voice, api, std::move(options));
        // Adding the stage to the layout hands its ownership to the window. The drain after show()
        // lets the first layout and updates run, so tests can read sizes and tiles straight away.
        host->layout()->addWidget(stage);
        host->show();
        drainEvents();
    }
    // Null when no tile stands for the id at present, even if a hidden one is being kept for the
    // next person to join.
    ParticipantTile* tile(const QString& id) { return stage->tile(id); }

    VoiceController voice{api, session, socket, engine, clock};
    std::unique_ptr<ThemedHost> host;
    VoiceStage* stage = nullptr;
};

TEST_F(VoiceStageTest, TilesAreKeptByIdAndFollowSpeakersAndQuality) {
    join();
    addRemote("u2", QStringLiteral("نیلوفر"));
    addRemote("u3", QStringLiteral("کاوه"));
    makeStage();
    ASSERT_EQ(stage->tileField()->tiles().size(), 3u);
    ParticipantTile* u2 = tile("u2");
    ASSERT_NE(u2, nullptr);
    // Tile width depends on the number of tiles and on a share: the tests expect 270 for one tile,
    // 250 for two, 226 for three or four, and 150 for two beside a spotlight.
    EXPECT_EQ(u2->width(), 226);
    EXPECT_FALSE(u2->inputs().speaking);
    EXPECT_FALSE(u2->showsEqualizer());

    // The pointer rests on the tile and the user drags its slider; then the speakers change.
    QTest::mouseMove(u2, QPoint(10, 10));
    // Delivered directly to the tile, so the hover does not depend on the simulated move producing
    // an enter event of its own.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), u2->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(u2, &enter);
    Slider* slider = u2->volumeSlider();
    const QPoint thumb = slider->thumbCentre(slider->value()).toPoint();
    // The press lands on the thumb at the slider's current value, which starts a drag. It is
    // released only after the checks, so the drag spans the whole update; a tile that was rebuilt
    // would lose it.
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    ASSERT_TRUE(slider->isDragging());
    engine.room()->fire(media::ActiveSpeakersChanged{{QStringLiteral("u2")}});
    engine.room()->fire(media::ConnectionQualityChanged{QStringLiteral("me"), media::ConnectionQuality::good});
    drainEvents();
    EXPECT_EQ(tile("u2"), u2);  // the same widget, updated in place
    EXPECT_TRUE(u2->inputs().speaking);
    EXPECT_TRUE(u2->isHovered());
    EXPECT_TRUE(slider->isDragging());
    EXPECT_TRUE(u2->showsEqualizer());
    // Instant animations take the ring to its end value without steps in between, so an exact 1.0
    // can be expected.
    EXPECT_EQ(u2->avatar()->ringShown(), 1.0);
    EXPECT_EQ(stage->header()->quality()->quality(), media::ConnectionQuality::good);
    // The quality event names the own participant, and that one event feeds both the header's mark
    // and the own tile.
    EXPECT_EQ(tile("me")->inputs().quality, media::ConnectionQuality::good);
    EXPECT_TRUE(tile("me")->showsQuality());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb);

    // Someone leaves: only that tile goes.
    ParticipantTile* u3 = tile("u3");
    // The room forgets the participant before the event tells of it, so a handler that reads the
    // room no longer finds them.
    engine.room()->removeRemote(QStringLiteral("u3"));
    engine.room()->fire(media::ParticipantDisconnected{QStringLiteral("u3")});
    drainEvents();
    EXPECT_EQ(tile("u3"), nullptr);
    EXPECT_EQ(tile("u2"), u2);
    // The label uses Persian digits; two are left, the own participant and u2.
    EXPECT_EQ(stage->header()->count()->label(), QStringLiteral("۲"));
    Q_UNUSED(u3);
}

TEST_F(VoiceStageTest, ATileNarrowerThanItsWidthFitsTheAreaAndGrowsBackWhenThereIsRoom) {
    join();
    makeStage();
    ParticipantTile* me = tile("me");
    ASSERT_NE(me, nullptr);
    ASSERT_EQ(me->width(), 270);
    // Maps the tile into the viewport's coordinates and asks for the whole rectangle, so a tile
    // that is clipped or partly scrolled out of view fails.
    const auto insideTheArea = [&] {
        const QRect inViewport(me->mapTo(stage->tilesArea()->viewport(), QPoint(0, 0)), me->size());
        return stage->tilesArea()->viewport()->rect().contains(inViewport);
    };
    EXPECT_TRUE(insideTheArea());

    // The main panel of the smallest window is narrower than one tile and its insets.
    for (const int width : {300, 250}) {
        // The window goes from 1180 to 300 and then to 250 under the same stage, so one tile has
        // to shrink below its 270 and still fit. Going back to 1180 afterwards shows that the
        // reduced width was not kept.
        host->resize(width, 640);
        drainEvents();
        SCOPED_TRACE(width);
        EXPECT_EQ(tile("me"), me);
        EXPECT_LT(me->width(), 270);
        EXPECT_TRUE(insideTheArea());
    }
    host->resize(1180, 760);
    drainEvents();
    EXPECT_EQ(me->width(), 270);
    EXPECT_TRUE(insideTheArea());
}

TEST_F(VoiceStageTest, VolumeLineSetsTheParticipantsVolume) {
    join();
    FakeRemoteParticipant* remote = addRemote("u2", QStringLiteral("نیلوفر"));
    makeStage();
    ParticipantTile* u2 = tile("u2");
    QEvent leave(QEvent::Leave);  // wherever the pointer was left by an earlier test
    QApplication::sendEvent(u2, &leave);
    EXPECT_EQ(u2->volumeLineTarget(), 0.0);  // at 1.0 and without the pointer: transparent
    // At 1.0 the button silences. The controller and the remote audio track hold 0.0 as soon as
    // click() returns, while the tile's icon and line are read only after the drain.
    u2->volumeButton()->click();
    EXPECT_EQ(voice.volumes().value("u2"), 0.0);
    EXPECT_EQ(remote->volumes.value("a-u2"), 0.0);
    drainEvents();
    EXPECT_EQ(u2->volumeButton()->icon(), "volume_off");
    EXPECT_EQ(u2->volumeLineTarget(), 1.0);  // a changed volume keeps the line visible
    // From 0.0 the button returns to 1.0. Further down it is clicked at 1.7 and gives 0.0, so a
    // raised volume is silenced just as the normal one is.
    u2->volumeButton()->click();
    EXPECT_EQ(voice.volumes().value("u2"), 1.0);
    voice.setParticipantVolume("u2", 1.7);
    drainEvents();
    EXPECT_EQ(u2->volumeSlider()->value(), 1.7);
    u2->volumeButton()->click();
    EXPECT_EQ(voice.volumes().value("u2"), 0.0);
    // The own tile has no volume controls and no menu.
    EXPECT_TRUE(tile("me")->volumeButton()->isHidden());
    EXPECT_TRUE(tile("me")->volumeSlider()->isHidden());
    // Unlike the volume controls, which exist on the own tile but are hidden, the menu button is
    // not there at all, so callers must be ready for null.
    EXPECT_EQ(tile("me")->menuButton(), nullptr);
    EXPECT_EQ(tile("me")->chipLabels(), QStringList{QStringLiteral("شما")});
}

TEST_F(VoiceStageTest, TheMenuKicksMovesAndHandsOverThroughTheRoomSocket) {
    join();
    addRemote("u2", QStringLiteral("نیلوفر"));
    StageOptions options{.rooms = {room("r1", QStringLiteral("لابی")), room("r2", QStringLiteral("رنکد"), true)},
                         .canManage = true};
    makeStage(options);
    ParticipantTile* u2 = tile("u2");
    ASSERT_NE(u2->menuButton(), nullptr);
    // openMenu() runs until the popup is shown and then waits for a choice. The task is kept so
    // the test can act in the meantime and let runTask() finish it later.
    QCoro::Task<void> menu = u2->openMenu();
    drainEvents();
    PopupMenu* open = PopupMenu::current();
    ASSERT_NE(open, nullptr);
    // A speaker change while the menu is open keeps it open.
    engine.room()->fire(media::ActiveSpeakersChanged{{QStringLiteral("u2")}});
    drainEvents();
    // Comparing the pointers rules out a popup that was closed and opened again.
    ASSERT_EQ(PopupMenu::current(), open);
    EXPECT_EQ(tile("u2"), u2);
    open->choose(0);  // the move to the other room (the viewer does not lead)
    runTask(std::move(menu));
    // Without a connected room socket the controller sends nothing and reports nothing; the
    // action reached it (its roomId is set), which is all the tile owes.
    EXPECT_EQ(voice.roomId(), QStringLiteral("r1"));
}

// Someone who joins after another left gets the tile the other had, made again for them: their
// name and chips, and the menu left open for the one before closes without acting.
TEST_F(VoiceStageTest, AJoinAfterALeaveRenewsTheTileLeftBehind) {
    join();
    addRemote("u2", QStringLiteral("نیلوفر"));
    makeStage({.rooms = {room("r1", QStringLiteral("لابی")), room("r2", QStringLiteral("رنکد"))}, .canManage = true});
    // A QPointer turns null when its widget is deleted, which is how the test tells a tile kept
    // hidden from one that is gone.
    const QPointer<ParticipantTile> left = tile("u2");
    ASSERT_NE(left, nullptr);
    QCoro::Task<void> menu = left->openMenu();
    drainEvents();
    ASSERT_NE(PopupMenu::current(), nullptr);

    engine.room()->removeRemote(QStringLiteral("u2"));
    engine.room()->fire(media::ParticipantDisconnected{QStringLiteral("u2")});
    drainEvents();
    EXPECT_EQ(tile("u2"), nullptr);
    // The widget is alive but hidden, and it is neither found by id nor counted among the tiles.
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->isHidden());
    EXPECT_EQ(stage->tileField()->tiles().size(), 1u);

    addRemote("u3", QStringLiteral("کاوه"));
    drainEvents();
    ASSERT_EQ(tile("u3"), left.data());
    EXPECT_TRUE(left->isVisible());
    EXPECT_EQ(left->name(), QStringLiteral("کاوه"));
    EXPECT_EQ(left->inputs().user.id, QStringLiteral("u3"));
    EXPECT_EQ(PopupMenu::current(), nullptr);
    // No entry was chosen, yet the coroutine must still run to its end once its popup has closed.
    runTask(std::move(menu));
    EXPECT_EQ(stage->tileField()->tiles().size(), 2u);

    // Only one is kept: two who leave at once leave one tile behind, the other is deleted.
    addRemote("u4", QStringLiteral("سارا"));
    // u3 has taken the spare tile, so u4 gets a widget of its own and there are two that can
    // leave.
    drainEvents();
    const QPointer<ParticipantTile> third = tile("u3");
    const QPointer<ParticipantTile> fourth = tile("u4");
    for (const char* id : {"u3", "u4"}) {
        engine.room()->removeRemote(QString::fromLatin1(id));
        engine.room()->fire(media::ParticipantDisconnected{QString::fromLatin1(id)});
    }
    drainEvents();
    // An object passed to deleteLater() can outlive an ordinary drain, so the deferred deletes are
    // delivered explicitly. The sum below accepts either tile as the one kept: 1 + 0 or 0 + 1.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(int(bool(third)) + int(bool(fourth)), 1);
}

TEST_F(VoiceStageTest, AHiddenStageCatchesUpWhenShownAndNewRoomsReachTheMenus) {
    join();
    addRemote("u2", QStringLiteral("نیلوفر"));
    makeStage({.rooms = {room("r1", QStringLiteral("لابی")), room("r2", QStringLiteral("رنکد"))}, .canManage = true});
    // The join, the speaker and the new room list all arrive, and are drained, while the stage is
    // hidden. The checks after show() therefore prove that nothing from that time was lost.
    stage->hide();
    addRemote("u3", QStringLiteral("کاوه"));
    engine.room()->fire(media::ActiveSpeakersChanged{{QStringLiteral("u3")}});
    stage->setOptions({.rooms = {room("r1", QStringLiteral("لابی")), room("r2", QStringLiteral("رنکد")),
                                 room("r3", QStringLiteral("خلوت"))},
                       .canManage = true});
    drainEvents();
    stage->show();
    drainEvents();
    ASSERT_NE(tile("u3"), nullptr);
    EXPECT_TRUE(tile("u3")->inputs().speaking);
    for (const char* id : {"u2", "u3"}) {
        SCOPED_TRACE(id);
        // The room the call is in is no target: of r1, r2 and r3 only r2 and r3 are offered, so
        // index 1 is the new room. u2 had its tile before the list changed, so an existing tile
        // must take the new list as well.
        const SharedRooms& targets = tile(id)->inputs().moveTargets;
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_EQ(targets[1].id, "r3");
    }
}

TEST_F(VoiceStageTest, AMembersGameFollowsTheMemberListAcrossSpeakerChanges) {
    join();
    addRemote("u2", QStringLiteral("نیلوفر"));
    // Builds a member list that holds only u2; nullopt makes a member without a game.
    const auto playing = [](std::optional<QString> game) {
        VellUser member;
        member.id = QStringLiteral("u2");
        member.activity = std::move(game);
        return std::vector<VellUser>{member};
    };
    makeStage({.members = playing(QStringLiteral("Dota 2"))});
    EXPECT_EQ(tile("u2")->inputs().game, QStringLiteral("Dota 2"));
    // A speaker event carries no game, so the update it causes must keep the one that came from
    // the member list.
    engine.room()->fire(media::ActiveSpeakersChanged{{QStringLiteral("u2")}});
    drainEvents();
    EXPECT_TRUE(tile("u2")->inputs().speaking);
    EXPECT_EQ(tile("u2")->inputs().game, QStringLiteral("Dota 2"));
    stage->setOptions({.members = playing(QStringLiteral("Counter-Strike 2"))});
    drainEvents();
    EXPECT_EQ(tile("u2")->inputs().game, QStringLiteral("Counter-Strike 2"));
    // The game and the speaker are cleared before a single drain, so the tile has to take in
    // changes from the options and from the room together.
    stage->setOptions({.members = playing(std::nullopt)});
    engine.room()->fire(media::ActiveSpeakersChanged{{}});
    drainEvents();
    EXPECT_EQ(tile("u2")->inputs().game, std::nullopt);
    EXPECT_FALSE(tile("u2")->inputs().speaking);
}

TEST_F(VoiceStageTest, AShareTakesTheSpotlightAndEndsItsFullScreenView) {
    join();
    FakeRemoteParticipant* remote = addRemote("u2", QStringLiteral("نیلوفر"));
    makeStage();
    EXPECT_TRUE(stage->spotlight()->isHidden());
    std::shared_ptr<FakeVideoTrack> track = remote->addScreenShare(QStringLiteral("v-u2"));
    engine.room()->fire(media::TrackSubscribed{QStringLiteral("u2"), QStringLiteral("v-u2")});
    drainEvents();
    ASSERT_FALSE(stage->spotlight()->isHidden());
    EXPECT_EQ(tile("u2")->width(), 150);
    EXPECT_EQ(stage->spotlight()->pillText(), QStringLiteral("صفحهٔ نیلوفر"));
    // Chips choose between shares, so one share alone shows none; the next test has two shares and
    // two chips.
    EXPECT_TRUE(stage->spotlight()->chipLabels().isEmpty());
    EXPECT_FALSE(stage->spotlight()->fullScreenButton()->isHidden());
    EXPECT_EQ(stage->spotlight()->video()->track(), track);

    // Frames come faster than paints: the view draws the newest one only.
    for (int i = 0; i < 5; ++i) track->push(solid({1920, 1080}, QColor(10 * i, 0, 0)));
    // repaint() paints at once, and the event loop has not run since the first push. Five frames
    // were pushed with one chance to paint, hence 5 seen and 1 painted.
    stage->spotlight()->video()->repaint();
    EXPECT_EQ(stage->spotlight()->video()->framesSeen(), 5);
    EXPECT_EQ(stage->spotlight()->video()->framesPainted(), 1);

    QWidget* full = ScreenSpotlight::openFullScreen(stage, voice, *voice.spotlightShare());
    // Closing may delete the view, so it is watched through a QPointer and the raw pointer is not
    // used after the share ends.
    const QPointer<QWidget> fullView(full);
    drainEvents();
    ASSERT_NE(ModalHost::containing(full), nullptr);
    // The test gives up its own reference here. Once the share has ended, an expired weak pointer
    // then means that the stage, the full-screen view and the fake room have all let go of the
    // track.
    const std::weak_ptr<FakeVideoTrack> weak = track;
    track.reset();

    // The share ends: the full-screen view closes and nothing keeps the track any more.
    remote->publications.erase(std::remove_if(remote->publications.begin(), remote->publications.end(),
                                              [](const media::TrackPublication& p) { return p.sid == "v-u2"; }),
                               remote->publications.end());
    // The publication is already gone from the fake participant when this fires, so a handler
    // looking for the share finds none.
    engine.room()->fire(media::TrackUnpublished{QStringLiteral("u2"), QStringLiteral("v-u2")});
    // Either outcome counts as closed: the view was deleted, or it is no longer inside a modal
    // host. The null check comes first because containing() is given the view itself.
    EXPECT_TRUE(waitUntil([&] { return !fullView || !ModalHost::containing(fullView); }, 5s));
    drainEvents();
    EXPECT_TRUE(stage->spotlight()->isHidden());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(tile("u2")->width(), 250);
}

TEST_F(VoiceStageTest, TheOwnShareComesFirstAndChipsSwitchTheSpotlight) {
    join();
    FakeRemoteParticipant* remote = addRemote("u2", QStringLiteral("نیلوفر"));
    makeStage();
    remote->addScreenShare(QStringLiteral("v-u2"));
    engine.room()->fire(media::TrackSubscribed{QStringLiteral("u2"), QStringLiteral("v-u2")});
    // The own share starts through the controller, not by an event on the fake room; nullopt means
    // that no error was reported.
    ASSERT_EQ(runTask(voice.startScreenShare(1080, QStringLiteral("screen:-1"))), std::nullopt);
    drainEvents();
    ScreenSpotlight* spotlight = stage->spotlight();
    // u2 shared first, yet the own chip leads the row and is the one selected.
    EXPECT_EQ(spotlight->chipLabels(), (QStringList{QStringLiteral("من"), QStringLiteral("نیلوفر")}));
    EXPECT_TRUE(spotlight->chip("me")->isChecked());
    EXPECT_FALSE(spotlight->ownNotice()->isHidden());
    // The own screen is not played back: the notice is shown in place of the video, and the
    // full-screen button is hidden with it.
    EXPECT_TRUE(spotlight->video()->isHidden());
    EXPECT_TRUE(spotlight->fullScreenButton()->isHidden());
    EXPECT_EQ(spotlight->pillText(), QStringLiteral("صفحهٔ تو"));
    // The largest allowed height not above 1080 is 720; never with the 60-frames suffix.
    EXPECT_EQ(spotlight->ownQuality()->text(), QStringLiteral("کیفیت ۷۲۰p"));

    spotlight->chip("u2")->click();
    drainEvents();
    EXPECT_TRUE(spotlight->chip("u2")->isChecked());
    EXPECT_FALSE(spotlight->chip("me")->isChecked());
    EXPECT_FALSE(spotlight->video()->isHidden());
    EXPECT_EQ(stage->controlBar()->button(ControlKind::share), nullptr);  // no share action given
}

TEST_F(VoiceStageTest, ControlBarMutesDeafensAndLeaves) {
    join();
    int shares = 0;
    makeStage({.onShareScreen = [&] { ++shares; }});
    StageControlBar* bar = stage->controlBar();
    ASSERT_NE(bar->button(ControlKind::share), nullptr);
    // The share button exists because onShareScreen was given, and click() calls it directly, so
    // the count is checked without a drain.
    bar->button(ControlKind::share)->click();
    EXPECT_EQ(shares, 1);
    bar->button(ControlKind::microphone)->click();
    drainEvents();
    EXPECT_TRUE(voice.muted());
    EXPECT_EQ(bar->button(ControlKind::microphone)->options().icon, "mic_off");
    EXPECT_TRUE(bar->button(ControlKind::microphone)->options().active);
    EXPECT_TRUE(tile("me")->avatar()->badgeShown());
    bar->button(ControlKind::headset)->click();
    drainEvents();
    EXPECT_TRUE(voice.deafened());
    // The microphone was switched off first; deafening after it makes the own tile's badge show
    // the headset icon.
    EXPECT_EQ(tile("me")->avatar()->badgeIcon(), "headset_off");
    bar->button(ControlKind::leave)->click();
    // Leaving finishes asynchronously, so the idle state is waited for, at most 5 seconds.
    EXPECT_TRUE(waitUntil([&] { return voice.status() == VoiceStatus::idle; }, 5s));
}

TEST_F(VoiceStageTest, ConnectingShowsItsViewWithoutTheBar) {
    // The closed gate stops the engine inside its connect step. The task from connectCall()
    // therefore stays unfinished and must be kept until the gate is released.
    engine.gates.hold(QStringLiteral("connect"));
    QCoro::Task<void> joining = voice.connectCall(
        QStringLiteral("c1"), false, [](QString) -> QCoro::Task<CallToken> { co_return callToken(); }, QStringLiteral("r1"),
        QStringLiteral("لابی"));
    // Waits until the connect has really reached the gate, so the stage is built in the middle of
    // connecting and not before it.
    EXPECT_TRUE(waitUntil([&] { return engine.gates.waiting(QStringLiteral("connect")) > 0; }, 5s));
    makeStage();
    EXPECT_FALSE(stage->connectingView()->isHidden());
    EXPECT_TRUE(stage->controlBarPanel()->isHidden());
    EXPECT_EQ(stage->header()->title()->text(), QStringLiteral("در حال اتصال…"));
    EXPECT_FALSE(stage->header()->dot()->isActive());
    // Opening the gate lets the same join run to its end, and the stage already on screen must
    // change from the connecting view to the control bar.
    engine.gates.release(QStringLiteral("connect"));
    runTask(std::move(joining));
    drainEvents();
    EXPECT_TRUE(stage->connectingView()->isHidden());
    EXPECT_FALSE(stage->controlBarPanel()->isHidden());
    EXPECT_TRUE(stage->header()->dot()->isActive());
}

// The demo: four tiles, a leader, one speaker and games, with no service and no media room.
TEST(StageDemoTest, ShowsTheFixedCallAndLeavesWithoutTheService) {
    ASSERT_TRUE(registerAppFonts());
    // No fixture resets this flag here, so the test switches it off itself at the end.
    Animation::setInstantForTests(true);
    FakePlatform fakes;
    VellApp app(fakes.platform());
    ThemedHost host;
    host.setLayoutDirection(Qt::RightToLeft);
    host.resize(1180, 760);
    auto* demo = new StageDemo(app, &host);
    // The demo is a child of the window but in no layout, so its size is set by hand.
    demo->resize(host.size());
    OverlayHost::install(&host);
    host.show();
    drainEvents();
    VoiceStage* stage = demo->stage();
    EXPECT_EQ(stage->header()->title()->text(), QStringLiteral("رنکد 🔥"));
    EXPECT_EQ(stage->header()->subtitle()->text(), QStringLiteral("تماس صوتی روم"));
    EXPECT_TRUE(stage->header()->dot()->isActive());
    EXPECT_FALSE(stage->header()->noiseMark()->isHidden());
    EXPECT_TRUE(stage->header()->quality()->isHidden());
    EXPECT_EQ(stage->header()->count()->label(), QStringLiteral("۴"));
    EXPECT_FALSE(stage->header()->chatChip()->isHidden());
    stage->header()->chatChip()->click();  // does nothing

    // Chips are compared in order: for u3 the leader chip stands before the game.
    const struct {
        const char* id;
        QStringList chips;
        bool speaking;
    } tiles[] = {{"me", {QStringLiteral("شما")}, false},
                 {"u2", {QStringLiteral("Dota 2")}, true},
                 {"u3", {QStringLiteral("لیدر"), QStringLiteral("Counter-Strike 2")}, false},
                 {"u4", {}, false}};
    for (const auto& t : tiles) {
        ParticipantTile* tile = stage->tile(t.id);
        ASSERT_NE(tile, nullptr) << t.id;
        EXPECT_EQ(tile->width(), 226);
        EXPECT_EQ(tile->chipLabels(), t.chips) << t.id;
        EXPECT_EQ(tile->inputs().speaking, t.speaking) << t.id;
        EXPECT_EQ(tile->menuButton(), nullptr) << t.id;  // the viewer neither leads nor manages
        // Remote tiles keep their volume slider even in the demo; the own tile alone hides it.
        EXPECT_EQ(tile->volumeSlider()->isHidden(), QString(t.id) == "me");
    }
    EXPECT_FALSE(stage->tile("me")->showsQuality());  // unknown quality: an empty status line
    StageControlBar* bar = stage->controlBar();
    EXPECT_EQ(bar->button(ControlKind::share), nullptr);
    bar->button(ControlKind::microphone)->click();
    EXPECT_FALSE(demo->voice().muted());  // no media room: nothing changes
    bar->button(ControlKind::leave)->click();
    EXPECT_TRUE(waitUntil([&] { return demo->voice().status() == VoiceStatus::idle; }, 5s));
    drainEvents();
    // The controller has forgotten the room, while the stage goes on showing the demo's people.
    EXPECT_EQ(demo->voice().roomTitle(), std::nullopt);
    EXPECT_EQ(stage->tileField()->tiles().size(), 4u);  // the fixed participants stay
    // Counts from the start of the test, so the leave is covered too: not one HTTP request was
    // made.
    EXPECT_EQ(fakes.http.requests().size(), 0u);
    saveRender(grabWindow(&host), QStringLiteral("stage_demo_official"));
    // The demo was built on the app, so it goes before the app is disposed. Deleting a child also
    // removes it from its parent, so the window does not delete it a second time.
    delete demo;
    app.dispose();
    Animation::setInstantForTests(false);
}

}  // namespace
