#include "core/call_sounds.h"

#include "support/fake_sound_output.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

using test::runTask;

struct CallSoundsFixture : ::testing::Test {
    test::FakeSoundOutput output;
    bool enabled = true;
    CallSounds sounds{[this] { return enabled; }, output};
};

TEST_F(CallSoundsFixture, RingsLoopOnOnePlayerAndShortSoundsPlayOnceOnAnother) {
    runTask(sounds.playRingtone());
    ASSERT_EQ(output.players.size(), 1u);
    EXPECT_TRUE(output.players[0]->looping);
    EXPECT_DOUBLE_EQ(output.players[0]->volume, 0.9);
    EXPECT_EQ(output.playing(), QStringList{"sounds/ringtone.wav"});

    // A new ring first stops the old one: one ring at a time, on the same player.
    runTask(sounds.playRingback());
    EXPECT_EQ(output.players.size(), 1u);
    EXPECT_EQ(output.playing(), QStringList{"sounds/ringback.wav"});

    runTask(sounds.stopLoop());
    runTask(sounds.playConnected());
    ASSERT_EQ(output.players.size(), 2u);
    EXPECT_FALSE(output.players[1]->looping);
    EXPECT_DOUBLE_EQ(output.players[1]->volume, 0.8);
    EXPECT_EQ(output.playing(), QStringList{"sounds/connected.wav"});
    runTask(sounds.playEnded());
    EXPECT_EQ(output.played, (QStringList{"sounds/ringtone.wav", "sounds/ringback.wav", "sounds/connected.wav",
                                          "sounds/ended.wav"}));
}

TEST_F(CallSoundsFixture, SwitchedOffStartsNothingButStillStopsARing) {
    runTask(sounds.playRingtone());
    enabled = false;
    runTask(sounds.playEnded());
    runTask(sounds.playRingback());
    EXPECT_EQ(output.playing(), QStringList{"sounds/ringtone.wav"});  // keeps ringing until stopped
    runTask(sounds.stopLoop());
    EXPECT_TRUE(output.playing().isEmpty());
    EXPECT_EQ(output.played, QStringList{"sounds/ringtone.wav"});
    enabled = true;
    runTask(sounds.playEnded());
    EXPECT_EQ(output.played.last(), QStringLiteral("sounds/ended.wav"));
}

TEST_F(CallSoundsFixture, RingStoppedWhileItsAssetLoadsNeverBegins) {
    output.gateLoads = true;
    sounds.playRingtone();  // a quick accept: the stop comes before the asset is ready
    runTask(sounds.stopLoop());
    output.finishLoads();
    test::drainEvents();
    EXPECT_TRUE(output.played.isEmpty());

    // Of two starts in flight only the newer plays.
    sounds.playRingtone();
    sounds.playRingback();
    output.finishLoads();
    EXPECT_EQ(output.played, QStringList{"sounds/ringback.wav"});
}

TEST_F(CallSoundsFixture, FailuresAndDisposalAreSilent) {
    output.failLoads = true;
    runTask(sounds.playRingtone());
    EXPECT_TRUE(output.played.isEmpty());

    CallSounds unused([] { return true; }, output);
    unused.dispose();  // before any sound: nothing to release
    unused.dispose();

    output.failLoads = false;
    output.gateLoads = true;
    sounds.playConnected();
    sounds.dispose();  // the players go while a load is on its way
    output.finishLoads();
    EXPECT_TRUE(output.played.isEmpty());
    runTask(sounds.playRingtone());
    EXPECT_TRUE(output.played.isEmpty());
}

}  // namespace
}  // namespace vell
