/*
 * Tests the chat's voice and picture bubbles: the pure drawing helpers first, then the playback
 * state, then image loading and sizing. Voice tests press a VoiceBubble and read the result both
 * from the bubble and from the list of calls its fake player recorded. Since
 * VoiceBubble::current() is shared by all bubbles, starting one has to pause another. Image tests
 * ask MessageRows for a size, let the event loop deliver the stubbed answer through ChatMedia,
 * then ask again, because the final size is known only after the load.
 */
#include "features/chat/chat_media.h"
#include "features/chat/message_rows.h"

#include "support/fake_audio_player.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

namespace vell::test {
namespace {

// Minutes are not padded and seconds are: 75 is 1 * 60 + 15, so it reads 1:15, while 5 reads 0:05.
// A negative count is shown as zero.
TEST(SecondsClock, MinutesAndTwoDigitSecondsInPersianDigits) {
    const std::pair<int, QString> cases[] = {
        {0, QStringLiteral("۰:۰۰")},   {5, QStringLiteral("۰:۰۵")},    {59, QStringLiteral("۰:۵۹")},
        {75, QStringLiteral("۱:۱۵")},  {120, QStringLiteral("۲:۰۰")},  {600, QStringLiteral("۱۰:۰۰")},
        {-3, QStringLiteral("۰:۰۰")},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(secondsClock(seconds), text) << seconds;
}

// Bars stand 5.5 apart, so a width of 110 gives 110 / 5.5 = 20 bars. A width of 30 would give only
// 5, and the minimum of 8 takes over.
TEST(WaveBars, CountPlaceAndHeightFollowTheWidthAndTheSeed) {
    EXPECT_EQ(waveBars(QStringLiteral("m1"), 110, 32, 0).size(), 20u);
    EXPECT_EQ(waveBars(QStringLiteral("m1"), 30, 32, 0).size(), 8u);  // never fewer than 8

    const auto a = waveBars(QStringLiteral("message-17"), 110, 32, 0);
    const auto b = waveBars(QStringLiteral("message-17"), 110, 32, 0);
    const auto other = waveBars(QStringLiteral("message-18"), 110, 32, 0);
    bool differs = false;
    for (std::size_t j = 0; j < a.size(); ++j) {
        EXPECT_DOUBLE_EQ(a[j].height, b[j].height) << "the same id draws the same wave";
        EXPECT_DOUBLE_EQ(a[j].x, 5.5 * double(j) + 1.5);
        // Heights stay between 28% of the given height and all of it, here 8.96 to 32; the small
        // tolerance absorbs floating-point rounding at the lower bound.
        EXPECT_GE(a[j].height, 0.28 * 32 - 1e-9);
        EXPECT_LE(a[j].height, 32);
        differs = differs || a[j].height != other[j].height;
    }
    EXPECT_TRUE(differs) << "another id draws another wave";

    // 31-bit polynomial hash of the UTF-16 units.
    EXPECT_EQ(waveSeed(QStringLiteral("ab")), quint32(31 * 97 + 98));
    // 200 units of 0xFFFF push the hash far beyond 31 bits, so this shows that the result is still
    // cut to below 2^31.
    EXPECT_LT(waveSeed(QString(200, QChar(0xFFFF))), quint32(1) << 31);
}

TEST(WaveBars, ThePlayedPartFillsFromTheLeft) {
    const auto bars = waveBars(QStringLiteral("m"), 110, 32, 0.5);  // 20 bars
    // The bound is inclusive: bar 10 of 20 lies exactly at 0.5 and already counts as played.
    for (std::size_t j = 0; j < bars.size(); ++j) EXPECT_EQ(bars[j].played, j <= 10) << j;
    for (const WaveBar& bar : waveBars(QStringLiteral("m"), 110, 32, 0)) {
        // Bar 0, at x 1.5, is left out, because the inclusive bound makes the very first bar a
        // special case at progress 0.
        if (bar.x > 2) EXPECT_FALSE(bar.played);
    }
}

// The two lists run in opposite directions: the newest level is last in the input, but its bar is
// first in the output, at the right edge. With 6 units to a slot, 240 gives 40 slots.
TEST(LiveBars, NewestLevelsAtTheRightAndFaintDotsForTheRest) {
    std::vector<double> levels;
    for (int i = 0; i < 10; ++i) levels.push_back(0.1 * (i + 1));  // the newest is 1.0
    const auto bars = liveBars(levels, 240, 34);                    // 40 slots
    ASSERT_EQ(bars.size(), 40u);
    EXPECT_DOUBLE_EQ(bars[0].x, 240 - 1.5);
    EXPECT_DOUBLE_EQ(bars[0].height, 34);
    EXPECT_DOUBLE_EQ(bars[0].alpha, 1.0);
    EXPECT_NEAR(bars[9].height, 3.4, 1e-9);  // the oldest level, 0.1
    // Opacity grows with the level as 0.35 + 0.65 * level, so 0.1 gives 0.415 and 1.0 gives full
    // opacity.
    EXPECT_NEAR(bars[9].alpha, 0.35 + 0.065, 1e-9);
    for (std::size_t i = 10; i < bars.size(); ++i) {
        EXPECT_DOUBLE_EQ(bars[i].height, 3);
        EXPECT_DOUBLE_EQ(bars[i].alpha, 0.18);
    }
    // More levels than slots: only the newest are drawn.
    std::vector<double> many(60, 0.0);
    // Only the last of the 60 levels is non-zero, so a height of 0.5 * 34 = 17 in bar 0 proves
    // that the list's tail was taken. A silent level still gets the minimum height of 3.
    many.back() = 0.5;
    const auto few = liveBars(many, 60, 34);
    ASSERT_EQ(few.size(), 10u);
    EXPECT_DOUBLE_EQ(few[0].height, 17);
    EXPECT_DOUBLE_EQ(few[9].height, 3);
}

class VoiceBubbleTest : public ::testing::Test {
protected:
    // Passing nullopt makes a message whose length is unknown until the player reports it.
    std::unique_ptr<VoiceBubble> bubble(const QString& id, std::optional<int> seconds = 10) {
        return std::make_unique<VoiceBubble>(QStringLiteral("http://127.0.0.1/media/%1.wav").arg(id), id, seconds,
                                             players.factory());
    }
    // Belongs to the fixture, so it outlives the bubbles that a test body holds as locals.
    FakeAudioPlayers players;
};

TEST_F(VoiceBubbleTest, OneMessagePlaysAtATimeAndAPausedOneResumesWhereItStopped) {
    auto a = bubble(QStringLiteral("a"));
    auto b = bubble(QStringLiteral("b"));
    EXPECT_EQ(a->timeText(), QStringLiteral("۰:۱۰"));  // the message's own length before playing
    EXPECT_FALSE(a->hasPlayer());

    // The player is created by the first press, not with the bubble, so players.made follows the
    // order of first presses.
    a->toggle();
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_TRUE(a->playing());
    // Positions are in milliseconds and the clock drops the fraction: 3200 shows as 3 seconds.
    players.made[0]->reportPosition(3200);
    EXPECT_EQ(a->timeText(), QStringLiteral("۰:۰۳"));

    b->toggle();
    ASSERT_EQ(players.made.size(), 2u);
    EXPECT_EQ(a->playerState(), PlayerState::paused);
    EXPECT_EQ(a->timeText(), QStringLiteral("۰:۰۳")) << "a paused message keeps its time";
    EXPECT_TRUE(b->playing());
    EXPECT_EQ(VoiceBubble::current(), b.get());

    a->toggle();
    // A "play" here would start the message from its beginning; "resume" is what keeps the place.
    EXPECT_EQ(players.made[0]->calls.last(), QStringLiteral("resume"));
    EXPECT_TRUE(a->playing());
    EXPECT_EQ(b->playerState(), PlayerState::paused);
    EXPECT_EQ(players.made.size(), 2u) << "each bubble keeps its one player";

    // A pause is its own press and plays nothing else.
    a->toggle();
    EXPECT_EQ(a->playerState(), PlayerState::paused);
    EXPECT_EQ(b->playerState(), PlayerState::paused);
}

// seekTo takes a fraction of the length: 0.5 of 10 s is 5000 ms. On a stopped message "play" has
// to come before "seek"; on a paused one only the seek is sent. Fractions above 1 are held at 1,
// so 7 becomes 10000 ms.
TEST_F(VoiceBubbleTest, SeekingStartsAStoppedMessageAndMovesAPausedOne) {
    auto a = bubble(QStringLiteral("a"), 10);
    a->seekTo(0.5);
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_EQ(players.made[0]->calls, (QStringList{QStringLiteral("play http://127.0.0.1/media/a.wav"),
                                                   QStringLiteral("seek 5000")}));
    EXPECT_TRUE(a->playing());
    EXPECT_DOUBLE_EQ(a->progress(), 0.5);

    a->toggle();  // pause
    players.made[0]->calls.clear();
    a->seekTo(0.25);
    EXPECT_EQ(players.made[0]->calls, QStringList{QStringLiteral("seek 2500")});
    EXPECT_EQ(a->playerState(), PlayerState::paused) << "a paused message stays paused at its new place";

    a->seekTo(7);  // limited to the end
    EXPECT_EQ(players.made[0]->calls.last(), QStringLiteral("seek 10000"));
}

// A fraction can't be turned into a position while the length is unknown, so the first seek does
// nothing, not even create a player. Once the player reports 64000 ms, the same 0.5 gives 32000.
TEST_F(VoiceBubbleTest, WithoutALengthTheWaveWaitsForThePlayersReport) {
    auto a = bubble(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(a->timeText(), QStringLiteral("۰:۰۰"));
    a->seekTo(0.5);
    EXPECT_TRUE(players.made.empty()) << "no length, no seek and no playback";
    a->toggle();
    players.made[0]->reportDuration(64'000);
    a->toggle();
    a->seekTo(0.5);
    EXPECT_EQ(players.made[0]->calls.last(), QStringLiteral("seek 32000"));
    EXPECT_EQ(a->totalMs(), 64'000);
}

// A position report can still arrive after the end. It must not move a stopped bubble, or the wave
// would show as fully played instead of returning to 0 and the full length.
TEST_F(VoiceBubbleTest, TheEndShowsPlayAndTheLengthAgainAndTheNextPressStartsOver) {
    auto a = bubble(QStringLiteral("a"), 10);
    a->toggle();
    players.made[0]->reportPosition(9900);
    players.made[0]->finish();
    players.made[0]->reportPosition(10000);  // the system's last report, after the end
    EXPECT_FALSE(a->playing());
    EXPECT_EQ(a->playerState(), PlayerState::stopped);
    EXPECT_DOUBLE_EQ(a->progress(), 0);
    EXPECT_EQ(a->timeText(), QStringLiteral("۰:۱۰"));
    a->toggle();
    EXPECT_EQ(players.made[0]->calls.last(), QStringLiteral("play http://127.0.0.1/media/a.wav"));
}

TEST_F(VoiceBubbleTest, AFailedPlayerStaysFailedAndAGoneBubbleReleasesItsPlayer) {
    players.failNext = true;
    auto a = bubble(QStringLiteral("a"));
    a->toggle();
    EXPECT_TRUE(a->failed());
    a->toggle();
    // The one recorded call is the failed attempt itself; the second press adds none.
    EXPECT_EQ(players.made[0]->calls.size(), 1) << "a failed bubble offers the browser, not the player";

    players.failNext = false;
    auto b = bubble(QStringLiteral("b"));
    b->toggle();
    FakeAudioPlayer* player = players.made[1];
    ASSERT_EQ(VoiceBubble::current(), b.get());
    QObject watcher;
    bool destroyed = false;
    QObject::connect(player, &QObject::destroyed, &watcher, [&] { destroyed = true; });
    b.reset();
    // Checked right after reset() with no event processing between, so the player has to be
    // deleted together with the bubble rather than by a deferred delete.
    EXPECT_TRUE(destroyed);
    // The shared pointer to the current bubble must be cleared too, or the next bubble to start
    // would reach for a destroyed one.
    EXPECT_EQ(VoiceBubble::current(), nullptr);
}

// Images: what the loader answers decides the bubble's size and look.
class ChatImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The address and size are taken by value so that the coroutine keeps its own copies. An
        // address with no entry in answers yields nullopt, the same as a failed load.
        media.setImageLoader([this](QUrl url, QSize fit) -> QCoro::Task<std::optional<QImage>> {
            asked.push_back(url);
            fits.push_back(fit);
            co_return answers.value(url.toString());
        });
        rows.setMedia(&media);
    }
    // Every message gets the same id, so the pictures differ by address alone.
    ChatMessage image(const QString& url) {
        ChatMessage m;
        m.id = QStringLiteral("i1");
        m.mediaType = QStringLiteral("IMAGE");
        m.mediaUrl = url;
        return m;
    }
    ChatMedia media;
    // Declared after media, so it is destroyed before the object it was given a pointer to.
    MessageRows rows;
    QHash<QString, std::optional<QImage>> answers;
    std::vector<QUrl> asked;
    std::vector<QSize> fits;
};

TEST_F(ChatImagesTest, SizesFollowTheLoadAndAFailureShowsItsBox) {
    const QString wide = QStringLiteral("http://127.0.0.1/media/wide.png");
    const QString tall = QStringLiteral("https://127.0.0.1/media/tall.png");
    const QString small = QStringLiteral("http://127.0.0.1/media/small.png");
    const QString broken = QStringLiteral("http://127.0.0.1/media/broken.png");
    answers[wide] = QImage(680, 340, QImage::Format_RGB32);
    answers[tall] = QImage(400, 800, QImage::Format_RGB32);
    answers[small] = QImage(100, 60, QImage::Format_RGB32);
    answers[broken] = std::nullopt;

    // These calls only start the loads; their sizes are ignored, as the pictures arrive during
    // drainEvents().
    rows.mediaSize(image(wide), 500);
    rows.mediaSize(image(tall), 500);
    rows.mediaSize(image(small), 500);
    rows.mediaSize(image(broken), 500);
    drainEvents();
    EXPECT_EQ(fits.front(), QSize(680, 1024)) << "decoded 680 wide, never at full size";

    // Pictures are fitted into 340 by 280 without changing their shape: 680x340 is halved to
    // 340x170, and 400x800 is scaled by 0.35 to 140x280. A failed load has a fixed box of 220x76.
    const std::pair<QString, QSizeF> cases[] = {
        {wide, QSizeF(340, 170)},   // scaled to the width, keeping its shape
        {tall, QSizeF(140, 280)},   // scaled to the height
        {small, QSizeF(100, 60)},   // never enlarged
        {broken, QSizeF(220, 76)},  // "عکس دیگر در دسترس نیست"
    };
    for (const auto& [url, size] : cases) EXPECT_EQ(rows.mediaSize(image(url), 500), size) << url.toStdString();
    EXPECT_EQ(rows.mediaSize(image(wide), 200), QSizeF(200, 100)) << "a narrow column narrows the picture";
    // mediaSize ran nine times for these four addresses.
    EXPECT_EQ(asked.size(), 4u) << "each address loads once";
}

// "httpx" is there to catch a check that only compares the beginning of the scheme. A refused
// address goes straight to the failed state without reaching the loader.
TEST_F(ChatImagesTest, OnlyWebAddressesAreLoaded) {
    for (const QString& url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://host/a.png"),
                               QStringLiteral("httpx://host/a.png")}) {
        rows.mediaSize(image(url), 500);
        // Gives a wrongly queued load the chance to run, so that the empty asked list at the end
        // means something.
        drainEvents();
        EXPECT_EQ(media.image(url).state, ChatMedia::ImageState::failed) << url.toStdString();
    }
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace vell::test
