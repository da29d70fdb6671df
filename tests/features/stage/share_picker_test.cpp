/*
 * Drives the screen share picker, mostly inside its modal, over a voice controller that stands on
 * fakes. A call has to be joined first, because the limits that make the quality chips come with
 * its token. The scripted lister suspends each read until the test answers it, and the engine's
 * gates fail or hold the making of the track, so states that pass quickly in use can be looked at
 * one by one. A start goes from the picker through the controller to the engine, which records the
 * capture.
 */
#include "features/stage/screen_share_picker.h"

#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/kit.h"
#include "ui/modal_host.h"
#include "ui/overlay_host.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "ui/text_style.h"

#include "support/renders.h"
#include "support/themed_host.h"

#include "stage_fixture.h"

#include <QApplication>
#include <QBuffer>

using namespace vell;
using namespace vell::test;
using namespace std::chrono_literals;

namespace {

// Encodes a plain picture as PNG, in the size the picker asks the lister for.
QByteArray thumbnail(QColor color) {
    QImage image(360, 202, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A lister whose answers the test gives, one read at a time.
class ScriptedLister : public CaptureSourceLister {
public:
    // The completion put in the queue and the one awaited share their state: answer() sets the
    // value on the queued copy and this coroutine resumes. An empty answer turns into an
    // exception, which is how a failed read reaches the picker.
    QCoro::Task<std::vector<CaptureSource>> list(QSize thumbnail) override {
        asked.push_back(thumbnail);
        Completion<std::optional<std::vector<CaptureSource>>> answer;
        pending.push_back(answer);
        const std::optional<std::vector<CaptureSource>> got = co_await answer;
        if (!got) throw std::runtime_error("desktop unreadable");
        co_return *got;
    }
    // Answers the oldest read still waiting. There must be one, since front() of an empty vector
    // is undefined; start the load before calling this.
    void answer(std::optional<std::vector<CaptureSource>> sources) {
        auto next = pending.front();
        // Taken out before the value is set, so a read begun by the resumed coroutine joins a
        // queue that no longer holds the answered one.
        pending.erase(pending.begin());
        next.setValue(std::move(sources));
        // Lets the picker take in the answer, so a test can check it on the next line.
        drainEvents();
    }
    std::vector<QSize> asked;
    std::vector<Completion<std::optional<std::vector<CaptureSource>>>> pending;
};

// One screen, a window with a picture and a window without one, whose title also carries markup
// characters.
const std::vector<CaptureSource> desktop = {
    {"screen:-1", QStringLiteral("مانیتور ۱"), CaptureSource::Type::screen, thumbnail(Qt::darkBlue)},
    {"window:11", QStringLiteral("Counter-Strike 2"), CaptureSource::Type::window, thumbnail(Qt::darkGreen)},
    {"window:12", QStringLiteral("<b>Notes</b> & more"), CaptureSource::Type::window, {}},
};

// The services are a base class, so they exist before the controller below is built on them and
// are destroyed after it.
class SharePicker : public ::testing::Test, public StageServices {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        host = std::make_unique<ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(1180, 760);
        OverlayHost::install(host.get());
        host->show();
    }
    void TearDown() override {
        // The host goes first and takes the modal and the picker with it, while the controller and
        // the lister they were given still exist.
        host.reset();
        voice.dispose();
        drainEvents();
        Animation::setInstantForTests(false);
    }
    void join(ScreenShareLimits limits) {
        CallToken token;
        token.url = QStringLiteral("ws://127.0.0.1:7880");
        token.screenShare = std::move(limits);
        runTask(voice.connectCall(QStringLiteral("c1"), false, [token](QString) -> QCoro::Task<CallToken> { co_return token; },
                                  QStringLiteral("r1"), QStringLiteral("لابی")));
    }
    // Returns null when no modal came up or it holds something else. The task ends when the picker
    // is closed; it is kept in a member so that it lives on after this call and tests can ask
    // whether it is ready.
    ScreenSharePicker* open() {
        opening = std::make_unique<QCoro::Task<void>>(showScreenSharePicker(host.get(), voice, lister));
        drainEvents();
        ModalHost* modal = host->findChild<ModalHost*>();
        return modal ? qobject_cast<ScreenSharePicker*>(modal->content()) : nullptr;
    }
    QStringList chipLabels(ScreenSharePicker* picker) {
        QStringList out;
        // A checked chip gets a star after its label, so one list shows both the texts and the
        // choice.
        for (ChoiceChip* chip : picker->qualityChips()) out << chip->label() + (chip->isChecked() ? "*" : "");
        return out;
    }

    VoiceController voice{api, session, socket, engine, clock};
    ScriptedLister lister;
    std::unique_ptr<ThemedHost> host;
    std::unique_ptr<QCoro::Task<void>> opening;
};

TEST_F(SharePicker, QualityChipsFollowTheCallsLimits) {
    // The highest chip starts out checked, and the frame rate is named only on the 1080 chip of a
    // call that allows 60.
    const struct {
        ScreenShareLimits limits;
        QStringList chips;
    } cases[] = {
        {{30, {480, 720}}, {QStringLiteral("۴۸۰p"), QStringLiteral("۷۲۰p*")}},
        {{60, {480, 720, 1080}}, {QStringLiteral("۴۸۰p"), QStringLiteral("۷۲۰p"), QStringLiteral("۱۰۸۰p · ۶۰ فریم*")}},
        {ScreenShareLimits{}, {QStringLiteral("۴۸۰p*")}},  // what the service's missing heights read as
    };
    for (const auto& c : cases) {
        join(c.limits);
        // Made without a modal or a read: the chips depend on the call alone. Leaving after each
        // case lets the next join bring its own limits.
        ScreenSharePicker picker(voice, lister);
        EXPECT_EQ(chipLabels(&picker), c.chips);
        runTask(voice.leave());
    }
}

TEST_F(SharePicker, ReadsTheSourcesChoosesTheFirstScreenAndStarts) {
    join({30, {480, 720}});
    ScreenSharePicker* picker = open();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->loading());
    // A single read was asked for, in the size of the thumbnails above.
    EXPECT_EQ(lister.asked, std::vector<QSize>{QSize(360, 202)});
    EXPECT_FALSE(picker->refreshButton()->options().onTap);  // inactive while loading
    lister.answer(desktop);
    EXPECT_FALSE(picker->loading());
    EXPECT_EQ(picker->selectedId(), QStringLiteral("screen:-1"));
    ASSERT_NE(picker->tile("window:12"), nullptr);
    EXPECT_FALSE(picker->tile("window:12")->hasThumbnail());
    EXPECT_TRUE(picker->tile("window:11")->hasThumbnail());
    saveRender(grabWindow(host.get()), QStringLiteral("share_picker_official"));

    picker->tile("window:11")->click();
    // The chips rise in height, so the first is 480 and replaces the 720 chosen at the start.
    picker->qualityChips()[0]->click();
    EXPECT_EQ(picker->height(), 480);
    runTask(picker->start());
    ASSERT_EQ(engine.screenCaptures.size(), 1u);
    EXPECT_EQ(engine.screenCaptures[0].sourceId, "window:11");
    EXPECT_EQ(engine.screenCaptures[0].height, 480);
    EXPECT_TRUE(voice.sharing());
    // The modal may need further turns of the event loop to close, hence a wait instead of a plain
    // check.
    EXPECT_TRUE(waitUntil([&] { return opening->isReady(); }, 5s));  // a started share closes the picker
}

TEST_F(SharePicker, AFailedReadKeepsTheChoiceAndARefreshKeepsAWindowThatWent) {
    join({30, {480, 720}});
    ScreenSharePicker* picker = open();
    lister.answer(desktop);
    picker->choose("window:12");
    // Spawned, not run to its end: the read finishes only with the answer on the next line, so
    // waiting here would never return.
    spawn(picker->load());
    lister.answer(std::nullopt);
    EXPECT_EQ(picker->error(), QStringLiteral("فهرست صفحه‌ها خوانده نشد؛ دوباره امتحان کن"));
    EXPECT_EQ(picker->errorText()->text(), *picker->error());
    // The three sources of the earlier read are still there, so a failed refresh takes nothing
    // away.
    EXPECT_EQ(picker->sources().size(), 3u);
    EXPECT_EQ(picker->selectedId(), QStringLiteral("window:12"));

    // The window closed meanwhile: the choice stays, no tile shows it, the start stays possible.
    spawn(picker->load());
    lister.answer(std::vector<CaptureSource>{desktop[0], desktop[1]});
    EXPECT_EQ(picker->error(), std::nullopt);
    EXPECT_EQ(picker->selectedId(), QStringLiteral("window:12"));
    for (const CaptureSource& s : picker->sources()) EXPECT_FALSE(picker->tile(s.id)->isChosen());
    EXPECT_TRUE(picker->startButton()->isActive());

    // An empty desktop: nothing to choose, no start.
    ScreenSharePicker empty(voice, lister);
    spawn(empty.load());
    lister.answer(std::vector<CaptureSource>{});
    EXPECT_EQ(empty.selectedId(), std::nullopt);
    EXPECT_FALSE(empty.startButton()->isActive());
}

TEST_F(SharePicker, AFailedStartShowsTheControllersTextAndStaysOpen) {
    join({30, {480, 720}});
    ScreenSharePicker* picker = open();
    lister.answer(desktop);
    // The failure is armed for one call. The start then ends normally, with the error told in a
    // toast and not thrown at the caller.
    engine.gates.failNext(QStringLiteral("createScreenShareTrack"));
    runTask(picker->start());
    EXPECT_FALSE(picker->starting());
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), VoiceController::shareFailedText);
    EXPECT_FALSE(opening->isReady());
    EXPECT_EQ(picker->selectedId(), QStringLiteral("screen:-1"));
}

TEST_F(SharePicker, ClosingWhileStartingLetsTheStartFinishUnseen) {
    join({30, {480, 720}});
    ScreenSharePicker* picker = open();
    lister.answer(desktop);
    engine.gates.hold(QStringLiteral("createScreenShareTrack"));
    // A QCoro task runs at once up to its first suspension, so the picker is already starting
    // here. The task is held in a local while the gate keeps it suspended.
    QCoro::Task<void> starting = picker->start();
    EXPECT_TRUE(picker->starting());
    EXPECT_TRUE(picker->startButton()->isBusy());
    host->findChild<ModalHost*>()->dismiss();
    // Checked before the gate opens: closing does not wait for the start. The picker is not
    // touched after the dismissal, since it may be gone with its modal.
    EXPECT_TRUE(waitUntil([&] { return opening->isReady(); }, 5s));
    engine.gates.release(QStringLiteral("createScreenShareTrack"));
    runTask(std::move(starting));
    EXPECT_TRUE(voice.sharing());
}

}  // namespace
