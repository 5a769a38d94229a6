/*
 * Plays music strings, tones and beeps into a recording output and checks both what was queued and
 * how long the caller was held. Virtual time is the measure: a foreground play moves world.now()
 * to the end of its last foreground note, while a background play leaves it alone unless the queue
 * is full. Music from the remote side has its own state and a smaller share of the queue, so it
 * can neither block the program nor alter its settings.
 */
#include "platform/note_sound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/failure.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_sound.hpp"
#include "support/test_helpers.hpp"

namespace ferrule {
namespace {

using fake::failure_of;
using fake::Time;
using namespace std::chrono_literals;

class NoteSoundTest : public ::testing::Test {
 protected:
  // The order of these members matters: clock refers to world, and sound to both, so they must be
  // built in this sequence.
  fake::VirtualWorld world;
  fake::FakeClock clock{world};
  fake::RecordingSound sound{world, clock};

  const fake::RecordingSoundOutput& out() const { return sound.output(); }
};

TEST_F(NoteSoundTest, ForegroundPlayTakesItsDurationInVirtualTime) {
  sound.play("MFL32N46L16N36");
  EXPECT_EQ(world.now(), 187500us);  // 62.5 ms + 125 ms
  ASSERT_EQ(out().notes().size(), 2u);
  EXPECT_EQ(out().notes()[0].start, 0us);
  EXPECT_EQ(out().notes()[1].start, 62500us);
  EXPECT_DOUBLE_EQ(out().notes()[0].note.frequency_hz, 440.0);
}

TEST_F(NoteSoundTest, RemoteMusicNeverWaitsAndLeavesRoomForTheProgramsTunes) {
  // Forty whole notes at tempo 32 would last 300 s. The call still returns true at time 0, with
  // the notes beyond the remote share dropped and the MF overridden to background.
  EXPECT_TRUE(sound.play_remote("MFT32L1O1" + std::string(40, 'C')));
  EXPECT_EQ(world.now(), 0us);
  EXPECT_EQ(out().notes().size(), NoteSound::remote_queue_capacity);
  for (const auto& played : out().notes()) EXPECT_FALSE(played.note.foreground);
  EXPECT_TRUE(sound.play_remote("CDE"));  // the queue is as full as the line may make it
  EXPECT_EQ(out().notes().size(), NoteSound::remote_queue_capacity);
  // The exit tune finds room and does not wait for the line's notes, at its own tempo.
  sound.play("MBL32N36N32L16N36");
  EXPECT_EQ(world.now(), 0us);
  EXPECT_EQ(out().notes().size(), NoteSound::remote_queue_capacity + 3);
  // A sixteenth at tempo 120 is 0.125 s. Had the T32 of the remote string leaked into the
  // program's state, it would be about 0.47 s.
  EXPECT_DOUBLE_EQ(out().notes().back().note.seconds(), 0.125);
  EXPECT_FALSE(sound.play_remote("XYZ"));
  EXPECT_EQ(sound.note_sound().remote_music_state().tempo, 32);
  EXPECT_EQ(sound.note_sound().music_state().tempo, 120);
}

TEST_F(NoteSoundTest, BackgroundPlayReturnsAtOnceWhileItsNotesSoundInTurn) {
  sound.play("MBL32N35N38L16N32");
  EXPECT_EQ(world.now(), 0us);
  ASSERT_EQ(out().notes().size(), 3u);
  EXPECT_EQ(out().notes()[2].start, 125ms);
  EXPECT_EQ(out().sounding_until(), 250ms);
}

TEST_F(NoteSoundTest, ForegroundMusicWaitsForBackgroundMusicAheadOfIt) {
  sound.play("MBL16N30");
  world.advance_by(50ms);
  sound.play("MFL16N40");
  // The background sixteenth takes 0 to 125 ms, so the foreground one runs from 125 to 250 ms. The
  // 50 ms already passed are part of the first note and do not add to the wait.
  EXPECT_EQ(world.now(), 250ms);
  EXPECT_EQ(out().notes()[1].start, 125ms);
}

TEST_F(NoteSoundTest, ReturnsWhenTheLastForegroundNoteEnds) {
  sound.play("MFL16N40MBL4N50");
  // Only N40 is waited for. The quarter note N50 after MB is still sounding when play returns.
  EXPECT_EQ(world.now(), 125ms);
  sound.play("L16N40");  // still background: the mode carries over
  EXPECT_EQ(world.now(), 125ms);
}

TEST_F(NoteSoundTest, ModeAndLengthCarryOverToTheNextString) {
  sound.play("MFL8");
  EXPECT_EQ(world.now(), 0us);
  sound.play("N37");
  EXPECT_EQ(world.now(), 250ms);
  EXPECT_EQ(sound.note_sound().music_state().length, 8);
}

TEST_F(NoteSoundTest, InvalidMusicFailsWithFiveBeforeAnythingSounds) {
  sound.play("MBL32N33");
  EXPECT_EQ(failure_of([&] { sound.play("MFT60N46X"); }), err::illegal_function_call);
  EXPECT_EQ(failure_of([&] { sound.play("O9"); }), err::illegal_function_call);
  EXPECT_EQ(out().notes().size(), 1u);
  EXPECT_EQ(world.now(), 0us);
  // The refused string's MF and T60 did not take effect.
  sound.play("N40");
  // MB from the first string still holds, so N40 queues behind N33 without waiting. With the
  // refused MF in force the time would have moved.
  EXPECT_EQ(world.now(), 0us);
  EXPECT_EQ(sound.note_sound().music_state().tempo, 120);
}

TEST_F(NoteSoundTest, ToneLastsItsTicksInTheForeground) {
  sound.tone(660, 2);
  auto two_ticks = std::chrono::duration<double>(2 / ticks_per_second);
  EXPECT_NEAR(std::chrono::duration<double>(world.now()).count(), two_ticks.count(), 1e-9);
  ASSERT_EQ(out().notes().size(), 1u);
  EXPECT_DOUBLE_EQ(out().notes()[0].note.frequency_hz, 660.0);
  EXPECT_DOUBLE_EQ(out().notes()[0].note.silence_seconds, 0.0);
  EXPECT_EQ(clock.ticks_elapsed(), 2);
}

TEST_F(NoteSoundTest, ToneFollowsTheBackgroundMode) {
  sound.play("MBL32N33");
  sound.tone(660, 2);
  EXPECT_EQ(world.now(), 0us);
  EXPECT_EQ(out().notes().size(), 2u);
  EXPECT_EQ(out().notes()[1].start, 62500us);
}

TEST_F(NoteSoundTest, ToneOutOfRangeFailsWithFive) {
  struct Bad {
    int hz;
    double ticks;
  };
  // Each value lies just outside a limit or is not finite. The calls after the loop show that 37
  // and 32767 Hz are themselves accepted.
  for (Bad b :
       {Bad{36, 2}, Bad{32768, 2}, Bad{660, -1}, Bad{660, 65536}, Bad{660, std::numeric_limits<double>::quiet_NaN()},
        Bad{660, std::numeric_limits<double>::infinity()}}) {
    EXPECT_EQ(failure_of([&] { sound.tone(b.hz, b.ticks); }), err::illegal_function_call) << b.hz << " " << b.ticks;
  }
  sound.tone(37, 0);  // no length: nothing sounds
  sound.tone(32767, 0);
  EXPECT_TRUE(out().notes().empty());
  EXPECT_EQ(world.now(), 0us);
}

TEST_F(NoteSoundTest, BeepSoundsAtOnce) {
  world.advance_by(10ms);
  sound.beep();
  ASSERT_EQ(out().beeps().size(), 1u);
  EXPECT_EQ(out().beeps()[0], 10ms);
  EXPECT_EQ(world.now(), 10ms);
}

TEST_F(NoteSoundTest, BackgroundMusicPlayedAgainAndAgainIsPacedByTheQueue) {
  // Two 31.25 ms notes a play: 16 plays fill the 32-note queue at once, later
  // plays wait for room, so the loop runs at the speed of the music.
  int plays_at_start = 0;
  for (int i = 0; i < 100; ++i) {
    sound.play("MBMSL64N39N46");
    if (world.now() == 0us) ++plays_at_start;
  }
  EXPECT_EQ(plays_at_start, static_cast<int>(NoteSound::queue_capacity / 2));
  EXPECT_EQ(out().sounding_until(), 6250ms);
  // The last play returns once its two notes fit, which leaves a full queue of 32 notes, or 1 s,
  // still to sound. So the loop ends at 5.25 s of the 6.25 s of music.
  EXPECT_EQ(world.now(), 6250ms - 32 * 31250us);
}

}  // namespace
}  // namespace ferrule

namespace ferrule {
namespace {

TEST(NoteSoundDeadline, TheNoteSoundingNowNamesWhenItEnds) {
  // What the idle service waits for while background music plays.
  fake::VirtualWorld world;
  fake::FakeClock clock{world};
  fake::RecordingSoundOutput output{world};
  // Built directly rather than through the fixture, with a function that supplies the current
  // time, because next_note_end depends on where now falls among the queued notes.
  NoteSound sound(output, clock, [&world] { return world.now(); });
  EXPECT_EQ(sound.next_note_end(), std::nullopt);
  sound.play("MBL32N35N38L16N32");
  EXPECT_EQ(sound.next_note_end(), 62500us);
  world.advance_to(62500us);
  // At exactly 62.5 ms the first note is over, so the answer is already the end of the second. An
  // end equal to now is not reported again.
  EXPECT_EQ(sound.next_note_end(), 125ms);
  world.advance_to(250ms);
  EXPECT_EQ(sound.next_note_end(), std::nullopt);
}

}  // namespace
}  // namespace ferrule
