/*
 * Puts a call together on the fake media engine, lays the stage out in a window and saves pictures
 * of it. Each test first runs call(), which connects the controller and fires the room's events,
 * and then render() once for each window size. render() builds a new window and stage for both
 * themes over the same controller, so the call's state carries over from picture to picture. The
 * pictures are not compared with anything: the check is that saving gives a non-empty result.
 */
#include "features/stage/participant_tile.h"
#include "features/stage/voice_stage.h"
#include "ui/overlay_host.h"
#include "ui/text_style.h"

#include "support/renders.h"
#include "support/themed_host.h"

#include "stage_fixture.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace vell;
using namespace vell::test;

namespace {

// Remote names are taken in turn by (i - 1) % 7, so the largest call, eight with the own
// participant, uses each of them once.
const char* const names[] = {"نیلوفر", "کاوه", "سارا", "آرش", "مهسا", "Alex", "بردیا ✨"};

// A picture of a desktop: a gradient with a window on it, so the letter-boxing shows.
QImage desktop() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, QColor(0x20, 0x40, 0x90));
    g.setColorAt(1, QColor(0x90, 0x30, 0x60));
    p.fillRect(image.rect(), g);
    p.fillRect(QRect(300, 200, 1000, 600), QColor(0xEE, 0xEE, 0xEE));
    p.fillRect(QRect(300, 200, 1000, 48), QColor(0x33, 0x33, 0x33));
    return image;
}

class StageRender : public ::testing::Test, public StageServices {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
    }
    void TearDown() override {
        // Disposed before the events are drained, so whatever it leaves queued runs while the
        // services it refers to still exist.
        voice.dispose();
        drainEvents();
        Animation::setInstantForTests(false);
    }
    // A call with `count` participants, every other one speaking, with games and qualities.
    void call(int count, bool share) {
        CallToken token;
        token.url = QStringLiteral("ws://127.0.0.1:7880");
        runTask(voice.connectCall(QStringLiteral("c1"), false, [token](QString) -> QCoro::Task<CallToken> { co_return token; },
                                  QStringLiteral("r1"), QStringLiteral("رنکد 🔥")));
        FakeMediaRoom* room = engine.room();
        QStringList speakers;
        // Starts at 1 because the own participant is already one of count. With 4 the loop adds
        // u2, u3 and u4, and the odd steps 1 and 3 make u2 and u4 the speakers.
        for (int i = 1; i < count; ++i) {
            const QString id = QStringLiteral("u%1").arg(i + 1);
            room->addRemote(id, QString::fromUtf8(names[(i - 1) % 7]))->addAudio(QStringLiteral("a") + id);
            room->fire(media::ParticipantConnected{id});
            if (i % 2 == 1) speakers << id;
        }
        room->fire(media::ActiveSpeakersChanged{speakers});
        room->fire(media::ConnectionQualityChanged{QStringLiteral("me"), media::ConnectionQuality::good});
        if (count > 2) voice.setParticipantVolume(QStringLiteral("u3"), 0.0);
        // The share belongs to u2, the first remote, so share needs a count of at least 2.
        if (share) {
            auto track = room->remote(QStringLiteral("u2"))->addScreenShare(QStringLiteral("v2"));
            room->fire(media::TrackSubscribed{QStringLiteral("u2"), QStringLiteral("v2")});
            track->push(desktop());
        }
        runTask(voice.toggleMute());
    }
    void render(const QString& name, QSize size) {
        for (const auto& [theme, themeName] : {std::pair{ThemeId::official, "official"}, std::pair{ThemeId::greenWhite, "greenWhite"}}) {
            ThemedHost host(theme);
            host.setLayoutDirection(Qt::RightToLeft);
            host.resize(size);
            auto* column = new QVBoxLayout(&host);
            column->setContentsMargins(QMargins());
            // The host's own palette() returns the theme's colours, so reaching the Qt palette
            // takes the qualified call.
            QPalette palette = host.QWidget::palette();
            palette.setColor(QPalette::Window, host.palette().background);
            host.setPalette(palette);
            host.setAutoFillBackground(true);
            OverlayHost::install(&host);
            auto* stage = new VoiceStage(voice, api,
                                         {.members = {user("u2", {}, QStringLiteral("Dota 2")), user("u3", {}, QStringLiteral("Counter-Strike 2"))},
                                          .onOpenChat = [] {}, .onShareScreen = [] {}});
            // The layout makes the stage a child of host, which deletes it at the end of each
            // pass.
            column->addWidget(stage);
            host.show();
            drainEvents();
            EXPECT_FALSE(saveRender(grabWindow(&host), name + u'_' + QString::fromLatin1(themeName)).isEmpty());
        }
    }
    // Built from members inherited from StageServices, which as a base is constructed before it
    // and destroyed after it.
    VoiceController voice{api, session, socket, engine, clock};
};

TEST_F(StageRender, OneParticipant) {
    call(1, false);
    render(QStringLiteral("stage_1"), {1180, 760});
}

TEST_F(StageRender, FourParticipants) {
    call(4, false);
    render(QStringLiteral("stage_4"), {1180, 760});
    render(QStringLiteral("stage_4_small"), {940, 640});
}

TEST_F(StageRender, EightParticipants) {
    call(8, false);
    render(QStringLiteral("stage_8"), {1180, 760});
}

TEST_F(StageRender, AShareInTheSpotlight) {
    call(4, true);
    render(QStringLiteral("stage_share"), {1180, 760});
    render(QStringLiteral("stage_share_small"), {940, 640});
}

}  // namespace
